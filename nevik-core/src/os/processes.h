#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "os/codes.h"
#include "os/owned.h"

namespace nevik::os {

// PROCESS_MITIGATION_REDIRECTION_TRUST_POLICY::Flags.
namespace redirection_trust {
inline constexpr std::uint32_t enforce = 0x1;  // EnforceRedirectionTrust
}  // namespace redirection_trust

// CreateProcessW without security attributes. Without an environment
// block the child inherits the caller's environment; without an attribute
// list it gets a STARTUPINFOW that has only its size set, with one a
// STARTUPINFOEXW that has only its size and the list set.
struct ProcessCreation {
  std::optional<std::u16string> application_name;
  std::u16string command_line;
  bool inherit_handles = false;
  std::uint32_t creation_flags = 0;
  std::optional<std::u16string> current_directory;
  // lpEnvironment; Unicode, so the flags carry CREATE_UNICODE_ENVIRONMENT.
  const EnvironmentBlock* environment = nullptr;
  // STARTUPINFOEXW::lpAttributeList; the flags carry
  // EXTENDED_STARTUPINFO_PRESENT.
  const AttributeList* attribute_list = nullptr;
};

struct CreatedProcess {
  Handle process;
  Handle thread;
  std::uint32_t process_id = 0;
  std::uint32_t thread_id = 0;
};

class Processes {
 public:
  virtual ~Processes() = default;
  // CreateProcessW.
  [[nodiscard]] virtual Result<CreatedProcess, Win32Code> create_process(
      const ProcessCreation& creation) = 0;
  // DebugSetProcessKillOnExit.
  [[nodiscard]] virtual Result<void, Win32Code> debug_set_process_kill_on_exit(
      bool kill_on_exit) = 0;
  // DebugActiveProcessStop.
  [[nodiscard]] virtual Result<void, Win32Code> debug_active_process_stop(
      std::uint32_t process_id) = 0;
  // ResumeThread; returns the previous suspend count.
  [[nodiscard]] virtual Result<std::uint32_t, Win32Code> resume_thread(const Handle& thread) = 0;
  // TerminateProcess.
  [[nodiscard]] virtual Result<void, Win32Code> terminate_process(const Handle& process,
                                                                  std::uint32_t exit_code) = 0;
  // GetExitCodeProcess; 259 (STILL_ACTIVE) while the process runs.
  [[nodiscard]] virtual Result<std::uint32_t, Win32Code> exit_code(const Handle& process) = 0;
  // GetCurrentProcessId.
  [[nodiscard]] virtual std::uint32_t current_process_id() = 0;
  // GetModuleFileNameW(nullptr), the full path of the running program.
  [[nodiscard]] virtual Result<std::u16string, Win32Code> own_program_path() = 0;

  // NtQueryInformationProcess(GetCurrentProcess(), ProcessBasicInformation, 48-byte buffer):
  // InheritedFromUniqueProcessId; fails with the NTSTATUS as given.
  [[nodiscard]] virtual Result<std::uint32_t, NtStatus> parent_process_id() = 0;
  // OpenProcess.
  [[nodiscard]] virtual Result<Handle, Win32Code> open_process(std::uint32_t process_id,
                                                               std::uint32_t access,
                                                               bool inherit) = 0;
  // GetProcessTimes: the creation FILETIME as one unsigned 64-bit count.
  [[nodiscard]] virtual Result<std::uint64_t, Win32Code> process_creation_time(
      const Handle& process) = 0;
  // GetProcessTimes(GetCurrentProcess()).
  [[nodiscard]] virtual Result<std::uint64_t, Win32Code> own_process_creation_time() = 0;
  // QueryFullProcessImageNameW(process, 0): the full path of the process's
  // program file in the Win32 form. The handle needs
  // PROCESS_QUERY_LIMITED_INFORMATION (or PROCESS_QUERY_INFORMATION).
  [[nodiscard]] virtual Result<std::u16string, Win32Code> process_image_path(
      const Handle& process) = 0;

  // InitializeProcThreadAttributeList(nullptr, count, 0, &size): the size a
  // list of `attribute_count` attributes needs. A size query answers
  // ERROR_INSUFFICIENT_BUFFER, so that answer (or success) gives the size
  // and any other code is the failure.
  [[nodiscard]] virtual Result<std::size_t, Win32Code> attribute_list_size(
      std::uint32_t attribute_count) = 0;
  // Allocates `size` bytes and InitializeProcThreadAttributeList on them.
  [[nodiscard]] virtual Result<AttributeList, Win32Code> initialize_attribute_list(
      std::uint32_t attribute_count, std::size_t size) = 0;
  // UpdateProcThreadAttribute(list, 0, attribute, &handle value, size,
  // nullptr, nullptr) for the list's one attribute. The list keeps the
  // handle's value, not the handle: `value` must stay open while the list is
  // used. A size larger than a handle is ERROR_INVALID_PARAMETER.
  [[nodiscard]] virtual Result<void, Win32Code> update_attribute_list(const AttributeList& list,
                                                                      std::uintptr_t attribute,
                                                                      const Handle& value,
                                                                      std::size_t size) = 0;

  // SetProcessMitigationPolicy(ProcessRedirectionTrustPolicy, a
  // PROCESS_MITIGATION_REDIRECTION_TRUST_POLICY whose Flags are `flags`, its
  // size) for the own process. Windows that lacks the policy refuses it.
  [[nodiscard]] virtual Result<void, Win32Code> set_redirection_trust_policy(
      std::uint32_t flags) = 0;
};

}  // namespace nevik::os
