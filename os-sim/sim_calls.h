#pragma once

namespace nevik::sim {

// The seam's calls, as the journal names them and as a test makes them
// fail. CreateFileW with a security descriptor is create_file, counted and
// failed with every other open; both waits are wait.
enum class Call {
  create_process,
  debug_set_process_kill_on_exit,
  debug_active_process_stop,
  resume_thread,
  terminate_process,
  exit_code,
  own_program_path,
  create_event,
  wait,
  system_directory,
  create_directory,
  file_attributes,
  create_file,
  delete_file,
  set_delete_disposition,
  set_disposition,
  file_information,
  final_path,
  write_file,
  open_process_token,
  token_elevation_type,
  token_elevation,
  known_folder_path,  // fails with the code taken as an HRESULT
  shell_execute,
  preferred_ui_languages_size,
  preferred_ui_languages,
  variable,
  read_file,
  flush_file_buffers,
  move_file,
  security_info,
  ace_count,
  get_ace,
  sid_to_string,
  string_to_sid,
  descriptor_from_sddl,
  create_guid,  // fails with the code taken as an HRESULT
  reg_open_key,
  reg_create_key,
  reg_query_value_size,
  reg_query_value,
  reg_set_value,
  reg_delete_value,
  reg_enum_key,
  reg_flush_key,
  reg_key_security_size,  // fails with the code as its status, size 0
  reg_key_security,
  duplicate_token,
  access_check,
  // Other processes, the desktop shell and the handshake objects. CreateEventW
  // with a descriptor is create_event.
  parent_process_id,  // fails with the code as its NTSTATUS
  open_process,
  process_times,      // GetProcessTimes, of another process or of the own one
  process_image_path,  // QueryFullProcessImageNameW
  attribute_list_size,  // the code becomes the size query's status, size 0
  initialize_attribute_list,
  update_attribute_list,
  set_redirection_trust_policy,
  create_environment_block,
  open_event,
  set_event,
  create_waitable_timer,
  set_waitable_timer,
  create_named_pipe,
  named_pipe_client_process_id,
  open_token_of_process,  // OpenProcessToken on a process handle
  token_user,
  lookup_privilege_value,
  adjust_token_privilege,  // returns FALSE with the code
  shell_window,            // any code: GetShellWindow returns 0
  window_thread_process_id,  // any code: it returns 0
  allow_set_foreground_window,
  // COM and the Task Scheduler: each fails with the code taken as an HRESULT.
  co_initialize_ex,
  co_initialize_security,
  co_uninitialize,  // counted only
  create_task_service,
  task_connect,
  get_folder,
  get_task,
  task_definition,
  task_enabled,
  task_principal,
  task_actions,
  principal_user_id,
  principal_logon_type,
  principal_run_level,
  action_count,
  action_item,
  query_exec_action,
  exec_path,
  exec_arguments,
  task_run_ex,
  task_security_descriptor,
  exec_working_directory,
  // Accounts and sessions.
  lookup_account_name,
  sid_bytes_to_string,
  process_session_id,
  version_info_size,
  version_info,
  query_version_value,
  open_sha256,  // fails with the code taken as an NTSTATUS
  create_hash,  // likewise
  hash_data,    // likewise
  finish_hash,  // likewise
  find_first_file,
  find_next_file,
  create_file_relative,  // fails with the code as its NTSTATUS
  // Calls os-sim does not fail on request: journaled only.
  monotonic_ms,
  sleep_ms,
  local_time,
  precise_system_time,
  command_line,
  current_process_id,
  user_default_ui_language,
  message_box,
  system_message,
};

// Whether a failure can be injected into the call.
constexpr bool can_fail(Call call) {
  return call < Call::monotonic_ms && call != Call::co_uninitialize;
}

}  // namespace nevik::sim
