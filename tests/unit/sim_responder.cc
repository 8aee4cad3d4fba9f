/*
 * Plays the started window program inside the simulated Windows. The returned script checks the
 * command line, derives the object names from the nonce and leaves the rest to timer callbacks on
 * the program's context. The modes that never signal only schedule their exit; the others open the
 * objects, set ready, and then exit, stay silent or poll commit until done can be set. The
 * callbacks hold the context by reference and the names by shared_ptr, as the script has returned
 * before they run.
 */
#include "sim_responder.h"

#include <memory>
#include <string>
#include <vector>

namespace nevik::sim::scripts {

namespace {

constexpr std::uint32_t event_rights =
    os::access::synchronize | os::access::event_modify_state | os::access::event_query_state;
constexpr std::uint32_t pipe_rights =
    os::access::synchronize | os::access::file_write_data | os::access::file_read_attributes;
constexpr std::uint64_t commit_poll_ms = 10;

struct Names {
  std::u16string ready, commit, done, pipe;
  bool show = false;
};

// Opens what the launcher made; exits with 5 when anything is refused, as
// the window program gives up when it cannot take part. A missing pipe only
// costs the foreground.
bool open_all(ProgramContext& context, const Names& names) {
  // The chain stops at the first refusal. The pipe is tried last, and only a refused connection to
  // it counts against the program.
  if (!context.open_event(names.ready, event_rights) ||
      !context.open_event(names.commit, event_rights) ||
      !context.open_event(names.done, event_rights) ||
      (names.show && context.sim().pipe_exists(names.pipe) &&
       !context.connect_pipe(names.pipe, pipe_rights))) {
    context.exit(os::error::access_denied);
    return false;
  }
  return true;
}

// Waits for commit, then signals done after `done_after_ms`.
void await_commit(ProgramContext& context, std::shared_ptr<Names> names,
                  std::uint64_t done_after_ms) {
  // Looks first one poll after the call and re-arms itself until commit is set. Commit set 25 ms
  // after ready is seen at 30 ms, and done follows at 130 ms with the default delay.
  context.after(commit_poll_ms, [&context, names, done_after_ms] {
    if (!context.event_signalled(names->commit)) {
      await_commit(context, names, done_after_ms);
      return;
    }
    context.after(done_after_ms, [&context, names] { context.set_event(names->done); });
  });
}

}  // namespace

ProgramScript responder(Handshake behaviour, HandshakeTiming timing) {
  return [behaviour, timing](ProgramContext& context) {
    const std::vector<std::u16string> arguments = context.arguments();
    // Index 5 is read below, so the count must be checked first.
    if (arguments.size() != 6 || arguments[1] != u"--nevik-taskmgr-entry") {
      context.exit(os::error::invalid_parameter);
      return;
    }
    auto names = std::make_shared<Names>();
    const std::u16string base = u"Local\\Nevik.Taskmgr." + arguments[2] + u".";
    names->ready = base + u"ready";
    names->commit = base + u"commit";
    names->done = base + u"done";
    names->pipe = u"\\\\.\\pipe\\Nevik.Taskmgr." + arguments[2] + u".foreground";
    names->show = arguments[5] == u"show";

    switch (behaviour) {
      case Handshake::exit_zero_without_ready:
        context.after(timing.exit_after_ms, [&context] { context.exit(0); });
        return;
      case Handshake::exit_code_after_delay:
        context.after(timing.exit_after_ms,
                      [&context, code = timing.exit_code] { context.exit(code); });
        return;
      case Handshake::ready_then_done:
      case Handshake::ready_never_done:
      case Handshake::ready_then_exit:
      case Handshake::ready_late:
        break;
    }
    const std::uint64_t ready_at =
        behaviour == Handshake::ready_late ? timing.late_ms : timing.ready_after_ms;
    context.after(ready_at, [&context, names, behaviour, timing] {
      // Opening waits until the ready moment, so the events need to exist only then. open_all has
      // already ended the program when it returns false.
      if (!open_all(context, *names)) return;
      context.set_event(names->ready);
      if (behaviour == Handshake::ready_then_exit) {
        context.exit(timing.exit_code);
      } else if (behaviour != Handshake::ready_never_done) {
        await_commit(context, names, timing.done_after_ms);
      }
    });
  };
}

}  // namespace nevik::sim::scripts
