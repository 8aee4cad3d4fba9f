#pragma once
// The seam over Win32. Each method is one Windows call, or a group of calls
// that only makes sense together, with the caller's parameters passed as they
// are and the Windows result handed back as Windows gave it. No policy here:
// which call, in what order and what a failure means is decided above.
//
// This header pulls in no Windows header, so the program entries can use it.

#include "os/system.h"

namespace nevik::win32 {

class Win32System final : public os::ObjectCloser,
                          public os::Clock,
                          public os::Environment,
                          public os::Files,
                          public os::Locale,
                          public os::Processes,
                          public os::Registry,
                          public os::Security,
                          public os::Shell,
                          public os::Sync,
                          public os::FileSecurity,
                          public os::Com,
                          public os::Messages,
                          public os::TaskScheduler,
                          public os::Identity,
                          public os::FileVersions,
                          public os::Digests,
                          public os::Pipes {
 public:
  Win32System() = default;
  Win32System(const Win32System&) = delete;
  Win32System& operator=(const Win32System&) = delete;
  ~Win32System() = default;

  os::System system();

  // CloseHandle, RegCloseKey, FindClose, Release for COM interfaces, LocalFree
  // for descriptors and SIDs, BCryptCloseAlgorithmProvider or
  // BCryptDestroyHash, DestroyEnvironmentBlock, or DeleteProcThreadAttributeList
  // and the list's memory; a failure is ignored and the last error kept.
  void close_object(os::ObjectKind kind, std::uintptr_t value) noexcept override;

  std::uint64_t monotonic_ms() override;
  void sleep_ms(std::uint32_t milliseconds) override;
  os::LocalTime local_time() override;
  std::uint64_t precise_system_time() override;

  std::u16string command_line() override;
  std::expected<std::u16string, os::Win32Code> variable(std::u16string_view name) override;
  std::expected<os::EnvironmentBlock, os::Win32Code> create_environment_block(
      const os::Handle& token, bool inherit) override;

  std::expected<std::u16string, os::Win32Code> system_directory(std::uint32_t buffer_units) override;
  os::Win32Code create_directory(std::u16string_view path) override;
  std::expected<os::FileAttributes, os::Win32Code> file_attributes(std::u16string_view path) override;
  std::expected<os::Handle, os::Win32Code> create_file(const os::FileOpen& open) override;
  os::Win32Code delete_file(std::u16string_view path) override;
  os::Win32Code set_delete_disposition(const os::Handle& file, bool delete_file) override;
  os::Win32Code set_disposition(const os::Handle& file, std::uint32_t flags) override;
  std::expected<os::FileInformation, os::Win32Code> file_information(
      const os::Handle& file) override;
  std::expected<std::u16string, os::Win32Code> final_path(const os::Handle& file,
                                                          std::uint32_t flags) override;
  std::expected<std::uint32_t, os::Win32Code> write_file(const os::Handle& file,
                                                         std::span<const std::byte> data) override;
  std::expected<std::uint32_t, os::Win32Code> read_file(const os::Handle& file,
                                                        std::span<std::byte> buffer) override;
  os::Win32Code flush_file_buffers(const os::Handle& file) override;
  os::Win32Code move_file(std::u16string_view from, std::u16string_view to,
                          std::uint32_t flags) override;
  std::expected<os::FileSearchStart, os::Win32Code> find_first_file(std::u16string_view pattern,
                                                                    std::uint32_t info_level,
                                                                    std::uint32_t flags) override;
  std::expected<os::FoundFile, os::Win32Code> find_next_file(const os::FileSearch& search) override;

  std::expected<os::ObjectSecurity, os::Win32Code> security_info(const os::Handle& object,
                                                                 std::uint32_t object_type,
                                                                 std::uint32_t information) override;
  std::expected<std::uint32_t, os::Win32Code> ace_count(os::AclRef acl) override;
  std::expected<os::Ace, os::Win32Code> ace(os::AclRef acl, std::uint32_t index) override;
  std::expected<std::u16string, os::Win32Code> sid_to_string(os::SidRef sid) override;
  std::expected<os::Sid, os::Win32Code> string_to_sid(std::u16string_view text) override;
  std::expected<os::SecurityDescriptor, os::Win32Code> descriptor_from_sddl(
      std::u16string_view sddl, std::uint32_t revision) override;
  std::expected<os::Handle, os::Win32Code> create_file_with_security(
      const os::FileOpen& open, const os::SecurityDescriptor& descriptor,
      bool inherit_handle) override;

  std::expected<os::Guid, os::HResult> create_guid() override;

  std::expected<std::u16string, os::Win32Code> system_message(std::uint32_t code) override;

  std::uint16_t user_default_ui_language() override;
  std::expected<std::uint32_t, os::Win32Code> preferred_ui_languages_size(std::uint32_t flags) override;
  std::expected<std::u16string, os::Win32Code> preferred_ui_languages(std::uint32_t flags,
                                                                     std::uint32_t size) override;

  std::expected<os::CreatedProcess, os::Win32Code> create_process(
      const os::ProcessCreation& creation) override;
  os::Win32Code debug_set_process_kill_on_exit(bool kill_on_exit) override;
  os::Win32Code debug_active_process_stop(std::uint32_t process_id) override;
  std::expected<std::uint32_t, os::Win32Code> resume_thread(const os::Handle& thread) override;
  os::Win32Code terminate_process(const os::Handle& process, std::uint32_t exit_code) override;
  std::expected<std::uint32_t, os::Win32Code> exit_code(const os::Handle& process) override;
  std::uint32_t current_process_id() override;
  std::expected<std::u16string, os::Win32Code> own_program_path() override;
  std::expected<std::uint32_t, std::uint32_t> parent_process_id() override;
  std::expected<os::Handle, os::Win32Code> open_process(std::uint32_t process_id,
                                                        std::uint32_t access, bool inherit) override;
  std::expected<std::uint64_t, os::Win32Code> process_creation_time(
      const os::Handle& process) override;
  std::expected<std::uint64_t, os::Win32Code> own_process_creation_time() override;
  os::AttributeListSize attribute_list_size(std::uint32_t attribute_count) override;
  std::expected<os::AttributeList, os::Win32Code> initialize_attribute_list(
      std::uint32_t attribute_count, std::size_t size) override;
  os::Win32Code update_attribute_list(const os::AttributeList& list, std::uintptr_t attribute,
                                      const os::Handle& value, std::size_t size) override;

  std::expected<os::Handle, os::Win32Code> open_current_process_token(std::uint32_t access) override;
  std::expected<std::uint32_t, os::Win32Code> token_elevation_type(const os::Handle& token) override;
  std::expected<std::uint32_t, os::Win32Code> token_elevation(const os::Handle& token) override;
  std::expected<os::Handle, os::Win32Code> duplicate_token(const os::Handle& token,
                                                           std::uint32_t level) override;
  std::expected<os::AccessCheckResult, os::Win32Code> access_check(
      std::span<const std::uint8_t> descriptor, const os::Handle& token, std::uint32_t desired,
      const os::GenericMapping& mapping, std::uint32_t privilege_set_length) override;
  std::expected<os::Handle, os::Win32Code> open_process_token(const os::Handle& process,
                                                              std::uint32_t access) override;
  std::expected<std::u16string, os::Win32Code> token_user(const os::Handle& token) override;
  std::expected<std::uint64_t, os::Win32Code> lookup_privilege_value(
      std::u16string_view name) override;
  os::PrivilegeAdjustment adjust_token_privilege(const os::Handle& token, std::uint64_t luid,
                                                 std::uint32_t attributes) override;

  std::expected<os::RegistryKey, os::Win32Code> open_key(os::RootKey root, std::u16string_view subkey,
                                                         std::uint32_t options,
                                                         std::uint32_t access) override;
  std::expected<os::RegistryKey, os::Win32Code> create_key(os::RootKey root,
                                                           std::u16string_view subkey,
                                                           std::uint32_t options,
                                                           std::uint32_t access) override;
  std::expected<os::RegistryValueSize, os::Win32Code> query_value_size(
      const os::RegistryKey& key, std::u16string_view name) override;
  std::expected<os::RegistryValueData, os::Win32Code> query_value(const os::RegistryKey& key,
                                                                  std::u16string_view name,
                                                                  std::uint32_t buffer_size) override;
  os::Win32Code set_value(const os::RegistryKey& key, std::u16string_view name, std::uint32_t type,
                          std::span<const std::uint8_t> data) override;
  os::Win32Code delete_value(const os::RegistryKey& key, std::u16string_view name) override;
  os::Win32Code enum_key(const os::RegistryKey& key, std::uint32_t index,
                         std::uint32_t name_units) override;
  os::Win32Code flush_key(const os::RegistryKey& key) override;
  os::SecuritySizeQuery key_security_size(const os::RegistryKey& key,
                                          std::uint32_t information) override;
  std::expected<std::vector<std::uint8_t>, os::Win32Code> key_security(
      const os::RegistryKey& key, std::uint32_t information, std::uint32_t buffer_size) override;

  std::expected<std::u16string, os::HResult> known_folder_path(const os::Guid& folder,
                                                               std::uint32_t flags) override;
  std::expected<os::ShellExecuted, os::Win32Code> shell_execute(
      const os::ShellExecution& execution) override;
  std::int32_t message_box(std::u16string_view text, std::u16string_view caption,
                           std::uint32_t style) override;
  std::uintptr_t shell_window() override;
  os::WindowOwner window_thread_process_id(std::uintptr_t window) override;
  os::Win32Code allow_set_foreground_window(std::uint32_t process_id) override;

  std::expected<os::CreatedEvent, os::Win32Code> create_event(
      const std::optional<std::u16string>& name, bool manual_reset,
      bool initially_signalled) override;

  std::expected<std::uint32_t, os::Win32Code> version_info_size(std::u16string_view path) override;
  os::Win32Code version_info(std::u16string_view path, std::span<std::byte> buffer) override;
  std::optional<std::span<const std::byte>> query_version_value(
      std::span<const std::byte> block, std::u16string_view sub_block) override;

  std::expected<os::HashAlgorithm, os::NtStatus> open_sha256() override;
  std::expected<os::Hash, os::NtStatus> create_hash(const os::HashAlgorithm& algorithm) override;
  os::NtStatus hash_data(const os::Hash& hash, std::span<const std::byte> data) override;
  os::NtStatus finish_hash(const os::Hash& hash, std::span<std::byte> digest) override;

  std::expected<std::uint32_t, os::Win32Code> wait_one(const os::Handle& object,
                                                       std::uint32_t timeout_ms) override;
  std::expected<std::uint32_t, os::Win32Code> wait_many(std::span<const os::Handle* const> objects,
                                                        bool wait_all,
                                                        std::uint32_t timeout_ms) override;
  std::expected<os::CreatedEvent, os::Win32Code> create_event_with_security(
      const std::u16string& name, bool manual_reset, bool initially_signalled,
      const os::SecurityDescriptor& descriptor, bool inherit_handle) override;
  std::expected<os::Handle, os::Win32Code> open_event(std::u16string_view name,
                                                      std::uint32_t access, bool inherit) override;
  os::Win32Code set_event(const os::Handle& event) override;

  std::expected<os::Handle, os::Win32Code> create_named_pipe(
      const os::NamedPipeCreation& creation, const os::SecurityDescriptor& descriptor,
      bool inherit_handle) override;
  std::expected<std::uint32_t, os::Win32Code> named_pipe_client_process_id(
      const os::Handle& pipe) override;

  os::HResult co_initialize_ex(std::uint32_t coinit) override;
  os::HResult co_initialize_security(const os::ComSecurity& security) override;
  void co_uninitialize() override;
  std::expected<os::TaskService, os::HResult> create_task_service(const os::Guid& clsid,
                                                                  std::uint32_t clsctx) override;
  os::HResult connect(const os::TaskService& service,
                      const os::ConnectArguments& arguments) override;
  std::expected<os::TaskFolder, os::HResult> get_folder(const os::TaskService& service,
                                                        std::u16string_view path) override;
  std::expected<os::RegisteredTask, os::HResult> get_task(const os::TaskFolder& folder,
                                                          std::u16string_view name) override;
  std::expected<os::TaskDefinition, os::HResult> definition(
      const os::RegisteredTask& task) override;
  std::expected<std::int16_t, os::HResult> enabled(const os::RegisteredTask& task) override;
  std::expected<os::Principal, os::HResult> principal(
      const os::TaskDefinition& definition) override;
  std::expected<os::ActionCollection, os::HResult> actions(
      const os::TaskDefinition& definition) override;
  std::expected<std::u16string, os::HResult> user_id(const os::Principal& principal) override;
  std::expected<std::int32_t, os::HResult> logon_type(const os::Principal& principal) override;
  std::expected<std::int32_t, os::HResult> run_level(const os::Principal& principal) override;
  std::expected<std::int32_t, os::HResult> action_count(
      const os::ActionCollection& actions) override;
  std::expected<os::Action, os::HResult> action(const os::ActionCollection& actions,
                                                std::int32_t index) override;
  std::expected<os::ExecAction, os::HResult> query_exec_action(const os::Action& action) override;
  std::expected<std::u16string, os::HResult> exec_path(const os::ExecAction& action) override;
  std::expected<std::u16string, os::HResult> exec_arguments(const os::ExecAction& action) override;
  std::expected<os::RunningTask, os::HResult> run_ex(const os::RegisteredTask& task,
                                                     const os::TaskRunParameter& parameter,
                                                     std::int32_t flags, std::int32_t session_id,
                                                     std::u16string_view user) override;

  std::expected<os::AccountLookup, os::Win32Code> lookup_account_name(
      std::u16string_view system_name, std::u16string_view account, std::uint32_t sid_bytes,
      std::uint32_t domain_units) override;
  std::expected<std::u16string, os::Win32Code> sid_bytes_to_string(
      std::span<const std::uint8_t> sid) override;
  std::expected<std::uint32_t, os::Win32Code> process_session_id(std::uint32_t process_id) override;
};

// The process-wide seam that the program entries hand to the code above.
os::System system();

// SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32): what the system
// DLLs load later comes from the system folder only, never from the current
// directory or PATH. The entries call it before anything else.
os::Win32Code restrict_dll_search_to_system_folder();

}  // namespace nevik::win32
