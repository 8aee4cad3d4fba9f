#pragma once
// COM services that need no apartment.

#include <expected>

#include "os/codes.h"
#include "text/guid.h"

namespace nevik::os {

class Com {
 public:
  virtual ~Com() = default;
  // CoCreateGuid.
  [[nodiscard]] virtual Result<Guid, HResult> create_guid() = 0;
};

}  // namespace nevik::os
