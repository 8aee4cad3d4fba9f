/*
 * Finds the runtime directory of a version and account and reads the launch or grant record in it.
 * resolve_runtime_directory checks both names before they become folder names, then picks one of
 * two layouts by the records present. read_launch_record and read_grant inspect the directory and
 * keep its handle while read_record inspects, reads and parses the file. Failures are passed up as
 * native codes, but a grant that does not exist is an empty result.
 */
#include "admin/records.h"

#include <array>

#include "admin/file_metadata.h"
#include "base/try.h"
#include "json/strict.h"
#include "taskmgr/account_check.h"
#include "text/lower_case.h"
#include "text/path.h"
#include "text/utf.h"
#include "util/bounded_read.h"
#include "util/known_folders.h"
#include "util/path_trust.h"

namespace nevik::admin {

namespace {

// With no separator or colon among these characters, a version stays a single folder name when it
// is joined into a path.
bool is_version_character(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
         c == u'.' || c == u'-';
}

bool is_hex_digit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Any failure to read the metadata counts as absence, not only a missing file.
bool exists(os::System& system, std::u16string_view path) {
  return read_file_metadata(system, path).has_value();
}

// Looks at metadata only. A record that would later fail to parse still counts as present when the
// layout is chosen.
RecordPresence presence_in(os::System& system, std::u16string_view directory) {
  return {exists(system, text::join_path(directory, launch_record_name)),
          exists(system, text::join_path(directory, grant_record_name))};
}

// Reads through the handle and stops one byte past the limit, so an
// oversized record is refused without being read whole.
std::expected<std::string, NativeCode> read_bounded(os::System& system, const os::Handle& file) {
  auto content = NEVIK_TRY_MAP(util::read_at_most(system, file, max_record_size),
                               diagnostics::code_or_gen_failure);
  // Exactly 65536 bytes pass; the one extra byte that may have been read is what reveals a longer
  // file.
  if (content.size() > max_record_size) return std::unexpected(os::error::invalid_data);
  return content;
}

// Inspects one record file itself (the privileged folder `root` as root),
// reads it through that handle and checks it; with `missing_is_none` a
// missing file is no record.
std::expected<std::optional<Grant>, NativeCode> read_record(os::System& system,
                                                            std::u16string_view directory,
                                                            std::u16string_view name,
                                                            std::u16string_view root,
                                                            bool missing_is_none) {
  const auto file = util::inspect_path(system, text::join_path(directory, name), root);
  if (!file) {
    // Only this one code means "no record". Every other failure stays an error, so a record that
    // was refused is not mistaken for one that was never written.
    if (missing_is_none && file.error() == os::error::file_not_found) return std::nullopt;
    return std::unexpected(diagnostics::code_or_gen_failure(file.error()));
  }
  auto grant = parse_grant(NEVIK_TRY(read_bounded(system, *file)));
  // Callers join the image to the directory, so it must be a bare file name. Anything with a
  // separator, such as "..\x.exe", fits neither accepted form.
  if (!grant || !is_admin_image_name(grant->image)) return std::unexpected(os::error::invalid_data);
  return std::move(*grant);
}

}  // namespace

bool is_valid_version(std::u16string_view version) {
  if (version.empty() || version.size() > max_version_length) return false;
  // Together with the test for neighbouring dots, this keeps "." and ".." from being used as a
  // version, while "1.2.0-beta" passes.
  if (version.front() == u'.' || version.back() == u'.') return false;
  for (std::size_t i = 0; i < version.size(); ++i) {
    if (!is_version_character(version[i])) return false;
    if (version[i] == u'.' && i > 0 && version[i - 1] == u'.') return false;
  }
  return true;
}

bool is_admin_image_name(std::u16string_view image) {
  if (text::equals_ignoring_ascii_case(image, u"nevik-admin.exe")) return true;
  constexpr std::u16string_view prefix = u"nevik-admin-";
  constexpr std::u16string_view suffix = u".exe";
  constexpr std::size_t guid_length = 36;
  // The exact length, 12 + 36 + 4 = 52, guarantees that the part between prefix and suffix is the
  // full 36 characters the loop expects.
  if (image.size() != prefix.size() + guid_length + suffix.size()) return false;
  if (!image.starts_with(prefix) || !image.ends_with(suffix)) return false;
  const std::u16string_view guid = image.substr(prefix.size(), guid_length);
  for (std::size_t i = 0; i < guid.size(); ++i) {
    const bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
    // The four dash places must hold a dash and all other places a digit, so a dash elsewhere is
    // refused as well.
    if (dash_place ? guid[i] != u'-' : !is_hex_digit(guid[i])) return false;
  }
  return true;
}

// Only the structure is checked here. The image's form is tested in read_record, and the source's
// form in the launcher before it opens that path.
json::Read<Grant> parse_grant(std::string_view text) {
  const auto root = json::parse_strict(text);
  if (!root) return std::unexpected(json::Fault::malformed);
  const auto members = NEVIK_TRY(json::record_members<2>(*root, {"image", "source"}));
  Grant grant;
  // The slots follow the order of the names asked for: 0 is image, 1 is source.
  for (std::size_t i = 0; i < 2; ++i) {
    if (members[i] == nullptr) return std::unexpected(json::Fault::field_missing);
    (i == 0 ? grant.image : grant.source) = text::to_utf16(NEVIK_TRY(json::to_string(*members[i])));
  }
  return grant;
}

// A grant in the current layout always wins. With only a launch record there and a grant in the
// legacy one, legacy is chosen; with no records in either, current is.
Layout choose_layout(RecordPresence current, RecordPresence legacy) {
  const bool current_has = current.launch || current.grant;
  const bool legacy_has = legacy.launch || legacy.grant;
  if ((current_has && (!legacy.grant || current.grant)) || !legacy_has) return Layout::current;
  return Layout::legacy;
}

std::expected<std::u16string, NativeCode> resolve_runtime_directory(os::System& system,
                                                                   std::u16string_view version,
                                                                   std::u16string_view account) {
  const auto account_text = text::to_utf8_strict(account);
  if (!account_text) return std::unexpected(os::error::invalid_parameter);
  // Version and account both become folder names below, so each must pass its check before any
  // path is built.
  if (const auto valid = taskmgr::check_account_sid(system, *account_text); !valid) {
    return std::unexpected(os::error::invalid_parameter);
  }
  if (!is_valid_version(version)) return std::unexpected(os::error::invalid_parameter);

  const auto privileged = NEVIK_TRY(util::find_privileged_folder(system));
  // The legacy root lies beside the privileged folder, not in it, so the parent is needed even
  // when the current layout ends up chosen.
  const auto program_files = text::parent_folder(privileged);
  if (!program_files) return std::unexpected(os::error::invalid_parameter);

  const auto below = [&](std::u16string_view root) {
    return text::join_path(text::join_path(root, version), account);
  };
  std::u16string current = below(text::join_path(privileged, runtime_folder_name));
  std::u16string legacy = below(text::join_path(*program_files, util::legacy_runtime_folder_name));
  // Presence is looked up anew on each call, so two calls can give different directories if
  // records are written or removed in between. The chosen directory itself need not exist.
  const Layout layout = choose_layout(presence_in(system, current), presence_in(system, legacy));
  return layout == Layout::current ? current : legacy;
}

std::expected<Grant, NativeCode> read_launch_record(os::System& system,
                                                    std::u16string_view directory) {
  const auto privileged = NEVIK_TRY(util::find_privileged_folder(system));
  // Not used again by name, but it keeps the directory's handle open until the record has been
  // read.
  const auto held = NEVIK_TRY(util::inspect_path(system, directory, privileged));
  auto record = NEVIK_TRY(read_record(system, directory, launch_record_name, privileged, false));
  // With missing_is_none false, a missing file has already returned as an error, so the optional
  // holds a record here.
  return std::move(*record);
}

std::expected<std::optional<FoundGrant>, NativeCode> read_grant(os::System& system,
                                                               std::u16string_view version,
                                                               std::u16string_view account) {
  auto directory = NEVIK_TRY(resolve_runtime_directory(system, version, account));
  // Tested before the inspections, so a directory that was never created gives no grant instead of
  // an error.
  if (!exists(system, directory)) return std::nullopt;

  const auto privileged = NEVIK_TRY(util::find_privileged_folder(system));
  const auto parent = text::parent_folder(directory);
  if (!parent) return std::unexpected(os::error::invalid_parameter);
  // The parent is the version's folder. It is inspected before the account's folder, and both
  // handles stay open until the function returns.
  const auto held_parent = NEVIK_TRY(util::inspect_path(system, *parent, privileged));
  const auto held = NEVIK_TRY(util::inspect_path(system, directory, privileged));

  auto record = NEVIK_TRY(read_record(system, directory, grant_record_name, privileged, true));
  if (!record) return std::nullopt;
  // The directory goes back with the record so that the caller joins the image to the place the
  // grant came from; resolving again could pick the other layout. The handles close on return, so
  // the caller has to inspect the program itself.
  return FoundGrant{std::move(directory), std::move(*record)};
}

}  // namespace nevik::admin
