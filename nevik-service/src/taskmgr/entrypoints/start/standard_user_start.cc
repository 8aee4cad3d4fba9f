/*
 * Decides from the launcher's own token how a program is started. Without full elevation the child
 * is created directly. Otherwise the process that owns the desktop shell window is found, opened
 * and checked, and becomes the parent, which makes Windows give the child the shell's token. Both
 * ways meet in create_child_process, which prepares directory, environment and attributes before
 * the one creation call.
 */
#include "taskmgr/entrypoints/start/standard_user_start.h"

#include "base/try.h"
#include "taskmgr/process_start.h"
#include "text/command_line.h"
#include "util/own_account.h"

namespace nevik::taskmgr {
namespace {

using Kind = TaskmgrError::Kind;

// Without a parent the child gets no window and the account's environment;
// with one, also the extended startup information that names the parent.
constexpr std::uint32_t direct_creation_flags =
    os::creation_flag::create_no_window | os::creation_flag::create_unicode_environment;
// Without the extended flag CreateProcessW would not look at the attribute list, and the child
// would get the launcher's elevated token.
constexpr std::uint32_t parented_creation_flags =
    direct_creation_flags | os::creation_flag::extended_startupinfo_present;

// CreateEnvironmentBlock needs both on a primary token.
constexpr std::uint32_t environment_token_access =
    os::access::token_query | os::access::token_duplicate;

// The parent attribute holds one process handle, which takes 8 bytes in a 64-bit process.
constexpr std::size_t handle_size = 8;

constexpr auto windows_failure = TaskmgrError::windows_failure;

// The image path comes first because programs expect their own name as argument 0. Each part is
// quoted by itself, so spaces inside an argument do not split it.
std::u16string command_line_of(std::u16string_view image_path,
                               std::span<const std::u16string> arguments) {
  std::u16string line = text::quote_command_argument(image_path);
  for (const std::u16string& argument : arguments) {
    line += u' ';
    line += text::quote_command_argument(argument);
  }
  return line;
}

// SeDebugPrivilege in the launcher's own token. Enabled only when
// AdjustTokenPrivileges returned non-zero and the last error is 0: a token
// that does not hold the privilege gives ERROR_NOT_ALL_ASSIGNED.
bool enable_debug_privilege(os::System& system) {
  const auto token = system.security.open_current_process_token(
      os::access::token_adjust_privileges | os::access::token_query);
  if (!token) return false;
  const auto luid = system.security.lookup_privilege_value(u"SeDebugPrivilege");
  if (!luid) return false;
  const auto adjusted =
      system.security.adjust_token_privilege(*token, *luid, os::se_privilege_enabled);
  return adjusted && *adjusted == os::error::success;
}

std::expected<os::Handle, TaskmgrError> open_shell_process(os::System& system,
                                                           std::uint32_t process_id) {
  // Only a denied access leads to a second attempt, with the debug privilege enabled; other errors
  // are returned as they are, since the privilege would not change them.
  auto shell = system.processes.open_process(process_id, shell_process_access, false);
  if (shell) return std::move(*shell);
  if (shell.error() != os::error::access_denied) {
    return std::unexpected(windows_failure(shell.error()));
  }
  if (!enable_debug_privilege(system)) {
    // Reports the first refusal rather than the reason why the privilege could not be enabled.
    return std::unexpected(windows_failure(os::error::access_denied));
  }
  return NEVIK_TRY_MAP(system.processes.open_process(process_id, shell_process_access, false),
                       windows_failure);
}

// The shell must run as the launcher's account with a token that is not
// fully elevated: only then is its token the user's standard one.
std::expected<void, TaskmgrError> check_shell_token(os::System& system, const os::Handle& shell) {
  const auto shell_token = NEVIK_TRY_MAP(
      system.security.open_process_token(shell, os::access::token_query), windows_failure);
  const auto shell_user = NEVIK_TRY_MAP(system.security.token_user(shell_token), windows_failure);
  // The shell may have been started under another account, and its token would then make the child
  // run as that user.
  if (shell_user != NEVIK_TRY_MAP(util::own_account_sid(system), windows_failure)) {
    return std::unexpected(TaskmgrError::of(Kind::noStandardToken));
  }
  // The same account can also have an elevated shell; as parent it would pass its elevation on.
  if (NEVIK_TRY(is_full_elevated(system, shell_token))) {
    return std::unexpected(TaskmgrError::of(Kind::noStandardToken));
  }
  return {};
}

}  // namespace

std::expected<bool, TaskmgrError> is_full_elevated(os::System& system, const os::Handle& token) {
  const auto type = NEVIK_TRY_MAP(system.security.token_elevation_type(token), windows_failure);
  // The limited half of a split token and an account without a split token both end here, so the
  // launcher then starts its child directly.
  if (type != os::elevation_type::full) return false;
  return NEVIK_TRY_MAP(system.security.token_elevation(token), windows_failure) != 0;
}

// Gathers everything in `creation` and makes the process last. `creation` only points to the
// attribute list and the environment block, so both are locals of the whole function and live
// until the call has returned.
std::expected<StartedProcess, TaskmgrError> create_child_process(
    os::System& system, std::u16string_view image_path, std::span<const std::u16string> arguments,
    const os::Handle* parent) {
  os::ProcessCreation creation;
  creation.application_name = std::u16string(image_path);
  creation.command_line = command_line_of(image_path, arguments);
  creation.inherit_handles = false;
  creation.creation_flags = parent != nullptr ? parented_creation_flags : direct_creation_flags;

  creation.current_directory = NEVIK_TRY(read_system_directory(system));

  os::AttributeList attributes;
  if (parent != nullptr) {
    // Only the size counts: a failed query gives none, and the list then
    // refuses to be made.
    const std::size_t size = system.processes.attribute_list_size(1).value_or(0);
    // Rounds the size up to a multiple of 8: 48 stays 48, 50 becomes 56, and 0 stays 0.
    attributes = NEVIK_TRY_MAP(
        system.processes.initialize_attribute_list(1, (size + 7) / 8 * 8), windows_failure);
    if (const auto updated = system.processes.update_attribute_list(
            attributes, os::proc_thread_attribute_parent_process, *parent, handle_size);
        !updated) {
      return std::unexpected(windows_failure(updated.error()));
    }
    creation.attribute_list = &attributes;
  }

  os::EnvironmentBlock environment;
  {
    // The block comes from the launcher's token even when the shell is the parent. That fits the
    // child because start_as_standard_user has checked that both run as the same account. The
    // token is closed at the end of this scope; the block no longer needs it.
    const auto token = NEVIK_TRY_MAP(
        system.security.open_current_process_token(environment_token_access), windows_failure);
    environment =
        NEVIK_TRY_MAP(system.environment.create_environment_block(token, false), windows_failure);
  }
  creation.environment = &environment;

  auto created = NEVIK_TRY(create_process_while_busy(system, creation));
  return StartedProcess{std::move(created.process), created.process_id};
}

std::expected<StartedProcess, TaskmgrError> start_as_standard_user(
    os::System& system, std::u16string_view image_path, std::span<const std::u16string> arguments) {
  // Declared outside the block so that the token is closed before any process work begins. The
  // initial false is always overwritten before it is read.
  std::expected<bool, TaskmgrError> elevated = false;
  {
    const auto token = NEVIK_TRY_MAP(
        system.security.open_current_process_token(os::access::token_query), windows_failure);
    elevated = is_full_elevated(system, token);
  }
  if (!elevated) return std::unexpected(elevated.error());
  if (!*elevated) return create_child_process(system, image_path, arguments, nullptr);

  // No shell window means no process to take a standard token from, for example while Explorer is
  // not running.
  const auto window = system.shell.shell_window();
  if (!window) return std::unexpected(TaskmgrError::of(Kind::noShell));
  const auto owner = system.shell.window_thread_process_id(*window);
  if (!owner || owner->process_id == 0) return std::unexpected(TaskmgrError::of(Kind::noShell));
  const auto shell = NEVIK_TRY(open_shell_process(system, owner->process_id));
  // Checks the same handle that is then used as parent, so a reuse of the process id in between
  // cannot put another process in its place.
  NEVIK_TRY(check_shell_token(system, shell));
  return create_child_process(system, image_path, arguments, &shell);
}

}  // namespace nevik::taskmgr
