/*
 * Opens an object once and judges it through that one handle: its attributes first, then its
 * owner, then the ACEs of its DACL in order, stopping at the first ground for refusal.
 * inspect_path ties the steps together and, for a refused object, has unsafe_code fold the
 * object's place and the reason into one code. A check that could not run returns its own error
 * code, so it is never taken for a pass.
 */
#include "util/path_trust.h"

#include <array>
#include <string>

#include "base/try.h"
#include "text/path.h"
#include "text/path_compare.h"
#include "text/utf.h"
#include "util/known_folders.h"

namespace nevik::util {
namespace {

using diagnostics::NativeCode;
using diagnostics::UnsafeItem;
using diagnostics::UnsafeReason;

// Compared as exact text, so an entry must be spelled the way sid_to_string writes it.
constexpr std::array<std::u16string_view, 3> trusted_principals{
    u"S-1-5-18",      // LocalSystem
    u"S-1-5-32-544",  // Administrators
    u"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",  // TrustedInstaller
};

// A SID's string form, as the rules compare it.
std::expected<std::u16string, NativeCode> sid_text(os::System& system, os::SidRef sid) {
  auto text = NEVIK_TRY(system.file_security.sid_to_string(sid));
  if (!text::is_valid_utf16(text)) return std::unexpected(os::error::invalid_parameter);
  return text;
}

// Steps 2 to 6 on the open handle: the reason it is unsafe, none when it
// passed, or the code of a check that failed to run.
std::expected<std::optional<UnsafeReason>, NativeCode> unsafe_reason(os::System& system,
                                                                      const os::Handle& object) {
  const auto information = NEVIK_TRY(system.files.file_information(object));
  // Comes first because the open does not follow links: for a link, the owner and DACL read below
  // would be the link's own, not its target's.
  if (information.attributes & os::file_attribute::reparse_point) return UnsafeReason::reparsePoint;

  const auto security = NEVIK_TRY(system.file_security.security_info(
      object, os::se_object::file, os::security_information::owner | os::security_information::dacl));

  // A descriptor without an owner has no trusted one.
  if (!security.owner) return UnsafeReason::owner;
  if (!is_trusted_principal(NEVIK_TRY(sid_text(system, *security.owner)))) return UnsafeReason::owner;

  // A null DACL grants everyone everything; an empty one grants nothing.
  if (!security.dacl) return UnsafeReason::permissions;
  const auto count = NEVIK_TRY(system.file_security.ace_count(*security.dacl));
  for (std::uint32_t index = 0; index < count; ++index) {
    const auto ace = NEVIK_TRY(system.file_security.ace(*security.dacl, index));
    switch (judge_ace(ace.type, ace.flags, ace.mask)) {
      case AceVerdict::skip:
      case AceVerdict::pass:
        continue;
      case AceVerdict::refuse:
        return UnsafeReason::permissions;
      case AceVerdict::check_trustee: {
        // A write right granted to nobody nameable cannot be judged, so this is reported as an
        // error and not as an unsafe item.
        if (!ace.trustee) return std::unexpected(os::error::invalid_sid);
        if (!is_trusted_principal(NEVIK_TRY(sid_text(system, *ace.trustee)))) {
          return UnsafeReason::writable;
        }
        continue;
      }
    }
  }
  // A DACL without ACEs also ends here, as the loop finds nothing to refuse.
  return std::nullopt;
}

}  // namespace

std::expected<os::Handle, os::Win32Code> open_for_inspection(os::System& system,
                                                             std::u16string_view path) {
  return system.files.create_file(os::FileOpen{std::u16string(path), inspection_access,
                                               inspection_share, os::disposition::open_existing,
                                               inspection_flags});
}

bool is_trusted_principal(std::u16string_view sid) {
  for (const std::u16string_view trusted : trusted_principals) {
    if (sid == trusted) return true;
  }
  return false;
}

// One shared bit is enough: 0x001200A9 shares none with write_rights and gives false, while
// 0x001301BF shares 0x00010116 and gives true.
bool grants_write(std::uint32_t mask) { return (mask & write_rights) != 0; }

AceVerdict judge_ace(std::uint8_t type, std::uint8_t flags, std::uint32_t mask) {
  // An inherit-only ACE does not apply to the object itself, so it is skipped whatever its type. A
  // denying ACE only takes rights away; skipping it means that it never makes up for another ACE
  // that allows writing.
  if ((flags & os::ace_flag::inherit_only) || type == os::ace_type::access_denied) {
    return AceVerdict::skip;
  }
  if (type != os::ace_type::access_allowed) return AceVerdict::refuse;
  return grants_write(mask) ? AceVerdict::check_trustee : AceVerdict::pass;
}

// With the root C:\Program Files\Nevik Privileged, the path C:\Program Files\Nevik Runtime\a is a
// legacyRuntimeEntry, C:\Program Files is the programFilesDirectory, and C:\Program Files\Other
// has no item.
std::optional<UnsafeItem> unsafe_item(std::u16string_view path, std::u16string_view root) {
  using text::PathRelation;
  switch (text::path_relation(path, root)) {
    case PathRelation::equal:
      return UnsafeItem::protectedDirectory;
    case PathRelation::inside:
      return UnsafeItem::protectedDirectoryEntry;
    case PathRelation::outside:
      break;
  }
  const auto parent = text::parent_folder(root);
  if (!parent) return std::nullopt;
  const std::u16string legacy = text::join_path(*parent, legacy_runtime_folder_name);
  switch (text::path_relation(path, legacy)) {
    case PathRelation::equal:
      return UnsafeItem::legacyRuntimeDirectory;
    case PathRelation::inside:
      return UnsafeItem::legacyRuntimeEntry;
    case PathRelation::outside:
      break;
  }
  if (text::path_relation(path, *parent) == PathRelation::equal) {
    return UnsafeItem::programFilesDirectory;
  }
  return std::nullopt;
}

NativeCode unsafe_code(std::u16string_view path, std::u16string_view root, UnsafeReason reason) {
  const auto item = unsafe_item(path, root);
  // The general code has no room for the reason, which is dropped here.
  if (!item) return diagnostics::product_code::unsafe_path;
  return diagnostics::unsafe_path_code(*item, reason);
}

std::expected<os::Handle, NativeCode> inspect_path(os::System& system, std::u16string_view path,
                                                   std::u16string_view root) {
  auto object = NEVIK_TRY(open_for_inspection(system, path));
  if (const auto reason = NEVIK_TRY(unsafe_reason(system, object))) {
    return std::unexpected(unsafe_code(path, root, *reason));
  }
  // The caller gets the very handle that was examined, not a second open of the path that could
  // reach another object.
  return object;
}

}  // namespace nevik::util
