#pragma once
// The two diagnostic lines made from snapshots: "state" (every fifth
// snapshot) and the "simulator" trace line (every 25th, with the trace
// category "sim" on). Each field is a fixed text form of one snapshot value.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <avrel/ipc/simstate.hpp>

namespace avrel::core::sim_lines {

inline constexpr std::size_t STATE_FIELD_COUNT = 52;
inline constexpr std::size_t SIMULATOR_FIELD_COUNT = 21;

extern const std::array<std::string_view, STATE_FIELD_COUNT> STATE_FIELD_NAMES;
extern const std::array<std::string_view, SIMULATOR_FIELD_COUNT> SIMULATOR_FIELD_NAMES;

// The values of the "state" line, in field order; `dropped` is the session's
// count of missing snapshots.
std::array<std::string, STATE_FIELD_COUNT> state_values(const ipc::SimState& state, std::uint64_t dropped);

// The values of the "simulator" line. The two boolean fields (on_ground,
// paused) are given as "true"/"false".
std::array<std::string, SIMULATOR_FIELD_COUNT> simulator_values(const ipc::SimState& state);

// Write the lines (target "AvrelCore", channel "sim") when information
// level is enabled for the core.
void write_state_line(const ipc::SimState& state, std::uint64_t dropped);
void write_simulator_line(const ipc::SimState& state);

}  // namespace avrel::core::sim_lines
