#pragma once
// The launcher log, %LOCALAPPDATA%\dev.nevik.taskmanager\logs\diagnostics\taskmgr.log:
// one time-stamped line for every decision that ends in Windows Task Manager
// instead of the product window, and every failure a user may ask about.

#include <cstdint>
#include <string>
#include <string_view>

#include "os/system.h"

namespace nevik::log {

// A log larger than this is deleted before the next line is written.
inline constexpr std::uint64_t max_log_bytes = 262'144;

// "YYYY-MM-DD HH:MM:SS message: detail\n", message and detail unchanged.
std::string format_log_line(const os::LocalTime& time, std::string_view message,
                            std::string_view detail);

// The log folder and file for a local application data folder.
std::u16string log_folder(std::u16string_view local_app_data);
std::u16string log_file(std::u16string_view local_app_data);

// Appends one line (UTF-8 message and detail). Never fails towards its
// caller: a line that cannot be written is lost. Links are not followed
// below the local application data folder (the elevated copy of the
// launcher writes this same per-user log): a link, or a file where a folder
// belongs, loses the line and nothing is written or deleted elsewhere.
void log_line(os::System& system, std::string_view message, std::string_view detail);

}  // namespace nevik::log
