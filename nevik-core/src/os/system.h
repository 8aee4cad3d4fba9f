#pragma once
// The Windows seam: every call of the two programs into Windows goes through
// one of these interfaces. os-win32 implements them over Win32, os-sim over
// a simulated Windows for the unit tests.
//
// A seam call reports its outcome in one shape per kind of call. A call that
// can fail returns Result<T, E> (os/codes.h), a std::expected that cannot
// be dropped unnoticed, and one that gives nothing Result<void, E>; E is the
// code type of the call's family, as Windows gives it: Win32Code
// (GetLastError, LSTATUS), HResult (COM) or NtStatus (ntdll, CNG). Where
// "none" is an answer and Windows reports no code, the call returns
// std::optional<T> (no shell window, no such version value). A call that
// cannot fail (a clock read, the own process id) returns its value plainly.
// Every method that returns something is [[nodiscard]]: a caller that means
// to drop a result casts it to void and says why.

#include <type_traits>

#include "os/clock.h"
#include "os/com.h"
#include "os/digests.h"
#include "os/environment.h"
#include "os/file_security.h"
#include "os/file_versions.h"
#include "os/files.h"
#include "os/identity.h"
#include "os/locale.h"
#include "os/messages.h"
#include "os/pipes.h"
#include "os/processes.h"
#include "os/registry.h"
#include "os/security.h"
#include "os/shell.h"
#include "os/sync.h"
#include "os/task_scheduler.h"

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
  TaskScheduler& task_scheduler;
  Identity& identity;
  FileVersions& file_versions;
  Digests& digests;
  Pipes& pipes;
};

namespace detail {
template <class Wanted, class Given>
Wanted& pick(Wanted& current, Given& replacement) {
  if constexpr (std::is_base_of_v<Wanted, Given>) {
    return replacement;
  } else {
    return current;
  }
}
}  // namespace detail

// A copy of `base` in which `replacement` serves its own concern: for tests
// and benchmarks that watch or change one interface and keep the rest.
template <class Interface>
System with(const System& base, Interface& replacement) {
  using detail::pick;
  return System{pick(base.clock, replacement),
                pick(base.environment, replacement),
                pick(base.files, replacement),
                pick(base.locale, replacement),
                pick(base.processes, replacement),
                pick(base.registry, replacement),
                pick(base.security, replacement),
                pick(base.shell, replacement),
                pick(base.sync, replacement),
                pick(base.file_security, replacement),
                pick(base.com, replacement),
                pick(base.messages, replacement),
                pick(base.task_scheduler, replacement),
                pick(base.identity, replacement),
                pick(base.file_versions, replacement),
                pick(base.digests, replacement),
                pick(base.pipes, replacement)};
}

}  // namespace nevik::os
