// The sim-write registry: a target queue and the run ends owed, under one
// mutex held only for taking a handle, updating the owed list or putting a
// message into the unbounded queue.
#include "avrel/core/transit/sim_writes.hpp"

#include <algorithm>
#include <deque>
#include <mutex>
#include <optional>

#include <avrel/common/log.hpp>
#include <avrel/core/link/services.hpp>

namespace avrel::core::sim_writes {

namespace logging = common::logging;

namespace registry_detail {

// Process-wide state for the functions below; m guards both other fields. An empty target means
// there is no plugin to write to at the moment.
struct Registry {
  std::mutex m;
  std::optional<outbound::PrioritySender> target;
  // Run ids whose end could not be queued, oldest first and without duplicates; past OWED_RUN_ENDS
  // the oldest are dropped.
  std::deque<std::string> owed;
};

Registry& registry() {
  static auto* r = new Registry();  // never destroyed: sessions may end during exit
  return *r;
}

void no_plugin() {
  logging::warn(kLogTarget, "transit: no plugin connected to write to the simulator", {{"channel", "atc"}});
}

}  // namespace registry_detail

using namespace registry_detail;

// Queues the owed run ends before the new queue becomes the target, all under one lock, so no
// write sent through the registry can be queued ahead of them.
void attach_plugin(outbound::PrioritySender queue) {
  // Declared before the lock and so destroyed after it: the replaced handle is let go with the
  // mutex already free.
  std::optional<outbound::PrioritySender> old;
  Registry& r = registry();
  std::lock_guard lock(r.m);
  for (auto& run : r.owed) (void)queue.try_send(ipc::TransitEnded{std::move(run)});
  r.owed.clear();
  old = std::exchange(r.target, std::move(queue));
}

void detach_plugin() {
  std::optional<outbound::PrioritySender> old;
  Registry& r = registry();
  std::lock_guard lock(r.m);
  old = std::exchange(r.target, std::nullopt);
}

// Copies the handle under the lock and sends after releasing it. True means the message was
// queued, not that the simulator has taken it.
bool send_to_plugin(ipc::CoreToPlugin message) {
  std::optional<outbound::PrioritySender> target;
  {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    target = r.target;
  }
  if (!target) {
    no_plugin();
    return false;
  }
  if (!target->try_send(std::move(message))) {
    logging::warn(kLogTarget, "transit: the plugin connection closed before a simulator write", {{"channel", "atc"}});
    return false;
  }
  return true;
}

// Stops at the first failed send and takes nothing back: if the second of three fails, the first
// stays queued, the third is not tried and the result is false. An empty span gives true, even
// with no plugin.
bool write_values(std::span<const DatarefWrite> writes) {
  bool delivered = true;
  for (const auto& w : writes) {
    if (!send_to_plugin(ipc::SimWrite{w.dataref, w.index, w.value_milli})) {
      delivered = false;
      break;
    }
  }
  logging::info(kLogTarget, "transit: simulator writes",
                {{"channel", "atc"},
                 {"writes", writes.size()},
                 {"first", writes.empty() ? std::string() : writes.front().dataref},
                 {"delivered", delivered}});
  return delivered;
}

bool restore(std::span<const std::string> datarefs) {
  std::string names;
  for (const auto& d : datarefs) {
    if (!names.empty()) names += ",";
    names += d;
  }
  logging::info(kLogTarget, "transit: simulator restore",
                {{"channel", "atc"}, {"datarefs", datarefs.empty() ? std::string("all") : names}});
  // An empty list is sent as it is; only the log spells it as "all".
  return send_to_plugin(ipc::SimRestore{std::vector<std::string>(datarefs.begin(), datarefs.end())});
}

// The send and the entry in owed share one lock. Were it released in between, a plugin attaching
// at that moment would find nothing owed, and this end would wait for the next attach.
void send_transit_ended(std::string_view run_id) {
  bool sent = false;
  std::optional<outbound::PrioritySender> dead;
  {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    if (r.target) sent = r.target->try_send(ipc::TransitEnded{std::string(run_id)});
    if (!sent) {
      // A session whose queue is closed is gone.
      if (r.target) dead = std::exchange(r.target, std::nullopt);
      if (std::find(r.owed.begin(), r.owed.end(), run_id) == r.owed.end()) r.owed.emplace_back(run_id);
      while (r.owed.size() > OWED_RUN_ENDS) r.owed.pop_front();
    }
  }
  logging::info(kLogTarget, "transit: run ended — the plugin puts everything back",
                {{"channel", "atc"}, {"run", run_id}, {"sent", sent}});
}

namespace registry_detail {
void attach_bridge(const outbound::PrioritySender& queue) { attach_plugin(queue); }
void detach_bridge() { detach_plugin(); }
}  // namespace registry_detail

void install() { set_sim_write_bridge(SimWriteBridge{attach_bridge, detach_bridge}); }

}  // namespace avrel::core::sim_writes
