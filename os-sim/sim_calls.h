#pragma once

namespace nevik::sim {

// The seam's calls, as the journal names them and as a test makes them
// fail, grouped by how a call reports a failure injected into it (the
// groups' order is what failure_of reads), then by interface.
enum class Call {
  // ---- A Win32 code (GetShellWindow: no window) ----
  // Processes.
  create_process, debug_set_process_kill_on_exit, debug_active_process_stop, resume_thread,
  terminate_process, exit_code, own_program_path, open_process, process_times,
  process_image_path, attribute_list_size, initialize_attribute_list, update_attribute_list,
  set_redirection_trust_policy, create_environment_block,
  // Files and folders; CreateFileW with a descriptor is create_file.
  system_directory, create_directory, file_attributes, create_file, delete_file,
  set_delete_disposition, set_disposition, file_information, final_path, write_file, read_file,
  flush_file_buffers, move_file, find_first_file, find_next_file,
  // File security and SIDs.
  security_info, ace_count, get_ace, sid_to_string, string_to_sid, descriptor_from_sddl,
  // Tokens.
  open_process_token, token_elevation_type, token_elevation, duplicate_token, access_check,
  open_token_of_process, token_user, lookup_privilege_value, adjust_token_privilege,
  // The registry.
  reg_open_key, reg_create_key, reg_query_value_size, reg_query_value, reg_set_value,
  reg_delete_value, reg_enum_key, reg_flush_key, reg_key_security_size, reg_key_security,
  // Events, waits and timers (both waits are wait), and pipes.
  create_event, wait, open_event, set_event, create_waitable_timer, set_waitable_timer,
  create_named_pipe, named_pipe_client_process_id,
  // The shell, the environment, the locale.
  shell_execute, shell_window, window_thread_process_id, allow_set_foreground_window, variable,
  preferred_ui_languages_size, preferred_ui_languages,
  // Accounts and sessions, version resources.
  lookup_account_name, sid_bytes_to_string, process_session_id, version_info_size, version_info,
  query_version_value,
  // ---- An HRESULT ----
  known_folder_path, create_guid,
  // COM and the Task Scheduler.
  co_initialize_ex, co_initialize_security, create_task_service, task_connect, get_folder,
  get_task, task_definition, task_enabled, task_principal, task_actions, principal_user_id,
  principal_logon_type, principal_run_level, action_count, action_item, query_exec_action,
  exec_path, exec_arguments, task_run_ex, task_security_descriptor, exec_working_directory,
  // ---- An NTSTATUS: the parent id, the relative open, SHA-256 ----
  parent_process_id, create_file_relative, open_sha256, create_hash, hash_data, finish_hash,
  // ---- None: calls os-sim does not fail on request, journaled only ----
  co_uninitialize, monotonic_ms, sleep_ms, local_time, precise_system_time, command_line,
  current_process_id, user_default_ui_language, message_box, system_message,
};

// How many kinds of call there are.
inline constexpr int call_kinds = static_cast<int>(Call::system_message) + 1;

// How a call reports a failure injected into it.
enum class Failure { win32, hresult, ntstatus, none };
constexpr Failure failure_of(Call call) {
  if (call >= Call::co_uninitialize) return Failure::none;
  if (call >= Call::parent_process_id) return Failure::ntstatus;
  if (call >= Call::known_folder_path) return Failure::hresult;
  return Failure::win32;
}

// Whether a failure can be injected into the call.
constexpr bool can_fail(Call call) { return failure_of(call) != Failure::none; }

}  // namespace nevik::sim
