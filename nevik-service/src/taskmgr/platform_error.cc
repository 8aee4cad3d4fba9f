/*
 * Maps the codes of failed calls to TaskmgrError values. The mappers differ in whether they take a
 * code as it is or pass it through an HRESULT first, so choosing another one can change the kind
 * of error a caller sees.
 */
#include "taskmgr/platform_error.h"

#include <optional>

#include "diagnostics/service_issue.h"
#include "text/utf.h"

namespace nevik::taskmgr {

std::string system_message_text(os::System& system, std::uint32_t code) {
  const auto message = system.messages.system_message(code);
  if (!message) return {};
  std::string text = text::to_utf8(*message);
  // Trims from the end only, so line breaks inside a longer message stay.
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

TaskmgrError io_failure(os::System& system, os::Win32Code code) {
  return TaskmgrError::io(system_message_text(system, code), code);
}

TaskmgrError hresult_failure(os::System& system, os::HResult code) {
  return TaskmgrError::from_hresult(code, system_message_text(system, static_cast<std::uint32_t>(code)));
}

TaskmgrError win32_or_hresult_failure(os::System& system, os::Win32Code code) {
  // Code 5 takes this branch. 0x80070005 is above the limit and becomes an hresult error, the cast
  // keeping its bits as a negative number.
  if (code <= 0xFFFF) return TaskmgrError::windows_failure(code);
  return TaskmgrError::hresult(static_cast<std::int32_t>(code), system_message_text(system, code));
}

TaskmgrError hresult_failure_of_win32(os::System& system, os::Win32Code code) {
  return hresult_failure(system, diagnostics::hresult_from_win32(code));
}

// Code 5 becomes 0x80070005 and comes back as 5.
TaskmgrError windows_failure_of_win32_hresult(os::Win32Code code) {
  return TaskmgrError::windows_failure(
      diagnostics::native_code_from_hresult(diagnostics::hresult_from_win32(code)));
}

TaskmgrError path_issue_failure(diagnostics::NativeCode code, std::u16string_view path) {
  return TaskmgrError::service(diagnostics::issue_for_path(code, path));
}

TaskmgrError privileged_folder_failure(diagnostics::NativeCode code) {
  return TaskmgrError::service(diagnostics::ServiceIssue::from_native_code(code, std::nullopt));
}

}  // namespace nevik::taskmgr
