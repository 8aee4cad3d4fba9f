#pragma once
// Sync of the simulated Windows: named events and waits.
// One part of SimWindows (sim_windows.h).

#include "os-sim/sim_types.h"

namespace nevik::sim {

class SimSync : public os::Sync, protected virtual SimPart {
 public:
  // Named events.
  bool event_exists(const std::u16string& name) const;
  // Another process holds a named event of that name (unsignalled).
  void add_foreign_event(const std::u16string& name);
  // Another process opens the named event, signals it and closes it;
  // false when no such event exists.
  bool signal_named_event(const std::u16string& name);
  bool event_signalled(const std::u16string& name) const;

  // ---- The seam ----
  os::Result<os::CreatedEvent, os::Win32Code> create_event(
      const std::optional<std::u16string>& name, bool manual_reset,
      bool initially_signalled) override;
  os::Result<std::uint32_t, os::Win32Code> wait_one(const os::Handle& object,
                                                       std::uint32_t timeout_ms) override;
  os::Result<std::uint32_t, os::Win32Code> wait_many(std::span<const os::Handle* const> objects,
                                                        bool wait_all,
                                                        std::uint32_t timeout_ms) override;
  os::Result<os::CreatedEvent, os::Win32Code> create_event_with_security(
      const std::u16string& name, bool manual_reset, bool initially_signalled,
      const os::SecurityDescriptor& descriptor, bool inherit_handle) override;
  os::Result<os::Handle, os::Win32Code> open_event(std::u16string_view name,
                                                      std::uint32_t access, bool inherit) override;
  os::Result<void, os::Win32Code> set_event(const os::Handle& event) override;
  os::Result<os::Handle, os::Win32Code> create_waitable_timer(std::uint32_t flags,
                                                                 std::uint32_t access) override;
  os::Result<void, os::Win32Code> set_waitable_timer(const os::Handle& timer, std::int64_t due) override;

  // What a scripted process does through ProgramContext.
  bool process_open_event(std::uint32_t process_id, const std::u16string& name,
                          std::uint32_t access);
  bool process_set_event(std::uint32_t process_id, const std::u16string& name);
  bool process_event_signalled(std::uint32_t process_id, const std::u16string& name);
};

}  // namespace nevik::sim
