/*
 * Keeps security descriptors on files and answers the calls that read them, convert them or create
 * a file under one. A query copies the wanted parts of a file's descriptor into an object of its
 * own, then lends out its owner and DACL as numbers that refer back to that object. Later calls
 * turn such a number back into the object to count entries, fetch one or print a SID, which works
 * only while the descriptor lives. The set-up functions touch the node directly; the seam calls
 * run through the journal.
 */
#include "os-sim/sim_state.h"

namespace nevik::sim {
// ---- Set-up ----

void SimFileSecurity::set_security(const std::u16string& path, std::u16string_view sddl) {
  FileNode& node = set_up_node(*state_, path, false);
  node.security = Descriptor::of(sddl);
  // Text that yields no DACL ends the process, so a descriptor set here has one present.
  if (!node.security.dacl_present) std::abort();
}

std::optional<Descriptor> SimFileSecurity::security_of(const std::u16string& path) const {
  const auto node = node_at(*state_, path, false);
  if (!node) return std::nullopt;
  // The caller gets a copy; changing it does not alter the file. An empty result means that there
  // is no such node.
  return node->security;
}

// ---- The seam ----

namespace {

std::uintptr_t lend(Machine& s, const std::shared_ptr<DescriptorObj>& descriptor,
                    std::optional<std::u16string> sid = std::nullopt) {
  // Numbers come from the machine's handle counter, so each lent part gets its own: with the
  // counter at 0x100, the first is 0x100 and the next 0x104.
  const std::uintptr_t id = s.next_handle;
  s.next_handle += 4;
  // A part with `sid` set is a SID; one without stands for the descriptor's DACL. The entry does
  // not keep the descriptor alive, and finding it expired is how a late use is told from a number
  // never lent.
  s.borrowed.emplace(id, BorrowedPart{descriptor, std::move(sid)});
  return id;
}

// A SID or ACL lent out; null for a value never lent. Using one after its
// descriptor was released is a fault of the caller that Windows would not
// report; os-sim stops the test.
const BorrowedPart* borrowed_part(Machine& s, std::uintptr_t id) {
  const auto it = s.borrowed.find(id);
  if (it == s.borrowed.end()) return nullptr;
  if (it->second.descriptor.expired()) {
    std::fprintf(stderr, "os-sim: a SID or ACL used after its security descriptor was released\n");
    std::abort();
  }
  return &it->second;
}

// The descriptor whose DACL a borrowed ACL is.
std::expected<std::shared_ptr<DescriptorObj>, os::Win32Code> descriptor_of_acl(Machine& s,
                                                                               os::AclRef acl) {
  const BorrowedPart* part = borrowed_part(s, acl.value);
  // A lent SID passed as an ACL gets the same error as an unknown number.
  if (part == nullptr || part->sid) return std::unexpected(os::error::invalid_acl);
  // The lock yields an object here because borrowed_part has already stopped the process for an
  // expired one.
  return part->descriptor.lock();
}

}  // namespace

os::Result<os::ObjectSecurity, os::Win32Code> SimFileSecurity::security_info(
    const os::Handle& object, std::uint32_t object_type, std::uint32_t information) {
  const SecurityQuery record{object_type, information};
  return journaled(*state_, Call::security_info, record, [&]() -> std::expected<os::ObjectSecurity, os::Win32Code> {
    const auto handle = NEVIK_TRY(file_handle(*state_, object));
    if (object_type != os::se_object::file) return std::unexpected(os::error::invalid_parameter);
    // The rights tested are those the handle was opened with; the file's DACL is not consulted
    // again.
    if (!wants(handle->access, os::access::read_control | os::access::generic_read | all_rights)) {
      return std::unexpected(os::error::access_denied);
    }

    // Parts not asked for stay unset in this new object, and a later change to the file's
    // descriptor does not reach it.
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
      result.owner = os::SidRef{lend(*state_, descriptor, descriptor->security.owner->text())};
    }
    // An ACL is lent only where `dacl` holds a list, which is why ace_count and ace can
    // dereference it without a test.
    if (descriptor->security.dacl) result.dacl = os::AclRef{lend(*state_, descriptor)};
    // This comes last because the move empties the pointer that both loans above need.
    result.descriptor = add_object(*state_, std::move(descriptor));
    return result;
  });
}

