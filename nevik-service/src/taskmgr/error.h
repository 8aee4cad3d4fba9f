#pragma once
// The one error type of the Task Manager replacement, shared by the launcher,
// the recovery program and the product's privileged side (which writes it as
// JSON into the error report). Kinds, their order, their JSON form and their
// technical texts are shared with the product and must not change.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "diagnostics/issue_json.h"
#include "diagnostics/native_code.h"
#include "diagnostics/service_issue.h"
#include "json/strict.h"

namespace nevik::taskmgr {

// The registry operation that failed. `open` and `create` carry the access
// mask that was requested from the key.
struct RegistryCall {
  enum class Op : std::uint8_t {
    open,
    create,
    queryValue,
    enumerate,
    queryInfo,
    setValue,
    deleteValue,
    flush,
    deleteKey,
    readSecurity,
  };

  Op op = Op::open;
  std::uint32_t access = 0;  // zero for every operation but open and create

  static RegistryCall open(std::uint32_t access) { return {Op::open, access}; }
  static RegistryCall create(std::uint32_t access) { return {Op::create, access}; }
  // An operation without access mask (for open and create the mask is 0).
  static RegistryCall of(Op op) { return {op, 0}; }

  bool operator==(const RegistryCall&) const = default;
};

std::string_view registry_call_name(RegistryCall::Op op);

// Why a registry write was refused: `blocked` when the access check grants
// the access yet Windows refused the call (a registry filter stopped it),
// `permissions` when the access check itself denies it.
enum class RefusalCause : std::uint8_t { blocked, permissions };

std::string_view refusal_cause_name(RefusalCause cause);

class [[nodiscard]] TaskmgrError {
 public:
  enum class Kind : std::uint8_t {
    invalidDirectory,
    launcherKept,
    restoreNeedsAdmin,
    devBuild,
    enableNeedsAdmin,
    ownerMismatch,
    conflict,
    prepareFailed,
    uiStartFailed,
    uiNotReady,
    uiExited,
    uiTimeout,
    uiNoResponse,
    wrongAccount,
    notAllowed,
    helperNotStarted,
    helperBusy,
    helperExited,
    invalidCaller,
    invalidInstance,
    noLauncher,
    recordMissing,
    notActive,
    noSystemDirectory,
    callerExited,
    callerAccount,
    callerSession,
    noStandardToken,
    noShell,
    programBusy,
    detachFailed,
    probeTimeout,
    selfTestFailed,
    probeNameTaken,
    probeFilesFailed,
    probeUnexpectedExit,
    probeFallbackFailed,
    probeStartFailed,
    probeLeftoverFailed,
    probeCleanupFailed,
    probeRecordInvalid,
    probeKept,
    valueTooLong,
    modified,
    recordTooLong,
    recordCorrupt,
    recordMismatch,
    entryChangeFailed,
    registryCallFailed,
    refusedWithCause,
    alreadyReplaced,
    changedBeforeEnable,
    restoreIncomplete,
    changedAfterWrite,
    commitFailed,
    changedBeforeRestore,
    verifyFailed,
    service,
    io,
    hresult,
    text,
  };
  static constexpr std::size_t kind_count = 61;

  // A kind without data. Given a kind with data, the fields stay empty.
  static TaskmgrError of(Kind kind);
  // A kind whose only field is `error` (prepareFailed, uiStartFailed,
  // programBusy, detachFailed, selfTestFailed, probeFilesFailed,
  // probeStartFailed, probeLeftoverFailed, probeCleanupFailed,
  // entryChangeFailed).
  static TaskmgrError wrapping(Kind kind, TaskmgrError error);

