#pragma once
// The platform that the seam contract tests run against: the simulated
// Windows on Linux, the real one (under Wine) in the Windows build. The same
// tests run against both, so the simulation cannot drift from Windows.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/owned.h"
#include "os/system.h"

namespace nevik::contract {

class ContractHost {
 public:
  virtual ~ContractHost() = default;

  virtual os::System& system() = 0;

  // An empty folder of this host alone, without a trailing backslash.
  virtual const std::u16string& scratch_folder() const = 0;

  // A program that runs until it is terminated, and the full command line
  // to start it with.
  virtual const std::u16string& long_running_program() const = 0;
  virtual const std::u16string& long_running_command_line() const = 0;
  // The command line that starts the same program so that, once it runs,
  // it signals the named event if no debugger is attached to it, and ends.
  virtual std::u16string signal_if_undebugged_command_line(const std::u16string& event) const = 0;

  // A file's content read beside the seam (which has no read).
  virtual std::optional<std::string> file_content(const std::u16string& path) = 0;

  // Sets a variable in the environment that the seam reads.
  virtual void set_variable(const std::u16string& name, const std::u16string& value) = 0;

  // The names in a folder, read beside the seam (which has no listing).
  virtual std::vector<std::u16string> folder_entries(const std::u16string& folder) = 0;

  // Another process (where the platform has processes) tries `action` on
  // `path`; the result is 0 or its Win32 error.
  enum class Action {
    delete_file,      // DeleteFileW(path)
    rename_file,      // MoveFileExW(path, to, 0)
    open_for_delete,  // CreateFileW(path, DELETE, all sharing, OPEN_EXISTING, backup semantics)
  };
  virtual std::uint32_t in_other_process(Action action, const std::u16string& path,
                                         const std::u16string& to = {}) = 0;

  // Makes the empty folder a mount point (junction) naming the absolute
  // path `target`, through an open for FILE_WRITE_ATTRIBUTES alone, as
  // another process of the same account could; 0 or the Win32 error.
  virtual std::uint32_t make_junction(const std::u16string& folder, const std::u16string& target) = 0;

  // Objects opened since the host was made and not closed since; none where
  // the platform cannot tell. Where the count is the process's real handle
  // table, it also sees the handles that GoogleTest opens for itself on the
  // first failure or skip of a process.
  virtual std::optional<std::size_t> objects_left_open() = 0;
  virtual std::string describe_open_objects() = 0;
  virtual bool counts_framework_handles() const = 0;

  // The private memory that the process holds in use, in bytes (on Windows
  // what its heaps hold allocated); none where the platform has no such
  // reading (os-sim, which counts its objects instead).
  virtual std::optional<std::uint64_t> private_memory_bytes() = 0;

  // The real seam under Wine, which differs from Windows in places; and Wine
  // run by the Unix root user, which passes every file permission check.
  virtual bool under_wine() const = 0;
  virtual bool wine_as_root() const = 0;

  // Makes the seam's process an elevated administrator where the host
  // decides that (os-sim); elsewhere tells whether it already is one.
  virtual bool run_as_elevated_administrator() = 0;
  // A primary token of this process with the Administrators group made
  // deny-only (CreateRestrictedToken); none where it cannot be made.
  virtual std::optional<os::Handle> administrators_deny_only_token() = 0;
  // Deletes the key below HKEY_LOCAL_MACHINE with everything in it, beside
  // the seam (which deletes no key).
  virtual void delete_registry_tree(const std::u16string& path) = 0;

  // Registers, beside the seam (which registers no task), a task in the
  // root folder of the Task Scheduler: enabled, for the signed-in user with
  // an interactive token at the highest run level where the platform takes
  // that, with one executable action. 0 or the failing HRESULT.
  virtual std::int32_t register_task(const std::u16string& name, const std::u16string& path,
                                     const std::u16string& arguments) = 0;
  virtual void delete_task(const std::u16string& name) = 0;
  // A program file whose version resource carries the file version
  // `version` ("1.2.3.0"), or none for "none": one of the built fixtures
  // (0.7.9.0, 0.8.0.0, 0.8.0.5, 1.2.3.0, 1.10.0.0, none).
  virtual std::u16string version_fixture(std::u16string_view version) = 0;

  // A program that plays the product window's side of the readiness
  // handshake in `mode`: "ready-then-done", "ready-never-done", "exit-zero"
  // (0 after 300 ms without ready), "exit-five" (5 after 1 s), "ready-late"
  // (ready after 11 s). Where it is a real program it writes PROGRAM.seen
  // (UTF-16): its command line, its current directory, and "marked" or
  // "unmarked" for the variable NEVIK_RESPONDER_MARK, one per line.
  virtual std::u16string handshake_responder(std::u16string_view mode) = 0;
};

std::unique_ptr<ContractHost> make_contract_host();

}  // namespace nevik::contract
