// Files, continued: reading, flushing and replacing by rename. The rest of
// the Files interface is in sim_files.cc.

#include <cstring>

#include "os-sim/sim_state.h"

namespace nevik::sim {

std::uint64_t SimFiles::bytes_read() const { return state_->bytes_read; }

os::Result<std::uint32_t, os::Win32Code> SimFiles::read_file(const os::Handle& file,
                                                                  std::span<std::byte> buffer) {
  return journaled(*state_, Call::read_file, std::size_t(buffer.size()), [&]() -> std::expected<std::uint32_t, os::Win32Code> {
    const auto handle = NEVIK_TRY(file_handle(*state_, file));
    if (handle->node->directory) return std::unexpected(os::error::invalid_function);
    if (!wants(handle->access, os::access::generic_read | os::access::file_read_data | all_rights)) {
      return std::unexpected(os::error::access_denied);
    }
    const std::string& content = handle->node->content;
    if (handle->position >= content.size()) return 0u;
    const std::size_t count = std::min<std::size_t>(buffer.size(), content.size() - handle->position);
    std::memcpy(buffer.data(), content.data() + handle->position, count);
    handle->position += count;
    state_->bytes_read += count;
    return static_cast<std::uint32_t>(count);
  });
}

os::Result<void, os::Win32Code> SimFiles::flush_file_buffers(const os::Handle& file) {
  return journaled(*state_, Call::flush_file_buffers, call_arguments(file), [&]() -> std::expected<void, os::Win32Code> {
    // Windows flushes only through a handle that may write.
    const auto writable = NEVIK_TRY(file_handle(*state_, file, write_bits | all_rights));
    return {};
  });
}

namespace {

// Gives a node (and, for a folder, everything below it) a new name.
void rename_node(Machine& s, const std::shared_ptr<FileNode>& node,
                 const ResolvedPath& to) {
  const std::u16string from_key = node->key;
  const std::u16string below = from_key + u"\\";
  std::vector<std::shared_ptr<FileNode>> moved{node};
  for (const auto& [key, child] : s.files) {
    if (key.starts_with(below)) moved.push_back(child);
  }
  for (const auto& each : moved) s.files.erase(each->key);
  for (const auto& each : moved) {
    const std::u16string rest = each->key.substr(from_key.size());
    each->key = to.key + rest;
    each->display = to.display + each->display.substr(each->display.size() - rest.size());
    s.files[each->key] = each;
  }
}

}  // namespace

os::Result<void, os::Win32Code> SimFiles::move_file(std::u16string_view from, std::u16string_view to,
                                    std::uint32_t flags) {
  const MoveRecord record{std::u16string(from), std::u16string(to), flags};
  return journaled(*state_, Call::move_file, record, [&]() -> std::expected<void, os::Win32Code> {
    const ResolvedPath target_path = NEVIK_TRY(resolve_path(*state_, to, false));
    const auto source = NEVIK_TRY(existing_node(*state_, from, false));
    // A rename opens its source for deletion and adds a name to the target's
    // folder.
    if (!file_access(*state_, *source, os::access::del).allowed) return std::unexpected(os::error::access_denied);
    if (delete_blocked(*source)) return std::unexpected(os::error::sharing_violation);
    NEVIK_TRY(may_add(*state_, target_path.key, source->directory));

    const auto target = find_node(*state_, target_path.key);
    if (target && target != source) {
      if (!(flags & os::move_file::replace_existing)) return std::unexpected(os::error::already_exists);
      if (!may_delete(*state_, *target)) return std::unexpected(os::error::access_denied);
      // A target with any handle open, whatever it shares, is not replaced.
      if (!target->opens.empty()) return std::unexpected(os::error::access_denied);
      target->unlink(*target);
    }
    rename_node(*state_, source, target_path);
    return {};
  });
}

}  // namespace nevik::sim
