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
                          public os::Messages {
 public:
  Win32System() = default;
  Win32System(const Win32System&) = delete;
  Win32System& operator=(const Win32System&) = delete;
  ~Win32System() = default;

  os::System system();

  // CloseHandle, RegCloseKey, FindClose, or LocalFree for descriptors and
  // SIDs; a failure is ignored and the last error kept.
  void close_object(os::ObjectKind kind, std::uintptr_t value) noexcept override;

  std::uint64_t monotonic_ms() override;
  void sleep_ms(std::uint32_t milliseconds) override;
  os::LocalTime local_time() override;
  std::uint64_t precise_system_time() override;

  std::u16string command_line() override;
  std::expected<std::u16string, os::Win32Code> variable(std::u16string_view name) override;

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

  std::expected<os::Handle, os::Win32Code> open_current_process_token(std::uint32_t access) override;
  std::expected<std::uint32_t, os::Win32Code> token_elevation_type(const os::Handle& token) override;
  std::expected<std::uint32_t, os::Win32Code> token_elevation(const os::Handle& token) override;
  std::expected<os::Handle, os::Win32Code> duplicate_token(const os::Handle& token,
                                                           std::uint32_t level) override;
  std::expected<os::AccessCheckResult, os::Win32Code> access_check(
      std::span<const std::uint8_t> descriptor, const os::Handle& token, std::uint32_t desired,
      const os::GenericMapping& mapping, std::uint32_t privilege_set_length) override;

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

  std::expected<os::CreatedEvent, os::Win32Code> create_event(
      const std::optional<std::u16string>& name, bool manual_reset,
      bool initially_signalled) override;
  std::expected<std::uint32_t, os::Win32Code> wait_one(const os::Handle& object,
                                                       std::uint32_t timeout_ms) override;
  std::expected<std::uint32_t, os::Win32Code> wait_many(std::span<const os::Handle* const> objects,
                                                        bool wait_all,
                                                        std::uint32_t timeout_ms) override;
};

// The process-wide seam that the program entries hand to the code above.
os::System system();

// SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32): what the system
// DLLs load later comes from the system folder only, never from the current
// directory or PATH. The entries call it before anything else.
os::Win32Code restrict_dll_search_to_system_folder();

}  // namespace nevik::win32
