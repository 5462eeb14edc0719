// The pilot's control of the running drill: beginning, stopping, guidance
// changes, the closing line with its debrief, the guidance fact for questions
// and the drill's part of the per-sample step.

#include <avrel/copilot/drill.hpp>

#include <cmath>

#include <avrel/common/log.hpp>

#include "fact_forms.hpp"

namespace avrel::copilot::coach {
namespace {

// Runs the life of the single optional drill held in CoachState. Starting stores a new drill,
// guidance changes edit it in place, and samples step it and collect the lines to speak. Stopping
// and stepping first move the drill out of the state; stepping puts it back while it is
// unfinished, and a finished or stopped one goes to drill_end_line for its closing words. The
// status and fact functions read the same stored drill without changing it.
constexpr std::string_view kDrillLogTarget = "AvrelCore::instructor";

// Both ends are allowed, and a NaN fails the comparisons, so it counts as out of range.
bool leg_in_range(double seconds) noexcept { return seconds >= 30.0 && seconds <= 120.0; }
bool laps_in_range(std::uint8_t laps) noexcept { return laps >= 1 && laps <= 4; }

GuidanceOutcome flag_change(bool& flag, bool wanted) noexcept {
  GuidanceOutcome outcome;
  // The comparison has to come before the write below; a second pause in a row therefore reports
  // already_so.
  outcome.kind = flag == wanted ? GuidanceOutcome::Kind::already_so : GuidanceOutcome::Kind::changed;
  flag = wanted;
  return outcome;
}

GuidanceOutcome refused(GuidanceOutcome::Refusal why) noexcept {
  GuidanceOutcome outcome;
  outcome.kind = GuidanceOutcome::Kind::refused;
  outcome.refusal = why;
  return outcome;
}

}  // namespace

std::optional<CoachLine> begin_drill(CoachState& state, DrillChoice choice, const std::optional<DrillParams>& params,
                                     const CoachSample& sample) {
  // Returning here leaves a drill that is already running untouched.
  if (state.mode == InstructorMode::off || sample.on_ground) return std::nullopt;
  NewDrill made = new_drill(choice.kind, choice.left, params.value_or(DrillParams{}), sample);
  made.drill.tracker.style = state.style;
  // Replaces a running drill without any closing line. The drill is stored before the brief is
  // rendered, so an empty result does not prove that no drill began.
  state.drill = std::move(made.drill);
  return render_callout(state, made.brief.key, made.brief.slots, Severity::information);
}

std::optional<CoachLine> begin_drill_default(CoachState& state, DrillChoice choice, const CoachSample& sample) {
  return begin_drill(state, choice, std::nullopt, sample);
}

std::optional<CoachLine> stop_drill(CoachState& state) {
  if (!state.drill) return std::nullopt;
  Drill drill = std::move(*state.drill);
  // Moving from an optional's value leaves the optional engaged, so without this reset the state
  // would still seem to have a drill.
  state.drill.reset();
  if (!drill.complete) drill.stopped = true;
  return drill_end_line(state, drill);
}

// Drops the drill with no closing line or debrief, unlike stop_drill; the result tells whether
// there was one.
bool clear_drill(CoachState& state) {
  const bool had = state.drill.has_value();
  state.drill.reset();
  return had;
}

std::optional<CoachLine> drill_end_line(const CoachState& state, const Drill& drill) {
  const DrillDebrief debrief = drill_debrief(drill);
  // Completion wins over a timeout, and whatever is neither reads as aborted, which is how a drill
  // stopped early gets its closing.
  const std::string_view closing = drill.complete    ? "drill-complete"
                                   : drill.timed_out ? "drill-timed-out"
                                                     : "drill-aborted";
  auto line = render_callout(state, closing, SlotMap{{"score", facts::forms::integer(debrief.score)}},
                             Severity::information);
  // Without a closing phrase nothing is said at all, debrief items included.
  if (!line) return std::nullopt;
  std::string text = std::move(line->text);
  for (const auto& item : debrief.lines) {
    // An item that does not render is left out of the text, but its penalty is already in the
    // score. A completed drill whose one fault is 150 ft of altitude closes with score 75,
    // followed by the altitude item.
    if (auto rendered = render_callout(state, item.key, item.slots, Severity::information)) {
      text += ' ';
      text += rendered->text;
    }
  }
  return CoachLine{"drill-debrief", std::move(text), Severity::information};
}

GuidanceOutcome change_hold(CoachState& state, const GuidanceChange& change) {
  // With no drill the caller gets a default-constructed outcome.
  if (!state.drill) return GuidanceOutcome{};
  Drill& drill = *state.drill;
  if (std::holds_alternative<PauseGuidance>(change)) return flag_change(drill.guidance_paused, true);
  if (std::holds_alternative<ResumeGuidance>(change)) return flag_change(drill.guidance_paused, false);
  if (std::holds_alternative<DeviationsOnly>(change)) return flag_change(drill.deviations_only, true);
  if (std::holds_alternative<EverythingGuidance>(change)) return flag_change(drill.deviations_only, false);
  // The four flag changes above work for any kind of drill. std::get throws if the variant holds
  // something else, so a new alternative of GuidanceChange needs its own branch before this line.
  const auto& hold = std::get<HoldChange>(change);
  if (drill.kind != DrillKind::holding) return refused(GuidanceOutcome::Refusal::not_a_holding);
  // Both range checks come before the first write, so a refused change alters nothing: a 60 s leg
  // asked together with 5 laps leaves the old leg in place.
  if (hold.leg_seconds && !leg_in_range(*hold.leg_seconds)) return refused(GuidanceOutcome::Refusal::out_of_range);
  if (hold.laps && !laps_in_range(*hold.laps)) return refused(GuidanceOutcome::Refusal::out_of_range);
  // Fields missing from the request keep their present value.
  if (hold.leg_seconds) drill.hold.leg_seconds = *hold.leg_seconds;
  if (hold.side) drill.hold.side = *hold.side;
  if (hold.laps) drill.hold.laps = *hold.laps;
  GuidanceOutcome outcome;
  outcome.kind = GuidanceOutcome::Kind::applied;
  // Hands back the whole hold after merging, not just the fields that changed.
  outcome.hold = drill.hold;
  return outcome;
}

std::optional<std::string> announce_hold_change(const CoachState& state, const HoldParams& hold) {
  SlotMap slots;
  side_slot(slots, hold.side == HoldSide::left);
  duration_slot(slots, hold.leg_seconds);
  slots["laps"] = facts::forms::integer(hold.laps);
  auto line = render_callout(state, "guidance-hold-changed", slots, Severity::information);
  if (!line) return std::nullopt;
  return std::move(line->text);
}

std::optional<CoachLine> coach_how_to_stop_once(CoachState& state) {
  if (state.how_to_stop_said) return std::nullopt;
  // Set before rendering, so the hint counts as given even when no line comes out. The flag lives
  // in the coach state, not in the drill, and so outlasts a single drill.
  state.how_to_stop_said = true;
  return render_callout(state, "coaching-how-to-stop", {}, Severity::information);
}

GuidanceStatus drill_guidance_status(const Drill& drill, double now_s) {
  GuidanceStatus status;
  status.kind = drill.kind;
  status.left = drill.left;
  status.paused = drill.guidance_paused;
  status.deviations_only = drill.deviations_only;
  if (drill.kind == DrillKind::holding) {
    status.hold = facts::HoldFact{drill.hold.leg_seconds, drill.hold.side == HoldSide::left, drill.hold.laps};
  }
  // Laps are filled in when the progress variant holds HoldingProgress; otherwise laps_done keeps
  // its default.
  if (const auto* holding = std::get_if<HoldingProgress>(&drill.progress)) status.laps_done = holding->laps_flown;
  const double elapsed = now_s - drill.started_at;
  // A clock reading earlier than the start, or a NaN, gives 0 rather than a negative time.
  status.elapsed_s = elapsed > 0.0 ? elapsed : 0.0;
  return status;
}

std::optional<GuidanceStatus> guidance_status(const CoachState& state, double now_s) {
  if (!state.drill) return std::nullopt;
  return drill_guidance_status(*state.drill, now_s);
}

std::string guidance_facts(const CoachState& state, const CoachSample& snapshot, const facts::CoachContext& context,
                           std::string_view question) {
  const auto entries = manoeuvres_in_question(state.manoeuvres, question);
  std::string sheet = facts::build_facts(snapshot, context, state.tables, entries);
  // The guidance line is added when a drill is running and the table yields the fact; otherwise
  // the sheet is returned as built.
  if (const auto status = guidance_status(state, snapshot.clock_s)) {
    if (auto line = state.tables.fact("guidance", facts::guidance_slots(*status))) {
      sheet += '\n';
      sheet += *line;
    }
  }
  return sheet;
}

std::vector<CoachLine> observe_drill(CoachState& state, const CoachSample& sample) {
  std::vector<CoachLine> out;
  if (!state.drill) return out;
  // From here until the drill is put back, state.drill is empty, so each return in between ends
  // the drill.
  Drill drill = std::move(*state.drill);
  state.drill.reset();
  // Being on the ground ends the drill with a log entry and no spoken debrief. A paused sample on
  // the ground does not, and goes on to the step below.
  if (sample.on_ground && !sample.paused) {
    common::logging::info(kDrillLogTarget, "drill ended on the ground",
                          {{"channel", "atc"}, {"drill", drill_label(drill.kind, drill.left)}});
    return out;
  }
  // Copied again at each sample so that a style changed during the drill reaches the correction
  // pacing.
  drill.tracker.style = state.style;
  for (const auto& line : step_drill(drill, sample)) {
    if (auto rendered = render_callout(state, line.key, line.slots, Severity::information)) {
      out.push_back(std::move(*rendered));
    }
  }
  const bool explain = drill.explain_stop;
  // Cleared before the drill goes back into the state, or the request would be seen again at the
  // next sample.
  drill.explain_stop = false;
  if (explain) {
    if (auto how = coach_how_to_stop_once(state)) out.push_back(std::move(*how));
  }
  // The closing line is added last, after the step's own lines and the stopping hint.
  if (!drill.complete && !drill.timed_out) {
    state.drill = std::move(drill);
  } else if (auto closing = drill_end_line(state, drill)) {
    out.push_back(std::move(*closing));
  }
  return out;
}

}  // namespace avrel::copilot::coach

namespace avrel::copilot::drill {

TurnRadius turn_radius_nm(double bank_deg, double speed_kt) noexcept {
  const double t = std::tan(bank_deg * navdata::DEG_TO_RAD);
  // Written as a negated comparison so that NaN is caught along with level or negative bank, which
  // would otherwise divide by zero or give a negative radius.
  if (!(t > 0.0)) return TurnRadius{};
  const double v = speed_kt * 0.514444444;
  // Radius is v² / (g · tan bank), computed in metres and turned into nautical miles. At 30° and
  // 100 kt, v is about 51.4 m/s and the radius about 467 m, or 0.25 nm.
  return TurnRadius{true, v * v / (t * 9.80665) * 0.0005399568034557236};
}

}  // namespace avrel::copilot::drill
