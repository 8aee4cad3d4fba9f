/*
 * Declares the Win32 implementation of the synchronisation interface. Events and timers are
 * created or opened as owned handles, and then lent to the methods that set them or wait for them.
 */
#pragma once
// Events and waits over kernel32.
// Pulls in no Windows header.

#include "os/sync.h"

namespace nevik::win32 {

// The closer is borrowed and must outlive this object and the handles it returns.
class Sync final : public os::Sync {
 public:
  explicit Sync(os::ObjectCloser& closer) : closer_(closer) {}

  [[nodiscard]] os::Result<os::CreatedEvent, os::Win32Code> create_event(
      const std::optional<std::u16string>& name, bool manual_reset,
      bool initially_signalled) override;
  [[nodiscard]] os::Result<os::CreatedEvent, os::Win32Code> create_event_with_security(
      const std::u16string& name, bool manual_reset, bool initially_signalled,
      const os::SecurityDescriptor& descriptor, bool inherit_handle) override;
  [[nodiscard]] os::Result<os::Handle, os::Win32Code> open_event(std::u16string_view name,
                                                                 std::uint32_t access,
                                                                 bool inherit) override;
  [[nodiscard]] os::Result<void, os::Win32Code> set_event(const os::Handle& event) override;
  // A value does not mean that the object was signalled, since a timeout is a value too.
  [[nodiscard]] os::Result<std::uint32_t, os::Win32Code> wait_one(
      const os::Handle& object, std::uint32_t timeout_ms) override;
  // Handles are passed by pointer, so the caller keeps ownership and must keep them open until the
  // wait ends.
  [[nodiscard]] os::Result<std::uint32_t, os::Win32Code> wait_many(
      std::span<const os::Handle* const> objects, bool wait_all, std::uint32_t timeout_ms) override;
  [[nodiscard]] os::Result<os::Handle, os::Win32Code> create_waitable_timer(
      std::uint32_t flags, std::uint32_t access) override;
  // Returns at once; the wait itself is done with wait_one or wait_many on the same handle.
  [[nodiscard]] os::Result<void, os::Win32Code> set_waitable_timer(const os::Handle& timer,
                                                                   std::int64_t due) override;

 private:
  os::ObjectCloser& closer_;
};

}  // namespace nevik::win32
