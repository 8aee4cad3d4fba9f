/*
 * Implements one error type for many kinds, driven by a table that gives each kind its JSON name,
 * its shape and its fixed text. Factories fill the fields that a shape needs, the accessors give
 * them out only for the fitting kinds, and the JSON reader at the end goes back through the same
 * factories. Nested errors form a binary tree: `error_` holds the main one, `second_` the cleanup
 * or recovery error. Copying, freeing, comparing and rendering walk that tree with loops, so its
 * depth costs no stack there.
 */
#include "taskmgr/error.h"

#include <array>
#include <utility>
#include <variant>
#include <vector>

#include "base/try.h"

namespace nevik::taskmgr {
namespace {

using json::Fault;
using diagnostics::NativeCode;
using diagnostics::ServiceIssue;
using Kind = TaskmgrError::Kind;

// What a kind holds; decides its text layout and its JSON members.
enum class Shape : std::uint8_t {
  none,                     // a fixed text
  error,                    // text + {error}
  errorCleanup,             // {error}; cleanup not shown
  errorCause,               // {error}; cause not shown
  errorRecovery,            // {error} + "; restore: " + {recovery}
  errorOptionalRecovery,    // {error} + "; recovery: " + {recovery} / "; restored original"
  exitCodeLower,            // uiExited
  exitCodeUpper,            // helperExited
  registry,                 // api, code
  issue,                    // service
  io,                       // message, optional code
  hresult,                  // message, signed code
  message,                  // text
};

// One row of the table below. The shape is shared by the text renderer and the JSON reader, so
// changing it for a kind changes both.
struct KindInfo {
  std::string_view name;
  Shape shape;
  std::string_view text;  // the whole text, or what precedes {error}
};

// The order must be that of the Kind enumerators: info() uses the kind as index, and kind_named
// turns an index back into a kind. A swapped row would give errors the wrong name and text without
// a compiler message. A row left out leaves an empty one at the end, because the array size is
// fixed by kind_count.
constexpr std::array<KindInfo, TaskmgrError::kind_count> kinds{{
    {"invalidDirectory", Shape::none, "invalid directory"},
    {"launcherKept", Shape::none, "launcher kept because recovery record missing"},
    {"restoreNeedsAdmin", Shape::none, "elevation required for restore"},
    {"devBuild", Shape::none, "task manager replacement unavailable in development build"},
    {"enableNeedsAdmin", Shape::none, "elevation required for enable"},
    {"ownerMismatch", Shape::none, "service authorization account mismatch"},
    {"conflict", Shape::none, "conflicting IFEO configuration"},
    {"prepareFailed", Shape::error, "prepare failed: "},
    {"uiStartFailed", Shape::error, "UI start failed: "},
    {"uiNotReady", Shape::none, "UI readiness check failed"},
    {"uiExited", Shape::exitCodeLower, "UI exited before ready (0x"},
    {"uiTimeout", Shape::none, "UI readiness timed out"},
    {"uiNoResponse", Shape::none, "UI did not acknowledge show request"},
    {"wrongAccount", Shape::none, "unexpected account for standard UI launch"},
    {"notAllowed", Shape::none, "action not allowed in current state"},
    {"helperNotStarted", Shape::none, "maintenance helper failed to start"},
    {"helperBusy", Shape::none, "maintenance helper timed out"},
    {"helperExited", Shape::exitCodeUpper, "maintenance helper exited with code 0x"},
    {"invalidCaller", Shape::none, "invalid caller PID"},
    {"invalidInstance", Shape::none, "invalid caller instance timestamp"},
    {"noLauncher", Shape::none, "standalone launcher assets unavailable"},
    {"recordMissing", Shape::none, "recovery record missing"},
    {"notActive", Shape::none, "replacement is not active"},
    {"noSystemDirectory", Shape::none, "system directory unavailable"},
    {"callerExited", Shape::none, "caller process exited"},
    {"callerAccount", Shape::none, "caller account mismatch"},
    {"callerSession", Shape::none, "caller session mismatch"},
    {"noStandardToken", Shape::none, "standard desktop shell token unavailable"},
    {"noShell", Shape::none, "desktop shell window unavailable"},
    {"programBusy", Shape::error, "program busy: "},
    {"detachFailed", Shape::error, "debug detach failed: "},
    {"probeTimeout", Shape::none, "probe timed out"},
    {"selfTestFailed", Shape::error, "self-test failed: "},
    {"probeNameTaken", Shape::none, "probe IFEO entry already exists"},
    {"probeFilesFailed", Shape::error, "probe file preparation failed: "},
    {"probeUnexpectedExit", Shape::none, "probe normal start exited non-zero"},
    {"probeFallbackFailed", Shape::none, "probe fallback start exited non-zero"},
    {"probeStartFailed", Shape::error, "probe start failed: "},
    {"probeLeftoverFailed", Shape::error, "probe leftover cleanup failed: "},
    {"probeCleanupFailed", Shape::error, "probe cleanup failed: "},
    {"probeRecordInvalid", Shape::none, "probe recovery record invalid"},
    {"probeKept", Shape::errorCleanup, ""},
    {"valueTooLong", Shape::none, "registry value too long"},
    {"modified", Shape::none, "IFEO configuration modified externally"},
    {"recordTooLong", Shape::none, "recovery record too long"},
    {"recordCorrupt", Shape::none, "recovery record corrupt"},
    {"recordMismatch", Shape::none, "recovery record does not match installation"},
    {"entryChangeFailed", Shape::error, ""},
    {"registryCallFailed", Shape::registry, ""},
    {"refusedWithCause", Shape::errorCause, ""},
    {"alreadyReplaced", Shape::none, "IFEO already has another replacement"},
    {"changedBeforeEnable", Shape::none, "IFEO changed before write"},
    {"restoreIncomplete", Shape::errorRecovery, ""},
    {"changedAfterWrite", Shape::none, "IFEO changed after write"},
    {"commitFailed", Shape::errorOptionalRecovery, ""},
    {"changedBeforeRestore", Shape::none, "IFEO changed before restore"},
    {"verifyFailed", Shape::none, "post-restore verification failed"},
    {"service", Shape::issue, ""},
    {"io", Shape::io, ""},
    {"hresult", Shape::hresult, "HRESULT 0x"},
    {"text", Shape::message, "external error"},
}};

const KindInfo& info(Kind kind) { return kinds[static_cast<std::size_t>(kind)]; }

// The order must follow RegistryCall::Op, since the value of an op is its index here. The JSON
// reader searches the same names, so writing and reading share one spelling.
constexpr std::array<std::string_view, 10> registry_call_names{
    "open", "create", "queryValue", "enumerate", "queryInfo",
    "setValue", "deleteValue", "flush", "deleteKey", "readSecurity"};

// Frees a tree of owned errors without recursion and without allocating:
// a node with an `error` child is rotated so that the child becomes the
// parent, and a node without one is freed once its `second_` is taken.
template <class Node>
void release_iteratively(std::unique_ptr<Node> root, std::unique_ptr<Node> Node::*left,
                         std::unique_ptr<Node> Node::*right) {
  while (root) {
    // Take A with left B and right C, where B has a right child D. The rotation hangs D on A's
    // left and A on B's right, and B becomes the root. B has no left child now, so it is freed and
    // A is next; D is treated in the same way, then A and C are freed. Each rotation puts one more
    // node on the right-hand chain, where it stays until freed, so the work grows only in
    // proportion to the number of nodes.
    if (((*root).*left)) {
      std::unique_ptr<Node> child = std::move((*root).*left);
      (*root).*left = std::move((*child).*right);
      (*child).*right = std::move(root);
      root = std::move(child);
    } else {
      std::unique_ptr<Node> next = std::move((*root).*right);
      // The assignment frees the old root. Its destructor finds both pointers empty and so does
      // not start another release.
      root = std::move(next);  // the old root has no children left
    }
  }
}

}  // namespace

// `op` must be one of the ten enumerators, as it is used directly as the index.
std::string_view registry_call_name(RegistryCall::Op op) {
  return registry_call_names[static_cast<std::size_t>(op)];
}

std::string_view refusal_cause_name(RefusalCause cause) {
  return cause == RefusalCause::blocked ? "blocked" : "permissions";
}

std::string_view kind_name(TaskmgrError::Kind kind) { return info(kind).name; }

// Compares exactly, including case, and casts the row number: "devBuild" is found at index 3 and
// gives the kind with value 3. An unknown name gives no kind, which read_error reports as
// unknown_kind.
std::optional<TaskmgrError::Kind> kind_named(std::string_view name) {
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (kinds[i].name == name) return static_cast<Kind>(i);
  }
  return std::nullopt;
}

