/*
 * Gathers the Win32 objects into the os::System that the program works with, and holds two
 * process-wide restrictions on loading DLLs.
 */
#include "os-win32/win32_system.h"

#include "os-win32/win32_internal.h"

namespace nevik::win32 {

os::System System::system() {
  return os::System{
      .clock = clock_,
      .environment = environment_,
      .files = files_,
      .locale = locale_,
      .processes = processes_,
      .registry = registry_,
      .security = security_,
      .shell = shell_,
      .sync = sync_,
      .file_security = file_security_,
      .com = com_,
      .messages = messages_,
      .task_scheduler = task_scheduler_,
      .identity = identity_,
      .file_versions = file_versions_,
      .digests = digests_,
      .pipes = pipes_,
  };
}

os::System system() {
  // Built on the first call, under the language's thread-safe initialisation; later calls hand out
  // the same objects.
  static System instance;
  return instance.system();
}

std::expected<void, os::Win32Code> restrict_dll_search_to_system_folder() {
  return result(SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32));
}

// Stops the build if the headers number this policy differently.
static_assert(ProcessImageLoadPolicy == 10);

std::expected<void, os::Win32Code> restrict_image_loads() {
  // Zeroed first, so policy bits not named below stay off.
  PROCESS_MITIGATION_IMAGE_LOAD_POLICY policy{};
  policy.NoRemoteImages = 1;
  policy.NoLowMandatoryLabelImages = 1;
  policy.PreferSystem32Images = 1;
  return result(SetProcessMitigationPolicy(ProcessImageLoadPolicy, &policy, sizeof(policy)));
}

}  // namespace nevik::win32
