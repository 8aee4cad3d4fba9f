/*
 * Creates named pipes and connects scripted processes to them as clients. Pipes are found by
 * folded name through weak references in pipes_, so something else must own each one: a handle,
 * foreign_pipes_ or a connected process. A connection is kept on both sides, as client_pid in the
 * pipe and as an entry in the process's opened_pipes, and end_process uses the second to clear the
 * first.
 */
#include "os-sim/sim_state.h"

namespace nevik::sim {

// ---- Named pipes ----

namespace {
// GENERIC_MAPPING of files, which pipes share.
constexpr const os::GenericMapping& file_mapping = mapping::file;

// Compared with a folded name, so it must itself stay in folded form.
constexpr std::u16string_view pipe_prefix = u"\\\\.\\pipe\\";
}  // namespace

void SimPipes::add_foreign_pipe(const std::u16string& name) {
  auto pipe = std::make_shared<PipeObj>();
  pipe->creation.name = name;
  pipe->security = descriptor_for_new(nullptr, nullptr, false,
                                      signed_in_token(sids::user, false, 0), file_mapping);
  pipes_[fold(name)] = pipe;
  // pipes_ holds only a weak reference; without this owner the pipe would be gone when the method
  // returns.
  foreign_pipes_.push_back(std::move(pipe));
}

bool SimPipes::pipe_exists(const std::u16string& name) const {
  return named(pipes_, fold(name)) != nullptr;
}

os::Result<os::Handle, os::Win32Code> SimPipes::create_named_pipe(
    const os::NamedPipeCreation& creation, const os::SecurityDescriptor& descriptor,
    bool inherit_handle) {
  const auto found = object_as<DescriptorObj>(state_->handles, descriptor);
  // The descriptor is resolved before the call is journaled so that the record can carry its text.
  // One that does not resolve is recorded with an empty string and refused inside.
  const PipeCreation record{creation, found ? found->sddl : std::u16string(), inherit_handle};
  return journaled(*state_, Call::create_named_pipe, record, [&]() -> std::expected<os::Handle, os::Win32Code> {
    if (!found) return std::unexpected(os::error::invalid_parameter);
    const std::u16string key = fold(creation.name);
    if (!key.starts_with(pipe_prefix) || key.size() == pipe_prefix.size()) {
      return std::unexpected(123u);  // ERROR_INVALID_NAME
    }
    if (creation.max_instances == 0 || creation.max_instances > 255) {
      return std::unexpected(os::error::invalid_parameter);
    }
    if (named(pipes_, key)) {
      // The first instance only: the name must be free. Otherwise os-sim
      // models one instance per name.
      if (creation.open_mode & os::pipe_open::first_pipe_instance) {
        return std::unexpected(os::error::access_denied);
      }
      return std::unexpected(os::error::pipe_busy);
    }
    auto pipe = std::make_shared<PipeObj>();
    pipe->creation = creation;
    pipe->security = descriptor_for_new(&found->security, nullptr, false, process_token(*state_),
                                        file_mapping);
    pipes_[key] = pipe;
    // The handle becomes the owner here. A connected client holds the pipe too, so the name can
    // outlast the handle.
    return add_object(*state_, std::move(pipe));
  });
}

os::Result<std::uint32_t, os::Win32Code> SimPipes::named_pipe_client_process_id(
    const os::Handle& handle) {
  return journaled(*state_, Call::named_pipe_client_process_id, call_arguments(handle), [&]() -> std::expected<std::uint32_t, os::Win32Code> {
    const auto pipe = object_as<PipeObj>(state_->handles, handle);
    if (!pipe) return std::unexpected(os::error::invalid_handle);
    if (pipe->client_pid == 0) return std::unexpected(os::error::pipe_not_connected);
    return pipe->client_pid;
  });
}

bool SimPipes::process_connect_pipe(std::uint32_t process_id, const std::u16string& name,
                                      std::uint32_t access) {
  ProcessObj* process = running_process(*state_, process_id);
  const auto pipe = named(pipes_, fold(name));
  if (!process || !pipe || pipe->client_pid != 0 ||
      !check_access(pipe->security, token_of(*process), access, file_mapping).allowed) {
    return false;
  }
  // One client at a time: the next connect fails until this id is cleared. The entry in
  // opened_pipes has to go with it, or the end of the process would leave the pipe taken.
  pipe->client_pid = process_id;
  process->opened_pipes.push_back(pipe);
  return true;
}

}  // namespace nevik::sim