// Meant for kinds of shape none, which hold nothing else. With a kind that wraps an error the
// child stays empty, and the text then ends after the fixed prefix.
TaskmgrError TaskmgrError::of(Kind kind) { return TaskmgrError(kind); }

// Moves the error to the heap, so the new error owns the complete tree below it. The factories
// with a second error or a cause build on this one.
TaskmgrError TaskmgrError::wrapping(Kind kind, TaskmgrError error) {
  TaskmgrError out(kind);
  out.error_ = std::make_unique<TaskmgrError>(std::move(error));
  return out;
}

TaskmgrError TaskmgrError::ui_exited(std::uint32_t exit_code) {
  TaskmgrError out(Kind::uiExited);
  out.has_code_ = true;
  out.code_ = exit_code;
  return out;
}

TaskmgrError TaskmgrError::helper_exited(std::uint32_t exit_code) {
  TaskmgrError out(Kind::helperExited);
  out.has_code_ = true;
  out.code_ = exit_code;
  return out;
}

// The second error shares the `second_` field with the recovery errors; the kind alone tells which
// of the two it is.
TaskmgrError TaskmgrError::probe_kept(TaskmgrError error, TaskmgrError cleanup) {
  TaskmgrError out = wrapping(Kind::probeKept, std::move(error));
  out.second_ = std::make_unique<TaskmgrError>(std::move(cleanup));
  return out;
}

