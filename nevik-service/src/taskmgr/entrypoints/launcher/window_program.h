#pragma once
// What the Task Manager route and the window check share: inspection with
// the privileged folder as root, and the start of its window program while
// both paths are held.

#include <expected>
#include <string_view>

#include "os/system.h"
#include "taskmgr/error.h"

namespace nevik::taskmgr {

// inspect_path with the privileged folder `folder` as root. An issue code
// becomes `service` with the issue of that code and the inspected path.
std::expected<os::Handle, TaskmgrError> inspect_in_privileged_folder(os::System& system,
                                                                     std::u16string_view path,
                                                                     std::u16string_view folder);

// Inspects the window program `image` (a name that passed
// is_window_image_name) in `folder`, which the caller has inspected and
// holds, and runs start_interface with it, holding the program's handle
// until start_interface has returned.
std::expected<void, TaskmgrError> start_window_program(os::System& system,
                                                       std::u16string_view folder,
                                                       std::u16string_view image,
                                                       std::string_view owner, bool probe);

}  // namespace nevik::taskmgr
