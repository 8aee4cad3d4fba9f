#include "log/launcher_log.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <span>

#include "text/path.h"

namespace nevik::log {
namespace {

// The folders below the local application data folder, outermost first.
constexpr std::array<std::u16string_view, 3> log_folder_names{u"dev.nevik.taskmanager", u"logs",
                                                              u"diagnostics"};
constexpr std::u16string_view log_file_name = u"taskmgr.log";
constexpr std::u16string_view log_relative_path =
    u"dev.nevik.taskmanager\\logs\\diagnostics\\taskmgr.log";

constexpr std::uint32_t all_sharing = os::share::read | os::share::write | os::share::del;

// A folder of the chain is held with list access and without delete
// sharing: while the line is written nobody can rename, delete or replace it,
// and other launchers, which hold it the same way, are not kept out. Holding
// it does not keep a mount point from being set on it (that open asks for
// attributes alone and takes no part in sharing), so nothing below it is
// ever reached by name again.
constexpr std::uint32_t folder_access =
    os::access::file_list_directory | os::access::file_read_attributes | os::access::synchronize;
constexpr std::uint32_t folder_share = os::share::read | os::share::write;

// Below its parent's held handle, one name, never following a reparse
// point: a link at the name is opened itself, and then refused.
constexpr std::uint32_t relative_options =
    os::create_option::synchronous_io_nonalert | os::create_option::open_reparse_point;
constexpr std::uint32_t relative_attributes =
    os::object_attribute::case_insensitive | os::object_attribute::dont_reparse;

bool is_folder(os::Files& files, const os::Handle& folder, bool link_allowed) {
  const auto info = files.file_information(folder);
  return info && (info->attributes & os::file_attribute::directory) &&
         (link_allowed || !(info->attributes & os::file_attribute::reparse_point));
}

// An elevated launcher writes in a folder the user controls, so the folder
// it starts from must be the user's own (not one that "Local AppData" was
// pointed to elsewhere); a standard one writes as the user anyway, wherever
// its user moved the profile. A token that cannot be read counts as
// elevated: the line is lost rather than written somewhere unchecked.
bool base_may_hold_log(os::System& system, const os::Handle& base) {
  const auto token = system.security.open_current_process_token(os::access::token_query);
  if (!token) return false;
  const auto elevation = system.security.token_elevation(*token);
  if (!elevation) return false;
  if (*elevation == 0) return true;
  const auto user = system.security.token_user(*token);
  const auto security = system.file_security.security_info(base, os::se_object::file,
                                                           os::security_information::owner);
  if (!user || !security || !security->owner) return false;
  const auto owner = system.file_security.sid_to_string(*security->owner);
  return owner && *owner == *user;
}

// The local application data folder and the log folders below it, held.
// The local application data folder itself is opened by name and followed
// wherever it leads, since an administrator may have redirected it; every
// folder below it is opened, or made, relative to its parent's handle and
// must be a plain folder, never a link.
struct HeldChain {
  std::array<os::Handle, 1 + log_folder_names.size()> folders;
  std::u16string base_final_path;  // GetFinalPathNameByHandleW of the first
};

std::optional<HeldChain> hold_folder_chain(os::System& system, std::u16string_view local_app_data) {
  os::Files& files = system.files;
  HeldChain chain;
  auto base = files.create_file(os::FileOpen{
      std::u16string(local_app_data), folder_access | os::access::read_control, folder_share,
      os::disposition::open_existing, os::file_flag::backup_semantics});
  if (!base || !is_folder(files, *base, /*link_allowed=*/true)) return std::nullopt;
  if (!base_may_hold_log(system, *base)) return std::nullopt;
  auto base_final = files.final_path(*base, os::final_path_flag::normalized |
                                                os::final_path_flag::volume_dos);
  if (!base_final) return std::nullopt;
  chain.base_final_path = std::move(*base_final);
  chain.folders[0] = std::move(*base);
  // One create per level: a file standing where a folder belongs, or a
  // link, loses the line.
  for (std::size_t level = 0; level < log_folder_names.size(); ++level) {
    auto folder = files.create_file_relative(
        chain.folders[level],
        os::RelativeCreate{std::u16string(log_folder_names[level]), folder_access, 0, folder_share,
                           os::nt_disposition::open_if,
                           os::create_option::directory_file | relative_options,
                           relative_attributes});
    if (!folder || !is_folder(files, folder->handle, /*link_allowed=*/false)) return std::nullopt;
    chain.folders[level + 1] = std::move(folder->handle);
  }
  return chain;
}

char16_t ascii_lower(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// Whether `final_path` is the log below the held chain. Both final paths come
// from the same call with the same flags, so the part of the local
// application data folder matches exactly; the part below it may differ from
// our names in letter case only (a folder made as "Logs" by hand). The case
// is ignored for ASCII letters alone: a false mismatch loses a line, a false
// match could write elsewhere, so only what every Windows case rule accepts
// is accepted.
bool is_log_path(std::u16string_view final_path, std::u16string_view base_final_path) {
  const std::u16string expected = text::join_path(base_final_path, log_relative_path);
  const std::size_t base = expected.size() - log_relative_path.size();
  if (final_path.size() != expected.size() ||
      final_path.substr(0, base) != std::u16string_view(expected).substr(0, base)) {
    return false;
  }
  return std::equal(final_path.begin() + static_cast<std::ptrdiff_t>(base), final_path.end(),
                    expected.begin() + static_cast<std::ptrdiff_t>(base),
                    [](char16_t a, char16_t b) { return ascii_lower(a) == ascii_lower(b); });
}

// The log opened without following a link at its name, checked to be the
// log itself: not a link, not a folder, one name only, and at the path the
// held chain gives. Anything else (a junction or link that leads elsewhere,
// a hard link to another file) gets no line and is not deleted.
struct OpenedLog {
  os::Handle file;
  std::uint64_t size = 0;
};

std::optional<OpenedLog> open_log(os::Files& files, const HeldChain& chain, std::uint32_t access,
                                  std::uint32_t disposition) {
  auto file = files.create_file_relative(
      chain.folders.back(),
      os::RelativeCreate{std::u16string(log_file_name),
                         access | os::access::file_read_attributes | os::access::synchronize,
                         os::file_attribute::normal, all_sharing, disposition,
                         os::create_option::non_directory_file | relative_options,
                         relative_attributes});
  if (!file) return std::nullopt;
  const auto info = files.file_information(file->handle);
  if (!info || (info->attributes & (os::file_attribute::directory | os::file_attribute::reparse_point)) ||
      info->link_count != 1) {
    return std::nullopt;
  }
  const auto final_path = files.final_path(
      file->handle, os::final_path_flag::normalized | os::final_path_flag::volume_dos);
  if (!final_path || !is_log_path(*final_path, chain.base_final_path)) return std::nullopt;
  return OpenedLog{std::move(file->handle), info->size};
}

// Deletes an oversized log through its own handle, never by name: the
// ordinary delete first; a read-only file refuses it, and is then deleted
// with POSIX semantics, ignoring the attribute. The name goes when the
// handle closes.
void delete_oversized_log(os::Files& files, const HeldChain& chain) {
  const auto log = open_log(files, chain, os::access::del, os::nt_disposition::open);
  if (!log || log->size <= max_log_bytes) return;
  const auto marked = files.set_delete_disposition(log->file, true);
  if (marked || marked.error() != os::error::access_denied) return;
  (void)files.set_disposition(log->file, os::file_disposition::del |
                                         os::file_disposition::posix_semantics |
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
  std::u16string folder(local_app_data);
  for (const std::u16string_view name : log_folder_names) folder = text::join_path(folder, name);
  return folder;
}

std::u16string log_file(std::u16string_view local_app_data) {
  return text::join_path(log_folder(local_app_data), log_file_name);
}

void log_line(os::System& system, std::string_view message, std::string_view detail) {
  const auto local_app_data = system.shell.known_folder_path(os::known_folder::local_app_data, 0);
  if (!local_app_data) return;
  const auto chain = hold_folder_chain(system, *local_app_data);
  if (!chain) return;
  delete_oversized_log(system.files, *chain);

  // Append-only access makes every write land at the current end of the
  // file. Windows makes each such write atomic, so launchers writing at the
  // same time never overwrite each other's lines (Wine does not).
  const auto log = open_log(system.files, *chain, os::access::file_append_data,
                            os::nt_disposition::open_if);
  if (!log) return;
  // A folder of the chain that became a mount point after it was opened
  // redirects nothing we open through its handle, but it is no plain folder
  // of ours any more: no line.
  for (std::size_t level = 1; level < chain->folders.size(); ++level) {
    if (!is_folder(system.files, chain->folders[level], /*link_allowed=*/false)) return;
  }
  const std::string line = format_log_line(system.clock.local_time(), message, detail);
  std::span<const std::byte> rest = std::as_bytes(std::span(line.data(), line.size()));
  while (!rest.empty()) {
    const auto written = system.files.write_file(log->file, rest);
    if (!written || *written == 0) break;
    rest = rest.subspan(std::min<std::size_t>(*written, rest.size()));
  }
}

}  // namespace nevik::log
