#pragma once
// Windows result codes and the constant values that the policy above the seam
// passes through it. The numbers are Windows' own; no Windows header is
// included outside os-win32.

#include <cstdint>
#include <expected>
#include <utility>

namespace nevik::os {

// The result of a seam call that can fail: a std::expected that is itself
// [[nodiscard]], as g++ does not warn about a virtual call's dropped result
// from the attribute on the function alone.
template <class T, class E>
class [[nodiscard]] Result : public std::expected<T, E> {
 public:
  using std::expected<T, E>::expected;
  Result() = default;
  Result(std::expected<T, E> result) : std::expected<T, E>(std::move(result)) {}
};

using Win32Code = std::uint32_t;  // GetLastError, LSTATUS
using HResult = std::int32_t;
using NtStatus = std::int32_t;  // negative is failure, 0 is success

namespace error {
inline constexpr Win32Code success = 0;
inline constexpr Win32Code file_not_found = 2;
inline constexpr Win32Code path_not_found = 3;
inline constexpr Win32Code access_denied = 5;
inline constexpr Win32Code invalid_handle = 6;
inline constexpr Win32Code not_enough_memory = 8;
inline constexpr Win32Code sharing_violation = 32;
inline constexpr Win32Code file_exists = 80;
inline constexpr Win32Code invalid_parameter = 87;
inline constexpr Win32Code insufficient_buffer = 122;
inline constexpr Win32Code already_exists = 183;
inline constexpr Win32Code envvar_not_found = 203;
inline constexpr Win32Code more_data = 234;
inline constexpr Win32Code no_more_items = 259;
inline constexpr Win32Code elevation_required = 740;
inline constexpr Win32Code key_deleted = 1018;
inline constexpr Win32Code cancelled = 1223;
inline constexpr Win32Code no_impersonation_token = 1309;
inline constexpr Win32Code invalid_security_descriptor = 1338;
inline constexpr Win32Code bad_impersonation_level = 1346;
inline constexpr Win32Code generic_not_mapped = 1798;
}  // namespace error

// WaitForSingleObject / WaitForMultipleObjects results.
namespace wait {
inline constexpr std::uint32_t object_0 = 0;
inline constexpr std::uint32_t timeout = 258;
inline constexpr std::uint32_t infinite = 0xFFFFFFFF;
}  // namespace wait

namespace access {
inline constexpr std::uint32_t del = 0x00010000;  // DELETE
inline constexpr std::uint32_t read_control = 0x00020000;
inline constexpr std::uint32_t synchronize = 0x00100000;
inline constexpr std::uint32_t generic_read = 0x80000000;
inline constexpr std::uint32_t generic_write = 0x40000000;
inline constexpr std::uint32_t file_read_data = 0x0001;
inline constexpr std::uint32_t file_list_directory = 0x0001;  // a folder's FILE_READ_DATA
inline constexpr std::uint32_t file_write_data = 0x0002;
inline constexpr std::uint32_t file_append_data = 0x0004;
inline constexpr std::uint32_t file_read_attributes = 0x0080;
inline constexpr std::uint32_t token_duplicate = 0x0002;
inline constexpr std::uint32_t token_impersonate = 0x0004;
inline constexpr std::uint32_t token_query = 0x0008;
}  // namespace access

namespace share {
inline constexpr std::uint32_t read = 1;
inline constexpr std::uint32_t write = 2;
inline constexpr std::uint32_t del = 4;
}  // namespace share

namespace disposition {
inline constexpr std::uint32_t create_new = 1;
inline constexpr std::uint32_t create_always = 2;
inline constexpr std::uint32_t open_existing = 3;
inline constexpr std::uint32_t open_always = 4;
}  // namespace disposition

namespace file_attribute {
inline constexpr std::uint32_t read_only = 0x1;
inline constexpr std::uint32_t directory = 0x10;
inline constexpr std::uint32_t normal = 0x80;
inline constexpr std::uint32_t reparse_point = 0x400;
}  // namespace file_attribute

namespace file_flag {
inline constexpr std::uint32_t backup_semantics = 0x02000000;
inline constexpr std::uint32_t open_reparse_point = 0x00200000;
}  // namespace file_flag

// FILE_DISPOSITION_INFO_EX flags.
namespace file_disposition {
inline constexpr std::uint32_t del = 0x1;
inline constexpr std::uint32_t posix_semantics = 0x2;
inline constexpr std::uint32_t ignore_readonly_attribute = 0x10;
}  // namespace file_disposition

namespace creation_flag {
inline constexpr std::uint32_t debug_process = 0x00000001;
inline constexpr std::uint32_t debug_only_this_process = 0x00000002;
inline constexpr std::uint32_t create_suspended = 0x00000004;
inline constexpr std::uint32_t create_unicode_environment = 0x00000400;
inline constexpr std::uint32_t create_no_window = 0x08000000;
}  // namespace creation_flag

// TOKEN_ELEVATION_TYPE.
namespace elevation_type {
inline constexpr std::uint32_t default_type = 1;
inline constexpr std::uint32_t full = 2;
inline constexpr std::uint32_t limited = 3;
}  // namespace elevation_type

namespace see_mask {
inline constexpr std::uint32_t nocloseprocess = 0x00000040;
inline constexpr std::uint32_t noasync = 0x00000100;
}  // namespace see_mask

namespace message_box {
inline constexpr std::uint32_t ok = 0x0;
inline constexpr std::uint32_t icon_error = 0x10;
}  // namespace message_box

namespace show_window {
inline constexpr std::int32_t hide = 0;
}  // namespace show_window

// MUI_LANGUAGE_NAME for GetUserPreferredUILanguages.
inline constexpr std::uint32_t mui_language_name = 0x8;

// Reading, replacing and securing files.
namespace error {
inline constexpr Win32Code invalid_function = 1;
inline constexpr Win32Code invalid_drive = 15;
inline constexpr Win32Code not_supported = 50;
inline constexpr Win32Code bad_netpath = 53;
inline constexpr Win32Code bad_net_name = 67;
inline constexpr Win32Code mr_mid_not_found = 317;
inline constexpr Win32Code unknown_revision = 1305;
inline constexpr Win32Code invalid_acl = 1336;
inline constexpr Win32Code invalid_sid = 1337;
}  // namespace error

namespace access {
inline constexpr std::uint32_t file_write_ea = 0x0010;
inline constexpr std::uint32_t file_execute = 0x0020;
inline constexpr std::uint32_t file_delete_child = 0x0040;
inline constexpr std::uint32_t file_write_attributes = 0x0100;
inline constexpr std::uint32_t write_dac = 0x00040000;
inline constexpr std::uint32_t write_owner = 0x00080000;
inline constexpr std::uint32_t maximum_allowed = 0x02000000;
inline constexpr std::uint32_t generic_all = 0x10000000;
inline constexpr std::uint32_t generic_execute = 0x20000000;
}  // namespace access

// Listing a folder.
namespace error {
inline constexpr Win32Code no_more_files = 18;
}  // namespace error

// FindFirstFileExW: FINDEX_INFO_LEVELS and its additional flags.
namespace find_info {
inline constexpr std::uint32_t basic = 1;  // FindExInfoBasic: no short 8.3 name
}  // namespace find_info
namespace find_flag {
inline constexpr std::uint32_t none = 0;
}  // namespace find_flag

// MoveFileExW flags.
namespace move_file {
inline constexpr std::uint32_t replace_existing = 0x1;
inline constexpr std::uint32_t write_through = 0x8;
}  // namespace move_file

// Other processes, their tokens, the desktop shell and the handshake objects.
namespace error {
inline constexpr Win32Code pipe_busy = 231;
inline constexpr Win32Code pipe_not_connected = 233;
inline constexpr Win32Code not_all_assigned = 1300;
inline constexpr Win32Code no_such_privilege = 1313;
}  // namespace error

namespace access {
inline constexpr std::uint32_t process_create_process = 0x0080;
inline constexpr std::uint32_t process_query_limited_information = 0x1000;
inline constexpr std::uint32_t process_all_access = 0x001FFFFF;
inline constexpr std::uint32_t event_query_state = 0x0001;
inline constexpr std::uint32_t event_modify_state = 0x0002;
inline constexpr std::uint32_t event_all_access = 0x001F0003;
inline constexpr std::uint32_t token_adjust_privileges = 0x0020;
}  // namespace access

namespace creation_flag {
inline constexpr std::uint32_t extended_startupinfo_present = 0x00080000;
}  // namespace creation_flag

// PROC_THREAD_ATTRIBUTE_PARENT_PROCESS.
inline constexpr std::uintptr_t proc_thread_attribute_parent_process = 0x00020000;

// SE_PRIVILEGE_ENABLED.
inline constexpr std::uint32_t se_privilege_enabled = 0x00000002;

// CreateNamedPipeW open and pipe modes.
namespace pipe_open {
inline constexpr std::uint32_t access_inbound = 0x00000001;        // PIPE_ACCESS_INBOUND
inline constexpr std::uint32_t first_pipe_instance = 0x00080000;   // FILE_FLAG_FIRST_PIPE_INSTANCE
}  // namespace pipe_open
namespace pipe_mode {
inline constexpr std::uint32_t type_byte = 0x0;  // with PIPE_READMODE_BYTE and PIPE_WAIT
inline constexpr std::uint32_t reject_remote_clients = 0x00000008;
}  // namespace pipe_mode

// NTSTATUS values. For a system function that could not be had, a missing
// export of bcrypt.dll is the procedure's, one of ntdll.dll the entry point's.
namespace nt_status {
inline constexpr NtStatus procedure_not_found = static_cast<NtStatus>(0xC000007A);
inline constexpr NtStatus entrypoint_not_found = static_cast<NtStatus>(0xC0000139);
inline constexpr NtStatus invalid_parameter = static_cast<NtStatus>(0xC000000D);
// NtCreateFile relative to a held folder.
inline constexpr NtStatus access_denied = static_cast<NtStatus>(0xC0000022);
inline constexpr NtStatus object_name_invalid = static_cast<NtStatus>(0xC0000033);
inline constexpr NtStatus object_name_not_found = static_cast<NtStatus>(0xC0000034);
inline constexpr NtStatus object_name_collision = static_cast<NtStatus>(0xC0000035);
inline constexpr NtStatus sharing_violation = static_cast<NtStatus>(0xC0000043);
inline constexpr NtStatus file_is_a_directory = static_cast<NtStatus>(0xC00000BA);
inline constexpr NtStatus not_a_directory = static_cast<NtStatus>(0xC0000103);
inline constexpr NtStatus reparse_point_encountered = static_cast<NtStatus>(0xC000050B);
}  // namespace nt_status

// Codes the product reports for what Windows gave no code for: data that is
// not what it must be, and a failure without a code of its own.
namespace error {
inline constexpr Win32Code invalid_data = 13;  // ERROR_INVALID_DATA
inline constexpr Win32Code gen_failure = 31;   // ERROR_GEN_FAILURE
}  // namespace error

// GetExitCodeProcess of a process that still runs (STILL_ACTIVE).
inline constexpr std::uint32_t still_active = 259;

}  // namespace nevik::os
