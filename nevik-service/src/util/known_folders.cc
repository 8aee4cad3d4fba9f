#include "util/known_folders.h"

#include "text/path.h"
#include "text/utf.h"

namespace nevik::util {

std::expected<std::u16string, diagnostics::NativeCode> find_privileged_folder(os::System& system) {
  auto program_files = system.shell.known_folder_path(os::known_folder::program_files, 0);
  if (!program_files) {
    return std::unexpected(diagnostics::native_code_from_hresult(program_files.error()));
  }
  if (!text::is_valid_utf16(*program_files)) {
    return std::unexpected(os::error::invalid_parameter);
  }
  return text::join_path(*program_files, privileged_folder_name);
}

}  // namespace nevik::util
