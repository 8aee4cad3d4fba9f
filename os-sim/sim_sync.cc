/*
 * Simulates Windows events, waits and waitable timers over one shared machine state, where time is
 * virtual and moves only as scheduled work runs or a wait times out. Handles map to shared
 * objects, names map to events, and a wait polls the signalled flags, running the next agenda
 * entry between polls. Setting an event just raises its flag, while arming a timer puts an entry
 * on the agenda that raises it later. Calls made through handles pass through journaled and check
 * the access the handle carries; the helpers acting for other processes take a name and skip the
 * journal.
 */
#include "os-sim/sim_state.h"

namespace nevik::sim {

namespace {
// CreateEventW once its own checks passed: a named event that exists is
// opened for EVENT_ALL_ACCESS, which its DACL must grant, and the settings
// and security given count for nothing; otherwise the event is made.
std::expected<os::CreatedEvent, os::Win32Code> make_or_open_event(Machine& s,
                                                                  const EventCreation& asked,
                                                                  const Descriptor* given) {
  const Token token = process_token(s);
  // An unnamed request skips the lookup, so it makes a new event each time.
  if (auto existing = asked.name ? named(s.named_events, *asked.name) : nullptr) {
    if (!check_access(existing->security, token, os::access::event_all_access, mapping::event)
             .allowed) {
      return std::unexpected(os::error::access_denied);
    }
    return os::CreatedEvent{add_object(s, std::move(existing)), true};
  }
  auto event = std::make_shared<EventObj>(EventObj{
      .name = asked.name, .manual = asked.manual_reset, .signalled = asked.initially_signalled,
      .security = descriptor_for_new(given, nullptr, false, token, mapping::event)});
  // The table takes its copy before the move below, which leaves event null.
  if (asked.name) s.named_events[*asked.name] = event;
  return os::CreatedEvent{add_object(s, std::move(event)), false};
}

// True when the object is signalled; consumes an auto-reset event or a
// synchronization timer.
bool take_signal(const Object& object, bool consume) {
  // Manual-reset objects stay signalled after a wait. With consume false nothing changes, so the
  // caller can probe first and take later.
  const auto take = [consume](auto& resettable) {
    if (!resettable.signalled) return false;
    if (consume && !resettable.manual) resettable.signalled = false;
    return true;
  };
  if (const auto* e = std::get_if<std::shared_ptr<EventObj>>(&object)) return take(**e);
  if (const auto* t = std::get_if<std::shared_ptr<TimerObj>>(&object)) return take(**t);
  // Processes and threads have nothing to consume: once ended, they satisfy each later wait too. A
  // thread counts as ended when its process has.
  if (const auto* p = std::get_if<std::shared_ptr<ProcessObj>>(&object)) return (*p)->ended;
  if (const auto* t = std::get_if<std::shared_ptr<ThreadObj>>(&object)) return (*t)->process->ended;
  // Any other kind of object never counts as signalled, so a wait on it can end only by timeout.
  return false;
}

// The event a process opened by that name, if it holds the right.
EventObj* held_event(Machine& s, std::uint32_t process_id, const std::u16string& name,
                     std::uint32_t right) {
  ProcessObj* process = running_process(s, process_id);
  if (!process) return nullptr;
  const auto held = process->opened_events.find(name);
  // The mask is the one stored by process_open_event. Any shared bit passes, so ask for one right
  // at a time.
  if (held == process->opened_events.end() || !(held->second.second & right)) return nullptr;
  // Ownership stays with the process's entry; use the pointer at once and do not keep it.
  return held->second.first.get();
}
}  // namespace

// ---- Events and waits ----

bool SimSync::event_exists(const std::u16string& name) const {
  return named(state_->named_events, name) != nullptr;
}

// An event already under this name loses its table entry to the new one, though handles to the old
// one still refer to it.
void SimSync::add_foreign_event(const std::u16string& name) {
  auto event = std::make_shared<EventObj>();
  event->name = name;
  event->security = descriptor_for_new(nullptr, nullptr, false,
                                       signed_in_token(sids::user, false, 0), mapping::event);
  state_->named_events[name] = event;
  state_->foreign_events.push_back(std::move(event));
}

bool SimSync::signal_named_event(const std::u16string& name) {
  const auto event = named(state_->named_events, name);
  if (!event) return false;
  // A flag, not a count: signalling twice before a wait releases an auto-reset event once.
  event->signalled = true;
  return true;
}

// Only looks: an auto-reset event stays signalled, unlike after a wait.
bool SimSync::event_signalled(const std::u16string& name) const {
  const auto event = named(state_->named_events, name);
  return event && event->signalled;
}

os::Result<os::CreatedEvent, os::Win32Code> SimSync::create_event(
    const std::optional<std::u16string>& name, bool manual_reset, bool initially_signalled) {
  const EventCreation record{name, manual_reset, initially_signalled, std::nullopt, false};
  return journaled(*state_, Call::create_event, record,
                   [&] { return make_or_open_event(*state_, record, nullptr); });
}

os::Result<std::uint32_t, os::Win32Code> SimSync::wait_one(const os::Handle& object,
                                                                 std::uint32_t timeout_ms) {
  const os::Handle* one[] = {&object};
  return wait_many(one, false, timeout_ms);
}

os::Result<std::uint32_t, os::Win32Code> SimSync::wait_many(
    std::span<const os::Handle* const> objects, bool wait_all, std::uint32_t timeout_ms) {
  return journaled(*state_, Call::wait, timeout_ms, [&]() -> std::expected<std::uint32_t, os::Win32Code> {
    if (objects.empty() || objects.size() > 64) return std::unexpected(os::error::invalid_parameter);
    // The copies share ownership, so an event or timer outlives its handle if work run during the
    // wait closes it. All handles are checked before any signal is taken, so a bad one fails the
    // call with nothing consumed.
    std::vector<Object> targets;
    for (const os::Handle* h : objects) {
      // A null pointer and an empty handle both end up as invalid_handle.
      const auto it = h && *h ? state_->handles.find(h->get()) : state_->handles.end();
      if (it == state_->handles.end()) return std::unexpected(os::error::invalid_handle);
      if (!(access_of(*state_, *h) & os::access::synchronize)) {
        return std::unexpected(os::error::access_denied);
      }
      targets.push_back(it->second);
    }
    const bool infinite = timeout_ms == os::wait::infinite;
    // With now at 1000 and a timeout of 250 the deadline is 1250.
    const std::uint64_t deadline = infinite ? UINT64_MAX : state_->now + timeout_ms;
    // Signals are tested before time moves, so a zero timeout still succeeds on an object already
    // signalled.
    while (true) {
      if (wait_all) {
        // Probe all first, then consume. Taking in one pass would reset an auto-reset event even
        // when another object is still unsignalled and the wait goes on.
        if (std::all_of(targets.begin(), targets.end(), [](const Object& o) { return take_signal(o, false); })) {
          for (const Object& o : targets) take_signal(o, true);
          return os::wait::object_0;
        }
      } else {
        // The lowest signalled index wins and only that object is consumed: with 1 and 2 signalled
        // the result is object_0 + 1, and 2 stays signalled for the next wait.
        for (std::size_t i = 0; i < targets.size(); ++i) {
          if (take_signal(targets[i], true)) return os::wait::object_0 + static_cast<std::uint32_t>(i);
        }
      }
      // Work that ran may have signalled a target, so the loop tests again. Once nothing more is
      // due by the deadline, no target can change in time.
      if (!run_next_due(*state_, deadline)) {
        if (infinite) {
          std::fprintf(stderr, "os-sim: endless wait with nothing scheduled\n");
          std::abort();
        }
        // A wait that times out uses up its whole timeout in virtual time, even if the last work
        // ran earlier.
        state_->now = deadline;
        return os::wait::timeout;
      }
    }
  });
}

// ---- Secured events, opening and signalling by name ----

os::Result<os::CreatedEvent, os::Win32Code> SimSync::create_event_with_security(
    const std::u16string& name, bool manual_reset, bool initially_signalled,
    const os::SecurityDescriptor& descriptor, bool inherit_handle) {
  // Looked up before journaling because the record carries the descriptor's text. An unknown
  // descriptor is still journaled, with empty text, and then fails.
  const auto found = object_as<DescriptorObj>(state_->handles, descriptor);
  const EventCreation record{name, manual_reset, initially_signalled,
                             found ? found->sddl : std::u16string(), inherit_handle};
  return journaled(*state_, Call::create_event, record, [&]() -> std::expected<os::CreatedEvent, os::Win32Code> {
    if (!found) return std::unexpected(os::error::invalid_parameter);
    return make_or_open_event(*state_, record, &found->security);
  });
}

os::Result<os::Handle, os::Win32Code> SimSync::open_event(std::u16string_view name,
                                                                std::uint32_t access,
                                                                bool inherit) {
  const EventOpen record{std::u16string(name), access, inherit};
  return journaled(*state_, Call::open_event, record, [&]() -> std::expected<os::Handle, os::Win32Code> {
    auto event = named(state_->named_events, std::u16string(name));
    if (!event) return std::unexpected(os::error::file_not_found);
    const AccessResult checked = check_access(event->security, process_token(*state_), access,
                                              mapping::event);
    if (!checked.allowed) return std::unexpected(os::error::access_denied);
    os::Handle handle = add_object(*state_, std::move(event));
    // The handle keeps what the check granted, and later calls on it are tested against its
    // access, not against the event's descriptor again.
    state_->handle_access[handle.get()] = checked.granted;
    return handle;
  });
}

os::Result<void, os::Win32Code> SimSync::set_event(const os::Handle& handle) {
  return journaled(*state_, Call::set_event, call_arguments(handle), [&]() -> std::expected<void, os::Win32Code> {
    const auto event = object_as<EventObj>(state_->handles, handle);
    if (!event) return std::unexpected(os::error::invalid_handle);
    if (!(access_of(*state_, handle) & os::access::event_modify_state)) {
      return std::unexpected(os::error::access_denied);
    }
    // No waiter is woken here; wait_many finds the flag on its next pass. An unnamed event is
    // journaled with an empty name.
    event->signalled = true;
    // Journaled by the name of the event it signalled, for tests to pin.
    state_->journal.describe<std::u16string>(event->name.value_or(u""));
    return {};
  });
}

bool SimSync::process_open_event(std::uint32_t process_id, const std::u16string& name,
                                    std::uint32_t access) {
  ProcessObj* process = running_process(*state_, process_id);
  auto event = named(state_->named_events, name);
  // Checked against the token of the process that opens, not the one process_token gives for this
  // program's own calls.
  if (!process || !event ||
      !check_access(event->security, token_of(*process), access, mapping::event).allowed) {
    return false;
  }
  // Opening the same name again replaces both event and mask. A process that asked for synchronize
  // alone can read the event but gets false from process_set_event.
  process->opened_events[name] = {std::move(event), access};
  return true;
}

bool SimSync::process_set_event(std::uint32_t process_id, const std::u16string& name) {
  // Null covers a process that is not running, a name it never opened and a missing right alike,
  // so false does not tell which.
  EventObj* event = held_event(*state_, process_id, name, os::access::event_modify_state);
  if (event) event->signalled = true;
  return event != nullptr;
}

bool SimSync::process_event_signalled(std::uint32_t process_id, const std::u16string& name) {
  const EventObj* event = held_event(*state_, process_id, name, os::access::synchronize);
  return event && event->signalled;
}

// ---- Waitable timers ----

os::Result<os::Handle, os::Win32Code> SimSync::create_waitable_timer(std::uint32_t flags,
                                                                        std::uint32_t access) {
  return journaled(*state_, Call::create_waitable_timer, call_arguments(flags, access), [&]() -> std::expected<os::Handle, os::Win32Code> {
    constexpr std::uint32_t known = os::waitable_timer::manual_reset | os::waitable_timer::high_resolution;
    // One unknown bit fails the call before any timer is made. high_resolution is accepted, but
    // only manual_reset is kept in the timer.
    if ((flags & ~known) != 0) return std::unexpected(os::error::invalid_parameter);
    const bool manual = (flags & os::waitable_timer::manual_reset) != 0;
    os::Handle handle = add_object(*state_, std::make_shared<TimerObj>(TimerObj{.manual = manual}));
    // Unnamed and made by this process: its handle carries what it asked for.
    state_->handle_access[handle.get()] = access;
    return handle;
  });
}

os::Result<void, os::Win32Code> SimSync::set_waitable_timer(const os::Handle& handle, std::int64_t due) {
  return journaled(*state_, Call::set_waitable_timer, due, [&]() -> std::expected<void, os::Win32Code> {
    const auto timer = object_as<TimerObj>(state_->handles, handle);
    if (!timer) return std::unexpected(os::error::invalid_handle);
    if (!(access_of(*state_, handle) & os::waitable_timer::modify_state)) {
      return std::unexpected(os::error::access_denied);
    }
    // 100 ns units; virtual time counts whole milliseconds, so a part of one
    // is waited in full. An absolute time already past is due at once.
    const auto whole_ms = [](std::uint64_t units) { return (units + 9'999) / 10'000; };
    std::uint64_t at = state_->now;
    // Negative means relative to now, zero or positive an absolute file time.
    if (due < 0) {
      // Adding 1 before negating keeps the lowest int64 value from overflowing. For -15,000 this
      // gives 14,999 + 1 = 15,000 units, so 2 ms.
      at += whole_ms(static_cast<std::uint64_t>(-(due + 1)) + 1);
    } else if (const std::uint64_t file_time = sim_file_time(*state_);
               static_cast<std::uint64_t>(due) > file_time) {
      at += whole_ms(static_cast<std::uint64_t>(due) - file_time);
    }
    // Arming again drops a signal not yet taken.
    timer->signalled = false;
    // Outdates entries still on the agenda from earlier calls. Set for 50 and then for 80, the
    // entry at 50 carries setting 1, finds 2 and does nothing; the one at 80 signals.
    const std::uint64_t setting = ++timer->setting;
    // The weak pointer keeps the agenda from holding a timer alive after its last owner is gone.
    // Even a timer due at once goes through the agenda, so it is not yet signalled when this call
    // returns.
    state_->agenda.emplace(at, [kept = std::weak_ptr<TimerObj>(timer), setting] {
      const auto due_timer = kept.lock();
      if (due_timer && due_timer->setting == setting) due_timer->signalled = true;
    });
    return {};
  });
}

}  // namespace nevik::sim
