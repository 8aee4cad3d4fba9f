// Files, continued: listing a folder (FindFirstFileExW, FindNextFileW).

#include "os-sim/sim_state.h"

namespace nevik::sim {
namespace {

// Windows' file name wildcards as far as a listing uses them: `*` for any
// run, `?` for one character, letters ignoring ASCII case.
bool matches(std::u16string_view pattern, std::u16string_view name) {
  // A spent pattern fits only a spent name, so `a` does not match `ab`.
  if (pattern.empty()) return name.empty();
  if (pattern[0] == u'*') {
    // The star tries every length it could take and matches the rest recursively: for `*.txt` and
    // `a.txt`, skip 0 fails on `a` and skip 1 succeeds. The `<=` lets it take the whole name, so
    // `a*` matches `a`.
    for (std::size_t skip = 0; skip <= name.size(); ++skip) {
      if (matches(pattern.substr(1), name.substr(skip))) return true;
    }
    return false;
  }
  // This must come after the star, which can match an empty name; `?` and plain characters need
  // one to consume.
  if (name.empty()) return false;
  if (pattern[0] != u'?' && ascii_lower(pattern[0]) != ascii_lower(name[0])) return false;
  return matches(pattern.substr(1), name.substr(1));
}

// The objects directly in the folder `key` as a listing reports them, their
// names as they are spelt, in order.
std::vector<os::FoundFile> entries_of(const Machine& s, const std::u16string& key) {
  std::vector<os::FoundFile> entries;
  // The trailing backslash keeps out siblings that merely share a prefix: `ab` is not inside `a`.
  // The search for a further backslash below then drops anything deeper than one level.
  const std::u16string below = key + u"\\";
  for (const auto& [each, node] : s.files) {
    if (each.starts_with(below) && each.find(u'\\', below.size()) == std::u16string::npos) {
      const std::u16string name = node->display.substr(node->display.rfind(u'\\') + 1);
      entries.push_back({reported_attributes(*node), name});
    }
  }
  return entries;
}

}  // namespace

std::vector<std::u16string> SimFiles::folder_entries(const std::u16string& folder) const {
  std::vector<std::u16string> names;
  // A path that does not resolve gives an empty list, just as an empty folder does. Access is not
  // checked, and the dot entries are left out.
  const auto resolved = resolve_path(*state_, folder, true);
  if (!resolved) return names;
  for (const os::FoundFile& entry : entries_of(*state_, resolved->key)) names.push_back(entry.name);
  return names;
}

os::Result<os::FileSearchStart, os::Win32Code> SimFiles::find_first_file(
    std::u16string_view pattern, std::uint32_t info_level, std::uint32_t flags) {
  const FileSearchRequest record{std::u16string(pattern), info_level, flags};
  return journaled(*state_, Call::find_first_file, record, [&]() -> std::expected<os::FileSearchStart, os::Win32Code> {
    const auto split = pattern.find_last_of(u"\\/");
    if (split == std::u16string_view::npos) return std::unexpected(os::error::invalid_parameter);
    // For `C:\dir\*.txt` the folder is `C:\dir\` and the names are `*.txt`, so wildcards are
    // matched in the last part only.
    const std::u16string_view names = pattern.substr(split + 1);
    const ResolvedPath folder =
        NEVIK_TRY(resolve_path(*state_, pattern.substr(0, split + 1), true));
    std::vector<os::FoundFile> entries;
    // A root skips the node and access checks and lists no dot entries.
    if (!is_root(folder.key)) {
      const auto node = find_node(*state_, folder.key);
      // A missing folder is a missing path, whether or not its parent exists.
      if (!node) return std::unexpected(os::error::path_not_found);
      if (!node->directory) return std::unexpected(error_directory);
      if (!file_access(*state_, *node, os::access::file_list_directory).allowed) {
        return std::unexpected(os::error::access_denied);
      }
      // The dots pass through the same pattern and come first: `*` reports both, `*.txt` neither.
      for (const std::u16string_view dots : {u".", u".."}) {
        if (matches(names, dots)) {
          entries.push_back({os::file_attribute::directory, std::u16string(dots)});
        }
      }
    }
    for (const os::FoundFile& entry : entries_of(*state_, folder.key)) {
      if (matches(names, entry.name)) entries.push_back(entry);
    }
    if (entries.empty()) return std::unexpected(os::error::file_not_found);

    // The first entry is copied before the list is moved away. The search starts at 1 because
    // entry 0 is returned here, and it walks this fixed list even if the folder changes later.
    os::FoundFile first = entries.front();
    auto search = std::make_shared<FindObj>(FindObj{std::u16string(pattern), std::move(entries), 1});
    return os::FileSearchStart{add_object(*state_, std::move(search)), std::move(first)};
  });
}

os::Result<os::FoundFile, os::Win32Code> SimFiles::find_next_file(
    const os::FileSearch& search) {
  return journaled(*state_, Call::find_next_file, call_arguments(search), [&]() -> std::expected<os::FoundFile, os::Win32Code> {
    const auto found = object_as<FindObj>(state_->handles, search);
    if (!found) return std::unexpected(os::error::invalid_handle);
    // At the end `next` stays put, so further calls give the same answer.
    if (found->next >= found->entries.size()) return std::unexpected(os::error::no_more_files);
    return found->entries[found->next++];
  });
}

}  // namespace nevik::sim
