#pragma once
// The call journal of the simulated Windows: every seam call, once, in the
// order made, with its parameters and its result. The parameters of a call
// have one type per call: a record of its own where the call has one (an
// open with the access it asked for, an event with its descriptor string),
// else the tuple of its arguments (a handle as its value, a view as the
// text or bytes it showed). A test pins a parameter by querying the calls
// of one kind.

#include <any>
#include <cstdint>
#include <utility>
#include <vector>

#include "os-sim/sim_calls.h"

namespace nevik::sim {

struct JournalEntry {
  Call call{};
  std::any parameters;
  std::uint32_t result = 0;  // the code returned; 0 for success
};

template <class Parameters>
struct Journaled {
  Parameters parameters;
  std::uint32_t result = 0;
};

class Journal {
 public:
  const std::vector<JournalEntry>& entries() const { return entries_; }

  // The kinds of every call, in order.
  std::vector<Call> calls() const {
    std::vector<Call> out;
    out.reserve(entries_.size());
    for (const JournalEntry& entry : entries_) out.push_back(entry.call);
    return out;
  }

  int count(Call call) const {
    int n = 0;
    for (const JournalEntry& entry : entries_) n += entry.call == call ? 1 : 0;
    return n;
  }

  // The parameters of every call of `call` recorded as a `Parameters`.
  template <class Parameters>
  std::vector<Parameters> of(Call call) const {
    std::vector<Parameters> out;
    for (const auto& entry : with_results<Parameters>(call)) out.push_back(entry.parameters);
    return out;
  }

  // The same with each call's result.
  template <class Parameters>
  std::vector<Journaled<Parameters>> with_results(Call call) const {
    std::vector<Journaled<Parameters>> out;
    for (const JournalEntry& entry : entries_) {
      if (entry.call != call) continue;
      if (const auto* p = std::any_cast<Parameters>(&entry.parameters)) {
        out.push_back({*p, entry.result});
      }
    }
    return out;
  }

  // The parameters of every call, of whatever kind, recorded as a
  // `Parameters`.
  template <class Parameters>
  std::vector<Parameters> all_of() const {
    std::vector<Parameters> out;
    for (const JournalEntry& entry : entries_) {
      if (const auto* p = std::any_cast<Parameters>(&entry.parameters)) out.push_back(*p);
    }
    return out;
  }

  // Used by os-sim as it runs a call.
  template <class Parameters>
  Parameters& parameters_at(std::size_t at) {
    return std::any_cast<Parameters&>(entries_[at].parameters);
  }
  std::size_t add(Call call, std::any parameters) {
    entries_.push_back(JournalEntry{call, std::move(parameters), 0});
    running_.push_back(entries_.size() - 1);
    return entries_.size() - 1;
  }
  // Gives the call being made a record of its own. Calls that other
  // processes make meanwhile come after it in the journal.
  template <class Parameters>
  void describe(Parameters parameters) {
    entries_[running_.back()].parameters = std::move(parameters);
  }
  std::size_t running() const { return running_.back(); }
  void finish(std::size_t at, std::uint32_t result) {
    entries_[at].result = result;
    running_.pop_back();
  }

 private:
  std::vector<JournalEntry> entries_;
  std::vector<std::size_t> running_;  // the calls under way, innermost last
};

}  // namespace nevik::sim
