// The launcher where Windows Task Manager requires elevation and the
// consent prompt elevates nobody (a standard user with UAC switched off, a
// token that cannot be read): the whole launcher on the real seam with two
// answers given as Windows would give them there.
//
// - The token is said to be a standard user's (NotElevated), so the
//   relaunch through "runas" starts a copy that is not elevated either.
// - CreateProcessW of taskmgr.exe fails with 740 (ERROR_ELEVATION_REQUIRED),
//   as Windows answers a program that requires elevation when the token is
//   not elevated; Wine starts it anyway.
//
// Everything else is Wine's own, the parent of the copy and its program
// file included.

#include "contract/not_elevated.h"
#include "os-win32/win32_system.h"
#include "taskmgr/entrypoints/launcher/launcher_main.h"
#include "text/lower_case.h"

namespace {

using namespace nevik;

class TaskManagerRequiresElevation final : public os::Processes {
 public:
  explicit TaskManagerRequiresElevation(os::Processes& inner) : inner_(inner) {}

  os::Result<os::CreatedProcess, os::Win32Code> create_process(
      const os::ProcessCreation& creation) override {
    constexpr std::u16string_view name = u"\\taskmgr.exe";
    const std::u16string_view program = creation.application_name.value_or(u"");
    if (program.size() >= name.size() &&
        text::equals_ignoring_ascii_case(program.substr(program.size() - name.size()), name)) {
      return std::unexpected(os::error::elevation_required);
    }
    return inner_.create_process(creation);
  }
  os::Result<void, os::Win32Code> debug_set_process_kill_on_exit(bool kill_on_exit) override {
    return inner_.debug_set_process_kill_on_exit(kill_on_exit);
  }
  os::Result<void, os::Win32Code> debug_active_process_stop(std::uint32_t process_id) override {
    return inner_.debug_active_process_stop(process_id);
  }
  os::Result<std::uint32_t, os::Win32Code> resume_thread(const os::Handle& thread) override {
    return inner_.resume_thread(thread);
  }
  os::Result<void, os::Win32Code> terminate_process(const os::Handle& process,
                                                    std::uint32_t exit_code) override {
    return inner_.terminate_process(process, exit_code);
  }
  os::Result<std::uint32_t, os::Win32Code> exit_code(const os::Handle& process) override {
    return inner_.exit_code(process);
  }
  std::uint32_t current_process_id() override { return inner_.current_process_id(); }
  os::Result<std::u16string, os::Win32Code> own_program_path() override {
    return inner_.own_program_path();
  }
  os::Result<std::uint32_t, os::NtStatus> parent_process_id() override {
    return inner_.parent_process_id();
  }
  os::Result<os::Handle, os::Win32Code> open_process(std::uint32_t process_id, std::uint32_t access,
                                                     bool inherit) override {
    return inner_.open_process(process_id, access, inherit);
  }
  os::Result<std::uint64_t, os::Win32Code> process_creation_time(
      const os::Handle& process) override {
    return inner_.process_creation_time(process);
  }
  os::Result<std::uint64_t, os::Win32Code> own_process_creation_time() override {
    return inner_.own_process_creation_time();
  }
  os::Result<std::u16string, os::Win32Code> process_image_path(const os::Handle& process) override {
    return inner_.process_image_path(process);
  }
  os::Result<std::size_t, os::Win32Code> attribute_list_size(
      std::uint32_t attribute_count) override {
    return inner_.attribute_list_size(attribute_count);
  }
  os::Result<os::AttributeList, os::Win32Code> initialize_attribute_list(
      std::uint32_t attribute_count, std::size_t size) override {
    return inner_.initialize_attribute_list(attribute_count, size);
  }
  os::Result<void, os::Win32Code> update_attribute_list(const os::AttributeList& list,
                                                        std::uintptr_t attribute,
                                                        const os::Handle& value,
                                                        std::size_t size) override {
    return inner_.update_attribute_list(list, attribute, value, size);
  }
  os::Result<void, os::Win32Code> set_redirection_trust_policy(std::uint32_t flags) override {
    return inner_.set_redirection_trust_policy(flags);
  }

 private:
  os::Processes& inner_;
};

}  // namespace

int wmain() {
  (void)win32::restrict_dll_search_to_system_folder();
  const os::System wine = win32::system();
  contract::NotElevated security{wine.security};
  TaskManagerRequiresElevation processes{wine.processes};
  os::System system = os::with(os::with(wine, security), processes);
  return taskmgr::launcher_main(system);
}
