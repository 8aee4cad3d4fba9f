/*
 * Creates the server end of a named pipe with the caller's security descriptor, and tells which
 * process is connected as its client. The handle from create_named_pipe is the kind
 * named_pipe_client_process_id expects.
 */
#include "os-win32/win32_pipes.h"

#include "os-win32/win32_internal.h"

namespace nevik::win32 {

// ---- Named pipes ----

os::Result<os::Handle, os::Win32Code> Pipes::create_named_pipe(
    const os::NamedPipeCreation& creation, const os::SecurityDescriptor& descriptor,
    bool inherit_handle) {
  SECURITY_ATTRIBUTES attributes = security_attributes(descriptor, inherit_handle);
  const HANDLE pipe = CreateNamedPipeW(wide(creation.name), creation.open_mode, creation.pipe_mode,
                                       creation.max_instances, creation.out_buffer_size,
                                       creation.in_buffer_size, creation.default_timeout_ms,
                                       &attributes);
  // CreateNamedPipeW reports failure as INVALID_HANDLE_VALUE, not null, so a null test would let a
  // failed call through as a handle.
  if (pipe == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  return os::Handle(closer_, reinterpret_cast<std::uintptr_t>(pipe));
}

os::Result<std::uint32_t, os::Win32Code> Pipes::named_pipe_client_process_id(
    const os::Handle& pipe) {
  ULONG client = 0;
  if (!GetNamedPipeClientProcessId(handle_of(pipe), &client)) return std::unexpected(last_error());
  return client;
}

}  // namespace nevik::win32