TaskmgrError TaskmgrError::registry_call_failed(RegistryCall api, NativeCode code) {
  TaskmgrError out(Kind::registryCallFailed);
  out.api_ = api;
  out.has_code_ = true;
  out.code_ = code;
  return out;
}

// The cause can be read through cause() but does not appear in the technical text.
TaskmgrError TaskmgrError::refused_with_cause(TaskmgrError error, RefusalCause cause) {
  TaskmgrError out = wrapping(Kind::refusedWithCause, std::move(error));
  out.cause_ = cause;
  return out;
}

TaskmgrError TaskmgrError::restore_incomplete(TaskmgrError error, TaskmgrError recovery) {
  TaskmgrError out = wrapping(Kind::restoreIncomplete, std::move(error));
  out.second_ = std::make_unique<TaskmgrError>(std::move(recovery));
  return out;
}

// An empty `second_` carries meaning here: the original state was restored, and the text says so.
TaskmgrError TaskmgrError::commit_failed(TaskmgrError error, std::optional<TaskmgrError> recovery) {
  TaskmgrError out = wrapping(Kind::commitFailed, std::move(error));
  if (recovery) out.second_ = std::make_unique<TaskmgrError>(std::move(*recovery));
  return out;
}

TaskmgrError TaskmgrError::service(ServiceIssue issue) {
  TaskmgrError out(Kind::service);
  out.issue_ = std::move(issue);
  return out;
}

// A plain Windows code is held inside a service issue and not in `code_`. It is therefore read
// back with windows_code(), while code() gives nothing for it.
TaskmgrError TaskmgrError::windows_failure(NativeCode code) { return service(ServiceIssue::os(code)); }

TaskmgrError TaskmgrError::from_hresult(std::int32_t code, std::string message) {
  // The upper half 0x8007 marks an HRESULT that wraps a Win32 error: 0x80070005 is stored as
  // Windows code 5, and the message is dropped. 0x80004005 has 0x8000 there and stays an HRESULT
  // with its message. The cast to unsigned matters, because shifting a negative number would fill
  // in ones and the comparison would never hold.
  if ((static_cast<std::uint32_t>(code) >> 16) == 0x8007) {
    return windows_failure(diagnostics::native_code_from_hresult(code));
  }
  return hresult(code, std::move(message));
}

