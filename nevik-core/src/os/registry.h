#pragma once
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "os/codes.h"
#include "os/owned.h"

namespace nevik::os {

// An open registry key (RegCloseKey).
using RegistryKey = Owned<ObjectKind::registry_key>;

// The predefined root keys that are used, by their Windows values.
enum class RootKey : std::uint32_t {
  local_machine = 0x80000002,  // HKEY_LOCAL_MACHINE
};

namespace key_access {
inline constexpr std::uint32_t query_value = 0x0001;
inline constexpr std::uint32_t set_value = 0x0002;
inline constexpr std::uint32_t create_sub_key = 0x0004;
inline constexpr std::uint32_t enumerate_sub_keys = 0x0008;
inline constexpr std::uint32_t read = 0x20019;        // KEY_READ
inline constexpr std::uint32_t write = 0x20006;       // KEY_WRITE
inline constexpr std::uint32_t execute = 0x20019;     // KEY_EXECUTE
inline constexpr std::uint32_t all_access = 0xF003F;  // KEY_ALL_ACCESS
}  // namespace key_access

namespace registry_type {
inline constexpr std::uint32_t sz = 1;
inline constexpr std::uint32_t expand_sz = 2;
inline constexpr std::uint32_t dword = 4;
}  // namespace registry_type

namespace registry_option {
inline constexpr std::uint32_t non_volatile = 0;  // REG_OPTION_NON_VOLATILE
}  // namespace registry_option

// RegQueryValueExW without a buffer.
struct RegistryValueSize {
  std::uint32_t type = 0;
  std::uint32_t size = 0;  // bytes of data
};

// RegQueryValueExW into a buffer.
struct RegistryValueData {
  std::uint32_t type = 0;
  std::uint32_t size = 0;            // what Windows reported in lpcbData
  std::vector<std::uint8_t> buffer;  // the whole buffer as Windows left it
};

// The registry in the 64-bit (native) view: no call adds a redirection flag.
// Each method is one registry call; its LSTATUS is returned as it is.
class Registry {
 public:
  virtual ~Registry() = default;
  // RegOpenKeyExW(root, subkey, options, access).
  [[nodiscard]] virtual Result<RegistryKey, Win32Code> open_key(RootKey root,
                                                                std::u16string_view subkey,
                                                                std::uint32_t options,
                                                                std::uint32_t access) = 0;
  // RegCreateKeyExW(root, subkey, 0, no class, options, access, default
  // security, the key, no disposition); missing parent keys are created too.
  [[nodiscard]] virtual Result<RegistryKey, Win32Code> create_key(RootKey root,
                                                                  std::u16string_view subkey,
                                                                  std::uint32_t options,
                                                                  std::uint32_t access) = 0;
  // RegQueryValueExW with no buffer: the type and the size of the data.
  [[nodiscard]] virtual Result<RegistryValueSize, Win32Code> query_value_size(
      const RegistryKey& key, std::u16string_view name) = 0;
  // RegQueryValueExW into a buffer of `buffer_size` bytes (a read even when
  // the size is 0); error::more_data when the data does not fit.
  [[nodiscard]] virtual Result<RegistryValueData, Win32Code> query_value(
      const RegistryKey& key, std::u16string_view name, std::uint32_t buffer_size) = 0;
  // RegSetValueExW(key, name, 0, type, data, data.size()). Stores exactly
  // `data`: no terminator is added to a string type, whatever the caller's
  // memory holds after it.
  [[nodiscard]] virtual Result<void, Win32Code> set_value(const RegistryKey& key,
                                                          std::u16string_view name,
                                                          std::uint32_t type,
                                                          std::span<const std::uint8_t> data) = 0;
  // RegDeleteValueW.
  [[nodiscard]] virtual Result<void, Win32Code> delete_value(const RegistryKey& key,
                                                             std::u16string_view name) = 0;
  // RegEnumKeyExW(key, index, a name buffer of `name_units` UTF-16 units, no
  // class, no time). Only the result is handed back, never the name.
  [[nodiscard]] virtual Result<void, Win32Code> enum_key(const RegistryKey& key,
                                                         std::uint32_t index,
                                                         std::uint32_t name_units) = 0;
  // RegFlushKey.
  [[nodiscard]] virtual Result<void, Win32Code> flush_key(const RegistryKey& key) = 0;
  // RegGetKeySecurity(key, information, no buffer): the size it reported.
  // A size query answers insufficient_buffer when the key has a descriptor,
  // so that answer (or success) gives the size and any other code is the
  // failure.
  [[nodiscard]] virtual Result<std::uint32_t, Win32Code> key_security_size(
      const RegistryKey& key, std::uint32_t information) = 0;
  // RegGetKeySecurity into a zero-filled buffer of `buffer_size` bytes: the
  // self-relative descriptor, the whole buffer as Windows left it.
  [[nodiscard]] virtual Result<std::vector<std::uint8_t>, Win32Code> key_security(
      const RegistryKey& key, std::uint32_t information, std::uint32_t buffer_size) = 0;
};

}  // namespace nevik::os
