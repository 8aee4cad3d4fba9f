#pragma once
// The product-wide issue value: a failed Windows call (`os`) or a problem with
// the privileged service, its installation folder or the Task Manager
// replacement.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "diagnostics/native_code.h"

namespace nevik::diagnostics {

// The ways the privileged service can be damaged.
enum class DamageKind : std::uint8_t { directory, owner, image, ownerAndImage };

std::string_view damage_kind_text(DamageKind damage);
std::string_view damage_kind_name(DamageKind damage);

class ServiceIssue {
 public:
  // The order is the variant index and is shared with the product.
  enum class Kind : std::uint8_t {
    busy,
    unsafePath,
    otherOwner,
    incompatible,
    foreignService,
    taskManagerActive,
    taskManagerConflict,
    taskManagerFollow,
    adminOutdated,
    damagedOwner,
    taskRejected,
    canceled,
    timeout,
    startDenied,
    damaged,
    os,
    text,
  };

  struct UnsafePath {
    std::optional<UnsafeReason> reason;
    // Set when the unsafe place is an entry inside a directory.
    std::optional<bool> item;
    std::optional<std::string> path;  // display path
    std::optional<NativeCode> code;   // the exact unsafe-path code
    bool operator==(const UnsafePath&) const = default;
  };

  struct Damaged {
    DamageKind damage = DamageKind::directory;
    bool other_owner = false;
    std::optional<NativeCode> code;
    bool operator==(const Damaged&) const = default;
  };

  // Meant for the kinds without data; a kind with data gets empty data
  // (no optional fields, code 0, an empty text, damage `directory`).
  static ServiceIssue of(Kind kind);
  static ServiceIssue unsafe_path(UnsafePath data);
  static ServiceIssue start_denied(std::string path);
  static ServiceIssue damaged(Damaged data);
  static ServiceIssue os(NativeCode code);
  static ServiceIssue text(std::string message);

  // The issue a code stands for. The detail text survives only in the
  // variants that carry a text (`unsafePath`, `startDenied`).
  static ServiceIssue from_native_code(NativeCode code, std::optional<std::string> detail);

  Kind kind() const { return kind_; }
  const UnsafePath* as_unsafe_path() const { return std::get_if<UnsafePath>(&data_); }
  const Damaged* as_damaged() const { return std::get_if<Damaged>(&data_); }
  // The code of `os`.
  std::optional<NativeCode> os_code() const;
  // The path of `startDenied`.
  const std::string* start_denied_path() const;
  // The message of `text`.
  const std::string* message() const;

  // One English line; see native_code_text for the format most variants use.
  std::string summary_text() const;

  bool operator==(const ServiceIssue&) const = default;

 private:
  using Data = std::variant<std::monostate, UnsafePath, Damaged, NativeCode, std::string>;
  ServiceIssue(Kind kind, Data data) : kind_(kind), data_(std::move(data)) {}

  Kind kind_;
  Data data_;
};

// The camelCase name of a variant, as its JSON form tags it.
std::string_view issue_kind_name(ServiceIssue::Kind kind);

// A code and the path the failing operation concerned, in one step:
// issue_detail_text, then ServiceIssue::from_native_code.
ServiceIssue issue_for_path(NativeCode code, std::optional<std::u16string_view> path);

}  // namespace nevik::diagnostics