os::Result<std::uint32_t, os::Win32Code> SimFileSecurity::ace_count(os::AclRef acl) {
  return journaled(*state_, Call::ace_count, call_arguments(acl), [&]() -> std::expected<std::uint32_t, os::Win32Code> {
    return static_cast<std::uint32_t>(NEVIK_TRY(descriptor_of_acl(*state_, acl))->security.dacl->size());
  });
}

os::Result<os::Ace, os::Win32Code> SimFileSecurity::ace(os::AclRef acl, std::uint32_t index) {
  return journaled(*state_, Call::get_ace, call_arguments(acl, index), [&]() -> std::expected<os::Ace, os::Win32Code> {
    const auto descriptor = NEVIK_TRY(descriptor_of_acl(*state_, acl));
    const auto& aces = *descriptor->security.dacl;
    // Valid indices run from 0 to one below ace_count's answer: 3 entries allow 0, 1 and 2.
    if (index >= aces.size()) return std::unexpected(os::error::invalid_parameter);
    const Ace& found = aces[index];
    os::Ace out{found.type, found.flags, found.mask, std::nullopt};
    // Entries of an object type come back without a trustee. For the others each call lends a new
    // number, tied to the same descriptor as the ACL.
    if (!is_object_type(found.type)) {
      out.trustee = os::SidRef{lend(*state_, descriptor, found.sid.text())};
    }
    return out;
  });
}

os::Result<std::u16string, os::Win32Code> SimFileSecurity::sid_to_string(os::SidRef sid) {
  return journaled(*state_, Call::sid_to_string, call_arguments(sid), [&]() -> std::expected<std::u16string, os::Win32Code> {
    // SIDs made by string_to_sid are objects in the handle table and are tried first; the rest are
    // borrowed parts. A borrowed ACL has no `sid` and is refused.
    if (const auto owned = object_as<SidObj>(state_->handles, sid.value)) return owned->text;
    const BorrowedPart* part = borrowed_part(*state_, sid.value);
    if (part == nullptr || !part->sid) return std::unexpected(os::error::invalid_sid);
    return *part->sid;
  });
}

os::Result<os::Sid, os::Win32Code> SimFileSecurity::string_to_sid(std::u16string_view text) {
  return journaled(*state_, Call::string_to_sid, call_arguments(text), [&]() -> std::expected<os::Sid, os::Win32Code> {
    const auto parsed = Sid::parse(text);
    if (!parsed) return std::unexpected(os::error::invalid_sid);
    return add_object(*state_, std::make_shared<SidObj>(SidObj{parsed->text()}));
  });
}

os::Result<os::SecurityDescriptor, os::Win32Code> SimFileSecurity::descriptor_from_sddl(
    std::u16string_view sddl, std::uint32_t revision) {
  const SddlConversion record{std::u16string(sddl), revision};
  return journaled(*state_, Call::descriptor_from_sddl, record, [&]() -> std::expected<os::SecurityDescriptor, os::Win32Code> {
    // The revision is tested first, so a wrong one is reported even if the text is malformed too.
    if (revision != os::sddl_revision_1) return std::unexpected(os::error::unknown_revision);
    auto security = Descriptor::parse(sddl);
    if (!security) return std::unexpected(os::error::invalid_parameter);
    // The text is kept beside the parsed form because create_file_with_security puts it in the
    // journal.
    return add_object(*state_, std::make_shared<DescriptorObj>(
                                   DescriptorObj{std::move(*security), std::u16string(sddl)}));
  });
}

os::Result<os::Handle, os::Win32Code> SimFileSecurity::create_file_with_security(
    const os::FileOpen& open, const os::SecurityDescriptor& descriptor, bool inherit_handle) {
  // The lookup precedes the journal call because the record needs the descriptor's text. An
  // unknown descriptor is still passed on, with empty text, and fails inside.
  const auto found = object_as<DescriptorObj>(state_->handles, descriptor);
  const SecuredCreate record{open, found ? found->sddl : std::u16string(), inherit_handle};
  return journaled(*state_, Call::create_file, record, [&]() -> std::expected<os::Handle, os::Win32Code> {
    if (!found) return std::unexpected(os::error::invalid_parameter);
    // Calling create_file here instead would journal the same open twice.
    return state_->sim->create_file_as(open, &found->security);
  });
}

}  // namespace nevik::sim
