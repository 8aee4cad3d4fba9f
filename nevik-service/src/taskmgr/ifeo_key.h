#pragma once
// Every registry access of the replacement: the IFEO key of taskmgr.exe
// under HKEY_LOCAL_MACHINE, its values Debugger and UseFilter. Reading it into
// an Observation, opening it for writing, writing or deleting Debugger, and,
// when an elevated change is refused with "access denied", telling whether
// the token lacks the access (permissions) or something outside the access
// rules stopped the call (blocked). The 64-bit view; nothing is cached; every
// operation closes what it opened, except open_ifeo_key_for_write, whose
// caller owns the key.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "diagnostics/native_code.h"
#include "os/system.h"
#include "taskmgr/error.h"
#include "taskmgr/observation.h"

namespace nevik::taskmgr {

// Relative to HKEY_LOCAL_MACHINE.
inline constexpr std::u16string_view ifeo_key_path =
    u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\taskmgr.exe";
// Its parent, read only by the refusal diagnosis.
inline constexpr std::u16string_view ifeo_parent_key_path =
    u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options";
inline constexpr std::u16string_view debugger_value_name = u"Debugger";
inline constexpr std::u16string_view use_filter_value_name = u"UseFilter";
// A value with more data than this is not read.
inline constexpr std::uint32_t max_value_bytes = 16384;

// What a failed registry operation yields.
class RegistryFailure {
 public:
  enum class Kind : std::uint8_t {
    failedCall,    // a call failed: call() and code()
    valueTooLong,  // a value over max_value_bytes
    stillPresent,  // the Debugger value just deleted reads back unchanged
  };

  // `call` carries the requested access for open and create.
  static RegistryFailure failed_call(RegistryCall call, diagnostics::NativeCode code);
  static RegistryFailure value_too_long();
  static RegistryFailure still_present();

  Kind kind() const { return kind_; }
  // Of a failed call; an open with access 0 and code 0 otherwise.
  const RegistryCall& call() const { return call_; }
  diagnostics::NativeCode code() const { return code_; }

  // registryCallFailed with the call as `api` and the code; valueTooLong;
  // modified.
  TaskmgrError to_error() const;

  bool operator==(const RegistryFailure&) const = default;

 private:
  RegistryFailure(Kind kind, RegistryCall call, diagnostics::NativeCode code)
      : kind_(kind), call_(call), code_(code) {}
  Kind kind_;
  RegistryCall call_;
  diagnostics::NativeCode code_;
};

// The failed call of a change (the maintenance helper's error report carries
// it as `registry` and `cause`).
struct RegistryNote {
  RegistryCall call;
  diagnostics::NativeCode code = 0;
  std::optional<RefusalCause> cause;

  bool operator==(const RegistryNote&) const = default;
};

// A change that failed: the error, and its failed call when a call failed.
struct DebuggerChangeFailure {
  TaskmgrError error;
  std::optional<RegistryNote> note;
};

// One value of an open key (which needs KEY_QUERY_VALUE): absent when it
// does not exist, else its type and exactly the bytes the registry returned.
std::expected<std::optional<Value>, RegistryFailure> read_ifeo_value(os::System& system,
                                                                     const os::RegistryKey& key,
                                                                     std::u16string_view name);

// The key as it is now. A missing key is the clean key. Whether it has
// subkeys is learned, never their names or number.
std::expected<Observation, RegistryFailure> observe_ifeo_key(os::System& system);
std::expected<Observation, TaskmgrError> observe_ifeo_key_or_error(os::System& system);

// The key opened for query and set; none when the key does not exist.
std::expected<std::optional<os::RegistryKey>, RegistryFailure> open_ifeo_key_for_write(
    os::System& system);

// Sets Debugger to `value` on `key` (opened for set), or deletes it when
// there is none (a value already gone counts as deleted), then flushes the
// key. Only ever fails with a failed call.
std::expected<void, RegistryFailure> write_debugger_value(os::System& system,
                                                          const os::RegistryKey& key,
                                                          const std::optional<Value>& value);

// Sets Debugger to `value`, creating the key when it is missing, or deletes
// it (a missing key is left missing). A failure is entryChangeFailed around
// the mapped failure, inside refusedWithCause when an elevated refusal was
// diagnosed.
std::expected<void, DebuggerChangeFailure> change_debugger_value(
    os::System& system, const std::optional<Value>& value);

}  // namespace nevik::taskmgr
