/*
 * Builds the privileged folder's path from a fresh known-folder lookup.
 */
#include "util/known_folders.h"

#include "base/try.h"
#include "text/path.h"
#include "text/utf.h"

namespace nevik::util {

std::expected<std::u16string, diagnostics::NativeCode> find_privileged_folder(os::System& system) {
  const auto program_files =
      NEVIK_TRY_MAP(system.shell.known_folder_path(os::known_folder::program_files, 0),
                    diagnostics::native_code_from_hresult);
  // Tested before the join, so an ill-formed path ends here as an error and never reaches a
  // caller's path comparison.
  if (!text::is_valid_utf16(program_files)) {
    return std::unexpected(os::error::invalid_parameter);
  }
  return text::join_path(program_files, privileged_folder_name);
}

}  // namespace nevik::util