TaskmgrError TaskmgrError::io(std::string message, std::optional<NativeCode> code) {
  TaskmgrError out(Kind::io);
  out.message_ = std::move(message);
  // The flag keeps a missing code apart from a code of 0; both leave 0 in `code_`.
  out.has_code_ = code.has_value();
  out.code_ = code.value_or(0);
  return out;
}

TaskmgrError TaskmgrError::hresult(std::int32_t code, std::string message) {
  TaskmgrError out(Kind::hresult);
  out.message_ = std::move(message);
  out.has_code_ = true;
  // Keeps the bits of the signed value; hresult_code() casts them back.
  out.code_ = static_cast<std::uint32_t>(code);
  return out;
}

TaskmgrError TaskmgrError::text(std::string message) {
  TaskmgrError out(Kind::text);
  out.message_ = std::move(message);
  return out;
}

// Copies everything except the two child pointers, which the copy constructor handles itself. A
// new field has to be added here and in operator==, or copies would lose it unnoticed.
void TaskmgrError::copy_fields_from(const TaskmgrError& other) {
  kind_ = other.kind_;
  has_code_ = other.has_code_;
  code_ = other.code_;
  api_ = other.api_;
  cause_ = other.cause_;
  issue_ = other.issue_;
  message_ = other.message_;
}

// Copies level by level with a work list, so that deep chains cannot
// exhaust the stack.
TaskmgrError::TaskmgrError(const TaskmgrError& other) : kind_(other.kind_) {
  copy_fields_from(other);
  // An error without children needs no work list and so no allocation for it.
  if (!other.error_ && !other.second_) return;
  std::vector<std::pair<const TaskmgrError*, TaskmgrError*>> pending{{&other, this}};
  // Makes the new node without children, hangs it into the copy and queues the pair, so that its
  // own children follow in a later round. The queued pointers stay valid because the nodes live on
  // the heap and are not moved.
  const auto copy_child = [&](const std::unique_ptr<TaskmgrError>& from, std::unique_ptr<TaskmgrError>& to) {
    if (!from) return;
    to.reset(new TaskmgrError(from->kind_));
    to->copy_fields_from(*from);
    pending.emplace_back(from.get(), to.get());
  };
  while (!pending.empty()) {
    // The pair is copied out before pop_back, since the calls below may add to the vector and move
    // its storage.
    const auto [from, to] = pending.back();
    pending.pop_back();
    copy_child(from->error_, to->error_);
    copy_child(from->second_, to->second_);
  }
}

TaskmgrError& TaskmgrError::operator=(const TaskmgrError& other) {
  // The full copy is made before the old content is given up. This allows assigning an error from
  // one of its own children, and leaves the target unchanged if the copy throws.
  if (this != &other) *this = TaskmgrError(other);
  return *this;
}

// The default destruction of the two pointers would recurse once per level. Emptying them here
// first means that the nodes freed in the loop have no children of their own.
TaskmgrError::~TaskmgrError() {
  if (error_) release_iteratively(std::move(error_), &TaskmgrError::error_, &TaskmgrError::second_);
  if (second_) release_iteratively(std::move(second_), &TaskmgrError::error_, &TaskmgrError::second_);
}

// `second_` may hold a recovery error instead, so the kind is tested before it is given out as
// cleanup.
const TaskmgrError* TaskmgrError::cleanup() const {
  return kind_ == Kind::probeKept ? second_.get() : nullptr;
}

const TaskmgrError* TaskmgrError::recovery() const {
  // Null has two readings: the kind has no recovery error, or it is commitFailed and the restore
  // succeeded.
  return kind_ == Kind::restoreIncomplete || kind_ == Kind::commitFailed ? second_.get() : nullptr;
}

// Gives the exit codes, the registry code and the code of an io error if there is one. An HRESULT
// is left out because it is signed and has its own accessor.
std::optional<std::uint32_t> TaskmgrError::code() const {
  switch (kind_) {
    case Kind::uiExited:
    case Kind::helperExited:
    case Kind::registryCallFailed:
    case Kind::io:
      if (has_code_) return code_;
      return std::nullopt;
    default: return std::nullopt;
  }
}

