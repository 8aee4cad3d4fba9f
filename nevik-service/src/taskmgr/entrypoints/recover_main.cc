#include "taskmgr/entrypoints/recover_main.h"

namespace nevik::taskmgr {

int recover_main(os::System&) {
  // No command line is accepted until the restore operations exist.
  return 87;
}

}  // namespace nevik::taskmgr
