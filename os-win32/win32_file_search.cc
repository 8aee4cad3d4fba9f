// Files, continued: listing a folder.

#include "os-win32/win32_files.h"

#include "os-win32/win32_internal.h"

namespace nevik::win32 {
namespace {

// Takes the attributes and the name out of the find data, which is a local of both callers, so the
// result does not depend on it.
os::FoundFile found_file(const WIN32_FIND_DATAW& data) {
  // cFileName is a fixed buffer that Windows always terminates.
  std::size_t length = 0;
  while (length < MAX_PATH && data.cFileName[length] != L'\0') ++length;
  return os::FoundFile{data.dwFileAttributes, from_wide(data.cFileName, length)};
}

}  // namespace

// Returns the first match together with the search, because opening one already consumes that
// entry; find_next_file goes on from the second.
os::Result<os::FileSearchStart, os::Win32Code> Files::find_first_file(std::u16string_view pattern,
                                                                      std::uint32_t info_level,
                                                                      std::uint32_t flags) {
  const std::u16string terminated(pattern);
  WIN32_FIND_DATAW data{};
  const HANDLE search =
      FindFirstFileExW(wide(terminated), static_cast<FINDEX_INFO_LEVELS>(info_level), &data,
                       FindExSearchNameMatch, nullptr, flags);
  // Failure is INVALID_HANDLE_VALUE, not null. A pattern that matches nothing also ends here, as
  // an error.
  if (search == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  return os::FileSearchStart{os::FileSearch(closer_, reinterpret_cast<std::uintptr_t>(search)),
                             found_file(data)};
}

os::Result<os::FoundFile, os::Win32Code> Files::find_next_file(const os::FileSearch& search) {
  WIN32_FIND_DATAW data{};
  if (!FindNextFileW(reinterpret_cast<HANDLE>(search.get()), &data)) {
    // The end of the listing arrives here too, as ERROR_NO_MORE_FILES.
    return std::unexpected(last_error());
  }
  return found_file(data);
}

}  // namespace nevik::win32
