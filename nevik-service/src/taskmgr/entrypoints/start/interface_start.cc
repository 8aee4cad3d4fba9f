#include "taskmgr/entrypoints/start/interface_start.h"

#include <tuple>
#include <vector>

#include "diagnostics/native_code.h"
#include "log/launcher_log.h"
#include "taskmgr/entrypoints/start/standard_user_start.h"
#include "taskmgr/platform_error.h"
#include "taskmgr/recovery_record.h"
#include "text/guid.h"
#include "text/utf.h"
#include "util/elevation.h"
#include "util/own_account.h"

namespace nevik::taskmgr {
namespace {

using Kind = TaskmgrError::Kind;

constexpr std::uint32_t still_active = 259;

std::string hex8(std::uint32_t value) { return "0x" + diagnostics::hex8_lower(value); }

// A failed Windows call, through its HRESULT: one of the Win32 facility is
// the Windows failure of its low 16 bits, any other the kind hresult.
TaskmgrError failure(os::System& system, os::Win32Code code) {
  return hresult_failure(system, diagnostics::hresult_from_win32(code));
}

// What the log line says about the window process.
std::string child_description(os::System& system, const os::Handle& process) {
  if (!process) return "not created";
  const auto code = system.processes.exit_code(process);
  if (!code) {
    const auto hresult = diagnostics::hresult_from_win32(code.error());
    return "query failed " + hex8(static_cast<std::uint32_t>(hresult));
  }
  const auto ended = system.sync.wait_one(process, 0);
  const bool running = ended ? *ended != os::wait::object_0 : *code == still_active;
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
    process_.reset();
    return result;
  }

 private:
  std::expected<void, TaskmgrError> handshake() {
    stage_ = "verify account";
    const auto user = util::own_account_sid(system_);
    if (!user) return std::unexpected(failure(system_, user.error()));
    if (*user != text::to_utf16(account_)) {
      return std::unexpected(TaskmgrError::of(Kind::wrongAccount));
    }
    const auto guid = system_.com.create_guid();
    if (!guid) return std::unexpected(hresult_failure(system_, guid.error()));
    const std::u16string nonce = text::guid_text(*guid);
    // The account goes into the descriptor text: only a canonical user SID
    // may, which also refuses service accounts such as LocalSystem.
    if (const auto checked = check_account_sid(system_, account_); !checked) {
      return std::unexpected(TaskmgrError::windows_failure(checked.error()));
    }
    auto descriptor = system_.file_security.descriptor_from_sddl(
        handshake_sddl(text::to_utf16(account_)), os::sddl_revision_1);
    if (!descriptor) return std::unexpected(failure(system_, descriptor.error()));
    objects_.descriptor = std::move(*descriptor);

    const std::u16string base = u"Local\\Nevik.Taskmgr." + nonce + u".";
    for (const auto& [stage, suffix, slot] :
         {std::tuple{"CreateEventW ready", u"ready", &objects_.ready},
          std::tuple{"CreateEventW commit", u"commit", &objects_.commit},
          std::tuple{"CreateEventW done", u"done", &objects_.done}}) {
      stage_ = stage;
      auto event = system_.sync.create_event_with_security(base + suffix, true, false,
                                                           objects_.descriptor, false);
      if (!event) return std::unexpected(failure(system_, event.error()));
      *slot = std::move(event->event);
    }
    if (!probe_) {
      // Without the pipe the window only misses the foreground grant.
      auto pipe = system_.pipes.create_named_pipe(
          os::NamedPipeCreation{u"\\\\.\\pipe\\Nevik.Taskmgr." + nonce + u".foreground",
                                os::pipe_open::access_inbound | os::pipe_open::first_pipe_instance,
                                os::pipe_mode::reject_remote_clients | os::pipe_mode::type_byte,
                                1, 0, 0, 0},
          objects_.descriptor, false);
      if (pipe) objects_.pipe = std::move(*pipe);
    }

    stage_ = "create interface process";
    const std::uint32_t own_id = system_.processes.current_process_id();
    const auto created = system_.processes.own_process_creation_time();
    if (!created) return std::unexpected(failure(system_, created.error()));
    const std::vector<std::u16string> arguments{
        u"--nevik-taskmgr-entry", nonce, text::to_utf16(std::to_string(own_id)),
        text::to_utf16(std::to_string(*created)), probe_ ? u"probe" : u"show"};
    auto started = start_as_standard_user(system_, program_path_, arguments);
    if (!started) return std::unexpected(std::move(started.error()));
    process_ = std::move(started->process);
    process_id_ = started->process_id;

    stage_ = "wait for interface ready";
    if (auto ready = wait_for_ready(); !ready) return ready;

    stage_ = "SetEvent commit";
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
      return std::unexpected(failure(system_, set.error()));
    }

    stage_ = "wait for interface completion";
    const auto done = system_.sync.wait_one(objects_.done, done_limit_ms);
    if (!done || *done != os::wait::object_0) {
      return std::unexpected(TaskmgrError::of(Kind::uiNoResponse));
    }
    return {};
  }

  // Ready is always tested before the process, so a window that signals
  // ready and then ends is seen as ready.
  std::expected<void, TaskmgrError> wait_for_ready() {
    const std::uint64_t deadline = system_.clock.monotonic_ms() + ready_limit_ms;
    while (true) {
      const auto ready = system_.sync.wait_one(objects_.ready, ready_poll_ms);
      if (!ready) return std::unexpected(failure(system_, ready.error()));
      if (*ready == os::wait::object_0) return {};
      const auto ended = system_.sync.wait_one(process_, 0);
      if (!ended) return std::unexpected(failure(system_, ended.error()));
      if (*ended == os::wait::object_0) {
        const auto code = system_.processes.exit_code(process_);
        if (!code) return std::unexpected(failure(system_, code.error()));
        // An exit with 0 is no failure: another process of the account may
        // still signal the events.
        if (*code != 0) return std::unexpected(TaskmgrError::ui_exited(*code));
      }
      if (system_.clock.monotonic_ms() >= deadline) {
        return std::unexpected(TaskmgrError::of(Kind::uiTimeout));
      }
    }
  }

  os::System& system_;
  std::u16string_view program_path_;
  std::string_view account_;
  bool probe_;
  const char* stage_ = "verify account";
  Handshake objects_;
  os::Handle process_;
  std::uint32_t process_id_ = 0;
};

}  // namespace

std::u16string handshake_sddl(std::u16string_view account) {
  return u"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00100083;;;" + std::u16string(account) +
         u")S:(ML;;NW;;;ME)";
}

std::expected<void, TaskmgrError> start_interface(os::System& system,
                                                  std::u16string_view program_path,
                                                  std::string_view expected_account, bool probe) {
  return InterfaceStart(system, program_path, expected_account, probe).run();
}

}  // namespace nevik::taskmgr
