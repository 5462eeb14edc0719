#pragma once
// The simulator writes of transit runs: one process-wide registry of where
// the connected plug-in session takes SimWrite, SimRestore and TransitEnded,
// and the run ends still owed to the next session (at most 8, oldest first).
// The plug-in puts every written value back itself; nothing is remembered
// here of what a write replaced.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <avrel/core/link/outbound.hpp>
#include <avrel/ipc/messages.hpp>

namespace avrel::core::sim_writes {

inline constexpr std::string_view kLogTarget = "AvrelCore::sim_writes";
inline constexpr std::size_t OWED_RUN_ENDS = 8;

struct DatarefWrite {
  std::string dataref;
  std::int32_t index = -1;  // -1 a plain dataref, else one element of an array
  std::int64_t value_milli = 0;
};

// The session's queue becomes the target; the run ends owed go into it first.
void attach_plugin(outbound::PrioritySender queue);
void detach_plugin();
// True when the message was put into the target's queue.
bool send_to_plugin(ipc::CoreToPlugin message);
// One SimWrite per write, in order, stopping at the first that cannot go.
bool write_values(std::span<const DatarefWrite> writes);
// SimRestore of these datarefs; none named: every one written.
bool restore(std::span<const std::string> datarefs);
// TransitEnded now, or owed to the next session.
void send_transit_ended(std::string_view run_id);

// Makes the session's sim-write slot hand its queue to this registry; called
// once at the core's start, before any session attaches.
void install();

}  // namespace avrel::core::sim_writes
