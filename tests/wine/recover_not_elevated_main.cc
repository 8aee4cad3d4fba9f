// The recovery program where the consent prompt elevates nobody (a
// standard user with UAC switched off, a token that cannot be read): the
// whole program on the real seam, its token said to be a standard user's
// (NotElevated), so that its relaunch through "runas" starts a copy that is
// not elevated either. Everything else is Wine's own, the parent of the
// copy and its program file included.

#include "contract/not_elevated.h"
#include "os-win32/win32_system.h"
#include "taskmgr/entrypoints/recover/recover_main.h"

int wmain() {
  using namespace nevik;
  (void)win32::restrict_dll_search_to_system_folder();
  const os::System wine = win32::system();
  contract::NotElevated security{wine.security};
  os::System system = os::with(wine, security);
  return taskmgr::recover_main(system, taskmgr::recover_operations());
}
