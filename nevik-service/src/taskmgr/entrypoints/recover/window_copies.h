#pragma once
// The product window program's copies in the privileged folder, which a
// successful restore removes: the program itself, its versioned copies and
// the old ones kept during an update. The one that a recovery record not yet
// restored still names is spared.

#include <string_view>

#include "os/system.h"

namespace nevik::taskmgr {

// Ignoring ASCII letter case: "nevik-taskmgr-ui.exe"; "nevik-taskmgr-ui-" +
// 36 hexadecimal digits or hyphens + ".exe"; "nevik-taskmgr-ui.old.exe"; or
// "nevik-taskmgr-ui.old-" + one digit from 2 to 9 + ".exe".
bool is_window_program_copy_name(std::u16string_view name);

// Deletes the copies in `folder`, listed by FindFirstFileExW and
// FindNextFileW. Spared: the record's "image" while a record exists whose
// phase is not restored. Any failure (the record unreadable, the listing, a
// deletion) is silent; a failed listing ends the cleanup.
void clean_window_program_copies(os::System& system, std::u16string_view folder);

}  // namespace nevik::taskmgr
