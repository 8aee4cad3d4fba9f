#pragma once
// The launch and grant records of a product version's runtime directory.
// The product's privileged part writes them; the launcher only reads them,
// and refuses anything but the strict form.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "diagnostics/native_code.h"
#include "json/fields.h"
#include "os/system.h"

namespace nevik::admin {

using diagnostics::NativeCode;

inline constexpr std::u16string_view launch_record_name = u"launch.json";
inline constexpr std::u16string_view grant_record_name = u"grant.json";
inline constexpr std::u16string_view runtime_folder_name = u"runtime";
inline constexpr std::size_t max_record_size = 65536;
inline constexpr std::size_t max_version_length = 128;

// Both records: the runtime copy's file name and the full path of the
// program it is a copy of.
struct Grant {
  std::u16string image;
  std::u16string source;
  friend bool operator==(const Grant&, const Grant&) = default;
};

// A grant together with the runtime directory it was found in.
struct FoundGrant {
  std::u16string directory;
  Grant grant;
};

// 1 to 128 of A-Z a-z 0-9 "." "-", no empty part between dots.
bool is_valid_version(std::u16string_view version);

// "nevik-admin.exe" in any ASCII case, or "nevik-admin-" GUID ".exe" with
// only the GUID's hexadecimal digits in either case.
bool is_admin_image_name(std::u16string_view image);

// The strict reader: an object of exactly `image` and `source` (strings),
// or the array [image, source].
json::Read<Grant> parse_grant(std::string_view text);

// Which records a runtime directory holds.
struct RecordPresence {
  bool launch = false;
  bool grant = false;
};

enum class Layout { current, legacy };

// The current layout, unless the legacy one still holds records while the
// current one holds none, or lacks a grant that the legacy one has.
Layout choose_layout(RecordPresence current, RecordPresence legacy);

// privileged\runtime\version\account or, by choose_layout,
// (privileged's parent)\Nevik Runtime\version\account. 87 for a version or
// account that breaks its rule, before any file is touched; the privileged
// folder lookup's code when that fails.
std::expected<std::u16string, NativeCode> resolve_runtime_directory(os::System& system,
                                                                   std::u16string_view version,
                                                                   std::u16string_view account);

// launch.json of an inspected runtime directory, itself inspected and read
// through the inspection's handle. The inspection's code when the directory
// or the record is refused, the open's or read's Win32 code (2 for a
// missing record), 13 for a record over 65536 bytes, malformed, or with an
// unacceptable image.
std::expected<Grant, NativeCode> read_launch_record(os::System& system,
                                                    std::u16string_view directory);

// grant.json for the version and account. None when the runtime directory
// or its grant.json does not exist (2); otherwise the failures of
// read_launch_record, with the directory's parent inspected too.
std::expected<std::optional<FoundGrant>, NativeCode> read_grant(os::System& system,
                                                               std::u16string_view version,
                                                               std::u16string_view account);

}  // namespace nevik::admin
