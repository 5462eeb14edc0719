#pragma once
// The small pure rules of transit runs the core's run tasks lean on: a new
// run's seed and id, the joining of the tower's transmission parts, the
// completion a pilot's report names, and the approach category by the stall
// speed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "avrel/efb/transit_plan.hpp"

namespace avrel::scenarios::transit {

// 64-bit FNV-1a over the plan id's bytes and the start time's 8 bytes, little-endian.
std::uint64_t run_seed(std::string_view plan_id, std::uint64_t start_ms) noexcept;
// "tr-<start>-<low 16 bits of the seed, 4 lowercase hex digits>".
std::string run_id(std::uint64_t start_ms, std::uint64_t seed);

// The texts of one transmission: the first whole, each later one without the
// callsign it repeats ("Alpha, climb" after "Alpha, turn" adds "Climb").
std::string join_part_texts(const std::vector<std::string>& texts);

// "complete", "established", "level", "holdEntered", "lapsComplete"; none otherwise.
std::optional<efb::transit_plan::ReportKind> completion_from_name(std::string_view name) noexcept;

// 0..4 (A..E) from the stall speed × 1.3; none when unknown, zero or not finite.
std::optional<std::uint8_t> approach_category(std::optional<double> stall_speed_kt) noexcept;

}  // namespace avrel::scenarios::transit
