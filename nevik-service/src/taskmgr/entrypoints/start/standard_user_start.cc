#include "taskmgr/entrypoints/start/standard_user_start.h"

#include "taskmgr/process_start.h"
#include "text/command_line.h"

namespace nevik::taskmgr {
namespace {

using Kind = TaskmgrError::Kind;

// Without a parent the child gets no window and the account's environment;
// with one, also the extended startup information that names the parent.
constexpr std::uint32_t direct_creation_flags =
    os::creation_flag::create_no_window | os::creation_flag::create_unicode_environment;
constexpr std::uint32_t parented_creation_flags =
    direct_creation_flags | os::creation_flag::extended_startupinfo_present;

// CreateEnvironmentBlock needs both on a primary token.
constexpr std::uint32_t environment_token_access =
    os::access::token_query | os::access::token_duplicate;

constexpr std::size_t handle_size = 8;

TaskmgrError windows_failure(os::Win32Code code) { return TaskmgrError::windows_failure(code); }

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
  auto shell = system.processes.open_process(process_id, shell_process_access, false);
  if (shell) return std::move(*shell);
  if (shell.error() != os::error::access_denied) {
    return std::unexpected(windows_failure(shell.error()));
  }
  if (!enable_debug_privilege(system)) {
    return std::unexpected(windows_failure(os::error::access_denied));
  }
  auto again = system.processes.open_process(process_id, shell_process_access, false);
  if (!again) return std::unexpected(windows_failure(again.error()));
  return std::move(*again);
}

std::expected<std::u16string, TaskmgrError> user_of(os::System& system, const os::Handle& token) {
  auto user = system.security.token_user(token);
  if (!user) return std::unexpected(windows_failure(user.error()));
  return std::move(*user);
}

// The shell must run as the launcher's account with a token that is not
// fully elevated: only then is its token the user's standard one.
std::expected<void, TaskmgrError> check_shell_token(os::System& system, const os::Handle& shell) {
  const auto shell_token = system.security.open_process_token(shell, os::access::token_query);
  if (!shell_token) return std::unexpected(windows_failure(shell_token.error()));
  const auto own_token = system.security.open_current_process_token(os::access::token_query);
  if (!own_token) return std::unexpected(windows_failure(own_token.error()));
  const auto shell_user = user_of(system, *shell_token);
  if (!shell_user) return std::unexpected(shell_user.error());
  const auto own_user = user_of(system, *own_token);
  if (!own_user) return std::unexpected(own_user.error());
  if (*shell_user != *own_user) return std::unexpected(TaskmgrError::of(Kind::noStandardToken));
  const auto elevated = is_full_elevated(system, *shell_token);
  if (!elevated) return std::unexpected(elevated.error());
  if (*elevated) return std::unexpected(TaskmgrError::of(Kind::noStandardToken));
  return {};
}

}  // namespace

std::expected<bool, TaskmgrError> is_full_elevated(os::System& system, const os::Handle& token) {
  const auto type = system.security.token_elevation_type(token);
  if (!type) return std::unexpected(windows_failure(type.error()));
  if (*type != os::elevation_type::full) return false;
  const auto elevation = system.security.token_elevation(token);
  if (!elevation) return std::unexpected(windows_failure(elevation.error()));
  return *elevation != 0;
}

std::expected<StartedProcess, TaskmgrError> create_child_process(
    os::System& system, std::u16string_view image_path, std::span<const std::u16string> arguments,
    const os::Handle* parent) {
  os::ProcessCreation creation;
  creation.application_name = std::u16string(image_path);
  creation.command_line = command_line_of(image_path, arguments);
  creation.inherit_handles = false;
  creation.creation_flags = parent != nullptr ? parented_creation_flags : direct_creation_flags;

  auto directory = read_system_directory(system);
  if (!directory) return std::unexpected(std::move(directory.error()));
  creation.current_directory = std::move(*directory);

  os::AttributeList attributes;
  if (parent != nullptr) {
    // Only the size counts: a failed query gives none, and the list then
    // refuses to be made.
    const std::size_t size = system.processes.attribute_list_size(1).value_or(0);
    auto list = system.processes.initialize_attribute_list(1, (size + 7) / 8 * 8);
    if (!list) return std::unexpected(windows_failure(list.error()));
    attributes = std::move(*list);
    if (const auto updated = system.processes.update_attribute_list(
            attributes, os::proc_thread_attribute_parent_process, *parent, handle_size);
        !updated) {
      return std::unexpected(windows_failure(updated.error()));
    }
    creation.attribute_list = &attributes;
  }

  os::EnvironmentBlock environment;
  {
    const auto token = system.security.open_current_process_token(environment_token_access);
    if (!token) return std::unexpected(windows_failure(token.error()));
    auto block = system.environment.create_environment_block(*token, false);
    if (!block) return std::unexpected(windows_failure(block.error()));
    environment = std::move(*block);
  }
  creation.environment = &environment;

  auto created = create_process_while_busy(system, creation);
  if (!created) return std::unexpected(std::move(created.error()));
  return StartedProcess{std::move(created->process), created->process_id};
}

std::expected<StartedProcess, TaskmgrError> start_as_standard_user(
    os::System& system, std::u16string_view image_path, std::span<const std::u16string> arguments) {
  std::expected<bool, TaskmgrError> elevated = false;
  {
    const auto token = system.security.open_current_process_token(os::access::token_query);
    if (!token) return std::unexpected(windows_failure(token.error()));
    elevated = is_full_elevated(system, *token);
  }
  if (!elevated) return std::unexpected(elevated.error());
  if (!*elevated) return create_child_process(system, image_path, arguments, nullptr);

  const auto window = system.shell.shell_window();
  if (!window) return std::unexpected(TaskmgrError::of(Kind::noShell));
  const auto owner = system.shell.window_thread_process_id(*window);
  if (!owner || owner->process_id == 0) return std::unexpected(TaskmgrError::of(Kind::noShell));
  const auto shell = open_shell_process(system, owner->process_id);
  if (!shell) return std::unexpected(shell.error());
  if (const auto checked = check_shell_token(system, *shell); !checked) {
    return std::unexpected(checked.error());
  }
  return create_child_process(system, image_path, arguments, &*shell);
}

}  // namespace nevik::taskmgr
