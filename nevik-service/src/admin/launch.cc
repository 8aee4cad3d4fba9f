#include "admin/launch.h"

#include <compare>
#include <tuple>
#include <vector>

#include "admin/admin_task.h"
#include "admin/image/file_version.h"
#include "admin/launch_request.h"
#include "admin/outdated_copy.h"
#include "admin/records.h"
#include "base/try.h"
#include "taskmgr/account_check.h"
#include "taskmgr/entrypoints/start/standard_user_start.h"
#include "text/guid.h"
#include "text/path.h"
#include "text/utf.h"
#include "util/known_folders.h"
#include "util/own_account.h"
#include "util/path_trust.h"

namespace nevik::admin {
namespace {

using diagnostics::NativeCode;

constexpr NativeCode timed_out = 1460;  // ERROR_TIMEOUT

bool has_option(std::span<const std::u16string> options, std::u16string_view option) {
  for (const auto& item : options) {
    if (item == option) return true;
  }
  return false;
}

// The one form of a record's source the launcher touches: a drive letter,
// ":", "\", then names, none of them "." or "..", and no NUL (Windows would
// end the path there). A relative path would resolve against the
// inherited current directory; a UNC or device path would reach a server,
// with the user's credentials, or a device.
bool is_plain_drive_path(std::u16string_view path) {
  if (path.size() < 3 || !text::is_drive_letter(path[0]) || path[1] != u':' || path[2] != u'\\') {
    return false;
  }
  if (path.find(u'\0') != std::u16string_view::npos) return false;
  for (std::size_t start = 3; start <= path.size();) {
    std::size_t end = start;
    while (end < path.size() && !text::is_path_separator(path[end])) ++end;
    const std::u16string_view name = path.substr(start, end - start);
    if (name == u"." || name == u"..") return false;
    start = end + 1;
  }
  return true;
}

// The outdated-copy test, against a source of the plain form only; any
// other source counts as one that cannot be read, so only a copy below the
// minimum version is outdated.
bool is_copy_outdated(os::System& system, std::u16string_view directory, const Grant& record) {
  if (is_plain_drive_path(record.source)) return is_runtime_copy_outdated(system, directory, record);
  const auto copy = read_file_version(system, text::join_path(directory, record.image));
  return copy && std::is_lt(compare_versions(*copy, minimum_copy_version()));
}

// A source of any other form than the plain one counts as no regular file.
bool is_existing_regular_file(os::System& system, std::u16string_view path) {
  if (!is_plain_drive_path(path)) return false;
  const auto found = system.files.file_attributes(path);
  if (!found) return false;
  return (found->attributes & (os::file_attribute::directory | os::file_attribute::reparse_point)) ==
         0;
}

class AdminStart {
 public:
  AdminStart(os::System& system, std::u16string_view version,
             std::span<const std::u16string> options)
      : system_(system), version_(version), options_(options) {}

  std::expected<AdminHandshake, NativeCode> run() {
    auto started = start();
    if (!started) {
      events_.done.reset();
      events_.commit.reset();
      events_.ready.reset();
    }
    // A failing step must never end the process with 0, which means "started".
    if (!started) return std::unexpected(diagnostics::code_or_gen_failure(started.error()));
    return std::move(events_);
  }

