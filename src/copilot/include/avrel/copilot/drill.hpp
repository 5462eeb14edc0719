#pragma once
// The instructor's manoeuvre drills: choosing one from a manoeuvre id, its
// opening brief, the per-sample step that measures the aircraft against the
// targets and says at most one line, the pacing of repeated corrections, the
// scored debrief at the end, and the pilot's control of the running drill.
// Every time here is the coach sample's continuous clock (clock_s).

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <avrel/copilot/drill_record.hpp>
#include <avrel/copilot/facts.hpp>
#include <avrel/copilot/sample.hpp>
#include <avrel/copilot/state.hpp>

namespace avrel::copilot::coach {

struct DrillChoice {
  DrillKind kind = DrillKind::steep_turn;
  bool left = false;

  friend bool operator==(const DrillChoice&, const DrillChoice&) = default;
};

// The kind and side of a manoeuvre id, matched exactly ("steep-turn-right",
// "holding" ...); an id without "-left" or "-right" is left-handed.
std::optional<DrillChoice> drill_kind_of(std::string_view manoeuvre_id) noexcept;

PhraseLine phrase_line(std::string_view key, std::initializer_list<std::pair<std::string_view, std::string>> slots);
// The flag slot "left" or "right".
void side_slot(SlotMap& slots, bool left);
// Whole seconds: 60 gives the flag "one_minute", whole minutes "minutes", else "seconds".
void duration_slot(SlotMap& slots, double seconds);

struct NewDrill {
  Drill drill;
  PhraseLine brief;
};
NewDrill new_drill(DrillKind kind, bool left, const DrillParams& params, const CoachSample& sample);

// One sample of the running drill: zero or one line to say.
std::vector<PhraseLine> step_drill(Drill& drill, const CoachSample& sample);

// The measurements shared by several kinds: each adds its deviation to the
// drill and its correction line to `lines`.
void check_heading(Drill& drill, const CoachSample& sample, double target_deg, std::vector<PhraseLine>& lines);
void check_airspeed(Drill& drill, const CoachSample& sample, bool slow_flight, std::vector<PhraseLine>& lines);

// The "still" form of a correction key, or none.
std::optional<std::string_view> still_key(std::string_view correction_key) noexcept;

struct DrillDebrief {
  std::vector<PhraseLine> lines;
  std::uint8_t score = 100;

  friend bool operator==(const DrillDebrief&, const DrillDebrief&) = default;
};
DrillDebrief drill_debrief(const Drill& drill);

// --- Control of the running drill ---------------------------------------

// None, changing nothing, when the instructor is off or the aircraft on the
// ground; otherwise the new drill replaces any running one (silently) and its
// brief line is returned (none when it does not render; the drill still runs).
std::optional<CoachLine> begin_drill(CoachState& state, DrillChoice choice, const std::optional<DrillParams>& params,
                                     const CoachSample& sample);
std::optional<CoachLine> begin_drill_default(CoachState& state, DrillChoice choice, const CoachSample& sample);
// The running drill ended by the pilot, with its closing line and debrief.
std::optional<CoachLine> stop_drill(CoachState& state);
// The running drill removed without a word; true when there was one.
bool clear_drill(CoachState& state);
// "drill-complete", "drill-timed-out" or "drill-aborted" with the score, then
// the debrief lines, as one line keyed "drill-debrief".
std::optional<CoachLine> drill_end_line(const CoachState& state, const Drill& drill);

struct PauseGuidance {};
struct ResumeGuidance {};
struct DeviationsOnly {};
struct EverythingGuidance {};
struct HoldChange {
  std::optional<double> leg_seconds;
  std::optional<std::uint8_t> laps;
  std::optional<HoldSide> side;
};
using GuidanceChange = std::variant<PauseGuidance, ResumeGuidance, DeviationsOnly, EverythingGuidance, HoldChange>;

struct GuidanceOutcome {
  enum class Kind : std::uint8_t { applied, changed, no_drill, already_so, refused };
  enum class Refusal : std::uint8_t { none, not_a_holding, out_of_range };
  Kind kind = Kind::no_drill;
  HoldParams hold;  // applied: the hold after the change
  Refusal refusal = Refusal::none;

  friend bool operator==(const GuidanceOutcome&, const GuidanceOutcome&) = default;
};
// A hold change is applied all or nothing.
GuidanceOutcome change_hold(CoachState& state, const GuidanceChange& change);
// The rendered "guidance-hold-changed" text, or none.
std::optional<std::string> announce_hold_change(const CoachState& state, const HoldParams& hold);
// "coaching-how-to-stop" the first time in the session, none afterwards.
std::optional<CoachLine> coach_how_to_stop_once(CoachState& state);

using GuidanceStatus = facts::GuidanceStatus;
GuidanceStatus drill_guidance_status(const Drill& drill, double now_s);
std::optional<GuidanceStatus> guidance_status(const CoachState& state, double now_s);
// The FACTS block of a question, with the "guidance" line of a running drill.
std::string guidance_facts(const CoachState& state, const CoachSample& snapshot, const facts::CoachContext& context,
                           std::string_view question);

// The per-sample step's part for the running drill: a drill touching down
// (not paused) is dropped silently; otherwise it is stepped, its line, the
// one-time how-to-stop line and, when it ended, its closing line come back in
// that order. The state's coaching style is copied into the drill first.
std::vector<CoachLine> observe_drill(CoachState& state, const CoachSample& sample);

}  // namespace avrel::copilot::coach

namespace avrel::copilot::drill {

struct TurnRadius {
  bool valid = false;  // false for a bank of 0 or less
  double radius_nm = 0.0;
};
TurnRadius turn_radius_nm(double bank_deg, double speed_kt) noexcept;

}  // namespace avrel::copilot::drill
