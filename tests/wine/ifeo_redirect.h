#pragma once
// The registry seam with Task Manager's IFEO key moved to a key that a run
// of the contract tests chose (NEVIK_CONTRACT_IFEO_KEY, a path under
// HKEY_LOCAL_MACHINE): the conformance kit runs on real machines, where the
// tests must never write the key that redirects Task Manager. Every other
// call goes to the seam as it is.

#include <string>
#include <string_view>

#include "os/registry.h"

namespace nevik::contract {

class IfeoRedirect final : public os::Registry {
 public:
  IfeoRedirect(os::Registry& seam, std::u16string target) : seam_(seam), target_(std::move(target)) {}

  // `path` with Task Manager's key, or a key below it, moved to the target.
  std::u16string redirected(std::u16string_view path) const;

  os::Result<os::RegistryKey, os::Win32Code> open_key(os::RootKey root, std::u16string_view subkey,
                                                      std::uint32_t options,
                                                      std::uint32_t access) override {
    return seam_.open_key(root, redirected(subkey), options, access);
  }
  os::Result<os::RegistryKey, os::Win32Code> create_key(os::RootKey root,
                                                        std::u16string_view subkey,
                                                        std::uint32_t options,
                                                        std::uint32_t access) override {
    return seam_.create_key(root, redirected(subkey), options, access);
  }
  os::Result<os::RegistryValueSize, os::Win32Code> query_value_size(
      const os::RegistryKey& key, std::u16string_view name) override {
    return seam_.query_value_size(key, name);
  }
  os::Result<os::RegistryValueData, os::Win32Code> query_value(const os::RegistryKey& key,
                                                               std::u16string_view name,
                                                               std::uint32_t buffer_size) override {
    return seam_.query_value(key, name, buffer_size);
  }
  os::Result<void, os::Win32Code> set_value(const os::RegistryKey& key, std::u16string_view name,
                                            std::uint32_t type,
                                            std::span<const std::uint8_t> data) override {
    return seam_.set_value(key, name, type, data);
  }
  os::Result<void, os::Win32Code> delete_value(const os::RegistryKey& key,
                                               std::u16string_view name) override {
    return seam_.delete_value(key, name);
  }
  os::Result<void, os::Win32Code> enum_key(const os::RegistryKey& key, std::uint32_t index,
                                           std::uint32_t name_units) override {
    return seam_.enum_key(key, index, name_units);
  }
  os::Result<void, os::Win32Code> flush_key(const os::RegistryKey& key) override {
    return seam_.flush_key(key);
  }
  os::Result<std::uint32_t, os::Win32Code> key_security_size(const os::RegistryKey& key,
                                                             std::uint32_t information) override {
    return seam_.key_security_size(key, information);
  }
  os::Result<std::vector<std::uint8_t>, os::Win32Code> key_security(
      const os::RegistryKey& key, std::uint32_t information, std::uint32_t buffer_size) override {
    return seam_.key_security(key, information, buffer_size);
  }

 private:
  os::Registry& seam_;
  std::u16string target_;
};

}  // namespace nevik::contract
