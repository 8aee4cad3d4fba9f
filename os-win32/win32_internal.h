#pragma once
// What the files of the Win32 seam share: the character type bridge, last
// error results, and system DLLs loaded from the system folder at first use.
// Private to os-win32.

#include <windows.h>
#include <sddl.h>

#include <cstdint>
#include <cwchar>
#include <expected>
#include <string>

#include "os/codes.h"
#include "os/owned.h"
#include "os/shell.h"

namespace nevik::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

// UTF-16 data is the same bytes under either character type on Windows.
inline const wchar_t* wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}
inline wchar_t* wide(std::u16string& text) { return reinterpret_cast<wchar_t*>(text.data()); }
// An empty member is left out (null), as if it had not been set.
inline const wchar_t* wide_or_null(const std::u16string& text) {
  return text.empty() ? nullptr : wide(text);
}
inline std::u16string from_wide(const wchar_t* text, std::size_t length) {
  return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}

inline HANDLE handle_of(const os::Handle& handle) { return reinterpret_cast<HANDLE>(handle.get()); }

// An attribute list is one heap block: room for the value of its one
// attribute (UpdateProcThreadAttribute keeps a pointer to it), then the list.
inline constexpr std::size_t attribute_block_header = 16;
inline LPPROC_THREAD_ATTRIBUTE_LIST attribute_list_of(const os::AttributeList& list) {
  return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.get() + attribute_block_header);
}

// What a COM or shell call answers when its function could not be had.
inline constexpr os::HResult proc_not_found_hresult =
    static_cast<os::HResult>(HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND));

inline os::Win32Code last_error() { return GetLastError(); }
// The outcome of a call that gives nothing: success, or its last error.
inline std::expected<void, os::Win32Code> result(BOOL succeeded) {
  if (succeeded) return {};
  return std::unexpected(last_error());
}

// mingw's headers hide FileDispositionInfoEx behind a version test that no
// _WIN32_WINNT value passes; 21 is its value in the Windows SDK.
inline constexpr auto file_disposition_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

// The longest path Windows hands out, terminating NUL included.
inline constexpr std::uint32_t max_path_units = 32768;

// Only kernel32 is imported. Every other system DLL is loaded at its first
// use, from the system folder only: most runs (the self-test child, a plain
// native start) never show a box, ask the shell or read a token, and
// importing them would load a dozen DLLs before the entry runs.
template <class Function>
inline Function* system_function(const wchar_t* library, const char* name) {
  const HMODULE module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return nullptr;
  // Through a generic function pointer: the cast between two function
  // pointer types is the documented use of GetProcAddress.
  return reinterpret_cast<Function*>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Looked up once per function (a thread-safe static). A function that could
// not be had fails every call with ERROR_PROC_NOT_FOUND, so a failure never
// reads as success.
#define NEVIK_SYSTEM_FUNCTION(library, function)                                    \
  []() {                                                                             \
    static decltype(::function)* const slot =                                        \
        system_function<decltype(::function)>(library, #function);                   \
    if (slot == nullptr) SetLastError(ERROR_PROC_NOT_FOUND);                         \
    return slot;                                                                     \
  }()

// A created object's SECURITY_ATTRIBUTES; the descriptor must outlive it.
inline SECURITY_ATTRIBUTES security_attributes(const os::SecurityDescriptor& descriptor,
                                               bool inherit) {
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof(attributes);
  attributes.lpSecurityDescriptor = reinterpret_cast<PSECURITY_DESCRIPTOR>(descriptor.get());
  attributes.bInheritHandle = inherit ? TRUE : FALSE;
  return attributes;
}

// ConvertSidToStringSidW's text; its LocalFree runs even if the copy throws.
inline std::expected<std::u16string, os::Win32Code> sid_string(PSID sid) {
  const auto convert = NEVIK_SYSTEM_FUNCTION(L"advapi32.dll", ConvertSidToStringSidW);
  LPWSTR text = nullptr;
  if (convert == nullptr || !convert(sid, &text)) return std::unexpected(last_error());
  struct Freed {
    LPWSTR text;
    ~Freed() { LocalFree(text); }
  } const freed{text};
  return from_wide(text, std::wcslen(text));
}

inline GUID to_guid(const os::Guid& guid) {
  GUID converted{};
  converted.Data1 = guid.data1;
  converted.Data2 = guid.data2;
  converted.Data3 = guid.data3;
  for (std::size_t i = 0; i < guid.data4.size(); ++i) converted.Data4[i] = guid.data4[i];
  return converted;
}
inline os::Guid from_guid(const GUID& guid) {
  os::Guid converted;
  converted.data1 = guid.Data1;
  converted.data2 = guid.Data2;
  converted.data3 = guid.Data3;
  for (std::size_t i = 0; i < converted.data4.size(); ++i) converted.data4[i] = guid.Data4[i];
  return converted;
}

}  // namespace nevik::win32
