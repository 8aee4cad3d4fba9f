/*
 * Runs one launch of the window program as a handshake over three named events, with a pipe as an
 * extra in show mode. The account is checked first, then the events are created under a fresh
 * nonce, and only then is the process started with that nonce, so the names exist before the child
 * can look for them. The launcher next waits for ready, sets commit and waits for done. Each step
 * records its stage, which the log line on failure reports together with the state of the child.
 */
#include "taskmgr/entrypoints/start/interface_start.h"

#include <tuple>
#include <vector>

#include "diagnostics/native_code.h"
#include "base/try.h"
#include "log/launcher_log.h"
#include "taskmgr/account_check.h"
#include "taskmgr/entrypoints/start/standard_user_start.h"
#include "taskmgr/platform_error.h"
#include "text/guid.h"
#include "text/utf.h"
#include "util/elevation.h"
#include "util/own_account.h"

namespace nevik::taskmgr {
namespace {

using Kind = TaskmgrError::Kind;

std::string hex8(std::uint32_t value) { return "0x" + diagnostics::hex8_lower(value); }

// What the log line says about the window process.
std::string child_description(os::System& system, const os::Handle& process) {
  // The handle is still empty when the failure came before or during the start.
  if (!process) return "not created";
  const auto code = system.processes.exit_code(process);
  if (!code) {
    const auto hresult = diagnostics::hresult_from_win32(code.error());
    return "query failed " + hex8(static_cast<std::uint32_t>(hresult));
  }
  // A zero wait tells whether the process has ended, which the exit code alone cannot: a process
  // may end with the very value that means still active. The code decides only when the wait
  // itself fails.
  const auto ended = system.sync.wait_one(process, 0);
  const bool running = ended ? *ended != os::wait::object_0 : *code == os::still_active;
  return std::string("running=") + (running ? "true" : "false") + ", exit_code=" + hex8(*code);
}

// The objects of one handshake; closed pipe first, then done, commit and
// ready, then the descriptor freed.
struct Handshake {
  os::SecurityDescriptor descriptor;
  os::Handle ready;
  os::Handle commit;
  os::Handle done;
  os::Handle pipe;

  // The descriptor goes last because the events and the pipe were created with it.
  void close() {
    pipe.reset();
    done.reset();
    commit.reset();
    ready.reset();
    descriptor.reset();
  }
};

class InterfaceStart {
 public:
  InterfaceStart(os::System& system, std::u16string_view program_path,
                 std::string_view expected_account, bool probe)
      : system_(system), program_path_(program_path), account_(expected_account), probe_(probe) {}

  // Wraps the handshake so that cleanup and logging happen on every way out of it. The events and
  // the pipe are closed before the log line is written, but the process handle is kept until after
  // it, because the line queries the child through it.
  std::expected<void, TaskmgrError> run() {
    const std::uint64_t started = system_.clock.monotonic_ms();
    auto result = handshake();
    objects_.close();
    if (!result) {
      const std::uint64_t elapsed = system_.clock.monotonic_ms() - started;
      log::log_line(system_, "interface activation failed",
                    "stage=" + std::string(stage_) + "; reason=" + result.error().technical_text() +
                        "; probe=" + (probe_ ? "true" : "false") + "; launcher_elevated=" +
                        (util::is_elevated(system_) ? "true" : "false") + "; child=(" +
                        child_description(system_, process_) +
                        "); elapsed_ms=" + std::to_string(elapsed));
    }
    // Closes only the launcher's handle; the window process goes on running.
    process_.reset();
    return result;
  }

