/*
 * Gives the os::Pipes interface its Windows form; created pipes come back as os::Handle owners,
 * and failures as Win32 codes.
 */
#pragma once
// Named pipes over kernel32.
// Pulls in no Windows header.

#include "os/pipes.h"

namespace nevik::win32 {

class Pipes final : public os::Pipes {
 public:
  explicit Pipes(os::ObjectCloser& closer) : closer_(closer) {}

  [[nodiscard]] os::Result<os::Handle, os::Win32Code> create_named_pipe(
      const os::NamedPipeCreation& creation, const os::SecurityDescriptor& descriptor,
      bool inherit_handle) override;
  [[nodiscard]] os::Result<std::uint32_t, os::Win32Code> named_pipe_client_process_id(
      const os::Handle& pipe) override;

 private:
  // Passed to each handle create_named_pipe returns; held by reference, so it must outlive this
  // object.
  os::ObjectCloser& closer_;
};

}  // namespace nevik::win32
