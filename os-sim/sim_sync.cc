#include "os-sim/sim_state.h"

namespace nevik::sim {

// ---- Events and waits ----

bool SimWindows::event_exists(const std::u16string& name) const {
  const auto it = state_->named_events.find(name);
  return it != state_->named_events.end() && !it->second.expired();
}

void SimWindows::add_foreign_event(const std::u16string& name) {
  auto event = std::make_shared<EventObj>();
  event->name = name;
  state_->named_events[name] = event;
  state_->foreign_events.push_back(std::move(event));
}

bool SimWindows::signal_named_event(const std::u16string& name) {
  const auto it = state_->named_events.find(name);
  if (it == state_->named_events.end()) return false;
  const auto event = it->second.lock();
  if (!event) return false;
  event->signalled = true;
  return true;
}

const std::vector<EventCreation>& SimWindows::event_creations() const {
  return state_->event_creations;
}

std::expected<os::CreatedEvent, os::Win32Code> SimWindows::create_event(
    const std::optional<std::u16string>& name, bool manual_reset, bool initially_signalled) {
  state_->event_creations.push_back(EventCreation{name, manual_reset, initially_signalled});
  if (const auto f = injected(*state_, Call::create_event)) return std::unexpected(*f);
  if (name) {
    const auto it = state_->named_events.find(*name);
    if (it != state_->named_events.end()) {
      if (auto existing = it->second.lock()) {
        return os::CreatedEvent{
            add_handle(*this, state_->next_handle, state_->handles, std::move(existing)), true};
      }
    }
  }
  auto event = std::make_shared<EventObj>();
  event->name = name;
  event->manual = manual_reset;
  event->signalled = initially_signalled;
  if (name) state_->named_events[*name] = event;
  return os::CreatedEvent{add_handle(*this, state_->next_handle, state_->handles, std::move(event)),
                          false};
}

namespace {
// True when the object is signalled; consumes an auto-reset event.
bool take_signal(const Object& object, bool consume) {
  if (const auto* e = std::get_if<std::shared_ptr<EventObj>>(&object)) {
    if (!(*e)->signalled) return false;
    if (consume && !(*e)->manual) (*e)->signalled = false;
    return true;
  }
  if (const auto* p = std::get_if<std::shared_ptr<ProcessObj>>(&object)) return (*p)->ended;
  if (const auto* t = std::get_if<std::shared_ptr<ThreadObj>>(&object)) return (*t)->process->ended;
  return false;
}
}  // namespace

std::expected<std::uint32_t, os::Win32Code> SimWindows::wait_one(const os::Handle& object,
                                                                 std::uint32_t timeout_ms) {
  const os::Handle* one[] = {&object};
  return wait_many(one, false, timeout_ms);
}

std::expected<std::uint32_t, os::Win32Code> SimWindows::wait_many(
    std::span<const os::Handle* const> objects, bool wait_all, std::uint32_t timeout_ms) {
  if (const auto f = injected(*state_, Call::wait)) return std::unexpected(*f);
  if (objects.empty() || objects.size() > 64) return std::unexpected(os::error::invalid_parameter);
  std::vector<Object> targets;
  for (const os::Handle* h : objects) {
    const auto it = h && *h ? state_->handles.find(h->get()) : state_->handles.end();
    if (it == state_->handles.end()) return std::unexpected(os::error::invalid_handle);
    targets.push_back(it->second);
  }
  const bool infinite = timeout_ms == os::wait::infinite;
  const std::uint64_t deadline = state_->now + timeout_ms;
  while (true) {
    if (wait_all) {
      if (std::all_of(targets.begin(), targets.end(), [](const Object& o) { return take_signal(o, false); })) {
        for (const Object& o : targets) take_signal(o, true);
        return os::wait::object_0;
      }
    } else {
      for (std::size_t i = 0; i < targets.size(); ++i) {
        if (take_signal(targets[i], true)) return os::wait::object_0 + static_cast<std::uint32_t>(i);
      }
    }
    if (state_->agenda.empty() || (!infinite && state_->agenda.begin()->first > deadline)) {
      if (infinite) {
        std::fprintf(stderr, "os-sim: endless wait with nothing scheduled\n");
        std::abort();
      }
      state_->now = deadline;
      return os::wait::timeout;
    }
    auto node = state_->agenda.extract(state_->agenda.begin());
    state_->now = std::max(state_->now, node.key());
    node.mapped()();
  }
}

}  // namespace nevik::sim