std::optional<std::int32_t> TaskmgrError::hresult_code() const {
  if (kind_ != Kind::hresult) return std::nullopt;
  return static_cast<std::int32_t>(code_);
}

std::optional<RegistryCall> TaskmgrError::api() const {
  if (kind_ != Kind::registryCallFailed) return std::nullopt;
  return api_;
}

std::optional<RefusalCause> TaskmgrError::cause() const {
  if (kind_ != Kind::refusedWithCause) return std::nullopt;
  return cause_;
}

const ServiceIssue* TaskmgrError::issue() const {
  // The pointer leads into this object and is valid only while the object lives and is not
  // assigned to.
  return kind_ == Kind::service && issue_ ? &*issue_ : nullptr;
}

const std::string* TaskmgrError::message() const {
  return kind_ == Kind::io || kind_ == Kind::hresult || kind_ == Kind::text ? &message_ : nullptr;
}

// Covers the two kinds that can carry a code from the system: an issue that holds an OS code, and
// io. The code of a failed registry call is not among them and is read with code().
std::optional<NativeCode> TaskmgrError::windows_code() const {
  if (kind_ == Kind::service && issue_) return issue_->os_code();
  if (kind_ == Kind::io && has_code_) return code_;
  return std::nullopt;
}

// Rendered with a work list rather than recursion: the nesting is as deep as
// the input made it.
std::string TaskmgrError::technical_text() const {
  using Piece = std::variant<const TaskmgrError*, std::string_view>;
  std::string out;
  // The list works as a stack: the piece added last is written first. Each case below therefore
  // adds its pieces in the reverse of their reading order.
  std::vector<Piece> pending{this};
  while (!pending.empty()) {
    const Piece piece = pending.back();
    pending.pop_back();
    if (const auto* literal = std::get_if<std::string_view>(&piece)) {
      out += *literal;
      continue;
    }
    const TaskmgrError* error = std::get<const TaskmgrError*>(piece);
    // A missing child adds nothing to the text.
    if (error == nullptr) continue;
    const KindInfo& kind = info(error->kind_);
    switch (kind.shape) {
      case Shape::none:
      case Shape::message:
        // A text error shows only the fixed words "external error"; its message is available
        // through message() alone.
        out += kind.text;
        break;
      case Shape::error:
      case Shape::errorCleanup:
      case Shape::errorCause:
        // The prefix can be written at once because it precedes the child. For probeKept and
        // refusedWithCause it is empty, so their text is just that of the wrapped error.
        out += kind.text;
        pending.emplace_back(error->error_.get());
        break;
      case Shape::errorRecovery:
        // With notActive as error and recordMissing as recovery the result is "replacement is not
        // active; restore: recovery record missing".
        pending.emplace_back(error->second_.get());
        pending.emplace_back(std::string_view("; restore: "));
        pending.emplace_back(error->error_.get());
        break;
      case Shape::errorOptionalRecovery:
        // For changedAfterWrite without a recovery error the text is "IFEO changed after write;
        // restored original".
        if (error->second_) {
          pending.emplace_back(error->second_.get());
          pending.emplace_back(std::string_view("; recovery: "));
        } else {
          pending.emplace_back(std::string_view("; restored original"));
        }
        pending.emplace_back(error->error_.get());
        break;
      case Shape::exitCodeLower:
        out += kind.text;
        out += diagnostics::hex8_lower(error->code_);
        // Closes the parenthesis that the fixed text opened with "(0x".
        out += ")";
        break;
      case Shape::exitCodeUpper:
      case Shape::hresult:
        out += kind.text;
        out += diagnostics::hex8_upper(error->code_);
        break;
      case Shape::registry:
        // Only the code is shown; the name of the registry call has to be taken from api().
        out += "(";
        out += diagnostics::native_code_text(error->code_);
        out += ")";
        break;
      case Shape::issue:
        out += "(";
        if (error->issue_) out += error->issue_->summary_text();
        out += ")";
        break;
      case Shape::io:
        // The message is left out in both cases; without a code only a general phrase remains.
        if (error->has_code_) {
          out += "(";
          out += diagnostics::native_code_text(error->code_);
          out += ")";
        } else {
          out += "I/O error";
        }
        break;
    }
  }
  return out;
}

