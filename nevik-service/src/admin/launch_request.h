#pragma once
// The launch request handed to the elevated product program: compact JSON,
// passed on as lower-case hexadecimal text because the task's one parameter
// must survive the Task Scheduler's own quoting untouched.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "diagnostics/native_code.h"

namespace nevik::admin {

struct AdminLaunchRequest {
  std::string nonce;          // 36 lower-case characters, 8-4-4-4-12
  std::uint32_t pid = 0;      // the launcher's process id
  std::uint64_t created = 0;  // the launcher's creation FILETIME as one number
  bool hidden = false;
  bool updated = false;
  // task_manager is always null: the launch request admits no Task Manager
  // arguments, so the member carries no field here.
};

// The compact JSON text, members in their fixed order. 13 when the nonce is
// not in its 36-character form, as nothing else could be escaped safely.
std::expected<std::string, diagnostics::NativeCode> admin_launch_request_json(
    const AdminLaunchRequest& request);

// Two lower-case hexadecimal digits per byte, in byte order.
std::string hex_text(std::string_view bytes);

}  // namespace nevik::admin
