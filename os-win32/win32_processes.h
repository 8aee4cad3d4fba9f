/*
 * Gives the os::Processes interface its Windows form. Calls on a running process or thread take an
 * os::Handle, which create_process or open_process supplies, while debug_active_process_stop takes
 * a process id. Attribute lists are sized, initialized and updated before create_process uses
 * them.
 */
#pragma once
// Processes, threads and attribute lists over kernel32; the parent id from ntdll.
// Pulls in no Windows header.

#include "os/processes.h"

namespace nevik::win32 {

class Processes final : public os::Processes {
 public:
  explicit Processes(os::ObjectCloser& closer) : closer_(closer) {}

  [[nodiscard]] os::Result<os::CreatedProcess, os::Win32Code> create_process(
      const os::ProcessCreation& creation) override;
  // Covers the processes the calling thread debugs: whether they die with it or go on running.
  [[nodiscard]] os::Result<void, os::Win32Code> debug_set_process_kill_on_exit(
      bool kill_on_exit) override;
  [[nodiscard]] os::Result<void, os::Win32Code> debug_active_process_stop(
      std::uint32_t process_id) override;
  [[nodiscard]] os::Result<std::uint32_t, os::Win32Code> resume_thread(
      const os::Handle& thread) override;
  [[nodiscard]] os::Result<void, os::Win32Code> terminate_process(const os::Handle& process,
                                                                  std::uint32_t exit_code) override;
  [[nodiscard]] os::Result<std::uint32_t, os::Win32Code> exit_code(
      const os::Handle& process) override;
  [[nodiscard]] std::uint32_t current_process_id() override;
  [[nodiscard]] os::Result<std::u16string, os::Win32Code> own_program_path() override;
  // The one call here whose error is an NTSTATUS, so its code must not be compared with Win32
  // codes.
  [[nodiscard]] os::Result<std::uint32_t, os::NtStatus> parent_process_id() override;
  [[nodiscard]] os::Result<os::Handle, os::Win32Code> open_process(std::uint32_t process_id,
                                                                   std::uint32_t access,
                                                                   bool inherit) override;
  // Process ids are reused, so an id together with its creation time identifies a process better
  // than the id alone.
  [[nodiscard]] os::Result<std::uint64_t, os::Win32Code> process_creation_time(
      const os::Handle& process) override;
  [[nodiscard]] os::Result<std::uint64_t, os::Win32Code> own_process_creation_time() override;
  [[nodiscard]] os::Result<std::u16string, os::Win32Code> process_image_path(
      const os::Handle& process) override;
  [[nodiscard]] os::Result<std::size_t, os::Win32Code> attribute_list_size(
      std::uint32_t attribute_count) override;
  // Takes the size from attribute_list_size for the same attribute_count.
  [[nodiscard]] os::Result<os::AttributeList, os::Win32Code> initialize_attribute_list(
      std::uint32_t attribute_count, std::size_t size) override;
  // Holds one handle per list, so size may not exceed that of a handle; a larger one fails with
  // invalid_parameter.
  [[nodiscard]] os::Result<void, os::Win32Code> update_attribute_list(const os::AttributeList& list,
                                                                      std::uintptr_t attribute,
                                                                      const os::Handle& value,
                                                                      std::size_t size) override;
  [[nodiscard]] os::Result<void, os::Win32Code> set_redirection_trust_policy(
      std::uint32_t flags) override;

 private:
  // Held by reference and given to the handles and attribute lists made here, so it must outlive
  // this object.
  os::ObjectCloser& closer_;
};

}  // namespace nevik::win32