 private:
  std::expected<void, NativeCode> start() {
    const auto account = NEVIK_TRY(util::own_account_sid(system_));
    const std::u16string nonce = text::guid_text(
        NEVIK_TRY_MAP(system_.com.create_guid(), diagnostics::native_code_from_hresult));
    const std::uint32_t pid = system_.processes.current_process_id();
    const auto created = NEVIK_TRY(system_.processes.own_process_creation_time());

    const std::u16string base = u"Local\\Nevik.Admin." + nonce + u".";
    for (const auto& [suffix, slot] : {std::tuple{u"ready", &events_.ready},
                                       std::tuple{u"commit", &events_.commit},
                                       std::tuple{u"done", &events_.done}}) {
      *slot = NEVIK_TRY(create_event(base + suffix));
    }

    AdminLaunchRequest request{text::to_utf8(nonce), pid, created,
                               has_option(options_, hidden_option),
                               has_option(options_, updated_option)};
    const std::string hex = hex_text(NEVIK_TRY(admin_launch_request_json(request)));

    const auto found = NEVIK_TRY(read_grant(system_, version_, account));
    if (!found) return std::unexpected(os::error::file_not_found);
    const FoundGrant& grant = *found;
    if (is_copy_outdated(system_, grant.directory, grant.grant)) {
      return std::unexpected(diagnostics::product_code::admin_outdated);
    }

    // The task starts this very file at the highest run level: it is
    // inspected, and held against replacement until the program is ready.
    const std::u16string program = text::join_path(grant.directory, grant.grant.image);
    const auto root = NEVIK_TRY(util::find_privileged_folder(system_));
    const auto held = NEVIK_TRY(util::inspect_path(system_, program, root));

    NEVIK_TRY(run_admin_task(system_, version_, text::to_utf8(account), program, hex));
    const auto ready = system_.sync.wait_one(events_.ready, admin_ready_limit_ms);
    if (!ready || *ready != os::wait::object_0) return std::unexpected(timed_out);
    return {};
  }

  std::expected<os::Handle, NativeCode> create_event(const std::u16string& name) {
    // The SID goes into the descriptor text, so it is read and checked
    // afresh for every event.
    const auto account = NEVIK_TRY(util::own_account_sid(system_));
    const std::string sid = text::to_utf8(account);
    if (const auto checked = taskmgr::check_account_sid(system_, sid); !checked) {
      return std::unexpected(os::error::invalid_parameter);
    }
    auto descriptor = NEVIK_TRY(system_.file_security.descriptor_from_sddl(
        taskmgr::handshake_sddl(account), os::sddl_revision_1));
    auto event = system_.sync.create_event_with_security(name, true, false, descriptor, false);
    descriptor.reset();
    if (!event) return std::unexpected(event.error());
    if (event->already_existed) return std::unexpected(os::error::already_exists);
    return std::move(event->event);
  }

  os::System& system_;
  std::u16string_view version_;
  std::span<const std::u16string> options_;
  AdminHandshake events_;
};

}  // namespace

bool has_admin_grant(os::System& system, std::u16string_view version) {
  const auto account = util::own_account_sid(system);
  if (!account) return false;
  const auto found = read_grant(system, version, *account);
  return found.has_value() && found->has_value();
}

std::expected<AdminHandshake, NativeCode> start_admin_instance(
    os::System& system, std::u16string_view version, std::span<const std::u16string> options) {
  return AdminStart(system, version, options).run();
}

int run_launch_request(os::System& system, std::u16string_view version,
                       std::span<const std::u16string> given) {
  const auto fail = [](NativeCode code) { return static_cast<int>(diagnostics::code_or_gen_failure(code)); };

  const auto account = util::own_account_sid(system);
  if (!account) return fail(account.error());
  const auto directory = resolve_runtime_directory(system, version, *account);
  if (!directory) return fail(directory.error());
  const auto record = read_launch_record(system, *directory);
  if (!record) return fail(record.error());
  const std::u16string copy = text::join_path(*directory, record->image);
  const auto root = util::find_privileged_folder(system);
  if (!root) return fail(root.error());
  // Held until the launch has finished, so the copy cannot be swapped.
  const auto held = util::inspect_path(system, copy, *root);
  if (!held) return fail(held.error());

  std::vector<std::u16string> options;
  if (has_admin_grant(system, version)) {
    if (auto handshake = start_admin_instance(system, version, given)) {
      const auto committed = system.sync.set_event(handshake->commit);
      handshake->commit.reset();
      handshake->ready.reset();
      handshake->done.reset();
      if (committed) return 0;
    }
    options.emplace_back(admin_fallback_marker);
  } else {
    options.emplace_back(standard_once_marker);
  }
  options.insert(options.end(), given.begin(), given.end());

  std::u16string program = copy;
  if (is_copy_outdated(system, *directory, *record) &&
      is_existing_regular_file(system, record->source)) {
    program = record->source;
  }
  auto started = taskmgr::start_as_standard_user(system, program, options);
  if (!started) return static_cast<int>(os::error::gen_failure);
  started->process.reset();
  return 0;
}

}  // namespace nevik::admin
