/*
 * Starts, opens, resumes, ends and inspects processes, and builds the attribute lists a new
 * process can be started with. A list has a fixed order of calls: attribute_list_size gives the
 * bytes, initialize_attribute_list allocates and prepares the block, update_attribute_list stores
 * a handle in it, and create_process passes it on. Processes and threads that are opened or
 * created come back as owners built with closer_. Failures are Win32 codes, except in
 * parent_process_id, which answers with an NTSTATUS.
 */
#include "os-win32/win32_processes.h"

#include "os-win32/win32_internal.h"

#include <winternl.h>

namespace nevik::win32 {

// ---- Processes ----

os::Result<os::CreatedProcess, os::Win32Code> Processes::create_process(
    const os::ProcessCreation& creation) {
  // CreateProcessW may write into the command line buffer, so it gets a copy.
  std::u16string command_line = creation.command_line;
  STARTUPINFOEXW startup{};
  // The size tells Windows which structure it gets. The larger one counts only together with
  // EXTENDED_STARTUPINFO_PRESENT, which is not added here: it has to be in creation_flags.
  startup.StartupInfo.cb = sizeof(STARTUPINFOW);
  if (creation.attribute_list != nullptr) {
    startup.StartupInfo.cb = sizeof(STARTUPINFOEXW);
    startup.lpAttributeList = attribute_list_of(*creation.attribute_list);
  }
  // Null lets the child inherit this process's environment. A UTF-16 block needs
  // CREATE_UNICODE_ENVIRONMENT in creation_flags.
  void* environment = creation.environment != nullptr
                          ? reinterpret_cast<void*>(creation.environment->get())
                          : nullptr;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(creation.application_name ? wide(*creation.application_name) : nullptr,
                      wide(command_line), nullptr, nullptr, creation.inherit_handles,
                      creation.creation_flags, environment,
                      creation.current_directory ? wide(*creation.current_directory) : nullptr,
                      &startup.StartupInfo, &started)) {
    return std::unexpected(last_error());
  }
  // Both handles get an owner, the thread's too, so a child created suspended can be handed to
  // resume_thread.
  return os::CreatedProcess{os::Handle(closer_, reinterpret_cast<std::uintptr_t>(started.hProcess)),
                            os::Handle(closer_, reinterpret_cast<std::uintptr_t>(started.hThread)),
                            started.dwProcessId, started.dwThreadId};
}

os::Result<void, os::Win32Code> Processes::debug_set_process_kill_on_exit(bool kill_on_exit) {
  return result(DebugSetProcessKillOnExit(kill_on_exit));
}

os::Result<void, os::Win32Code> Processes::debug_active_process_stop(std::uint32_t process_id) {
  return result(DebugActiveProcessStop(process_id));
}

os::Result<std::uint32_t, os::Win32Code> Processes::resume_thread(const os::Handle& thread) {
  const DWORD previous = ResumeThread(handle_of(thread));
  // The value is the suspend count before the call: 1 means the thread now runs, 2 that it is
  // still suspended once. Only the all-ones value is a failure.
  if (previous == static_cast<DWORD>(-1)) return std::unexpected(last_error());
  return previous;
}

os::Result<void, os::Win32Code> Processes::terminate_process(const os::Handle& process,
                                                             std::uint32_t exit_code) {
  // Termination is only started here; the process may still exist for a moment after success.
  return result(TerminateProcess(handle_of(process), exit_code));
}

os::Result<std::uint32_t, os::Win32Code> Processes::exit_code(const os::Handle& process) {
  DWORD code = 0;
  // A process that is still running succeeds too, with STILL_ACTIVE (259) as its code.
  if (!GetExitCodeProcess(handle_of(process), &code)) return std::unexpected(last_error());
  return code;
}

std::uint32_t Processes::current_process_id() { return GetCurrentProcessId(); }

os::Result<std::u16string, os::Win32Code> Processes::own_program_path() {
  // A truncated result fills the buffer exactly; grow until it fits.
  for (std::uint32_t units = MAX_PATH;; units *= 2) {
    std::u16string path(units, u'\0');
    const DWORD length = GetModuleFileNameW(nullptr, wide(path), units);
    if (length == 0) return std::unexpected(last_error());
    // The length leaves out the NUL, so a path that fits is always shorter than the buffer.
    if (length < units) {
      path.resize(length);
      return path;
    }
    // Doubling from 260 passes 16640 and reaches 33280, the first size above the limit and so the
    // last one tried.
    if (units >= max_path_units) return std::unexpected(os::error::insufficient_buffer);
  }
}

// ---- Other processes ----

os::Result<std::uint32_t, os::NtStatus> Processes::parent_process_id() {
  const auto query = NEVIK_SYSTEM_FUNCTION(L"ntdll.dll", NtQueryInformationProcess);
  // The seam promises the 48-byte structure of x64 Windows.
  static_assert(sizeof(PROCESS_BASIC_INFORMATION) == 48);
  PROCESS_BASIC_INFORMATION information{};
  ULONG returned = 0;
  if (query == nullptr) {
    return std::unexpected(os::nt_status::entrypoint_not_found);
  }
  const NTSTATUS status = query(GetCurrentProcess(), ProcessBasicInformation, &information,
                                sizeof(information), &returned);
  // NTSTATUS failures have the top bit set, so they are negative as a signed number.
  if (status < 0) return std::unexpected(static_cast<os::NtStatus>(status));
  // The id is the one recorded at creation. The parent may have ended and its id been given to
  // another process; creation times help tell them apart.
  return static_cast<std::uint32_t>(information.InheritedFromUniqueProcessId);
}

