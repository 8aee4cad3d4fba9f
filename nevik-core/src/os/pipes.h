#pragma once
// Named pipes: the server end, created with an explicit descriptor.

#include <cstdint>
#include <expected>
#include <string>

#include "os/codes.h"
#include "os/owned.h"

namespace nevik::os {

// The parameters of CreateNamedPipeW besides its security attributes.
struct NamedPipeCreation {
  std::u16string name;
  std::uint32_t open_mode = 0;
  std::uint32_t pipe_mode = 0;
  std::uint32_t max_instances = 0;
  std::uint32_t out_buffer_size = 0;
  std::uint32_t in_buffer_size = 0;
  std::uint32_t default_timeout_ms = 0;
};

class Pipes {
 public:
  virtual ~Pipes() = default;
  // CreateNamedPipeW with SECURITY_ATTRIBUTES holding `descriptor` and
  // `inherit_handle`.
  [[nodiscard]] virtual Result<Handle, Win32Code> create_named_pipe(
      const NamedPipeCreation& creation, const SecurityDescriptor& descriptor,
      bool inherit_handle) = 0;
  // GetNamedPipeClientProcessId.
  [[nodiscard]] virtual Result<std::uint32_t, Win32Code> named_pipe_client_process_id(
      const Handle& pipe) = 0;
};

}  // namespace nevik::os
