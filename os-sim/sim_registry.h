#pragma once
// Registry of the simulated Windows: the registry under HKEY_LOCAL_MACHINE.
// One part of SimWindows (sim_windows.h).

#include "os-sim/sim_types.h"

namespace nevik::sim {

class SimRegistry : public os::Registry, protected virtual SimPart {
 public:
  // Registry under HKEY_LOCAL_MACHINE. Key paths and value names compare
  // ignoring ASCII case; value bytes are stored as given. The key
  // SOFTWARE\Microsoft\Windows NT\CurrentVersion\Image File Execution Options
  // and its parents exist from the start, with the security Windows gives
  // it (shipped::ifeo_key).
  // Creates the key and its missing parents with that security.
  void put_registry_key(const std::u16string& path);
  void put_registry_value(const std::u16string& key, const std::u16string& name, std::uint32_t type,
                          std::vector<std::uint8_t> bytes);
  // Deletes the key with its subkeys; open handles to them see 1018.
  void delete_registry_key(const std::u16string& path);
  // The registry as the next start of Windows loads it: every key created
  // with REG_OPTION_VOLATILE is gone, as if deleted. (Windows refuses a
  // non-volatile subkey of a volatile key with 1021, so none is lost.)
  void reboot_registry();
  bool registry_key_exists(const std::u16string& path) const;
  std::optional<SimRegistryValue> registry_value(const std::u16string& key,
                                                 const std::u16string& name) const;
  std::size_t registry_value_count(const std::u16string& key) const;
  void set_registry_key_security(const std::u16string& path, std::u16string_view sddl);
  // A registry filter (security software, a policy): every call for which
  // `refuses` returns true is refused with 5 although the key's DACL grants
  // it. Null switches the filter off.
  void set_registry_filter(std::function<bool(const RecordedCall&)> refuses);
  std::vector<RecordedCall> recorded_calls() const;

  // ---- The seam ----
  os::Result<os::RegistryKey, os::Win32Code> open_key(os::RootKey root, std::u16string_view subkey,
                                                         std::uint32_t options,
                                                         std::uint32_t access) override;
  os::Result<os::RegistryKey, os::Win32Code> create_key(os::RootKey root,
                                                           std::u16string_view subkey,
                                                           std::uint32_t options,
                                                           std::uint32_t access) override;
  os::Result<os::RegistryValueSize, os::Win32Code> query_value_size(
      const os::RegistryKey& key, std::u16string_view name) override;
  os::Result<os::RegistryValueData, os::Win32Code> query_value(const os::RegistryKey& key,
                                                                  std::u16string_view name,
                                                                  std::uint32_t buffer_size) override;
  os::Result<void, os::Win32Code> set_value(const os::RegistryKey& key, std::u16string_view name, std::uint32_t type,
                          std::span<const std::uint8_t> data) override;
  os::Result<void, os::Win32Code> delete_value(const os::RegistryKey& key, std::u16string_view name) override;
  os::Result<void, os::Win32Code> enum_key(const os::RegistryKey& key, std::uint32_t index,
                         std::uint32_t name_units) override;
  os::Result<void, os::Win32Code> flush_key(const os::RegistryKey& key) override;
  os::Result<std::uint32_t, os::Win32Code> key_security_size(const os::RegistryKey& key,
                                          std::uint32_t information) override;
  os::Result<std::vector<std::uint8_t>, os::Win32Code> key_security(
      const os::RegistryKey& key, std::uint32_t information, std::uint32_t buffer_size) override;

 private:
  // RegOpenKeyExW and RegCreateKeyExW: a key that exists is opened alike;
  // only a create makes a missing one.
  os::Result<os::RegistryKey, os::Win32Code> open_or_create(Call call, os::RootKey root,
                                                            std::u16string_view subkey,
                                                            std::uint32_t options,
                                                            std::uint32_t access);
  std::map<std::u16string, std::shared_ptr<KeyNode>> keys_;
  std::function<bool(const RecordedCall&)> registry_filter_;
};

}  // namespace nevik::sim
