/*
 * Creates, opens, sets and waits on events, and creates and arms waitable timers. The kernel32
 * functions are called directly, without a lookup at run time. Both ways of creating an event meet
 * in created_event and differ there in the security attributes. New handles are tied to the shared
 * closer, while waiting and setting borrow them.
 */
#include "os-win32/win32_sync.h"

#include "os-win32/win32_internal.h"

#include <vector>

namespace nevik::win32 {

// ---- Sync ----

namespace {
// Null attributes give the default descriptor and a handle that is not inherited; a null name
// gives an unnamed event.
std::expected<os::CreatedEvent, os::Win32Code> created_event(os::ObjectCloser& closer,
                                                             SECURITY_ATTRIBUTES* attributes,
                                                             bool manual_reset,
                                                             bool initially_signalled,
                                                             const wchar_t* name) {
  const HANDLE event = CreateEventW(attributes, manual_reset, initially_signalled, name);
  // Read at once: it tells whether the name was taken.
  const os::Win32Code error = last_error();
  if (event == nullptr) return std::unexpected(error);
  // When the name is taken, CreateEventW still returns a handle, to the event that exists, and
  // ignores both the reset mode and the initial state. The flag is how the caller learns of it.
  return os::CreatedEvent{os::Handle(closer, reinterpret_cast<std::uintptr_t>(event)),
                          error == ERROR_ALREADY_EXISTS};
}
}  // namespace

os::Result<os::CreatedEvent, os::Win32Code> Sync::create_event(
    const std::optional<std::u16string>& name, bool manual_reset, bool initially_signalled) {
  // The name is a std::u16string already and so ends in NUL; open_event takes a view and needs a
  // copy.
  return created_event(closer_, nullptr, manual_reset, initially_signalled,
                       name ? wide(*name) : nullptr);
}

os::Result<std::uint32_t, os::Win32Code> Sync::wait_one(const os::Handle& object,
                                                        std::uint32_t timeout_ms) {
  const DWORD waited = WaitForSingleObject(handle_of(object), timeout_ms);
  // A timeout is no error: WAIT_TIMEOUT (258) comes back as a value, as do WAIT_OBJECT_0 (0) and
  // WAIT_ABANDONED (128).
  if (waited == WAIT_FAILED) return std::unexpected(last_error());
  return waited;
}

os::Result<std::uint32_t, os::Win32Code> Sync::wait_many(std::span<const os::Handle* const> objects,
                                                         bool wait_all, std::uint32_t timeout_ms) {
  std::vector<HANDLE> handles;
  handles.reserve(objects.size());
  for (const os::Handle* object : objects) {
    // A null pointer keeps its place as a null handle. Leaving it out would shift the later
    // handles, and the index in the result would name the wrong object.
    handles.push_back(object != nullptr ? handle_of(*object) : nullptr);
  }
  // Windows takes 1 to 64 handles, and a count outside that fails. With wait_all false, the value
  // 2 means that objects[2] ended the wait; if several are signalled, the lowest index wins.
  const DWORD waited = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(),
                                              wait_all, timeout_ms);
  if (waited == WAIT_FAILED) return std::unexpected(last_error());
  return waited;
}

os::Result<os::CreatedEvent, os::Win32Code> Sync::create_event_with_security(
    const std::u16string& name, bool manual_reset, bool initially_signalled,
    const os::SecurityDescriptor& descriptor, bool inherit_handle) {
  SECURITY_ATTRIBUTES attributes = security_attributes(descriptor, inherit_handle);
  // For a name that is taken, Windows ignores the descriptor, so a caller who relies on it has to
  // check the flag in the result.
  return created_event(closer_, &attributes, manual_reset, initially_signalled, wide(name));
}

os::Result<os::Handle, os::Win32Code> Sync::open_event(std::u16string_view name,
                                                       std::uint32_t access, bool inherit) {
  const std::u16string terminated(name);
  // Opens and does not create: a name nobody holds gives ERROR_FILE_NOT_FOUND.
  const HANDLE event = OpenEventW(access, inherit, wide(terminated));
  if (event == nullptr) return std::unexpected(last_error());
  return os::Handle(closer_, reinterpret_cast<std::uintptr_t>(event));
}

os::Result<void, os::Win32Code> Sync::set_event(const os::Handle& event) {
  return result(SetEvent(handle_of(event)));
}

// The flags come from above the seam as Windows' numbers: mingw's headers
// lack CREATE_WAITABLE_TIMER_HIGH_RESOLUTION.
os::Result<os::Handle, os::Win32Code> Sync::create_waitable_timer(std::uint32_t flags,
                                                                  std::uint32_t access) {
  // The timer has no name and gets default security. It is idle until set_waitable_timer arms it.
  const HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, flags, access);
  if (timer == nullptr) return std::unexpected(last_error());
  return os::Handle(closer_, reinterpret_cast<std::uintptr_t>(timer));
}

os::Result<void, os::Win32Code> Sync::set_waitable_timer(const os::Handle& timer,
                                                         std::int64_t due) {
  LARGE_INTEGER due_time{};
  // Counts units of 100 nanoseconds. A negative number is relative to now, so -10,000,000 is one
  // second ahead; a positive one is an absolute time in UTC.
  due_time.QuadPart = due;
  // Period 0 makes the timer fire once, and the last FALSE leaves a sleeping computer asleep.
  // Arming a timer again replaces its earlier due time.
  return result(SetWaitableTimer(handle_of(timer), &due_time, 0, nullptr, nullptr, FALSE));
}

}  // namespace nevik::win32
