#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "os/codes.h"
#include "os/owned.h"

namespace nevik::os {

// CreateWaitableTimerExW's flags, and the access right a timer is set with.
namespace waitable_timer {
inline constexpr std::uint32_t manual_reset = 0x1;     // CREATE_WAITABLE_TIMER_MANUAL_RESET
inline constexpr std::uint32_t high_resolution = 0x2;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
inline constexpr std::uint32_t modify_state = 0x0002;  // TIMER_MODIFY_STATE
}  // namespace waitable_timer

struct CreatedEvent {
  Handle event;
  // GetLastError was ERROR_ALREADY_EXISTS: the name was taken and the handle
  // refers to the existing event.
  bool already_existed = false;
};

class Sync {
 public:
  virtual ~Sync() = default;
  // CreateEventW with default security.
  [[nodiscard]] virtual Result<CreatedEvent, Win32Code> create_event(
      const std::optional<std::u16string>& name, bool manual_reset, bool initially_signalled) = 0;
  // CreateEventW with SECURITY_ATTRIBUTES holding `descriptor` and
  // `inherit_handle`. Windows applies the descriptor only to an event it
  // creates.
  [[nodiscard]] virtual Result<CreatedEvent, Win32Code> create_event_with_security(
      const std::u16string& name, bool manual_reset, bool initially_signalled,
      const SecurityDescriptor& descriptor, bool inherit_handle) = 0;
  // OpenEventW.
  [[nodiscard]] virtual Result<Handle, Win32Code> open_event(std::u16string_view name,
                                                             std::uint32_t access,
                                                             bool inherit) = 0;
  // SetEvent.
  [[nodiscard]] virtual Result<void, Win32Code> set_event(const Handle& event) = 0;
  // WaitForSingleObject; returns the wait code (wait::object_0, wait::timeout, ...).
  [[nodiscard]] virtual Result<std::uint32_t, Win32Code> wait_one(const Handle& object,
                                                                  std::uint32_t timeout_ms) = 0;
  // WaitForMultipleObjects.
  [[nodiscard]] virtual Result<std::uint32_t, Win32Code> wait_many(
      std::span<const Handle* const> objects, bool wait_all, std::uint32_t timeout_ms) = 0;

  // CreateWaitableTimerExW(no security attributes, no name, flags, access):
  // without manual_reset a synchronization timer, which the wait it
  // satisfies resets. Windows that lacks a flag refuses it (87).
  [[nodiscard]] virtual Result<Handle, Win32Code> create_waitable_timer(std::uint32_t flags,
                                                                        std::uint32_t access) = 0;
  // SetWaitableTimer(timer, due, no period, no completion routine, FALSE):
  // `due` in 100 ns units, negative for a time relative to now, else a
  // FILETIME. The timer is unsignalled until then.
  [[nodiscard]] virtual Result<void, Win32Code> set_waitable_timer(const Handle& timer,
                                                                   std::int64_t due) = 0;
};

}  // namespace nevik::os
