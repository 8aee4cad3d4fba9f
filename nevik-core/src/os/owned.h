#pragma once
// Owned operating-system objects. The seam implementation that hands out an
// object also closes it, so a simulated system can count what is still open
// and a test can prove that every path released what it took.

#include <cstdint>
#include <utility>

namespace nevik::os {

// One value per kind of object that is released by its own Windows function.
enum class ObjectKind : std::uint8_t {
  kernel_handle,        // CloseHandle: processes, threads, events, files, tokens
  registry_key,         // RegCloseKey
  security_descriptor,  // LocalFree: descriptors from GetSecurityInfo and from SDDL
  sid,                  // LocalFree: SIDs from ConvertStringSidToSidW
  environment_block,    // DestroyEnvironmentBlock
  attribute_list,       // DeleteProcThreadAttributeList, then its memory freed
  com_interface,        // IUnknown::Release: COM interface pointers
  hash_algorithm,       // BCryptCloseAlgorithmProvider
  hash,                 // BCryptDestroyHash
  file_search,          // FindClose: searches from FindFirstFileExW
};

class ObjectCloser {
 public:
  // Never fails towards the caller: a failing close is ignored, and the
  // thread's last error is left as it was.
  virtual void close_object(ObjectKind kind, std::uintptr_t value) noexcept = 0;

 protected:
  ~ObjectCloser() = default;
};

template <ObjectKind Kind>
class [[nodiscard]] Owned {
 public:
  Owned() noexcept = default;
  Owned(ObjectCloser& closer, std::uintptr_t value) noexcept
      : closer_(&closer), value_(value) {}
  Owned(Owned&& other) noexcept
      : closer_(std::exchange(other.closer_, nullptr)),
        value_(std::exchange(other.value_, 0)) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) {
      reset();
      closer_ = std::exchange(other.closer_, nullptr);
      value_ = std::exchange(other.value_, 0);
    }
    return *this;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { reset(); }

  explicit operator bool() const noexcept { return closer_ != nullptr; }
  std::uintptr_t get() const noexcept { return value_; }

  void reset() noexcept {
    if (closer_ != nullptr) {
      ObjectCloser* closer = std::exchange(closer_, nullptr);
      closer->close_object(Kind, std::exchange(value_, 0));
    }
  }

 private:
  ObjectCloser* closer_ = nullptr;
  std::uintptr_t value_ = 0;
};

using Handle = Owned<ObjectKind::kernel_handle>;
using SecurityDescriptor = Owned<ObjectKind::security_descriptor>;
using Sid = Owned<ObjectKind::sid>;
using EnvironmentBlock = Owned<ObjectKind::environment_block>;
using AttributeList = Owned<ObjectKind::attribute_list>;
using FileSearch = Owned<ObjectKind::file_search>;

}  // namespace nevik::os
