#include "log/launcher_log.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <span>
#include <vector>

#include "text/path.h"

namespace nevik::log {
namespace {

// Creates `folder` and every missing parent; failures are left to the open
// that follows.
void create_folder_chain(os::Files& files, std::u16string_view folder) {
  constexpr std::size_t max_levels = 64;
  std::vector<std::u16string_view> pending{folder};
  while (!pending.empty() && pending.size() <= max_levels) {
    const os::Win32Code code = files.create_directory(pending.back());
    if (code == os::error::path_not_found) {
      const auto parent = text::parent_folder(pending.back());
      if (!parent) return;
      pending.push_back(*parent);
      continue;
    }
    if (code != os::error::success && code != os::error::already_exists) return;
    pending.pop_back();
  }
}

// Deletes an oversized log. A read-only file refuses the ordinary delete, so
// it is deleted through a handle with POSIX semantics, ignoring the attribute.
void delete_log(os::Files& files, const std::u16string& path) {
  if (files.delete_file(path) != os::error::access_denied) return;
  const auto handle = files.create_file(os::FileOpen{
      path, os::access::del, os::share::read | os::share::write | os::share::del,
      os::disposition::open_existing, 0});
  if (!handle) return;
  files.set_disposition(*handle, os::file_disposition::del | os::file_disposition::posix_semantics |
                                     os::file_disposition::ignore_readonly_attribute);
}

}  // namespace

std::string format_log_line(const os::LocalTime& time, std::string_view message,
                            std::string_view detail) {
  std::array<char, 32> stamp{};
  std::snprintf(stamp.data(), stamp.size(), "%04u-%02u-%02u %02u:%02u:%02u ",
                unsigned{time.year}, unsigned{time.month}, unsigned{time.day},
                unsigned{time.hour}, unsigned{time.minute}, unsigned{time.second});
  std::string line(stamp.data());
  line.reserve(line.size() + message.size() + detail.size() + 3);
  line += message;
  line += ": ";
  line += detail;
  line += '\n';
  return line;
}

std::u16string log_folder(std::u16string_view local_app_data) {
  return text::join_path(
      text::join_path(text::join_path(local_app_data, u"dev.nevik.taskmanager"), u"logs"),
      u"diagnostics");
}

std::u16string log_file(std::u16string_view local_app_data) {
  return text::join_path(log_folder(local_app_data), u"taskmgr.log");
}

void log_line(os::System& system, std::string_view message, std::string_view detail) {
  const auto local_app_data = system.shell.known_folder_path(os::known_folder::local_app_data, 0);
  if (!local_app_data) return;
  const std::u16string folder = log_folder(*local_app_data);
  const std::u16string file = text::join_path(folder, u"taskmgr.log");

  if (const auto attributes = system.files.file_attributes(file);
      attributes && !(attributes->attributes & os::file_attribute::directory) &&
      attributes->size > max_log_bytes) {
    delete_log(system.files, file);
  }
  create_folder_chain(system.files, folder);

  // Append-only access makes every write land at the current end, so
  // launchers writing at the same time do not overwrite each other.
  const auto handle = system.files.create_file(os::FileOpen{
      file, os::access::file_append_data | os::access::synchronize,
      os::share::read | os::share::write | os::share::del, os::disposition::open_always,
      os::file_attribute::normal});
  if (!handle) return;
  const std::string line = format_log_line(system.clock.local_time(), message, detail);
  std::span<const std::byte> rest = std::as_bytes(std::span(line.data(), line.size()));
  while (!rest.empty()) {
    const auto written = system.files.write_file(*handle, rest);
    if (!written || *written == 0) break;
    rest = rest.subspan(std::min<std::size_t>(*written, rest.size()));
  }
}

}  // namespace nevik::log