// Compares pairs of nodes from both trees until one pair differs or none is left. All fields are
// compared, also those that a kind does not use; the factories leave these at their defaults, so
// they do not make equal errors differ.
bool TaskmgrError::operator==(const TaskmgrError& other) const {
  std::vector<std::pair<const TaskmgrError*, const TaskmgrError*>> pending{{this, &other}};
  while (!pending.empty()) {
    const auto [a, b] = pending.back();
    pending.pop_back();
    if (a->kind_ != b->kind_ || a->has_code_ != b->has_code_ || a->code_ != b->code_ ||
        !(a->api_ == b->api_) || a->cause_ != b->cause_ || a->issue_ != b->issue_ ||
        a->message_ != b->message_ || !a->error_ != !b->error_ || !a->second_ != !b->second_) {
      return false;
    }
    // The test above has made sure that both sides have this child or neither has, so checking one
    // side is enough.
    if (a->error_) pending.emplace_back(a->error_.get(), b->error_.get());
    if (a->second_) pending.emplace_back(a->second_.get(), b->second_.get());
  }
  return true;
}

// Reading the JSON form.

namespace {

using namespace json;

// Declared ahead because the two readers call each other: read_error reads its children through
// read_nested.
Read<TaskmgrError> read_error(const json::Node& node);

// A nested error: an object of the same form.
Read<TaskmgrError> read_nested(const json::Node& member) {
  // Tested here so that a string or number in place of a nested error is reported as a wrong type
  // before its kind is looked for.
  if (!member.is_object()) return std::unexpected(json::Fault::wrong_type);
  return read_error(member);
}

Read<TaskmgrError> required_error(const json::Node& object, std::string_view name) {
  auto member = NEVIK_TRY(required(object, name));
  return read_nested(*member);
}

// Accepts two forms. A plain string such as "flush" names a call without a mask; an object with
// one member, such as {"open": 1}, gives the access mask as the value. The string "open" and the
// object {"flush": 1} are both refused as unknown values.
Read<RegistryCall> read_api(const json::Node& node) {
  if (const std::string* name = json::as_string(node)) {
    for (std::size_t i = 0; i < registry_call_names.size(); ++i) {
      const auto op = static_cast<RegistryCall::Op>(i);
      // open and create exist only with their access mask.
      if (op == RegistryCall::Op::open || op == RegistryCall::Op::create) continue;
      if (registry_call_names[i] == *name) return RegistryCall::of(op);
    }
    return std::unexpected(json::Fault::unknown_value);
  }
  if (!node.is_object()) return std::unexpected(json::Fault::wrong_type);
  // Exactly one member is allowed, so an object that names both open and create cannot be read as
  // either of them.
  if (node.size() != 1) return std::unexpected(json::Fault::unknown_value);
  for (const RegistryCall::Op op : {RegistryCall::Op::open, RegistryCall::Op::create}) {
    if (const json::Node* mask = json::member(node, registry_call_name(op))) {
      auto access = NEVIK_TRY(to_u32(*mask));
      return RegistryCall{op, access};
    }
  }
  return std::unexpected(json::Fault::unknown_value);
}

Read<RefusalCause> read_cause(const json::Node& node) {
  const std::string* name = json::as_string(node);
  if (name == nullptr) return std::unexpected(json::Fault::wrong_type);
  // Compares with the names that refusal_cause_name gives, so both directions use one spelling.
  for (const RefusalCause cause : {RefusalCause::blocked, RefusalCause::permissions}) {
    if (refusal_cause_name(cause) == *name) return cause;
  }
  return std::unexpected(json::Fault::unknown_value);
}

Read<TaskmgrError> read_error(const json::Node& node) {
  auto name = NEVIK_TRY(kind_of(node));
  const auto kind = kind_named(name);
  if (!kind) return std::unexpected(json::Fault::unknown_kind);
  // The shape decides which members are read and which factory builds the result, so a new kind
  // with an existing shape usually needs only its table row. The first member that fails ends the
  // reading with its fault.
  switch (info(*kind).shape) {
    case Shape::none: return TaskmgrError::of(*kind);
    case Shape::error: {
      auto error = NEVIK_TRY(required_error(node, "error"));
      return TaskmgrError::wrapping(*kind, std::move(error));
    }
    case Shape::errorCleanup: {
      auto error = NEVIK_TRY(required_error(node, "error"));
      auto cleanup = NEVIK_TRY(required_error(node, "cleanup"));
      return TaskmgrError::probe_kept(std::move(error), std::move(cleanup));
    }
    case Shape::errorCause: {
      auto error = NEVIK_TRY(required_error(node, "error"));
      auto cause = NEVIK_TRY(required_member(node, "cause", read_cause));
      return TaskmgrError::refused_with_cause(std::move(error), cause);
    }
    case Shape::errorRecovery: {
      auto error = NEVIK_TRY(required_error(node, "error"));
      auto recovery = NEVIK_TRY(required_error(node, "recovery"));
      return TaskmgrError::restore_incomplete(std::move(error), std::move(recovery));
    }
    case Shape::errorOptionalRecovery: {
      auto error = NEVIK_TRY(required_error(node, "error"));
      std::optional<TaskmgrError> recovery;
      // The member may be absent, which means that the original state was restored; if present, it
      // must be a complete error object.
      if (const json::Node* member = optional(node, "recovery")) {
        recovery = NEVIK_TRY(read_nested(*member));
      }
      return TaskmgrError::commit_failed(std::move(error), std::move(recovery));
    }
    case Shape::exitCodeLower:
    case Shape::exitCodeUpper: {
      auto code = NEVIK_TRY(required_member(node, "code", to_u32));
      // Both shapes read the same member, and each belongs to a single kind, so the kind picks the
      // factory.
      return *kind == Kind::uiExited ? TaskmgrError::ui_exited(code) : TaskmgrError::helper_exited(code);
    }
    case Shape::registry: {
      auto api = NEVIK_TRY(required_member(node, "api", read_api));
      auto code = NEVIK_TRY(required_member(node, "code", to_u32));
      return TaskmgrError::registry_call_failed(api, code);
    }
    case Shape::issue: {
      auto member = NEVIK_TRY(required(node, "issue"));
      if (!member->is_object()) return std::unexpected(json::Fault::wrong_type);
      auto issue = NEVIK_TRY(diagnostics::read_service_issue(*member));
      return TaskmgrError::service(std::move(issue));
    }
    case Shape::io: {
      auto message = NEVIK_TRY(required_member(node, "message", to_string));
      std::optional<NativeCode> code;
      // Without this member the error is built with no code, which stays different from a code of
      // 0.
      if (const json::Node* member = optional(node, "code")) {
        code = NEVIK_TRY(to_u32(*member));
      }
      return TaskmgrError::io(std::move(message), code);
    }
    case Shape::hresult: {
      auto message = NEVIK_TRY(required_member(node, "message", to_string));
      // Read as a signed number, so 0x80070005 appears in JSON as -2147024891. The hresult factory
      // is used rather than from_hresult, which would turn such a value into a service error and
      // change the kind.
      auto code = NEVIK_TRY(required_member(node, "code", to_i32));
      return TaskmgrError::hresult(code, std::move(message));
    }
    case Shape::message: {
      auto message = NEVIK_TRY(required_member(node, "message", to_string));
      return TaskmgrError::text(std::move(message));
    }
  }
  // Each shape returns in its own case; this line only gives the function a result for a value
  // outside the enumeration.
  return std::unexpected(json::Fault::unknown_kind);
}

}  // namespace

// The readers above are local to this source file; these three functions make them available to
// other code under the names in the header.
std::expected<TaskmgrError, json::Fault> read_taskmgr_error(const json::Node& node) {
  return read_error(node);
}

std::expected<RegistryCall, json::Fault> read_registry_call(const json::Node& node) {
  return read_api(node);
}

std::expected<RefusalCause, json::Fault> read_refusal_cause(const json::Node& node) {
  return read_cause(node);
}

}  // namespace nevik::taskmgr
