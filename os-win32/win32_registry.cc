/*
 * Wraps the advapi32 registry functions, each looked up at run time, behind one interface. The
 * path is the same throughout: a failed lookup ends with last_error(), a name is copied so that it
 * ends in NUL, the call is made, and its LSTATUS becomes the result. These functions return their
 * error as a value, so last_error() serves the lookup and status() the call itself. Keys leave
 * open_key and create_key as objects tied to the shared closer, and the other methods borrow them.
 */
#include "os-win32/win32_registry.h"

#include <algorithm>
#include <vector>

#include "os-win32/win32_internal.h"

namespace nevik::win32 {

namespace {

// The switch has no default label, so a compiler that warns about switches can point at an
// enumerator without a case. Such a value would otherwise fall through to the null below.
HKEY root_of(os::RootKey root) {
  switch (root) {
    case os::RootKey::local_machine:
      return HKEY_LOCAL_MACHINE;
  }
  return nullptr;  // Windows answers ERROR_INVALID_HANDLE
}

// Undoes the cast made in open_key and create_key. The HKEY is borrowed: the RegistryKey still
// owns it, so it must not be closed or kept here.
HKEY key_of(const os::RegistryKey& key) { return reinterpret_cast<HKEY>(key.get()); }

// LSTATUS is a signed LONG. The cast changes the type and keeps the number, so
// ERROR_FILE_NOT_FOUND stays 2.
os::Win32Code status(LSTATUS code) { return static_cast<os::Win32Code>(code); }

// The outcome of a call that gives nothing: success, or its LSTATUS.
std::expected<void, os::Win32Code> outcome(LSTATUS code) {
  if (code == ERROR_SUCCESS) return {};
  return std::unexpected(status(code));
}

}  // namespace

// ---- Registry ----

os::Result<os::RegistryKey, os::Win32Code> Registry::open_key(os::RootKey root,
                                                              std::u16string_view subkey,
                                                              std::uint32_t options,
                                                              std::uint32_t access) {
  // When the lookup yields null, the reason sits in the thread's last error, so no other call may
  // come between these two lines.
  const auto open = NEVIK_SYSTEM_FUNCTION(L"advapi32.dll", RegOpenKeyExW);
  if (open == nullptr) return std::unexpected(last_error());
  // A string_view need not end in NUL, while the W functions read up to one. The copy has to live
  // until the call returns, and a NUL inside the name would end it early for Windows.
  const std::u16string terminated(subkey);
  HKEY key = nullptr;
  const LSTATUS opened = open(root_of(root), wide(terminated), options, access, &key);
  if (opened != ERROR_SUCCESS) return std::unexpected(status(opened));
  // Reached on success alone, so a failed call leaves no handle behind; from here the RegistryKey
  // owns it.
  return os::RegistryKey(closer_, reinterpret_cast<std::uintptr_t>(key));
}

os::Result<os::RegistryKey, os::Win32Code> Registry::create_key(os::RootKey root,
                                                                std::u16string_view subkey,
                                                                std::uint32_t options,
                                                                std::uint32_t access) {
  const auto create = NEVIK_SYSTEM_FUNCTION(L"advapi32.dll", RegCreateKeyExW);
  if (create == nullptr) return std::unexpected(last_error());
  const std::u16string terminated(subkey);
  HKEY key = nullptr;
  // Null security attributes give a new key the default descriptor and a handle that child
  // processes do not inherit. The last null drops the disposition, so the caller cannot tell a new
  // key from one that was already there.
  const LSTATUS created =
      create(root_of(root), wide(terminated), 0, nullptr, options, access, nullptr, &key, nullptr);
  if (created != ERROR_SUCCESS) return std::unexpected(status(created));
  return os::RegistryKey(closer_, reinterpret_cast<std::uintptr_t>(key));
}

os::Result<os::RegistryValueSize, os::Win32Code> Registry::query_value_size(
    const os::RegistryKey& key, std::u16string_view name) {
  const auto query = NEVIK_SYSTEM_FUNCTION(L"advapi32.dll", RegQueryValueExW);
  if (query == nullptr) return std::unexpected(last_error());
  const std::u16string terminated(name);
  DWORD type = 0;
  DWORD size = 0;
  // With a null data pointer the call succeeds and stores the size in bytes: "ab" saved as a
  // string with its terminator gives 6. The value can change before query_value runs, so the size
  // is a hint and not a promise.
  const LSTATUS queried = query(key_of(key), wide(terminated), nullptr, &type, nullptr, &size);
  if (queried != ERROR_SUCCESS) return std::unexpected(status(queried));
  return os::RegistryValueSize{type, size};
}

os::Result<os::RegistryValueData, os::Win32Code> Registry::query_value(const os::RegistryKey& key,
                                                                       std::u16string_view name,
                                                                       std::uint32_t buffer_size) {
  const auto query = NEVIK_SYSTEM_FUNCTION(L"advapi32.dll", RegQueryValueExW);
  if (query == nullptr) return std::unexpected(last_error());
  const std::u16string terminated(name);
  os::RegistryValueData data;
  // The buffer keeps this length after the read, and data.size tells how much of it is the value:
  // a REG_DWORD read with buffer_size 16 gives 16 bytes and a size of 4.
  data.buffer.assign(buffer_size, 0);
  // A null buffer would make this a size query; an empty read still reads.
  BYTE empty = 0;
  DWORD type = 0;
  // Holds the room on the way in and the value's size on the way out. For a value that does not
  // fit, the call returns ERROR_MORE_DATA and the size is dropped with the error, so the caller
  // has to query it anew.
  DWORD size = buffer_size;
  // With buffer_size 0, Windows gets a real pointer and a size of 0: an empty value succeeds, any
  // other gives ERROR_MORE_DATA.
  const LSTATUS queried = query(key_of(key), wide(terminated), nullptr, &type,
                                buffer_size == 0 ? &empty : data.buffer.data(), &size);
  if (queried != ERROR_SUCCESS) return std::unexpected(status(queried));
  data.type = type;
  data.size = size;
  return data;
}

os::Result<void, os::Win32Code> Registry::set_value(const os::RegistryKey& key,
                                                    std::u16string_view name, std::uint32_t type,
                                                    std::span<const std::uint8_t> data) {
  const auto set = NEVIK_SYSTEM_FUNCTION(L"advapi32.dll", RegSetValueExW);
  if (set == nullptr) return std::unexpected(last_error());
  const std::u16string terminated(name);
  // RegSetValueExW adds a terminator to a string whose last character is not
  // NUL when the character after the given length is NUL, and looks at the
  // character before the data for a length under two bytes. Framing the
  // data with non-zero bytes on both sides makes it store exactly `data`,
  // whatever lies around the caller's buffer.
  constexpr BYTE frame = 0xFF;
  // Two bytes make one UTF-16 unit. Three bytes of data give a vector of seven: two frame bytes,
  // the data at offsets 2 to 4, and two more frame bytes.
  constexpr std::size_t margin = 2;
  std::vector<BYTE> framed(data.size() + 2 * margin, frame);
  std::copy(data.begin(), data.end(), framed.begin() + margin);
  // The pointer skips the front margin and the length leaves out both, so no frame byte is stored.
  // For empty data the pointer rests on the back margin with a length of 0.
  return outcome(set(key_of(key), wide(terminated), 0, type, framed.data() + margin,
                     static_cast<DWORD>(data.size())));
}

os::Result<void, os::Win32Code> Registry::delete_value(const os::RegistryKey& key,
                                                       std::u16string_view name) {
  const auto erase = NEVIK_SYSTEM_FUNCTION(L"advapi32.dll", RegDeleteValueW);
  if (erase == nullptr) return std::unexpected(last_error());
  const std::u16string terminated(name);
  // A value that does not exist is reported as ERROR_FILE_NOT_FOUND, not as success. An empty name
  // addresses the key's default value.
  return outcome(erase(key_of(key), wide(terminated)));
}

os::Result<void, os::Win32Code> Registry::enum_key(const os::RegistryKey& key, std::uint32_t index,
                                                   std::uint32_t name_units) {
  const auto enumerate = NEVIK_SYSTEM_FUNCTION(L"advapi32.dll", RegEnumKeyExW);
  if (enumerate == nullptr) return std::unexpected(last_error());
  // At least one element, so that data() is a usable pointer for name_units 0, while units still
  // tells Windows the 0. The name itself is discarded when the method returns.
  std::vector<wchar_t> name(std::max<std::uint32_t>(name_units, 1));
  DWORD units = name_units;
  return outcome(
      enumerate(key_of(key), index, name.data(), &units, nullptr, nullptr, nullptr, nullptr));
}

os::Result<void, os::Win32Code> Registry::flush_key(const os::RegistryKey& key) {
  const auto flush = NEVIK_SYSTEM_FUNCTION(L"advapi32.dll", RegFlushKey);
  if (flush == nullptr) return std::unexpected(last_error());
  // Waits until Windows has written the changes to disk, so it can take far longer than the other
  // calls. Other readers see a value after set_value without it.
  return outcome(flush(key_of(key)));
}

os::Result<std::uint32_t, os::Win32Code> Registry::key_security_size(const os::RegistryKey& key,
                                                                     std::uint32_t information) {
  const auto get = NEVIK_SYSTEM_FUNCTION(L"advapi32.dll", RegGetKeySecurity);
  if (get == nullptr) return std::unexpected(last_error());
  DWORD size = 0;
  const LSTATUS got = get(key_of(key), information, nullptr, &size);
  // Without a buffer, ERROR_INSUFFICIENT_BUFFER is the expected answer and comes with size filled
  // in. Taking it for a failure would turn each normal query into an error.
  if (got != ERROR_SUCCESS && got != ERROR_INSUFFICIENT_BUFFER) return std::unexpected(status(got));
  return size;
}

os::Result<std::vector<std::uint8_t>, os::Win32Code> Registry::key_security(
    const os::RegistryKey& key, std::uint32_t information, std::uint32_t buffer_size) {
  const auto get = NEVIK_SYSTEM_FUNCTION(L"advapi32.dll", RegGetKeySecurity);
  if (get == nullptr) return std::unexpected(last_error());
  // Zero-filled; operator new aligns it for the descriptor's members.
  std::vector<std::uint8_t> buffer(buffer_size, 0);
  // The returned buffer keeps its full length, with zeros after the descriptor. If the descriptor
  // has grown since key_security_size, the call fails and there is no second try.
  DWORD size = buffer_size;
  const LSTATUS got = get(key_of(key), information, buffer.data(), &size);
  if (got != ERROR_SUCCESS) return std::unexpected(status(got));
  return buffer;
}

}  // namespace nevik::win32
