// Windows starts the launcher here (-mwindows -municode). The entry is
// declared without <windows.h>, which only os-win32 includes: on x64 there is
// one calling convention, and the handles and the command line arrive as
// pointers that the launcher does not use (it reads the command line through
// the seam).
#include "os-win32/win32_system.h"
#include "taskmgr/entrypoints/launcher/launcher_main.h"

extern "C" int wWinMain(void* /*instance*/, void* /*previous*/, char16_t* /*command_line*/,
                        int /*show*/) {
  // First of all: DLLs that the system DLLs load later come from the system
  // folder only, not from a current directory or PATH that the user may
  // write (an elevated copy inherits the user's current directory). A
  // failure leaves the default order; the program still does its work.
  (void)nevik::win32::restrict_dll_search_to_system_folder();
  // Then no DLL from a share or a low-integrity file, and the system
  // folder's before any other of the same name. A Windows without the
  // policy refuses it (Wine accepts it and applies nothing); the program
  // works without it.
  (void)nevik::win32::restrict_image_loads();
  nevik::os::System system = nevik::win32::system();
  return nevik::taskmgr::launcher_main(system);
}