  static TaskmgrError ui_exited(std::uint32_t exit_code);
  static TaskmgrError helper_exited(std::uint32_t exit_code);
  static TaskmgrError probe_kept(TaskmgrError error, TaskmgrError cleanup);
  static TaskmgrError registry_call_failed(RegistryCall api, diagnostics::NativeCode code);
  static TaskmgrError refused_with_cause(TaskmgrError error, RefusalCause cause);
  static TaskmgrError restore_incomplete(TaskmgrError error, TaskmgrError recovery);
  // No `recovery` means the undo succeeded and the original was restored.
  static TaskmgrError commit_failed(TaskmgrError error, std::optional<TaskmgrError> recovery);
  static TaskmgrError service(diagnostics::ServiceIssue issue);
  // A failed Windows call: `service` holding `os` with the code as it is.
  static TaskmgrError windows_failure(diagnostics::NativeCode code);
  // A failed COM call: a wrapped Win32 error (0x8007xxxx) is a Windows
  // failure with that error, any other HRESULT the kind `hresult`.
  static TaskmgrError from_hresult(std::int32_t code, std::string message);
  static TaskmgrError io(std::string message, std::optional<diagnostics::NativeCode> code);
  static TaskmgrError hresult(std::int32_t code, std::string message);
  static TaskmgrError text(std::string message);

  TaskmgrError(const TaskmgrError& other);
  TaskmgrError(TaskmgrError&& other) noexcept = default;
  TaskmgrError& operator=(const TaskmgrError& other);
  TaskmgrError& operator=(TaskmgrError&& other) noexcept = default;
  ~TaskmgrError();

  Kind kind() const { return kind_; }

  // The `error` field, for the kinds that have one.
  const TaskmgrError* nested_error() const { return error_.get(); }
  // `cleanup` of probeKept.
  const TaskmgrError* cleanup() const;
  // `recovery` of restoreIncomplete and commitFailed.
  const TaskmgrError* recovery() const;
  // The unsigned `code` of uiExited, helperExited, registryCallFailed and io.
  std::optional<std::uint32_t> code() const;
  // The `code` of hresult.
  std::optional<std::int32_t> hresult_code() const;
  std::optional<RegistryCall> api() const;
  std::optional<RefusalCause> cause() const;
  const diagnostics::ServiceIssue* issue() const;
  // The `message` of io, hresult and text.
  const std::string* message() const;

  // The code of a failed Windows call: `service` holding `os`, or `io` with
  // a code; none otherwise.
  std::optional<diagnostics::NativeCode> windows_code() const;

  // The one-line English technical text (UTF-8).
  std::string technical_text() const;

  bool operator==(const TaskmgrError& other) const;

 private:
  explicit TaskmgrError(Kind kind) : kind_(kind) {}
  void copy_fields_from(const TaskmgrError& other);

  Kind kind_;
  bool has_code_ = false;
  std::uint32_t code_ = 0;  // an HRESULT is kept as its bits
  RegistryCall api_;
  RefusalCause cause_ = RefusalCause::blocked;
  std::unique_ptr<TaskmgrError> error_;
  std::unique_ptr<TaskmgrError> second_;  // `cleanup` or `recovery`
  std::optional<diagnostics::ServiceIssue> issue_;
  std::string message_;
};

// The camelCase name of a kind: its JSON tag and its catalog identifier.
std::string_view kind_name(TaskmgrError::Kind kind);
std::optional<TaskmgrError::Kind> kind_named(std::string_view name);

// Reads the JSON form of an error. Members a kind does not list are
// ignored; the optional fields (`recovery` of commitFailed, `code` of io) may
// be absent or null.
std::expected<TaskmgrError, json::Fault> read_taskmgr_error(const json::Node& node);

// A `RegistryCall` in JSON: the eight operations without data as their name,
// `open` and `create` only as an object with that one member holding the
// access mask.
std::expected<RegistryCall, json::Fault> read_registry_call(const json::Node& node);
// A `RefusalCause` in JSON: "blocked" or "permissions".
std::expected<RefusalCause, json::Fault> read_refusal_cause(const json::Node& node);

}  // namespace nevik::taskmgr
