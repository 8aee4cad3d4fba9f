#pragma once
// The seam over Win32: one class per interface of os::System, each in its
// own win32_<interface>.{h,cc}, all sharing one closer (win32_core.h). Each
// method is one Windows call, or a group of calls that only makes sense
// together, with the caller's parameters passed as they are and the Windows
// result handed back as Windows gave it. No policy here: which call, in what
// order and what a failure means is decided above.
//
// This header pulls in no Windows header, so the program entries can use it.

#include "os-win32/win32_clock.h"
#include "os-win32/win32_com.h"
#include "os-win32/win32_core.h"
#include "os-win32/win32_digests.h"
#include "os-win32/win32_environment.h"
#include "os-win32/win32_file_security.h"
#include "os-win32/win32_file_versions.h"
#include "os-win32/win32_files.h"
#include "os-win32/win32_identity.h"
#include "os-win32/win32_locale.h"
#include "os-win32/win32_messages.h"
#include "os-win32/win32_pipes.h"
#include "os-win32/win32_processes.h"
#include "os-win32/win32_registry.h"
#include "os-win32/win32_security.h"
#include "os-win32/win32_shell.h"
#include "os-win32/win32_sync.h"
#include "os-win32/win32_task_scheduler.h"
#include "os/system.h"

namespace nevik::win32 {

// One instance of each class; what they hand out is closed by its closer.
class System {
 public:
  System() = default;
  System(const System&) = delete;
  System& operator=(const System&) = delete;

  os::System system();
  // For a test that hands an object of its own to the seam.
  os::ObjectCloser& closer() { return closer_; }

 private:
  // First: the others keep a reference to it.
  Closer closer_;
  Clock clock_;
  Environment environment_{closer_};
  Files files_{closer_};
  Locale locale_;
  Processes processes_{closer_};
  Registry registry_{closer_};
  Security security_{closer_};
  Shell shell_{closer_};
  Sync sync_{closer_};
  FileSecurity file_security_{closer_};
  Com com_;
  Messages messages_;
  TaskScheduler task_scheduler_{closer_};
  Identity identity_;
  FileVersions file_versions_;
  Digests digests_{closer_};
  Pipes pipes_{closer_};
};

// The process-wide seam that the program entries hand to the code above.
os::System system();

// SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32): what the system
// DLLs load later comes from the system folder only, never from the current
// directory or PATH. The entries call it before anything else.
[[nodiscard]] std::expected<void, os::Win32Code> restrict_dll_search_to_system_folder();

// SetProcessMitigationPolicy(ProcessImageLoadPolicy) with NoRemoteImages,
// NoLowMandatoryLabelImages and PreferSystem32Images: no DLL is mapped from
// a network share or from a file of low integrity, and a DLL of the system
// folder is taken before one of the same name anywhere else. The entries
// call it right after the DLL search is restricted.
[[nodiscard]] std::expected<void, os::Win32Code> restrict_image_loads();

}  // namespace nevik::win32
