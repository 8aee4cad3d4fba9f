/*
 * Reads, sets and deletes the debugger value of one fixed key under HKEY_LOCAL_MACHINE and
 * explains failures. The reading path opens the key, looks for a first subkey and reads two named
 * values into an Observation, in which a missing key or value is a normal result. The writing path
 * opens or creates the key, sets or deletes the value and then flushes. Inner steps return a
 * RegistryFailure, which becomes a TaskmgrError only at the outer functions. When an elevated
 * process is denied a write, a separate access check tells a permission problem from a blocked
 * call.
 */
#include "taskmgr/ifeo_key.h"

#include <algorithm>
#include <functional>

#include "base/try.h"
#include "util/elevation.h"

namespace nevik::taskmgr {

namespace {

using Op = RegistryCall::Op;

constexpr os::RootKey hklm = os::RootKey::local_machine;
constexpr std::uint32_t no_options = 0;

// The same mask goes into the open call and into the failure it may produce, so the reported
// access is the one requested. The same holds for write_access.
constexpr std::uint32_t observe_access =
    os::key_access::enumerate_sub_keys | os::key_access::query_value;  // 9
constexpr std::uint32_t write_access =
    os::key_access::set_value | os::key_access::query_value;  // 3

// Only whether a first subkey exists is asked; the name is never used.
constexpr std::uint32_t subkey_name_units = 256;

// The Windows access check rejects a descriptor without owner and group, so the DACL alone would
// not be enough.
constexpr std::uint32_t descriptor_information = os::security_information::owner |
                                                 os::security_information::group |
                                                 os::security_information::dacl;
constexpr std::uint32_t max_descriptor_bytes = 65536;
// Lets the access check translate generic rights in the key's entries into the key rights that
// desired_access returns.
constexpr os::GenericMapping key_generic_mapping{os::key_access::read, os::key_access::write,
                                                 os::key_access::execute,
                                                 os::key_access::all_access};
constexpr std::uint32_t privilege_set_bytes = 256;

std::unexpected<RegistryFailure> failed(RegistryCall call, os::Win32Code code) {
  return std::unexpected(RegistryFailure::failed_call(call, code));
}

// The access that a refused call needed from the key.
std::uint32_t desired_access(const RegistryCall& call) {
  // Open and create carry their own mask. The other operations work on a handle that is already
  // open, so the right each one needs is derived here, for example set_value for both setValue and
  // deleteValue.
  switch (call.op) {
    case Op::open:
    case Op::create:
      return call.access;
    case Op::enumerate:
      return os::key_access::enumerate_sub_keys;
    case Op::setValue:
    case Op::deleteValue:
      return os::key_access::set_value;
    case Op::deleteKey:
      return os::access::del;
    case Op::readSecurity:
      return os::access::read_control;
    case Op::queryValue:
    case Op::queryInfo:
    case Op::flush:
      return os::key_access::query_value;
  }
  return os::key_access::query_value;
}

// Whether the token's own access check denies what Windows refused
// (permissions) or grants it (blocked: a registry filter stopped the call).
// Any obstacle on the way means that no cause is known.
std::optional<RefusalCause> diagnose_refusal(os::System& system, const RegistryCall& refused) {
  // Asks only for read_control, since the descriptor is all that is needed. This open can
  // therefore succeed on a key that has just refused write access.
  auto key = system.registry.open_key(hklm, ifeo_key_path, no_options, os::access::read_control);
  std::uint32_t desired = 0;
  if (key) {
    desired = desired_access(refused);
  } else if (key.error() == os::error::file_not_found && refused.op == Op::create) {
    // The key to be created is missing: creating it needs the right to
    // create subkeys of its parent.
    key =
        system.registry.open_key(hklm, ifeo_parent_key_path, no_options, os::access::read_control);
    if (!key) return std::nullopt;
    desired = os::key_access::create_sub_key;
  } else {
    // Without a readable descriptor there is nothing to check against, so the refusal is reported
    // without a cause.
    return std::nullopt;
  }

  const auto size = system.registry.key_security_size(*key, descriptor_information);
  if (!size || *size == 0 || *size > max_descriptor_bytes) return std::nullopt;
  // Rounds the buffer up to a multiple of 8: 100 bytes become 107 / 8 * 8 = 104, while 96 stays
  // 96.
  const std::uint32_t buffer_size = (*size + 7) / 8 * 8;
  const auto descriptor = system.registry.key_security(*key, descriptor_information, buffer_size);
  if (!descriptor) return std::nullopt;

  const auto token = system.security.open_current_process_token(os::access::token_query |
                                                                os::access::token_duplicate);
  if (!token) return std::nullopt;
  // The access check works only with an impersonation token, and the process token is a primary
  // one. This duplicate is why token_duplicate is requested above.
  const auto identification =
      system.security.duplicate_token(*token, os::impersonation_level::identification);
  if (!identification) return std::nullopt;
  const auto check = system.security.access_check(*descriptor, *identification, desired,
                                                  key_generic_mapping, privilege_set_bytes);
  if (!check) return std::nullopt;
  // Every desired bit must be granted. With desired 3 and granted 1, 1 & 3 is 1 and not 3, so the
  // cause is permissions.
  if ((check->granted & desired) != desired || !check->status) return RefusalCause::permissions;
  return RefusalCause::blocked;
}

}  // namespace

// ---- RegistryFailure ----

RegistryFailure RegistryFailure::failed_call(RegistryCall call, diagnostics::NativeCode code) {
  return RegistryFailure(Kind::failedCall, call, code);
}
// Call and code are placeholders here; they carry meaning only for failedCall.
RegistryFailure RegistryFailure::value_too_long() {
  return RegistryFailure(Kind::valueTooLong, {}, 0);
}
RegistryFailure RegistryFailure::still_present() {
  return RegistryFailure(Kind::stillPresent, {}, 0);
}

// The failed call keeps its operation, mask and code. The other kinds become errors without data,
// and stillPresent is reported as modified.
TaskmgrError RegistryFailure::to_error() const {
  switch (kind_) {
    case Kind::failedCall:
      return TaskmgrError::registry_call_failed(call_, code_);
    case Kind::valueTooLong:
      return TaskmgrError::of(TaskmgrError::Kind::valueTooLong);
    case Kind::stillPresent:
      return TaskmgrError::of(TaskmgrError::Kind::modified);
  }
  return TaskmgrError::of(TaskmgrError::Kind::modified);
}

// ---- Reading ----

std::expected<std::optional<Value>, RegistryFailure> read_ifeo_value(os::System& system,
                                                                     const os::RegistryKey& key,
                                                                     std::u16string_view name) {
  // Asks for the size first, so that an oversized value is turned down before its data is read. A
  // missing value is an empty optional, not a failure.
  const auto size = system.registry.query_value_size(key, name);
  if (!size) {
    if (size.error() == os::error::file_not_found) return std::optional<Value>();
    return failed(RegistryCall::of(Op::queryValue), size.error());
  }
  if (size->size > max_value_bytes) return std::unexpected(RegistryFailure::value_too_long());
  // The value may have changed since: a larger one fails (more data), a
  // smaller one gives fewer bytes.
  const auto data = system.registry.query_value(key, name, size->size);
  if (!data) return failed(RegistryCall::of(Op::queryValue), data.error());
  // Takes the smallest of the three lengths, so the copy never runs past the buffer. If 40 bytes
  // were announced and the value has since shrunk to 12, 12 are copied.
  const std::size_t length = std::min<std::size_t>({data->size, size->size, data->buffer.size()});
  return std::optional<Value>(
      Value{data->type,
            std::vector<std::uint8_t>(data->buffer.begin(),
                                      data->buffer.begin() + static_cast<std::ptrdiff_t>(length))});
}

std::expected<Observation, RegistryFailure> observe_ifeo_key(os::System& system) {
  auto key = system.registry.open_key(hklm, ifeo_key_path, no_options, observe_access);
  if (!key) {
    if (key.error() == os::error::file_not_found) return Observation{};
    return failed(RegistryCall::open(observe_access), key.error());
  }
  // Index 0 is enough to learn whether there is a subkey. The no_more_items code means there is
  // none and must not count as a failure.
  const auto enumerated = system.registry.enum_key(*key, 0, subkey_name_units);
  if (!enumerated && enumerated.error() != os::error::no_more_items) {
    return failed(RegistryCall::of(Op::enumerate), enumerated.error());
  }
  auto debugger = NEVIK_TRY(read_ifeo_value(system, *key, debugger_value_name));
  const auto use_filter = NEVIK_TRY(read_ifeo_value(system, *key, use_filter_value_name));
  // The second field is true if either a subkey or the use_filter value exists, whatever that
  // value contains.
  return Observation{std::move(debugger), enumerated.has_value() || use_filter.has_value()};
}

std::expected<Observation, TaskmgrError> observe_ifeo_key_or_error(os::System& system) {
  return NEVIK_TRY_MAP(observe_ifeo_key(system), std::mem_fn(&RegistryFailure::to_error));
}

// ---- Writing ----

std::expected<std::optional<os::RegistryKey>, RegistryFailure> open_ifeo_key_for_write(
    os::System& system) {
  auto key = system.registry.open_key(hklm, ifeo_key_path, no_options, write_access);
  if (!key) {
    // An empty optional leaves the decision to the caller, who creates the key for a set and has
    // nothing to do for a delete.
    if (key.error() == os::error::file_not_found) return std::optional<os::RegistryKey>();
    return failed(RegistryCall::open(write_access), key.error());
  }
  return std::optional<os::RegistryKey>(std::move(*key));
}

std::expected<void, RegistryFailure> write_debugger_value(os::System& system,
                                                          const os::RegistryKey& key,
                                                          const std::optional<Value>& value) {
  if (value) {
    const auto set = system.registry.set_value(key, debugger_value_name, value->kind, value->bytes);
    if (!set) return failed(RegistryCall::of(Op::setValue), set.error());
  } else {
    const auto deleted = system.registry.delete_value(key, debugger_value_name);
    // Deleting a value that is already gone counts as success, so a delete can be repeated. The
    // flush below still runs.
    if (!deleted && deleted.error() != os::error::file_not_found) {
      return failed(RegistryCall::of(Op::deleteValue), deleted.error());
    }
  }
  // Windows otherwise writes registry changes to disk with a delay. If the flush fails, the caller
  // gets a failure although the value has already changed.
  const auto flushed = system.registry.flush_key(key);
  if (!flushed) return failed(RegistryCall::of(Op::flush), flushed.error());
  return {};
}

namespace {

std::expected<void, RegistryFailure> set_or_delete_debugger(os::System& system,
                                                            const std::optional<Value>& value) {
  std::optional<os::RegistryKey> key = NEVIK_TRY(open_ifeo_key_for_write(system));
  if (!key) {
    if (!value) return {};  // nothing to delete
    // Non-volatile, so that the key survives a restart. If another process has created it in the
    // meantime, Windows opens the existing key.
    auto created = system.registry.create_key(hklm, ifeo_key_path,
                                              os::registry_option::non_volatile, write_access);
    if (!created) return failed(RegistryCall::create(write_access), created.error());
    key = std::move(*created);
  }
  return write_debugger_value(system, *key, value);
}

}  // namespace

std::expected<void, DebuggerChangeFailure> change_debugger_value(
    os::System& system, const std::optional<Value>& value) {
  const auto changed = set_or_delete_debugger(system, value);
  if (changed) return {};
  const RegistryFailure& failure = changed.error();

  std::optional<RefusalCause> cause;
  std::optional<RegistryNote> note;
  if (failure.kind() == RegistryFailure::Kind::failedCall) {
    // Only an access_denied met by an elevated process is examined. In all other cases the cause
    // stays empty.
    if (failure.code() == os::error::access_denied && util::is_elevated(system)) {
      cause = diagnose_refusal(system, failure.call());
    }
    note = RegistryNote{failure.call(), failure.code(), cause};
  }
  // The error is built from the inside out. A denied set with known cause becomes refusedWithCause
  // around entryChangeFailed around registryCallFailed, while the note carries the same call, code
  // and cause in flat form.
  TaskmgrError error =
      TaskmgrError::wrapping(TaskmgrError::Kind::entryChangeFailed, failure.to_error());
  if (cause) error = TaskmgrError::refused_with_cause(std::move(error), *cause);
  return std::unexpected(DebuggerChangeFailure{std::move(error), note});
}

}  // namespace nevik::taskmgr
