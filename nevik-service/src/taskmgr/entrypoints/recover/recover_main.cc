/*
 * Turns the process command line into one command, carries it out and maps the outcome to an exit
 * code. The choice depends on the arguments alone; recover_main then either runs an operation in
 * this process or starts an elevated instance with --restore and waits for it. That instance
 * passes through the same dispatch, where the elevation check decides whether it restores.
 */
#include "taskmgr/entrypoints/recover/recover_main.h"

#include <string>
#include <string_view>
#include <vector>

#include "i18n/messages.h"
#include "taskmgr/entrypoints/recover/elevated_helper.h"
#include "taskmgr/entrypoints/recover/restore.h"
#include "taskmgr/entrypoints/recover/uninstall_check.h"
#include "text/command_line.h"
#include "util/elevation.h"
#include "util/parent_process.h"

namespace nevik::taskmgr {
namespace {

// A waiting parent instance takes only exit code 0 from its elevated child as success, so this
// must stay 0.
constexpr int done = 0;
constexpr int failed = 1;
constexpr int rejected_command_line = 87;

constexpr std::u16string_view restore_option = u"--restore";
constexpr std::u16string_view uninstall_check_option = u"--uninstall-check";

int alert(os::System& system, std::string_view text) {
  i18n::show_alert(system, text);
  return failed;
}

int alert(os::System& system, const TaskmgrError& error) {
  return alert(system, error.technical_text());
}

// The restore needs administrator rights, so it runs in an elevated instance
// of this very program, started through the consent prompt.
int relaunch(os::System& system) {
  const auto restored = restore_in_elevated_instance(system);
  if (!restored) return alert(system, restored.error());
  return done;
}

int run(os::System& system, const RecoverOperation& operation) {
  const auto ran = operation(system);
  if (!ran) return alert(system, ran.error());
  return done;
}

}  // namespace

// A second argument rejects the line even when the first is known: `--restore x` is rejected, and
// so is `--Restore`.
RecoverCommand choose_recover_command(std::span<const std::u16string> arguments) {
  if (arguments.empty()) return RecoverCommand::relaunch;
  if (arguments.size() > 1) return RecoverCommand::rejected;
  if (arguments[0] == restore_option) return RecoverCommand::restore;
  if (arguments[0] == uninstall_check_option) return RecoverCommand::uninstall_check;
  return RecoverCommand::rejected;
}

RecoverOperations recover_operations() {
  return RecoverOperations{restore_task_manager, uninstall_check};
}

int recover_main(os::System& system, const RecoverOperations& operations) {
  const std::vector<std::u16string> elements =
      text::split_command_line(system.environment.command_line());
  // Element 0 is the program name, so subspan(1) needs a non-empty list; the name alone leaves an
  // empty span, which means relaunch.
  const RecoverCommand command = choose_recover_command(std::span(elements).subspan(1));
  if (command != RecoverCommand::rejected) util::trust_only_administrators_redirections(system);
  switch (command) {
    case RecoverCommand::relaunch:
      return relaunch(system);
    case RecoverCommand::restore:
      // Elevation is tested first because the elevated child is a relaunched copy too and must
      // restore here, not fail below.
      if (util::is_elevated(system)) return run(system, operations.restore);
      // A relaunch's copy that the prompt did not elevate would only
      // relaunch again, each copy waiting for the next, without end.
      if (util::is_relaunched_copy(system)) {
        return alert(system, TaskmgrError::of(TaskmgrError::Kind::restoreNeedsAdmin));
      }
      return relaunch(system);
    case RecoverCommand::uninstall_check:
      // No elevation check here, since the operation may relaunch elevated itself.
      return run(system, operations.uninstall_check);
    case RecoverCommand::rejected:
      break;
  }
  return rejected_command_line;
}

}  // namespace nevik::taskmgr
