/*
 * Turns a launch request into text in two separate steps: admin_launch_request_json appends the
 * fields to a JSON string, and hex_text spells out any bytes as digits. The nonce is the only free
 * text in the request, so checking its form first lets the JSON be written without escaping.
 */
#include "admin/launch_request.h"

#include "os/codes.h"

namespace nevik::admin {

namespace {

// Upper-case digits are refused too, so the GUID text has to arrive in lower case.
bool is_nonce_text(std::string_view nonce) {
  if (nonce.size() != 36) return false;
  for (std::size_t i = 0; i < nonce.size(); ++i) {
    const char c = nonce[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

std::string_view boolean(bool value) { return value ? "true" : "false"; }

}  // namespace

std::expected<std::string, diagnostics::NativeCode> admin_launch_request_json(
    const AdminLaunchRequest& request) {
  if (!is_nonce_text(request.nonce)) return std::unexpected(os::error::invalid_data);
  std::string json = "{\"nonce\":\"";
  json += request.nonce;
  json += "\",\"pid\":";
  json += std::to_string(request.pid);
  json += ",\"created\":";
  json += std::to_string(request.created);
  json += ",\"hidden\":";
  json += boolean(request.hidden);
  json += ",\"updated\":";
  json += boolean(request.updated);
  json += ",\"task_manager\":null}";
  return json;
}

std::string hex_text(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char byte : bytes) {
    // Where char is signed, a byte from 0x80 up would be negative and index outside digits. As an
    // unsigned value, 0x7B gives "7" and then "b".
    const auto value = static_cast<unsigned char>(byte);
    text += digits[value >> 4];
    text += digits[value & 0x0F];
  }
  return text;
}

}  // namespace nevik::admin
