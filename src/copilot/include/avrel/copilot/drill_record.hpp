#pragma once
// The running drill as the coach state keeps it: its kind, its targets, its
// progress through the manoeuvre, its worst deviations and the memory that
// paces its corrections. The operations on it are in drill.hpp.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <avrel/navdata/geodesy.hpp>

namespace avrel::copilot::coach {

// The `instructor_coaching` setting: "full" 0, "off" 2, anything else 1.
enum class CoachingStyle : std::uint8_t { full = 0, subtle = 1, off = 2 };

enum class DrillKind : std::uint8_t {
  steep_turn = 0,
  orbit = 1,
  slow_flight = 2,
  straight_and_level = 3,
  turns_around_a_point = 4,
  course_reversal = 5,
  procedure_turn = 6,
  holding = 7,
};

// The drill's name in logs and in the guidance fact: "steep-turn-left",
// "turns-around-a-point" (the left-hand one), "holding" ...
std::string_view drill_label(DrillKind kind, bool left) noexcept;

// What the pilot asked for; each value is used only when above 0.
struct DrillParams {
  std::optional<double> bank_deg;
  std::optional<double> seconds;
  std::optional<std::uint32_t> turns;

  friend bool operator==(const DrillParams&, const DrillParams&) = default;
};

enum class HoldSide : std::uint8_t { right, left };

struct HoldParams {
  double leg_seconds = 60.0;
  std::uint8_t laps = 2;
  HoldSide side = HoldSide::right;

  friend bool operator==(const HoldParams&, const HoldParams&) = default;
};

// Steep turn, orbit, turns around a point.
struct TurnProgress {
  double turned_deg = 0.0;  // in the drill's direction
  bool rollout_called = false;
};
// Slow flight, straight and level.
struct TimedProgress {};
struct ReversalProgress {
  bool established = false;
  double established_at = 0.0;
  bool rollout_called = false;
};
struct ProcedureTurnProgress {
  std::uint8_t phase = 0;  // 0 turning onto the leg, 1 on the leg and after
  double leg_started_at = 0.0;
  bool established = false;  // inbound
  double inbound_since = 0.0;
  double turned_deg = 0.0;  // turned back, toward the side opposite the drill's
  bool turn_now_called = false;
  bool rollout_called = false;
};
struct HoldingProgress {
  std::uint8_t phase = 0;  // 0 inbound leg, 1 turn to outbound, 2 outbound leg, 3 turn to inbound
  double phase_started_at = 0.0;
  double turned_deg = 0.0;
  std::uint8_t laps_flown = 0;
  bool turn_now_called = false;
  bool rollout_called = false;
  bool wrong_turn_flagged = false;
};
using DrillProgress = std::variant<TurnProgress, TimedProgress, ReversalProgress, ProcedureTurnProgress, HoldingProgress>;

// One correction key's memory within a drill.
struct TrackerEntry {
  std::deque<std::pair<double, double>> recent;  // (sample time, magnitude): the last 5 s, at least 1 s apart
  double last_said_at = 0.0;
  double said_value = 0.0;
  double last_seen_at = 0.0;
  std::uint8_t said_in_episode = 0;
  std::uint8_t said_in_drill = 0;  // never reset
};

enum class CorrectionDecision : std::uint8_t { correct, still, silent };

// Decides whether a deviation that is due is said as its correction, as its
// "still" line, or not at all, by the coaching style.
struct CorrectionTracker {
  double gap_seconds = 20.0;            // longer unseen starts a new episode
  double base_interval_seconds = 30.0;  // before the first repetition, subtle style
  std::map<std::string, TrackerEntry, std::less<>> entries;
  CoachingStyle style = CoachingStyle::subtle;

  // The deviation seen at `now`; a magnitude that is not a number only marks it seen.
  void record(std::string_view key, double magnitude, double now);
  CorrectionDecision decide(std::string_view key, double magnitude, double now) const;
  // The key said at `now`; true when it had already been said in this episode.
  bool mark_said(std::string_view key, double magnitude, double now);
};

struct Deviation {
  std::string key;  // the correction key
  double magnitude = 0.0;
};

struct Drill {
  DrillParams params;
  std::optional<navdata::LatLon> centre;  // turns around a point
  double target_altitude_ft = 0.0;
  double target_heading_deg = 0.0;  // magnetic
  double target_airspeed_kt = 0.0;
  double radius_nm = 0.5;
  std::optional<double> rollout_error_deg;
  double worst_altitude_ft = 0.0;
  double worst_airspeed_kt = 0.0;
  double worst_bank_deg = 0.0;
  double worst_heading_deg = 0.0;
  double worst_radius_nm = 0.0;
  std::uint8_t legs_short = 0;
  std::uint8_t wrong_turns = 0;
  DrillProgress progress;
  std::vector<Deviation> deviations;  // of the current sample
  HoldParams hold;
  CorrectionTracker tracker;
  double started_at = 0.0;  // sample clock
  double last_true_heading_deg = 0.0;
  double last_line_at = 0.0;
  DrillKind kind = DrillKind::steep_turn;
  bool left = false;
  bool complete = false;
  bool stopped = false;  // takes no more samples: the pilot stopped it, or it timed out
  bool timed_out = false;
  bool guidance_paused = false;
  bool deviations_only = false;
  bool explain_stop = false;  // read and cleared by the per-sample step
};

}  // namespace avrel::copilot::coach