os::Result<os::Handle, os::Win32Code> Processes::open_process(std::uint32_t process_id,
                                                              std::uint32_t access, bool inherit) {
  const HANDLE process = OpenProcess(access, inherit, process_id);
  // OpenProcess fails with null, unlike calls that return INVALID_HANDLE_VALUE.
  if (process == nullptr) return std::unexpected(last_error());
  return os::Handle(closer_, reinterpret_cast<std::uintptr_t>(process));
}

namespace {
// Serves both creation time methods. GetProcessTimes wants all four outputs, though only the first
// is used.
std::expected<std::uint64_t, os::Win32Code> creation_time_of(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) {
    return std::unexpected(GetLastError());
  }
  // Joins the halves into one count of 100 ns steps: high 1 and low 2 give 4294967298. The cast
  // comes first because a 32-bit value cannot be shifted by 32.
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}
}  // namespace

os::Result<std::uint64_t, os::Win32Code> Processes::process_creation_time(
    const os::Handle& process) {
  return creation_time_of(handle_of(process));
}

os::Result<std::uint64_t, os::Win32Code> Processes::own_process_creation_time() {
  return creation_time_of(GetCurrentProcess());
}

os::Result<std::u16string, os::Win32Code> Processes::process_image_path(const os::Handle& process) {
  // Too small a buffer fails with 122 and does not tell the size needed;
  // grow until it fits.
  for (DWORD units = MAX_PATH;; units *= 2) {
    std::u16string path(units, u'\0');
    // Set anew on each pass: it goes in as the buffer's size and comes out as the path's length
    // without the NUL.
    DWORD length = units;
    if (QueryFullProcessImageNameW(handle_of(process), 0, wide(path), &length)) {
      path.resize(length);
      return path;
    }
    const os::Win32Code error = last_error();
    if (error != os::error::insufficient_buffer || units >= max_path_units) {
      return std::unexpected(error);
    }
  }
}

os::Result<std::size_t, os::Win32Code> Processes::attribute_list_size(
    std::uint32_t attribute_count) {
  SIZE_T size = 0;
  // Asking with a null list normally fails with insufficient_buffer and fills in size, so that
  // error is the expected answer. The size leaves out attribute_block_header.
  if (InitializeProcThreadAttributeList(nullptr, attribute_count, 0, &size)) return size;
  if (const os::Win32Code code = last_error(); code != os::error::insufficient_buffer) {
    return std::unexpected(code);
  }
  return size;
}

os::Result<os::AttributeList, os::Win32Code> Processes::initialize_attribute_list(
    std::uint32_t attribute_count, std::size_t size) {
  // The header is added here, so callers pass the size unchanged: for 48, 64 bytes are allocated
  // and the list starts at byte 16.
  void* block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, attribute_block_header + size);
  if (block == nullptr) return std::unexpected(os::error::not_enough_memory);
  SIZE_T given = size;
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(static_cast<unsigned char*>(block) +
                                                              attribute_block_header);
  if (!InitializeProcThreadAttributeList(list, attribute_count, 0, &given)) {
    const os::Win32Code error = last_error();
    HeapFree(GetProcessHeap(), 0, block);
    return std::unexpected(error);
  }
  // The owner holds the start of the block, not the list, because HeapFree needs that address;
  // attribute_list_of adds the 16 bytes back.
  return os::AttributeList(closer_, reinterpret_cast<std::uintptr_t>(block));
}

os::Result<void, os::Win32Code> Processes::update_attribute_list(const os::AttributeList& list,
                                                                 std::uintptr_t attribute,
                                                                 const os::Handle& value,
                                                                 std::size_t size) {
  // The list keeps a pointer to the value, so the value lives in the list's
  // own block, in front of the list: one slot, for one handle.
  if (size > sizeof(HANDLE)) return std::unexpected(os::error::invalid_parameter);
  auto* block = reinterpret_cast<unsigned char*>(list.get());
  // A second update overwrites this slot, and an attribute set earlier would then point at the new
  // handle. Only the handle's value is stored, so the handle must stay open until create_process
  // has used the list.
  HANDLE* stored = reinterpret_cast<HANDLE*>(block);
  *stored = handle_of(value);
  return result(UpdateProcThreadAttribute(attribute_list_of(list), 0, attribute, stored, size,
                                          nullptr, nullptr));
}

// mingw-w64 declares the policy and its structure, and kernel32's import
// library has SetProcessMitigationPolicy; the value is the SDK's.
static_assert(ProcessRedirectionTrustPolicy == 16);

// Applies to the calling process itself; flags becomes the policy's whole flag word.
os::Result<void, os::Win32Code> Processes::set_redirection_trust_policy(std::uint32_t flags) {
  PROCESS_MITIGATION_REDIRECTION_TRUST_POLICY policy{};
  policy.Flags = flags;
  return result(SetProcessMitigationPolicy(ProcessRedirectionTrustPolicy, &policy, sizeof(policy)));
}

}  // namespace nevik::win32
