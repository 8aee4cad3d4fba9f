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
  virtual std::expected<CreatedEvent, Win32Code> create_event(
      const std::optional<std::u16string>& name, bool manual_reset, bool initially_signalled) = 0;
  // CreateEventW with SECURITY_ATTRIBUTES holding `descriptor` and
  // `inherit_handle`. Windows applies the descriptor only to an event it
  // creates.
  virtual std::expected<CreatedEvent, Win32Code> create_event_with_security(
      const std::u16string& name, bool manual_reset, bool initially_signalled,
      const SecurityDescriptor& descriptor, bool inherit_handle) = 0;
  // OpenEventW.
  virtual std::expected<Handle, Win32Code> open_event(std::u16string_view name,
                                                      std::uint32_t access, bool inherit) = 0;
  // SetEvent.
  virtual Win32Code set_event(const Handle& event) = 0;
  // WaitForSingleObject; returns the wait code (wait::object_0, wait::timeout, ...).
  virtual std::expected<std::uint32_t, Win32Code> wait_one(const Handle& object,
                                                           std::uint32_t timeout_ms) = 0;
  // WaitForMultipleObjects.
  virtual std::expected<std::uint32_t, Win32Code> wait_many(std::span<const Handle* const> objects,
                                                            bool wait_all,
                                                            std::uint32_t timeout_ms) = 0;
};

}  // namespace nevik::os
