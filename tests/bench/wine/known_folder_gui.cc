// The floor under the Task Manager route's cost: the launcher's entry and
// the one known-folder lookup every route begins with (the Program Files
// folder, SHGetKnownFolderPath through the Win32 seam, which loads shell32
// at its first use), and nothing else. Built as the shipped programs are.
#include "os-win32/win32_system.h"
#include "os/shell.h"

extern "C" int wWinMain(void* /*instance*/, void* /*previous*/, char16_t* /*command_line*/,
                        int /*show*/) {
  (void)nevik::win32::restrict_dll_search_to_system_folder();
  nevik::os::System system = nevik::win32::system();
  return system.shell.known_folder_path(nevik::os::known_folder::program_files, 0) ? 0 : 1;
}
