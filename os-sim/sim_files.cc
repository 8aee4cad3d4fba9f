/*
 * Holds the simulated machine's files and folders as nodes found by the key of a resolved path,
 * and runs the file calls on them. Set-up functions change nodes directly and create them as the
 * folder's owner would; the programs' calls go through the journal and create with the process
 * token. An open checks rights and sharing once and yields a handle that shares the node and keeps
 * the granted rights. Later calls on that handle reach the node through it, without resolving the
 * path again.
 */
#include "os-sim/sim_state.h"

namespace nevik::sim {

// ---- Files ----

void SimFiles::set_known_folder(const os::Guid& folder, std::u16string path) {
  // The folder is made before the next line moves `path` away. A GUID maps to either a path or a
  // failure, and the latest setting replaces the other.
  make_directories(path);
  state_->known_folders[folder] = std::move(path);
}

void SimFiles::set_known_folder_failure(const os::Guid& folder, os::HResult failure) {
  state_->known_folders[folder] = failure;
}

void SimFiles::set_system_directory(std::u16string path) {
  make_directories(path);
  state_->system_directory = std::move(path);
}

// What a test's set-up puts in place is made as its folder's owner would
// make it (setup_creator).
void SimFiles::make_directories(const std::u16string& path) {
  std::u16string prefix;
  for (const std::u16string& part : path_parts(path)) {
    // The path grows by one part, so parents exist before their children: `C:\a\b` is handled as
    // `C:`, `C:\a`, then `C:\a\b`.
    prefix += prefix.empty() ? part : u"\\" + part;
    // Each prefix is resolved afresh because an earlier part may be a link. Prefixes that do not
    // resolve are skipped, and existing folders stay as they are, so calling this again changes
    // nothing.
    const auto at = resolve_path(*state_, prefix, true);
    if (at && !is_root(at->key) && !find_node(*state_, at->key)) {
      add_node(*state_, *at, true, setup_creator(*state_, at->key));
    }
  }
}

void SimFiles::put_file(const std::u16string& path, std::string content, std::uint32_t attributes) {
  // For `C:\a\b.txt` this makes `C:\a`, so the new node has a folder to inherit from.
  make_directories(path.substr(0, path.find_last_of(u"\\/")));
  const auto resolved = resolve_path(*state_, path, true);
  if (!resolved) std::abort();  // a test set-up fault
  auto node = find_node(*state_, resolved->key);
  // An existing file keeps its node, and with it its open handles and descriptor; only the content
  // and attributes are replaced.
  if (!node) node = add_node(*state_, *resolved, false, setup_creator(*state_, resolved->key));
  node->content = std::move(content);
  node->attributes = attributes;
}

std::optional<std::string> SimFiles::file_content(const std::u16string& path) const {
  const auto node = node_at(*state_, path, true);
  // An empty file gives an empty string, which differs from the empty result for a folder or a
  // missing file.
  if (!node || node->directory) return std::nullopt;
  return node->content;
}

bool SimFiles::exists(const std::u16string& path) const {
  // Links are not followed, so a link exists even when its target does not. Roots are recognised
  // by key because they need no node.
  const auto resolved = resolve_path(*state_, path, false);
  return resolved && (is_root(resolved->key) || find_node(*state_, resolved->key) != nullptr);
}

void SimFiles::set_last_write_time(const std::u16string& path, std::uint64_t file_time) {
  set_up_node(*state_, path, true).last_write = file_time;
}

void SimFiles::hold_file(const std::u16string& path, std::uint32_t share, std::uint64_t duration_ms,
                           std::uint32_t access) {
  auto node = node_at(*state_, path, true);
  // Holding a missing file does nothing and reports nothing.
  if (!node) return;
  // This skips the rights and sharing check of create_file_as, so the hold is placed whatever
  // other handles are open.
  auto holder = open_node(node, access, share);
  // The scheduled callback owns the hold once this function returns, and its reset lets go of the
  // file after `duration_ms`. It is mutable because reset changes the captured pointer.
  state_->sim->at(duration_ms, [holder]() mutable { holder.reset(); });
}

os::Result<std::u16string, os::Win32Code> SimFiles::system_directory(std::uint32_t buffer_units) {
  return journaled(*state_, Call::system_directory, buffer_units, [&]() -> std::expected<std::u16string, os::Win32Code> {
    // The `>=` leaves room for the terminator: the 19 characters of `C:\Windows\System32` need 20
    // units, and 19 are refused.
    if (state_->system_directory.size() >= buffer_units) {
      return std::unexpected(os::error::insufficient_buffer);
    }
    return state_->system_directory;
  });
}

os::Result<void, os::Win32Code> SimFiles::create_directory(std::u16string_view path) {
  return journaled(*state_, Call::create_directory, call_arguments(path), [&]() -> std::expected<void, os::Win32Code> {
    const ResolvedPath at = NEVIK_TRY(resolve_path(*state_, path, false));
    // Existence is tested before rights, so an existing folder is reported as such even where the
    // program may not add one. A link at the path counts too, since it is not followed.
    if (is_root(at.key) || find_node(*state_, at.key)) return std::unexpected(os::error::already_exists);
    NEVIK_TRY(may_add(*state_, at.key, true));
    add_node(*state_, at, true, process_token(*state_));
    return {};
  });
}

os::Result<os::FileAttributes, os::Win32Code> SimFiles::file_attributes(std::u16string_view path) {
  return journaled(*state_, Call::file_attributes, call_arguments(path), [&]() -> std::expected<os::FileAttributes, os::Win32Code> {
    const ResolvedPath at = NEVIK_TRY(resolve_path(*state_, path, false));
    // A root gets a fixed answer, with size 0 and no access check.
    if (is_root(at.key)) return os::FileAttributes{os::file_attribute::directory, 0};
    const auto node = find_node(*state_, at.key);
    if (!node) return std::unexpected(missing_code(*state_, at.key));
    if (!file_access(*state_, *node, os::access::file_read_attributes).allowed) {
      return std::unexpected(os::error::access_denied);
    }
    return os::FileAttributes{reported_attributes(*node), node->content.size()};
  });
}

std::vector<os::FileOpen> SimFiles::file_opens() const {
  std::vector<os::FileOpen> opens;
  for (const JournalEntry& entry : state_->journal.entries()) {
    if (entry.call != Call::create_file) continue;
    // Plain and secured creates share one call name but store different parameter types. The
    // pointer form of any_cast gives null on a mismatch, so each entry adds at most one open.
    if (const auto* plain = std::any_cast<os::FileOpen>(&entry.parameters)) opens.push_back(*plain);
    if (const auto* secured = std::any_cast<SecuredCreate>(&entry.parameters)) {
      opens.push_back(secured->open);
    }
  }
  return opens;
}

void SimFiles::add_hard_link_elsewhere(const std::u16string& path) {
  FileNode& node = set_up_node(*state_, path, true);
  if (node.directory) std::abort();  // a test set-up fault
  // Only the count grows; the other name has no path here. One extra name makes a linked file
  // report 2 links.
  ++node.other_names;
}

os::Result<os::Handle, os::Win32Code> SimFiles::create_file(const os::FileOpen& open) {
  return journaled(*state_, Call::create_file, open, [&]() -> std::expected<os::Handle, os::Win32Code> {
    return create_file_as(open, nullptr);
  });
}

std::expected<os::Handle, os::Win32Code> SimFiles::create_file_as(
    const os::FileOpen& open, const Descriptor* given) {
  // With open_reparse_point the link itself is opened, otherwise what it leads to.
  const ResolvedPath at = NEVIK_TRY(resolve_path(
      *state_, open.path, !(open.flags_and_attributes & os::file_flag::open_reparse_point)));
  auto node = find_node(*state_, at.key);
  std::uint32_t granted = 0;  // what the handle will hold
  using namespace os::disposition;
  if (node && open.disposition == create_new) return std::unexpected(os::error::file_exists);
  if (!node) {
    if (open.disposition == open_existing) return std::unexpected(missing_code(*state_, at.key));
    // Permission is settled before the node is added, so a refused create leaves nothing behind.
    NEVIK_TRY(may_add(*state_, at.key, false));
    // A given descriptor is used only for a new file; opening an existing one ignores it.
    node = add_node(*state_, at, false, process_token(*state_), given);
    // The creator is granted what it asked for, with generic rights mapped to file rights, and the
    // new file's own DACL is not checked against the request.
    granted = map_generic(open.access & ~os::access::maximum_allowed, mapping::file);
    // A new file is marked for archiving, as on NTFS.
    node->attributes =
        (open.flags_and_attributes & 0xFFFF & ~os::file_attribute::normal) | archive_attribute;
  } else {
    if (node->directory && !(open.flags_and_attributes & os::file_flag::backup_semantics)) {
      return std::unexpected(os::error::access_denied);
    }
    // A file marked for deletion still has its node but takes no new opens.
    if (node->delete_on_close) return std::unexpected(os::error::access_denied);
    // Rights and sharing are checked before the content is cleared, so a refused create_always
    // loses no data.
    granted = NEVIK_TRY(open_rights(*state_, *node, open.access, open.share, false));
    if (open.disposition == create_always) node->content.clear();
  }
  return add_object(*state_, open_node(node, granted, open.share));
}

os::Result<void, os::Win32Code> SimFiles::delete_file(std::u16string_view path) {
  return journaled(*state_, Call::delete_file, std::u16string(path), [&]() -> std::expected<void, os::Win32Code> {
    const auto node = NEVIK_TRY(existing_node(*state_, path, false));
    // Missing rights are reported ahead of a sharing conflict when both apply.
    if (!may_delete(*state_, *node)) return std::unexpected(os::error::access_denied);
    if (delete_blocked(*node)) return std::unexpected(os::error::sharing_violation);
    // The name goes at once, unlike the deletions through a handle below, which only set a mark.
    node->unlink(*node);
    return {};
  });
}

os::Result<void, os::Win32Code> SimFiles::set_delete_disposition(const os::Handle& file, bool delete_file) {
  return journaled(*state_, Call::set_delete_disposition, delete_file, [&]() -> std::expected<void, os::Win32Code> {
    const auto handle = NEVIK_TRY(file_handle(*state_, file, os::access::del));
    // A read-only file cannot be deleted (STATUS_CANNOT_DELETE).
    if (delete_file && (handle->node->attributes & os::file_attribute::read_only)) {
      return std::unexpected(os::error::access_denied);
    }
    // The mark sits on the node, so every handle to the file shares it, and create_file_as refuses
    // new opens while it is set.
    handle->node->delete_on_close = delete_file;
    return {};
  });
}

os::Result<void, os::Win32Code> SimFiles::set_disposition(const os::Handle& file, std::uint32_t flags) {
  return journaled(*state_, Call::set_disposition, flags, [&]() -> std::expected<void, os::Win32Code> {
    const auto handle = NEVIK_TRY(file_handle(*state_, file, os::access::del));
    FileNode& node = *handle->node;
    // Without the delete flag both marks are withdrawn: the node's, and this handle's POSIX one. A
    // POSIX mark on another handle stays.
    if (!(flags & os::file_disposition::del)) {
      node.delete_on_close = false;
      handle->posix_delete = false;
      return {};
    }
    if ((node.attributes & os::file_attribute::read_only) &&
        !(flags & os::file_disposition::ignore_readonly_attribute)) {
      return std::unexpected(os::error::access_denied);
    }
    if (flags & os::file_disposition::posix_semantics) {
      // Other open handles keep the data; the name goes with this handle.
      handle->posix_delete = true;
    } else {
      node.delete_on_close = true;
    }
    return {};
  });
}

os::Result<std::uint32_t, os::Win32Code> SimFiles::write_file(const os::Handle& file,
                                                                   std::span<const std::byte> data) {
  return journaled(*state_, Call::write_file, call_arguments(file, data), [&]() -> std::expected<std::uint32_t, os::Win32Code> {
    const auto handle = NEVIK_TRY(file_handle(*state_, file, write_bits));
    std::string& content = handle->node->content;
    const char* bytes = reinterpret_cast<const char*>(data.data());
    // A handle that passed the write check without a right to write data may only append: its
    // bytes go to the end and its position does not move.
    const bool append_only = !wants(handle->access, os::access::generic_write | os::access::file_write_data);
    if (append_only) {
      content.append(bytes, data.size());
    } else {
      // Growing first keeps the position inside the string, since replace throws beyond its end.
      // With 8 bytes of content, 5 bytes at position 10 resize it to 15 and leave bytes 8 and 9
      // zero.
      if (content.size() < handle->position + data.size()) content.resize(handle->position + data.size());
      // Equal lengths make this an overwrite: 3 bytes at position 0 of 10 leave the other 7 in
      // place.
      content.replace(handle->position, data.size(), bytes, data.size());
      handle->position += data.size();
    }
    handle->node->last_write = sim_file_time(*state_);
    return static_cast<std::uint32_t>(data.size());
  });
}

os::Result<os::FileInformation, os::Win32Code> SimFiles::file_information(
    const os::Handle& file) {
  return journaled(*state_, Call::file_information, call_arguments(file), [&]() -> std::expected<os::FileInformation, os::Win32Code> {
    // No particular right is asked for, so a handle opened with few rights can still query.
    const auto handle = NEVIK_TRY(file_handle(*state_, file));
    const FileNode& node = *handle->node;
    os::FileInformation info;
    info.attributes = reported_attributes(node);
    info.creation_time = node.created;
    // No access time is kept apart from the write time, so reading never changes it.
    info.last_access_time = node.last_write;
    info.last_write_time = node.last_write;
    info.volume_serial = 0x4E564B31;
    info.size = node.content.size();
    // An open file whose name is gone can report 0 links here.
    info.link_count = (node.linked ? 1 : 0) + node.other_names;
    info.file_index = node.file_index;
    return info;
  });
}

os::Result<std::u16string, os::Win32Code> SimFiles::final_path(const os::Handle& file,
                                                                    std::uint32_t flags) {
  return journaled(*state_, Call::final_path, flags, [&]() -> std::expected<std::u16string, os::Win32Code> {
    const auto handle = NEVIK_TRY(file_handle(*state_, file));
    if (flags != 0) return std::unexpected(os::error::invalid_parameter);  // only the DOS form is modelled
    // A node displayed as `C:\a.txt` gives `\\?\C:\a.txt`; the spelling is the node's, not that of
    // the path used to open it.
    return u"\\\\?\\" + handle->node->display;
  });
}

void SimFiles::make_link(const std::u16string& path, const std::u16string& target) {
  // The last part is not followed, because the link is to stand at this very path, which must be
  // free.
  const auto resolved = resolve_path(*state_, path, false);
  if (!resolved || find_node(*state_, resolved->key)) std::abort();  // a test set-up fault
  // The target is looked up by its plain key, without following links. It must already exist as a
  // folder for the link to become a folder link; a missing target makes a file link.
  const auto target_node = find_node(*state_, path_key(target));
  const bool directory = target_node && target_node->directory;
  auto node = add_node(*state_, *resolved, directory, setup_creator(*state_, resolved->key));
  node->link_target = target;
  // The bit is added to the attributes add_node gave, so a folder link keeps those too.
  node->attributes |= os::file_attribute::reparse_point;
}

}  // namespace nevik::sim
