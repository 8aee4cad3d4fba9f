#pragma once
// Registers and deletes tasks in the Task Scheduler's root folder, beside
// the seam (which registers none), as the product's privileged part would:
// for the contract tests and for the Wine run's set-up tool.

#include <windows.h>

namespace nevik::wine_tests {

// An enabled task for the signed-in user with an interactive token at the
// highest run level where the platform takes that (Wine implements neither
// principal setter), with one executable action, that only SYSTEM and
// Administrators may change. S_OK or the failing HRESULT.
HRESULT register_task(const wchar_t* name, const wchar_t* path, const wchar_t* arguments);
HRESULT delete_task(const wchar_t* name);

}  // namespace nevik::wine_tests
