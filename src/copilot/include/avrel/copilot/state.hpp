#pragma once
// The instructor knowledge's one state per session, and the records in which
// it hands out what the instructor is to say. The state has no lock of its
// own: the core holds the instructor's lock around every operation on it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <avrel/copilot/briefing.hpp>
#include <avrel/copilot/drill_record.hpp>
#include <avrel/copilot/flight_stats.hpp>
#include <avrel/copilot/knowledge.hpp>
#include <avrel/copilot/watch_memory.hpp>

namespace avrel::copilot::coach {

// The `instructor` setting: "off" 0, "quiet" 1, "proactive" 3, anything else 2.
enum class InstructorMode : std::uint8_t { off = 0, quiet = 1, on = 2, proactive = 3 };
InstructorMode instructor_mode(std::string_view setting) noexcept;

// The `instructor_coaching` setting (the enum lives with the drill that copies it).
CoachingStyle coaching_style(std::string_view setting) noexcept;

// 0 information, 1 caution, 2 warning.
enum class Severity : std::uint8_t { information = 0, caution = 1, warning = 2 };

// One rendered line for the instructor to say.
struct CoachLine {
  std::string key;  // the callout it was rendered from ("drill-debrief", "taxi-too-fast")
  std::string text;
  Severity severity = Severity::information;

  friend bool operator==(const CoachLine&, const CoachLine&) = default;
};

// A remark queued by the flight checks or the flight monitor, not yet rendered.
struct Callout {
  std::string id;
  std::string key;  // the callout key it renders from
  SlotMap slots;
  Severity severity = Severity::information;
  double repeat_s = 0.0;  // the least time between two of this id

  friend bool operator==(const Callout&, const Callout&) = default;
};

// A callout key (a fixed line, or a finding id of the debrief) with its slots,
// for the caller to render.
struct PhraseLine {
  std::string key;
  SlotMap slots;

  friend bool operator==(const PhraseLine&, const PhraseLine&) = default;
};

struct CoachState {
  CalloutTables tables;
  ManoeuvreKnowledge manoeuvres;
  InstructorMode mode = InstructorMode::on;
  CoachingStyle style = CoachingStyle::subtle;
  bool how_to_stop_said = false;
  FlightStats stats;  // the whole session's, for the flight debrief
  // A copy of the briefing data the instructor last briefed or checked against.
  std::optional<briefing::TakeoffBriefingData> kept_briefing;

  // The running drill: at most one, stepped once per sample.
  std::optional<Drill> drill;

  // The per-sample watch: the flight monitor's and the flight checks' memory,
  // and how many of the recorded landings were offered a debrief.
  MonitorMemory monitor;
  FlightChecksMemory checks;
  std::size_t landings_offered = 0;

  CoachState() = default;
  CoachState(CalloutTables loaded, InstructorMode instructor) : tables(std::move(loaded)), mode(instructor) {}

  Language language() const noexcept { return tables.language; }
};

// The key's callout rendered with the slots; a missing key or a template that
// does not render is logged ("instructor callout dropped") and gives none.
std::optional<CoachLine> render_callout(const CoachState& state, std::string_view key, const SlotMap& slots,
                                        Severity severity);

// The text of a phrase, borrowed from the state, or none.
std::optional<std::string_view> phrase(const CoachState& state, std::string_view key);
// A copy of the phrase's text, or the empty text.
std::string phrase_or_empty(const CoachState& state, std::string_view key);

// The state with its manoeuvre list replaced by the given one.
CoachState install_manoeuvres(CoachState state, ManoeuvreKnowledge knowledge);

}  // namespace avrel::copilot::coach
