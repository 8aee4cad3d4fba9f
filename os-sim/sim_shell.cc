#include "os-sim/sim_state.h"

namespace nevik::sim {

// ---- Shell ----

void SimWindows::set_consent(Consent consent) { state_->consent = consent; }

void SimWindows::set_shell_execute_without_process(bool without) { state_->without_process = without; }

const std::vector<os::ShellExecution>& SimWindows::shell_executions() const {
  return state_->executions;
}

const std::vector<MessageBoxRecord>& SimWindows::message_boxes() const { return state_->boxes; }

void SimWindows::set_message_box_result(std::int32_t result) { state_->box_result = result; }

const std::vector<KnownFolderRequest>& SimWindows::known_folder_requests() const {
  return state_->known_folder_requests;
}

std::expected<std::u16string, os::HResult> SimWindows::known_folder_path(const os::Guid& folder,
                                                                        std::uint32_t flags) {
  state_->known_folder_requests.push_back(KnownFolderRequest{folder, flags});
  if (const auto f = injected(*state_, Call::known_folder_path)) {
    return std::unexpected(static_cast<os::HResult>(*f));
  }
  const auto it = state_->known_folders.find(folder);
  if (it == state_->known_folders.end()) {
    return std::unexpected(static_cast<os::HResult>(0x80070002u));
  }
  if (const auto* failure = std::get_if<os::HResult>(&it->second)) return std::unexpected(*failure);
  return std::get<std::u16string>(it->second);
}

std::expected<os::ShellExecuted, os::Win32Code> SimWindows::shell_execute(
    const os::ShellExecution& execution) {
  state_->executions.push_back(execution);
  if (const auto f = injected(*state_, Call::shell_execute)) return std::unexpected(*f);
  const bool runas = execution.verb == u"runas";
  if (runas && state_->consent == Consent::decline) return std::unexpected(os::error::cancelled);
  const std::u16string key = path_key(execution.file);
  const auto found = state_->programs.find(key);
  if (found == state_->programs.end()) return std::unexpected(os::error::file_not_found);

  const bool was_elevated = state_->elevated;
  if (runas) state_->elevated = true;
  os::ProcessCreation creation;
  creation.application_name = execution.file;
  creation.command_line = u"\"" + execution.file + u"\"";
  if (!execution.parameters.empty()) creation.command_line += u" " + execution.parameters;
  if (!execution.directory.empty()) creation.current_directory = execution.directory;
  auto created = spawn(creation);
  state_->elevated = was_elevated;
  if (!created) return std::unexpected(created.error());
  os::ShellExecuted result;
  if ((execution.mask & os::see_mask::nocloseprocess) && !state_->without_process) {
    result.process = std::move(created->process);
  }
  return result;
}

std::int32_t SimWindows::message_box(std::u16string_view text, std::u16string_view caption,
                                     std::uint32_t style) {
  state_->boxes.push_back(MessageBoxRecord{std::u16string(text), std::u16string(caption), style});
  return state_->box_result;
}

}  // namespace nevik::sim
