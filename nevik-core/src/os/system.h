#pragma once
// The Windows seam: every call of the two programs into Windows goes through
// one of these interfaces. os-win32 implements them over Win32, os-sim over
// a simulated Windows for the unit tests.

#include "os/clock.h"
#include "os/com.h"
#include "os/environment.h"
#include "os/file_security.h"
#include "os/files.h"
#include "os/locale.h"
#include "os/messages.h"
#include "os/pipes.h"
#include "os/processes.h"
#include "os/registry.h"
#include "os/security.h"
#include "os/shell.h"
#include "os/sync.h"

namespace nevik::os {

struct System {
  Clock& clock;
  Environment& environment;
  Files& files;
  Locale& locale;
  Processes& processes;
  Registry& registry;
  Security& security;
  Shell& shell;
  Sync& sync;
  FileSecurity& file_security;
  Com& com;
  Messages& messages;
  Pipes& pipes;
};

}  // namespace nevik::os
