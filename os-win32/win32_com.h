#pragma once
// GUIDs from ole32.
// Pulls in no Windows header.

#include "os/com.h"

namespace nevik::win32 {

class Com final : public os::Com {
 public:
  [[nodiscard]] os::Result<os::Guid, os::HResult> create_guid() override;
};

}  // namespace nevik::win32
