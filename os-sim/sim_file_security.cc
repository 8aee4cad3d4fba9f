#include "os-sim/sim_state.h"

namespace nevik::sim {
// ---- Set-up and records ----

void SimFileSecurity::set_security(const std::u16string& path, std::u16string_view sddl) {
  const auto node = node_at(*state_, path, false);
  if (!node) std::abort();  // a test set-up fault
  node->security = Descriptor::of(sddl);
  if (!node->security.dacl_present) std::abort();
}

std::optional<Descriptor> SimFileSecurity::security_of(const std::u16string& path) const {
  const auto node = node_at(*state_, path, false);
  if (!node) return std::nullopt;
  return node->security;
}

std::vector<SecuredCreate> SimFileSecurity::secured_creates() const {
  return state_->journal.of<SecuredCreate>(Call::create_file);
}
std::vector<SecurityQuery> SimFileSecurity::security_queries() const { return state_->journal.of<SecurityQuery>(Call::security_info); }
std::vector<SddlConversion> SimFileSecurity::sddl_conversions() const { return state_->journal.of<SddlConversion>(Call::descriptor_from_sddl); }

// ---- The seam ----

namespace {

std::uintptr_t lend(Machine& s, const std::shared_ptr<DescriptorObj>& descriptor,
                    BorrowedPart::Part part, std::size_t index = 0) {
  const std::uintptr_t id = s.next_handle;
  s.next_handle += 4;
  s.borrowed.emplace(id, BorrowedPart{descriptor, part, index});
  return id;
}

// The descriptor a borrowed SID or ACL lies in. Using one after its
// descriptor was released is a fault of the caller that Windows would not
// report; os-sim stops the test.
const BorrowedPart* borrowed_part(Machine& s, std::uintptr_t id,
                                  std::shared_ptr<DescriptorObj>& descriptor) {
  const auto it = s.borrowed.find(id);
  if (it == s.borrowed.end()) return nullptr;
  descriptor = it->second.descriptor.lock();
  if (!descriptor) {
    std::fprintf(stderr, "os-sim: a SID or ACL used after its security descriptor was released\n");
    std::abort();
  }
  return &it->second;
}

bool may_read_control(std::uint32_t access) {
  return wants(access, os::access::read_control | os::access::generic_read | all_rights);
}

}  // namespace

os::Result<os::ObjectSecurity, os::Win32Code> SimFileSecurity::security_info(
    const os::Handle& object, std::uint32_t object_type, std::uint32_t information) {
  const SecurityQuery record{object_type, information};
  return journaled(*state_, Call::security_info, record, [&]() -> std::expected<os::ObjectSecurity, os::Win32Code> {
    const auto handle = object_as<FileHandleObj>(state_->handles, object);
    if (!handle) return std::unexpected(os::error::invalid_handle);
    if (object_type != os::se_object::file) return std::unexpected(os::error::invalid_parameter);
    if (!may_read_control(handle->access)) return std::unexpected(os::error::access_denied);

    auto descriptor = std::make_shared<DescriptorObj>();
    const Descriptor& security = handle->node->security;
    if (information & os::security_information::owner) descriptor->security.owner = security.owner;
    if (information & os::security_information::group) descriptor->security.group = security.group;
    if (information & os::security_information::dacl) {
      descriptor->security.dacl_present = security.dacl_present;
      descriptor->security.dacl = security.dacl;
      descriptor->security.dacl_protected = security.dacl_protected;
    }
    os::ObjectSecurity result;
    if (descriptor->security.owner) {
      result.owner = os::SidRef{lend(*state_, descriptor, BorrowedPart::Part::owner)};
    }
    if (descriptor->security.dacl) {
      result.dacl = os::AclRef{lend(*state_, descriptor, BorrowedPart::Part::dacl)};
    }
    result.descriptor =
        add_object(*state_, std::move(descriptor));
    return result;
  });
}

os::Result<std::uint32_t, os::Win32Code> SimFileSecurity::ace_count(os::AclRef acl) {
  return journaled(*state_, Call::ace_count, call_arguments(acl), [&]() -> std::expected<std::uint32_t, os::Win32Code> {
    std::shared_ptr<DescriptorObj> descriptor;
    const BorrowedPart* part = borrowed_part(*state_, acl.value, descriptor);
    if (part == nullptr || part->part != BorrowedPart::Part::dacl) {
      return std::unexpected(os::error::invalid_acl);
    }
    return static_cast<std::uint32_t>(descriptor->security.dacl->size());
  });
}

os::Result<os::Ace, os::Win32Code> SimFileSecurity::ace(os::AclRef acl, std::uint32_t index) {
  return journaled(*state_, Call::get_ace, call_arguments(acl, index), [&]() -> std::expected<os::Ace, os::Win32Code> {
    std::shared_ptr<DescriptorObj> descriptor;
    const BorrowedPart* part = borrowed_part(*state_, acl.value, descriptor);
    if (part == nullptr || part->part != BorrowedPart::Part::dacl) {
      return std::unexpected(os::error::invalid_acl);
    }
    const auto& aces = *descriptor->security.dacl;
    if (index >= aces.size()) return std::unexpected(os::error::invalid_parameter);
    const Ace& found = aces[index];
    os::Ace out{found.type, found.flags, found.mask, std::nullopt};
    const bool object = found.type == os::ace_type::access_allowed_object ||
                        found.type == os::ace_type::access_denied_object;
    if (!object) out.trustee = os::SidRef{lend(*state_, descriptor, BorrowedPart::Part::trustee, index)};
    return out;
  });
}

os::Result<std::u16string, os::Win32Code> SimFileSecurity::sid_to_string(os::SidRef sid) {
  return journaled(*state_, Call::sid_to_string, call_arguments(sid), [&]() -> std::expected<std::u16string, os::Win32Code> {
    if (const auto it = state_->handles.find(sid.value); it != state_->handles.end()) {
      if (const auto* owned = std::get_if<std::shared_ptr<SidObj>>(&it->second)) {
        return (*owned)->text;
      }
      return std::unexpected(os::error::invalid_sid);
    }
    std::shared_ptr<DescriptorObj> descriptor;
    const BorrowedPart* part = borrowed_part(*state_, sid.value, descriptor);
    if (part == nullptr) return std::unexpected(os::error::invalid_sid);
    switch (part->part) {
      case BorrowedPart::Part::owner:
        return descriptor->security.owner->text();
      case BorrowedPart::Part::trustee:
        return (*descriptor->security.dacl)[part->index].sid.text();
      case BorrowedPart::Part::dacl:
        break;
    }
    return std::unexpected(os::error::invalid_sid);
  });
}

os::Result<os::Sid, os::Win32Code> SimFileSecurity::string_to_sid(std::u16string_view text) {
  return journaled(*state_, Call::string_to_sid, call_arguments(text), [&]() -> std::expected<os::Sid, os::Win32Code> {
    const auto parsed = Sid::parse(text);
    if (!parsed) return std::unexpected(os::error::invalid_sid);
    auto sid = std::make_shared<SidObj>(SidObj{parsed->text()});
    return add_object(*state_, std::move(sid));
  });
}

os::Result<os::SecurityDescriptor, os::Win32Code> SimFileSecurity::descriptor_from_sddl(
    std::u16string_view sddl, std::uint32_t revision) {
  const SddlConversion record{std::u16string(sddl), revision};
  return journaled(*state_, Call::descriptor_from_sddl, record, [&]() -> std::expected<os::SecurityDescriptor, os::Win32Code> {
    if (revision != os::sddl_revision_1) return std::unexpected(os::error::unknown_revision);
    auto security = Descriptor::parse(sddl);
    if (!security) return std::unexpected(os::error::invalid_parameter);
    auto descriptor =
        std::make_shared<DescriptorObj>(DescriptorObj{std::move(*security), std::u16string(sddl)});
    return add_object(*state_, std::move(descriptor));
  });
}

os::Result<os::Handle, os::Win32Code> SimFileSecurity::create_file_with_security(
    const os::FileOpen& open, const os::SecurityDescriptor& descriptor, bool inherit_handle) {
  const auto found = object_as<DescriptorObj>(state_->handles, descriptor);
  const SecuredCreate record{open, found ? found->sddl : std::u16string(), inherit_handle};
  return journaled(*state_, Call::create_file, record, [&]() -> std::expected<os::Handle, os::Win32Code> {
    if (!found) return std::unexpected(os::error::invalid_parameter);
    // The same CreateFileW, with the descriptor for the object it may create;
    // what the descriptor leaves out comes from the folder and the token.
    return state_->sim->create_file_as(open, &found->security);
  });
}

}  // namespace nevik::sim
