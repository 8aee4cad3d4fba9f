// Files, continued: listing a folder (FindFirstFileExW, FindNextFileW).

#include "os-sim/sim_state.h"

namespace nevik::sim {
namespace {

// ERROR_DIRECTORY: the folder part names a file.
constexpr os::Win32Code not_a_directory = 267;

// Windows' file name wildcards as far as a listing uses them: `*` for any
// run, `?` for one character, letters ignoring ASCII case.
bool matches(std::u16string_view pattern, std::u16string_view name) {
  if (pattern.empty()) return name.empty();
  if (pattern[0] == u'*') {
    for (std::size_t skip = 0; skip <= name.size(); ++skip) {
      if (matches(pattern.substr(1), name.substr(skip))) return true;
    }
    return false;
  }
  if (name.empty()) return false;
  if (pattern[0] != u'?' && ascii_lower(pattern[0]) != ascii_lower(name[0])) return false;
  return matches(pattern.substr(1), name.substr(1));
}

}  // namespace

std::vector<FileSearchRequest> SimFiles::file_searches() const { return state_->journal.of<FileSearchRequest>(Call::find_first_file); }

std::vector<std::u16string> SimFiles::deleted_paths() const { return state_->journal.of<std::u16string>(Call::delete_file); }

os::Result<os::FileSearchStart, os::Win32Code> SimFiles::find_first_file(
    std::u16string_view pattern, std::uint32_t info_level, std::uint32_t flags) {
  const FileSearchRequest record{std::u16string(pattern), info_level, flags};
  return journaled(*state_, Call::find_first_file, record, [&]() -> std::expected<os::FileSearchStart, os::Win32Code> {
    const auto split = pattern.find_last_of(u"\\/");
    if (split == std::u16string_view::npos) return std::unexpected(os::error::invalid_parameter);
    const std::u16string_view names = pattern.substr(split + 1);
    const auto folder = resolve_path(*state_, pattern.substr(0, split + 1), true);
    if (!folder) return std::unexpected(cant_resolve_filename);
    const bool root = is_root(folder->key);
    if (!root) {
      const auto node = find_node(*state_, folder->key);
      // A missing folder is a missing path, whether or not its parent exists.
      if (!node) return std::unexpected(os::error::path_not_found);
      if (!node->directory) return std::unexpected(not_a_directory);
      if (!file_access(*state_, *node, os::access::file_list_directory).allowed) {
        return std::unexpected(os::error::access_denied);
      }
    }

    auto search = std::make_shared<FindObj>();
    search->pattern = std::u16string(pattern);
    if (!root) {
      for (const std::u16string_view dots : {u".", u".."}) {
        if (matches(names, dots)) {
          search->entries.push_back(
              os::FoundFile{os::file_attribute::directory, std::u16string(dots)});
        }
      }
    }
    const std::u16string below = folder->key + u"\\";
    for (const auto& [key, node] : state_->files) {
      if (!key.starts_with(below) || key.find(u'\\', below.size()) != std::u16string::npos) continue;
      const std::u16string name = node->display.substr(node->display.rfind(u'\\') + 1);
      if (!matches(names, name)) continue;
      const std::uint32_t attributes =
          node->attributes == 0 ? os::file_attribute::normal : node->attributes;
      search->entries.push_back(os::FoundFile{attributes, name});
    }
    if (search->entries.empty()) return std::unexpected(os::error::file_not_found);

    os::FoundFile first = search->entries.front();
    search->next = 1;
    return os::FileSearchStart{add_object(*state_, std::move(search)), std::move(first)};
  });
}

os::Result<os::FoundFile, os::Win32Code> SimFiles::find_next_file(
    const os::FileSearch& search) {
  return journaled(*state_, Call::find_next_file, call_arguments(search), [&]() -> std::expected<os::FoundFile, os::Win32Code> {
    const auto found = object_as<FindObj>(state_->handles, search);
    if (!found) return std::unexpected(os::error::invalid_handle);
    FindObj& state = *found;
    if (state.next >= state.entries.size()) return std::unexpected(os::error::no_more_files);
    return state.entries[state.next++];
  });
}

}  // namespace nevik::sim
