#include "taskmgr/entrypoints/recover/error_report.h"

#include <array>
#include <string>
#include <utility>

#include "base/try.h"
#include "text/path.h"
#include "util/bounded_read.h"
#include "util/known_folders.h"

namespace nevik::taskmgr {
namespace {

using json::Fault;
using json::Node;
using json::Read;

constexpr std::pair<std::string_view, FailureStep> step_names[] = {
    {"check", FailureStep::check},
    {"prepare", FailureStep::prepare},
    {"probeLeftover", FailureStep::probeLeftover},
    {"probeFiles", FailureStep::probeFiles},
    {"probeStart", FailureStep::probeStart},
    {"probeBypass", FailureStep::probeBypass},
    {"probeCleanup", FailureStep::probeCleanup},
    {"interface", FailureStep::interface},
    {"commit", FailureStep::commit},
    {"restore", FailureStep::restore},
    {"helper", FailureStep::helper},
};

// Members in the order of the array form.
constexpr std::array<std::string_view, 7> failure_members{
    "step", "error", "cause", "registry", "kept", "keptRegistry", "keptCause"};

Read<TaskmgrError> read_error_object(const Node& node) {
  if (!node.is_object()) return std::unexpected(Fault::wrong_type);
  return read_taskmgr_error(node);
}

Read<OsError> read_os_error(const Node& node) {
  if (!node.is_object()) return std::unexpected(Fault::wrong_type);
  if (!json::has_only_members(node, {"call", "code"})) return std::unexpected(Fault::unknown_member);
  auto call = NEVIK_TRY(json::required_member(node, "call", read_registry_call));
  auto code = NEVIK_TRY(json::required_member(node, "code", json::to_u32));
  return OsError{call, code};
}

// A member of the table that must be there; in the array form its place
// always is, and null there is no value of its type.
Read<const Node*> required_value(const Node* value) {
  if (value == nullptr) return std::unexpected(Fault::field_missing);
  return value;
}

Read<Failure> read_failure(const Node& node) {
  auto values = NEVIK_TRY(json::record_members(node, failure_members));
  const auto& [step_value, error_value, cause, registry, kept, kept_registry, kept_cause] = values;
  auto step_node = NEVIK_TRY(required_value(step_value));
  auto step = NEVIK_TRY(json::named_value(*step_node, step_names));
  auto error_node = NEVIK_TRY(required_value(error_value));
  auto error = NEVIK_TRY(read_error_object(*error_node));

  Failure failure{step, std::move(error)};
  if (const auto fault = json::read_optional(cause, failure.cause, read_refusal_cause)) {
    return std::unexpected(*fault);
  }
  if (const auto fault = json::read_optional(registry, failure.registry, read_os_error)) {
    return std::unexpected(*fault);
  }
  if (const auto fault = json::read_optional(kept, failure.kept, read_error_object)) {
    return std::unexpected(*fault);
  }
  if (const auto fault = json::read_optional(kept_registry, failure.kept_registry, read_os_error)) {
    return std::unexpected(*fault);
  }
  if (const auto fault = json::read_optional(kept_cause, failure.kept_cause, read_refusal_cause)) {
    return std::unexpected(*fault);
  }
  return failure;
}

// The whole file through the open handle, one byte more than a report may
// hold, so that a file that grew since its size was read is seen to be too
// big rather than cut.
std::optional<std::string> read_whole(os::System& system, const os::Handle& file) {
  auto content = util::read_at_most(system, file, error_report_max_bytes);
  if (!content || content->size() > error_report_max_bytes) return std::nullopt;
  return std::move(*content);
}

}  // namespace

std::string_view failure_step_name(FailureStep step) {
  return step_names[static_cast<std::size_t>(step)].first;
}

std::expected<Failure, json::Fault> parse_failure(std::string_view text) {
  const auto node = json::parse_strict(text, error_report_max_depth);
  if (!node) return std::unexpected(Fault::malformed);
  return read_failure(*node);
}

bool is_fresh_report(std::uint64_t last_write, std::uint64_t start, std::uint64_t read_at) {
  // Differences are taken only in the order that cannot wrap.
  const bool late_enough = last_write >= start || start - last_write <= error_report_time_window;
  const bool not_ahead = last_write <= read_at || last_write - read_at <= error_report_time_window;
  return late_enough && not_ahead;
}

std::optional<HelperFailure> read_error_report(os::System& system, std::uint64_t start_time,
                                               std::uint32_t exit_code) {
  const auto folder = util::find_privileged_folder(system);
  if (!folder) return std::nullopt;

  os::FileOpen open;
  open.path = text::join_path(*folder, error_report_file_name);
  open.access = os::access::generic_read;
  open.share = os::share::read | os::share::write | os::share::del;
  open.disposition = os::disposition::open_existing;
  // The name itself, never what a link there points to: a link in the
  // privileged folder is no report of the helper's.
  open.flags_and_attributes = os::file_flag::open_reparse_point;
  const auto file = system.files.create_file(open);
  if (!file) return std::nullopt;

  const auto information = system.files.file_information(*file);
  if (!information || (information->attributes & os::file_attribute::reparse_point) ||
      information->size > error_report_max_bytes) {
    return std::nullopt;
  }
  const std::uint64_t read_at = system.clock.precise_system_time();
  if (!is_fresh_report(information->last_write_time, start_time, read_at)) return std::nullopt;

  const auto content = read_whole(system, *file);
  if (!content) return std::nullopt;
  auto failure = parse_failure(*content);
  if (!failure) return std::nullopt;
  return HelperFailure{std::move(*failure), exit_code};
}

}  // namespace nevik::taskmgr