 private:
  std::expected<void, TaskmgrError> handshake() {
    stage_ = "verify account";
    const auto as_hresult_failure = to_hresult_failure_of_win32(system_);
    const auto user = NEVIK_TRY_MAP(util::own_account_sid(system_), as_hresult_failure);
    // Stops before anything is created when the launcher runs under another account than the
    // caller expects.
    if (user != text::to_utf16(account_)) {
      return std::unexpected(TaskmgrError::of(Kind::wrongAccount));
    }
    // A new GUID for each start keeps the object names of two launches apart. It also reaches the
    // child as an argument, so that both sides can build the same names.
    const std::u16string nonce =
        text::guid_text(NEVIK_TRY_MAP(system_.com.create_guid(), to_hresult_failure(system_)));
    // The account goes into the descriptor text: only a canonical user SID
    // may, which also refuses service accounts such as LocalSystem.
    if (const auto checked = check_account_sid(system_, account_); !checked) {
      return std::unexpected(TaskmgrError::windows_failure(checked.error()));
    }
    objects_.descriptor = NEVIK_TRY_MAP(system_.file_security.descriptor_from_sddl(
                                            handshake_sddl(text::to_utf16(account_)),
                                            os::sddl_revision_1),
                                        as_hresult_failure);

    const std::u16string base = u"Local\\Nevik.Taskmgr." + nonce + u".";
    for (const auto& [stage, suffix, slot] :
         {std::tuple{"CreateEventW ready", u"ready", &objects_.ready},
          std::tuple{"CreateEventW commit", u"commit", &objects_.commit},
          std::tuple{"CreateEventW done", u"done", &objects_.done}}) {
      // Set before the call, so that a failure names the very event that could not be created.
      stage_ = stage;
      *slot = NEVIK_TRY_MAP(system_.sync.create_event_with_security(base + suffix, true, false,
                                                                    objects_.descriptor, false),
                            as_hresult_failure)
                  .event;
    }
    // A probe shows no window to the user, so it goes without the pipe and the foreground grant.
    if (!probe_) {
      // Without the pipe the window only misses the foreground grant.
      auto pipe = system_.pipes.create_named_pipe(
          os::NamedPipeCreation{u"\\\\.\\pipe\\Nevik.Taskmgr." + nonce + u".foreground",
                                os::pipe_open::access_inbound | os::pipe_open::first_pipe_instance,
                                os::pipe_mode::reject_remote_clients | os::pipe_mode::type_byte,
                                1, 0, 0, 0},
          objects_.descriptor, false);
      // On failure the handle stays empty, and the test before commit then skips the grant.
      if (pipe) objects_.pipe = std::move(*pipe);
    }

    stage_ = "create interface process";
    // Windows may reuse a process id once its process has ended; the creation time passed beside
    // it keeps the pair distinct.
    const std::uint32_t own_id = system_.processes.current_process_id();
    const auto created =
        NEVIK_TRY_MAP(system_.processes.own_process_creation_time(), as_hresult_failure);
    const std::vector<std::u16string> arguments{
        u"--nevik-taskmgr-entry", nonce, text::to_utf16(std::to_string(own_id)),
        text::to_utf16(std::to_string(created)), probe_ ? u"probe" : u"show"};
    auto started = NEVIK_TRY(start_as_standard_user(system_, program_path_, arguments));
    process_ = std::move(started.process);
    // Kept for the comparison with the pipe's client before commit.
    process_id_ = started.process_id;

    stage_ = "wait for interface ready";
    NEVIK_TRY(wait_for_ready());

    stage_ = "SetEvent commit";
    // This must come before commit is set: commit lets the window go on to show itself, and the
    // foreground right has to be there by then. The code does not wait for a client; if none has
    // connected, the grant is skipped.
    if (objects_.pipe) {
      // The pipe's name can be listed, so any process of the account may
      // have connected first: only the window started here gets the grant.
      const auto client = system_.pipes.named_pipe_client_process_id(objects_.pipe);
      if (client && *client != 0 && *client == process_id_) {
        // Without the grant the window opens behind others, but it opens.
        (void)system_.shell.allow_set_foreground_window(*client);
      }
    }
    if (const auto set = system_.sync.set_event(objects_.commit); !set) {
      return std::unexpected(as_hresult_failure(set.error()));
    }

    stage_ = "wait for interface completion";
    // A failed wait and an expired one give the same error. The process is not watched here, so a
    // window that ends after commit without signalling done is noticed only when the 2000 ms are
    // over.
    const auto done = system_.sync.wait_one(objects_.done, done_limit_ms);
    if (!done || *done != os::wait::object_0) {
      return std::unexpected(TaskmgrError::of(Kind::uiNoResponse));
    }
    return {};
  }

  // Ready is always tested before the process, so a window that signals
  // ready and then ends is seen as ready.
  std::expected<void, TaskmgrError> wait_for_ready() {
    // Each round waits up to 25 ms for ready, looks at the process and only then at the clock. The
    // 10,000 ms limit therefore allows about 400 rounds, and ready is tested at least once
    // whatever the clock says.
    const std::uint64_t deadline = system_.clock.monotonic_ms() + ready_limit_ms;
    const auto as_hresult_failure = to_hresult_failure_of_win32(system_);
    while (true) {
      const auto ready =
          NEVIK_TRY_MAP(system_.sync.wait_one(objects_.ready, ready_poll_ms), as_hresult_failure);
      if (ready == os::wait::object_0) return {};
      const auto ended = NEVIK_TRY_MAP(system_.sync.wait_one(process_, 0), as_hresult_failure);
      // The handle of an ended process stays signalled, so after an exit with 0 this branch is
      // taken in every further round until ready comes or the deadline gives uiTimeout.
      if (ended == os::wait::object_0) {
        const auto code = NEVIK_TRY_MAP(system_.processes.exit_code(process_), as_hresult_failure);
        // An exit with 0 is no failure: another process of the account may
        // still signal the events.
        if (code != 0) return std::unexpected(TaskmgrError::ui_exited(code));
      }
      if (system_.clock.monotonic_ms() >= deadline) {
        return std::unexpected(TaskmgrError::of(Kind::uiTimeout));
      }
    }
  }

  os::System& system_;
  // Both views refer to the caller's strings; the object must not outlive the start_interface call
  // that makes it.
  std::u16string_view program_path_;
  std::string_view account_;
  bool probe_;
  // Points only at string literals, so it stays valid without being owned.
  const char* stage_ = "verify account";
  Handshake objects_;
  os::Handle process_;
  std::uint32_t process_id_ = 0;
};

}  // namespace

// The object serves one call, so no handle or stage carries over to the next start.
std::expected<void, TaskmgrError> start_interface(os::System& system,
                                                  std::u16string_view program_path,
                                                  std::string_view expected_account, bool probe) {
  return InterfaceStart(system, program_path, expected_account, probe).run();
}

}  // namespace nevik::taskmgr
