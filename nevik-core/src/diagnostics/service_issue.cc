/*
 * Holds one service failure as a kind and a variant whose alternative depends on that kind. The
 * factories set both together, and the accessors and summary_text check the kind before they read
 * the data, so a new kind needs a matching alternative in of() and in its reader. Native codes
 * enter through from_native_code or issue_for_path, and leave as text through summary_text.
 */
#include "diagnostics/service_issue.h"

#include <utility>

#include "diagnostics/classify.h"

namespace nevik::diagnostics {

std::string_view damage_kind_text(DamageKind damage) {
  switch (damage) {
    case DamageKind::directory: return "service folder missing";
    case DamageKind::owner: return "authorization record missing or unreadable";
    case DamageKind::image: return "registered image missing";
    case DamageKind::ownerAndImage: return "registered image and authorization record missing";
  }
  return {};
}

// Machine names, unlike damage_kind_text. The JSON reader has its own table with the same
// spellings, damage_names, so a new or renamed kind has to be changed in both.
std::string_view damage_kind_name(DamageKind damage) {
  switch (damage) {
    case DamageKind::directory: return "directory";
    case DamageKind::owner: return "owner";
    case DamageKind::image: return "image";
    case DamageKind::ownerAndImage: return "ownerAndImage";
  }
  return {};
}

// Gives a kind its proper alternative even when there is no data for it: empty data, code 0 or an
// empty string. With monostate in its place, the std::get calls in summary_text would throw for
// kinds such as os and text.
ServiceIssue ServiceIssue::of(Kind kind) {
  switch (kind) {
    case Kind::unsafePath: return unsafe_path({});
    case Kind::damaged: return damaged({});
    case Kind::os: return os(0);
    case Kind::startDenied:
    case Kind::text: return ServiceIssue(kind, std::string());
    default: return ServiceIssue(kind, std::monostate{});
  }
}

ServiceIssue ServiceIssue::unsafe_path(UnsafePath data) {
  return ServiceIssue(Kind::unsafePath, std::move(data));
}

ServiceIssue ServiceIssue::start_denied(std::string path) {
  return ServiceIssue(Kind::startDenied, std::move(path));
}

ServiceIssue ServiceIssue::damaged(Damaged data) { return ServiceIssue(Kind::damaged, data); }

ServiceIssue ServiceIssue::os(NativeCode code) { return ServiceIssue(Kind::os, code); }

ServiceIssue ServiceIssue::text(std::string message) {
  return ServiceIssue(Kind::text, std::move(message));
}

// The unsafe-path family goes first, since its range has no cases in the switch below. 0x20000028
// has offset 8, so item 2 and reason 0: a writable directory entry, with item set to true. The
// detail is kept for unsafe-path codes and a start refusal, and dropped for the others.
ServiceIssue ServiceIssue::from_native_code(NativeCode code, std::optional<std::string> detail) {
  if (const auto item = unsafe_path_item(code)) {
    return unsafe_path({.reason = unsafe_path_reason(code),
                        .item = is_entry(*item),
                        .path = std::move(detail),
                        .code = code});
  }
  switch (code) {
    case product_code::unsafe_path:
      return unsafe_path({.reason = std::nullopt,
                          .item = std::nullopt,
                          .path = std::move(detail),
                          .code = code});
    case product_code::other_owner: return of(Kind::otherOwner);
    case product_code::incompatible: return of(Kind::incompatible);
    case product_code::foreign_service: return of(Kind::foreignService);
    case product_code::task_manager_active: return of(Kind::taskManagerActive);
    case product_code::task_manager_conflict: return of(Kind::taskManagerConflict);
    case product_code::task_manager_follow: return of(Kind::taskManagerFollow);
    case product_code::admin_outdated: return of(Kind::adminOutdated);
    case product_code::damaged_owner: return of(Kind::damagedOwner);
    case product_code::task_rejected: return of(Kind::taskRejected);
    // A missing service is stored under its Win32 code, so it reads "not found; code=1060
    // (0x00000424)" and os_code() returns 1060.
    case product_code::service_missing: return os(1060);
    case product_code::start_denied:
      // A start refusal is of use as its own kind only with a path; without one it becomes plain
      // access denied, code 5.
      if (detail) return start_denied(std::move(*detail));
      return os(5);
    case 1223: return of(Kind::canceled);
    // Only 1460 becomes Kind::timeout. Other timeout codes, such as 258, stay os issues and keep
    // their number in the summary.
    case 1460: return of(Kind::timeout);
    default: return os(code);
  }
}

// Answers for Kind::os alone: a code stored in an unsafePath or damaged issue is not returned.
std::optional<NativeCode> ServiceIssue::os_code() const {
  if (kind_ != Kind::os) return std::nullopt;
  return std::get<NativeCode>(data_);
}

// startDenied and text both store a std::string, so the kind has to be checked; the variant alone
// cannot tell a path from a message. The pointer refers into this issue and ends with it.
const std::string* ServiceIssue::start_denied_path() const {
  return kind_ == Kind::startDenied ? std::get_if<std::string>(&data_) : nullptr;
}

const std::string* ServiceIssue::message() const {
  return kind_ == Kind::text ? std::get_if<std::string>(&data_) : nullptr;
}

// Paths are left out of the summary; a caller that wants to show one has to take it from the
// issue's data.
std::string ServiceIssue::summary_text() const {
  switch (kind_) {
    case Kind::busy: return "service management already in progress";
    case Kind::unsafePath: {
      const auto& code = std::get<UnsafePath>(data_).code;
      // An issue read from JSON may lack a code; it then prints as the general 0x20000001, "unsafe
      // path".
      return native_code_text(code.value_or(product_code::unsafe_path));
    }
    case Kind::otherOwner: return native_code_text(product_code::other_owner);
    case Kind::incompatible: return "incompatible protocol";
    case Kind::foreignService: return native_code_text(product_code::foreign_service);
    case Kind::taskManagerActive: return native_code_text(product_code::task_manager_active);
    case Kind::taskManagerConflict: return native_code_text(product_code::task_manager_conflict);
    case Kind::taskManagerFollow: return native_code_text(product_code::task_manager_follow);
    case Kind::adminOutdated: return native_code_text(product_code::admin_outdated);
    case Kind::damagedOwner: return native_code_text(product_code::damaged_owner);
    case Kind::taskRejected: return native_code_text(product_code::task_rejected);
    case Kind::canceled: return native_code_text(1223);
    case Kind::timeout: return "timeout";
    case Kind::startDenied: return native_code_text(product_code::start_denied);
    case Kind::damaged: {
      const Damaged& data = std::get<Damaged>(data_);
      // A stored code takes precedence over the damage kind, which is then not mentioned.
      if (data.code) return native_code_text(*data.code);
      return std::string(damage_kind_text(data.damage));
    }
    case Kind::os: return native_code_text(std::get<NativeCode>(data_));
    // The raw message is not passed through: "Access is denied. (os error 5)" comes out as "access
    // denied (os error 5)".
    case Kind::text: return classify_message_text(std::get<std::string>(data_));
  }
  return {};
}

// The JSON reader compares kind names with these strings, so renaming one changes which input is
// accepted. Names must stay distinct, or the kind with the lower value would win.
std::string_view issue_kind_name(ServiceIssue::Kind kind) {
  using Kind = ServiceIssue::Kind;
  switch (kind) {
    case Kind::busy: return "busy";
    case Kind::unsafePath: return "unsafePath";
    case Kind::otherOwner: return "otherOwner";
    case Kind::incompatible: return "incompatible";
    case Kind::foreignService: return "foreignService";
    case Kind::taskManagerActive: return "taskManagerActive";
    case Kind::taskManagerConflict: return "taskManagerConflict";
    case Kind::taskManagerFollow: return "taskManagerFollow";
    case Kind::adminOutdated: return "adminOutdated";
    case Kind::damagedOwner: return "damagedOwner";
    case Kind::taskRejected: return "taskRejected";
    case Kind::canceled: return "canceled";
    case Kind::timeout: return "timeout";
    case Kind::startDenied: return "startDenied";
    case Kind::damaged: return "damaged";
    case Kind::os: return "os";
    case Kind::text: return "text";
  }
  return {};
}

// The detail is worked out before the issue, from the same code. Without a path, or where no place
// can be derived, the issue has no path, and a start refusal turns into os code 5.
ServiceIssue issue_for_path(NativeCode code, std::optional<std::u16string_view> path) {
  return ServiceIssue::from_native_code(code, issue_detail_text(code, path));
}

}  // namespace nevik::diagnostics
