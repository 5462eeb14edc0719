#pragma once
// The flight debrief: the session's flight statistics and radio work turned
// into ranked findings ("fd-*"), and the findings into the lines the
// instructor speaks after a flight. The same findings go to the EFB service
// in the session summary. Everything here only reads.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <avrel/copilot/flight_stats.hpp>
#include <avrel/copilot/knowledge.hpp>
#include <avrel/copilot/state.hpp>
#include <avrel/session/record.hpp>
#include <avrel/session/record_log.hpp>

namespace avrel::copilot::coach {

// The controller's side of the pilot's radio work over the session's `turn`
// records, by their template.
struct RadioTally {
  std::uint32_t turns = 0;
  std::uint32_t correct_readbacks = 0;     // "readback-correct"
  std::uint32_t wrong_readbacks = 0;       // "readback-incorrect", "readback-incomplete"
  std::uint32_t say_again = 0;             // "say-again"
  std::uint32_t position_corrections = 0;  // "position-incorrect"

  // One turn record with this template counted in.
  void count_turn(std::string_view template_id) noexcept;

  friend bool operator==(const RadioTally&, const RadioTally&) = default;
};
// Over the records as the EFB link mirrors them.
RadioTally radio_tally(std::span<const session::Record> records) noexcept;
// Over the session's record file as the instructor reads it back.
RadioTally radio_tally(const session::RecordLog& log) noexcept;

enum class FindingRank : std::uint8_t { safety = 0, caution = 1, technique = 2, good = 3 };
// "safety", "caution", "technique", "good".
std::string_view rank_name(FindingRank rank) noexcept;

struct FlightFinding {
  std::string id;  // "fd-..."
  SlotMap slots;
  FindingRank rank = FindingRank::safety;

  friend bool operator==(const FlightFinding&, const FlightFinding&) = default;
};

struct FlightDebrief {
  std::vector<FlightFinding> findings;  // in debrief order: safety first, good last
  std::uint32_t airborne_minutes = 0;
  std::uint32_t takeoffs = 0;
  std::uint32_t landings = 0;

  friend bool operator==(const FlightDebrief&, const FlightDebrief&) = default;
};

FlightDebrief flight_debrief_findings(const FlightStats& stats, const RadioTally& radio);

// The header, then the findings to improve and the good ones, each behind
// its own heading line; the assigned code of a squawk mismatch spoken.
std::vector<PhraseLine> render_flight_debrief(const FlightDebrief& debrief, Language language);

struct Lesson {
  std::string title;
  bool completed = false;
};
// "debrief-study" naming the first two lessons with a title, or none.
std::optional<PhraseLine> debrief_study_lines(std::span<const Lesson> lessons);

// The ids of the findings that are not good, in debrief order.
std::vector<std::string> improvement_ids(const FlightDebrief& debrief);

}  // namespace avrel::copilot::coach
