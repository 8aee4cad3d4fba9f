/*
 * Declares the Win32 implementation of the registry interface. A key is opened or created first
 * and then lent to the methods that read, write, list or flush. Values and security descriptors
 * are read in two steps, a size query and then a read into a buffer of the size the caller names.
 * The results are [[nodiscard]], so dropping an error draws a warning.
 */
#pragma once
// The registry over advapi32.
// Pulls in no Windows header.

#include "os/registry.h"

namespace nevik::win32 {

// Keeps no state but the closer, which it does not own. The closer must outlive this object and
// the keys it hands out.
class Registry final : public os::Registry {
 public:
  explicit Registry(os::ObjectCloser& closer) : closer_(closer) {}

  [[nodiscard]] os::Result<os::RegistryKey, os::Win32Code> open_key(os::RootKey root,
                                                                    std::u16string_view subkey,
                                                                    std::uint32_t options,
                                                                    std::uint32_t access) override;
  [[nodiscard]] os::Result<os::RegistryKey, os::Win32Code> create_key(
      os::RootKey root, std::u16string_view subkey, std::uint32_t options,
      std::uint32_t access) override;
  [[nodiscard]] os::Result<os::RegistryValueSize, os::Win32Code> query_value_size(
      const os::RegistryKey& key, std::u16string_view name) override;
  // buffer_size counts bytes, not characters. A buffer that is too small gives an error, not a
  // shortened value.
  [[nodiscard]] os::Result<os::RegistryValueData, os::Win32Code> query_value(
      const os::RegistryKey& key, std::u16string_view name, std::uint32_t buffer_size) override;
  [[nodiscard]] os::Result<void, os::Win32Code> set_value(
      const os::RegistryKey& key, std::u16string_view name, std::uint32_t type,
      std::span<const std::uint8_t> data) override;
  [[nodiscard]] os::Result<void, os::Win32Code> delete_value(const os::RegistryKey& key,
                                                             std::u16string_view name) override;
  // Success says that a subkey exists at index and that its name fits; name_units includes the
  // terminator, so a name of four characters needs 5.
  [[nodiscard]] os::Result<void, os::Win32Code> enum_key(const os::RegistryKey& key,
                                                         std::uint32_t index,
                                                         std::uint32_t name_units) override;
  [[nodiscard]] os::Result<void, os::Win32Code> flush_key(const os::RegistryKey& key) override;
  [[nodiscard]] os::Result<std::uint32_t, os::Win32Code> key_security_size(
      const os::RegistryKey& key, std::uint32_t information) override;
  // information should be the same as in the size query, since it decides which parts the
  // descriptor holds.
  [[nodiscard]] os::Result<std::vector<std::uint8_t>, os::Win32Code> key_security(
      const os::RegistryKey& key, std::uint32_t information, std::uint32_t buffer_size) override;

 private:
  os::ObjectCloser& closer_;
};

}  // namespace nevik::win32
