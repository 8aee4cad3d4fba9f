// Files, continued: NtCreateFile relative to a held folder, and the mount
// point another process of the same account can make of a folder.

#include <array>

#include "os-sim/sim_state.h"

namespace nevik::sim {
namespace {

namespace nt = os::nt_status;
namespace option = os::create_option;
namespace disposition = os::nt_disposition;

constexpr os::NtStatus invalid_handle = static_cast<os::NtStatus>(0xC0000008);
constexpr os::NtStatus object_type_mismatch = static_cast<os::NtStatus>(0xC0000024);
constexpr os::NtStatus object_path_not_found = static_cast<os::NtStatus>(0xC000003A);
constexpr os::NtStatus delete_pending = static_cast<os::NtStatus>(0xC0000056);
constexpr os::NtStatus reparse_point_not_resolved = static_cast<os::NtStatus>(0xC0000280);
constexpr std::uint32_t synchronous_io_alert = 0x10;
// FILE_ATTRIBUTE_VALID_SET_FLAGS: what a create may set.
constexpr std::uint32_t settable_attributes = 0x31A7;
constexpr os::Win32Code dir_not_empty = 145;

// What the I/O manager refuses before it looks at any object.
bool valid_parameters(const os::RelativeCreate& create) {
  const std::uint32_t o = create.options;
  if (create.disposition > disposition::overwrite_if) return false;
  if ((o & option::directory_file) && (o & option::non_directory_file)) return false;
  if ((o & (option::synchronous_io_nonalert | synchronous_io_alert)) &&
      !(create.access & os::access::synchronize)) {
    return false;
  }
  return !(o & option::directory_file) || create.disposition == disposition::open ||
         create.disposition == disposition::create || create.disposition == disposition::open_if;
}

// The status NtCreateFile gives where CreateFileW's checks (open_rights,
// may_add) give `code`.
os::NtStatus status_of(os::Win32Code code) {
  if (code == os::error::sharing_violation) return nt::sharing_violation;
  return code == os::error::path_not_found ? object_path_not_found : nt::access_denied;
}

}  // namespace

os::Result<os::RelativeCreated, os::NtStatus> SimFiles::create_file_relative(
    const os::Handle& folder, const os::RelativeCreate& create) {
  using Result = std::expected<os::RelativeCreated, os::NtStatus>;
  const auto held = object_as<FileHandleObj>(state_->handles, folder);
  const RelativeCreateRecord record{folder.get(), create,
                                    held ? held->node->display : std::u16string()};
  return journaled(*state_, Call::create_file_relative, record, [&]() -> Result {
    if (!os::is_single_name_component(create.name)) return std::unexpected(nt::object_name_invalid);
    if (!valid_parameters(create)) return std::unexpected(nt::invalid_parameter);
    if (!folder || !state_->handles.contains(folder.get())) return std::unexpected(invalid_handle);
    // Windows asks no right of the root handle, only that it is a folder's.
    if (!held) return std::unexpected(object_type_mismatch);
    const FileNode& parent = *held->node;
    if (!parent.directory) return std::unexpected(nt::invalid_parameter);
    // A folder whose name is gone (or going) has no children and takes none.
    const bool parent_gone = !parent.linked || parent.delete_on_close;

    ResolvedPath at{parent.key + u"\\" + fold(create.name), parent.display + u"\\" + create.name};
    auto node = parent_gone ? nullptr : find_node(*state_, at.key);
    if (node && create.disposition == disposition::create) {
      return std::unexpected(nt::object_name_collision);
    }
    if (node && node->link_target && !(create.options & option::open_reparse_point)) {
      if (create.object_attributes & os::object_attribute::dont_reparse) {
        return std::unexpected(nt::reparse_point_encountered);
      }
      // Reparsed: the open starts again at the link's target, as a path.
      at = NEVIK_TRY_MAP(resolve_path(*state_, *node->link_target, true),
                         [](os::Win32Code) { return reparse_point_not_resolved; });
      node = find_node(*state_, at.key);
    }

    std::uint32_t granted = 0;  // what the handle will hold
    std::uint64_t information = os::create_information::opened;
    if (node) {
      const bool truncates = create.disposition == disposition::supersede ||
                             create.disposition == disposition::overwrite ||
                             create.disposition == disposition::overwrite_if;
      if ((create.options & option::directory_file) && !node->directory) {
        return std::unexpected(nt::not_a_directory);
      }
      if (node->directory && ((create.options & option::non_directory_file) || truncates)) {
        return std::unexpected(nt::file_is_a_directory);
      }
      if (node->delete_on_close) return std::unexpected(delete_pending);
      granted = NEVIK_TRY_MAP(open_rights(*state_, *node, create.access, create.share, truncates),
                              status_of);
      if (truncates) {
        node->content.clear();
        information = create.disposition == disposition::supersede
                          ? os::create_information::superseded
                          : os::create_information::overwritten;
      }
    } else {
      if (create.disposition == disposition::open || create.disposition == disposition::overwrite) {
        return std::unexpected(nt::object_name_not_found);
      }
      if (parent_gone) return std::unexpected(delete_pending);
      const bool directory = (create.options & option::directory_file) != 0;
      NEVIK_TRY_MAP(may_add(*state_, at.key, directory), status_of);
      node = add_node(*state_, at, directory, process_token(*state_));
      // A new file is marked for archiving, as on NTFS.
      node->attributes |= (create.file_attributes & settable_attributes & ~os::file_attribute::normal) |
                          (directory ? 0 : archive_attribute);
      granted = map_generic(create.access & ~os::access::maximum_allowed, mapping::file);
      information = os::create_information::created;
    }
    return os::RelativeCreated{add_object(*state_, open_node(node, granted, create.share)),
                               information};
  });
}

os::Win32Code SimFiles::make_mount_point(const std::u16string& folder, const std::u16string& target,
                                         const std::string& account) {
  // The other process opens the folder itself (FILE_FLAG_OPEN_REPARSE_POINT
  // and FILE_FLAG_BACKUP_SEMANTICS) with the first right it holds of these.
  const auto found = existing_node(*state_, folder, false);
  if (!found) return found.error();
  const std::shared_ptr<FileNode> node = *found;
  const Token token = signed_in_token(account, false, os::elevation_type::default_type);
  const std::array rights{os::access::file_write_attributes, os::access::file_write_data};
  const auto access = std::ranges::find_if(rights, [&](std::uint32_t right) {
    return check_access(node->security, token, right, mapping::file).allowed;
  });
  if (access == rights.end()) return os::error::access_denied;
  if (sharing_conflict(*node, *access, os::share::read | os::share::write | os::share::del)) {
    return os::error::sharing_violation;
  }
  // FSCTL_SET_REPARSE_POINT with a mount point.
  if (!node->directory) return error_directory;
  const std::u16string below = node->key + u"\\";
  const auto first = state_->files.lower_bound(below);
  if (first != state_->files.end() && first->first.starts_with(below)) return dir_not_empty;
  node->link_target = target;
  node->attributes |= os::file_attribute::reparse_point;
  return os::error::success;
}

}  // namespace nevik::sim
