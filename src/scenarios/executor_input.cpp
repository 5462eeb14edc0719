// What reaches a run from outside its updates: the pilot's read-backs,
// reports and declarations, the transcript, and the EFB's commands (an edited
// plan, a skipped step, an emergency).

#include <algorithm>

#include "avrel/efb/records_time.hpp"
#include "avrel/scenarios/executor.hpp"
#include "scenario_support.hpp"

namespace avrel::scenarios {

namespace tp = efb::transit_plan;
namespace tr = efb::transit_run;

namespace {

// The cap covers the kept steps and the edited ones together. Once the merged list holds 120
// steps, apply_edited_plan ignores the rest of the edit without refusing it.
constexpr std::size_t max_steps_after_edit = 120;

using detail::elapsed;

using detail::iso;

// Items that tell where the aircraft is. Others, such as level or established, leave an open
// position request open.
bool answers_position_request(ReportItem item) noexcept {
  return item == ReportItem::overheadFix || item == ReportItem::dme || item == ReportItem::downwind ||
         item == ReportItem::base || item == ReportItem::final || item == ReportItem::position;
}

// Manoeuvres whose end the pilot may report as "level".
bool level_ends(const tp::PlanStep& step) noexcept {
  // get_if gives null for a step whose action is something other than a manoeuvre, so such a step
  // cannot be ended with "level".
  const auto* m = std::get_if<tp::action::Manoeuvre>(&step.action);
  if (m == nullptr) return false;
  using M = tp::ManoeuvreKind;
  switch (m->manoeuvre) {
    case M::straightAndLevel: case M::standardRateTurn: case M::steepTurn: case M::orbit360:
    case M::timedTurn: case M::compassTurn: case M::slowFlight: case M::powerOffStall:
    case M::powerOnStall: case M::emergencyDescent: case M::unusualAttitudes:
    case M::acceleratedStall: case M::constantAirspeedClimb: case M::constantAirspeedDescent:
    case M::constantRateClimb: case M::constantRateDescent: case M::unusualAttitudeNoseHigh:
    case M::unusualAttitudeNoseLow:
      return true;
    default:
      return false;
  }
}

// pilot_report uses this to ask for a read-back of a departure clearance delivered on the ground,
// whatever completion the plan gives the step.
bool is_departure_command(const tp::PlanStep& step) noexcept {
  const auto* c = std::get_if<tp::action::Command>(&step.action);
  return c != nullptr && std::holds_alternative<efb::command::Departure>(c->command);
}

}  // namespace

// Laps in a hold take precedence over the step's own completion. A report step that names no item
// expects complete, and an empty result means that no report can end the step.
std::optional<ReportItem> expected_report(const tp::PlanStep& step) noexcept {
  if (step.hold_laps) return ReportItem::lapsComplete;
  if (step.completion == tp::StepCompletion::report) return step.report.value_or(ReportItem::complete);
  return std::nullopt;
}

// The matching is deliberately loose but not symmetric: overheadFix satisfies an expected dme,
// while dme does not satisfy an expected overheadFix. fieldInSight counts only when it is exactly
// what was expected, through the equality test at the top.
bool report_accepted(ReportItem reported, ReportItem expected, const tp::PlanStep& step) noexcept {
  using R = ReportItem;
  if (reported == expected) return true;
  switch (reported) {
    case R::complete: return expected == R::established || expected == R::holdEntered || expected == R::lapsComplete;
    case R::overheadFix: return expected == R::position || expected == R::dme;
    case R::dme: case R::downwind: case R::base: case R::final: return expected == R::position;
    case R::established: return expected == R::holdEntered;
    case R::level: return expected == R::complete && level_ends(step);
    case R::holdEntered: return expected == R::established;
    case R::lapsComplete: return expected == R::complete;
    case R::position:
      return expected == R::overheadFix || expected == R::dme || expected == R::fieldInSight ||
             expected == R::downwind || expected == R::base || expected == R::final;
    case R::fieldInSight: return false;
  }
  return false;
}

// The result is marked handled when the input finishes a step, has its completion held, or answers
// a position request. A wrong read-back, a declaration and the end of an emergency change state
// yet leave handled unset, so a caller cannot read it as "nothing happened".
PilotResult Executor::pilot_report(std::uint8_t input, std::uint8_t argument, std::uint64_t now_ms) {
  PilotResult r;
  if (state_ != RunState::running) return r;
  const tp::PlanStep* step = evaluated_step();
  // True only when there is a step, so the branches that test delivered first may dereference step
  // and evaluator_.
  const bool delivered = step != nullptr && evaluator_->delivered;
  const bool emergency = active_emergency_.has_value();  // weather kinds are never "flown"
  // While an emergency is active the step must not advance, so the way it was completed is parked
  // in held_completion and no effects are produced. Otherwise the step completes at once.
  const auto complete_or_hold = [&](CompletedBy by) {
    if (emergency) {
      evaluator_->held_completion = by;
    } else {
      r.effects = complete_step(by, StepStatus::done, now_ms);
    }
    r.handled = true;
  };
  switch (static_cast<PilotInput>(input)) {
    case PilotInput::ReadbackHeard: {
      if (!delivered) return r;
      const bool readback_step = step->completion == tp::StepCompletion::readback ||
                                 (is_departure_command(*step) && evaluator_->on_ground_at_delivery);
      if (!readback_step) return r;
      const bool correct = argument != 0;
      evaluator_->measure.readback_correct = correct;
      dirty_ = true;
      // After a wrong read-back the next nudge moves to four seconds from now, so at 10000 ms it
      // falls due at 14000. Near the top of the clock it sticks at the maximum, since a wrapped
      // sum would be due immediately. Beyond five nudges the existing time is left alone.
      if (correct) {
        complete_or_hold(CompletedBy::readback);
      } else if (evaluator_->nudges <= 5) {
        // A wrong read-back is corrected sooner than the next plain reminder.
        evaluator_->next_nudge_ms = now_ms > UINT64_MAX - 4000 ? UINT64_MAX : now_ms + 4000;
      }
      return r;
    }
    case PilotInput::Acknowledge:
      // A plain acknowledgement ends a read-back step only where a full read-back is not required;
      // otherwise the step keeps waiting for ReadbackHeard.
      if (delivered && !evaluator_->readback_required && step->completion == tp::StepCompletion::readback) {
        complete_or_hold(CompletedBy::readback);
      }
      return r;
    case PilotInput::Declared:
      // Only the first declaration counts. Repeating it must not move declared_ms or the response
      // time in the record.
      if (active_emergency_ && !active_emergency_->declared) {
        active_emergency_->declared = true;
        active_emergency_->declared_ms = now_ms;
        // The emergency refers to its record by position in run_.interrupts, so the index is
        // checked before use.
        if (active_emergency_->interrupt < run_.interrupts.size()) {
          tr::Interrupt& i = run_.interrupts[active_emergency_->interrupt];
          i.responded_at = iso(now_ms);
          i.outcome = efb::InterruptOutcome::declared;
        }
        dirty_ = true;
      }
      return r;
    case PilotInput::EmergencyOver:
      // An emergency can be closed only after it was declared, and not if it ends the run. A
      // completion held meanwhile is not applied here.
      if (active_emergency_ && active_emergency_->declared && !active_emergency_->ends_run) {
        active_emergency_.reset();
        dirty_ = true;
      }
      return r;
    case PilotInput::Abandon:
      // During an emergency the step cannot be abandoned, nor can it be before its instruction was
      // delivered.
      if (!emergency && delivered) {
        r.effects = abandon_step(0, now_ms);
        r.handled = true;
      }
      return r;
    case PilotInput::Report:
    default:
      break;
  }
  // A report item out of the table names nothing the run can use.
  if (argument > static_cast<std::uint8_t>(ReportItem::position)) return r;
  const auto item = static_cast<ReportItem>(argument);
  // Answering a position request does not use up the report: control goes on, and the same words
  // may also complete the current step.
  if (open_position_request_ && answers_position_request(item)) {
    if (open_position_request_->interrupt < run_.interrupts.size()) {
      tr::Interrupt& i = run_.interrupts[open_position_request_->interrupt];
      i.responded_at = iso(now_ms);
      i.outcome = efb::InterruptOutcome::answered;
    }
    open_position_request_.reset();
    dirty_ = true;
    r.handled = true;
  }
  // With a completion already held, a later report must not replace how the step was completed.
  if (!delivered || evaluator_->held_completion) return r;
  const std::uint64_t since = elapsed(now_ms, evaluator_->issued_ms);
  const auto expected = expected_report(*step);
  // Reports in the first eight seconds after issue do not complete the step: 7999 ms is refused
  // and 8000 ms is accepted.
  if (since < 8000 || !expected || !report_accepted(item, *expected, *step)) return r;
  // Whole seconds, rounded down: 12900 ms is stored as 12. The clamp keeps a huge delay from
  // wrapping in 32 bits.
  evaluator_->measure.report_delay_s = static_cast<std::uint32_t>(std::min<std::uint64_t>(since / 1000, UINT32_MAX));
  dirty_ = true;
  // complete_or_hold assigns r.effects outright, so effects gathered earlier are set aside first
  // and then put back in front.
  Effects before = std::move(r.effects);
  complete_or_hold(CompletedBy::report);
  before.insert(before.end(), std::make_move_iterator(r.effects.begin()), std::make_move_iterator(r.effects.end()));
  r.effects = std::move(before);
  return r;
}

// The Abandoned notice goes ahead of whatever completing the step produces. Cause 0 records the
// pilot as the one who ended it; other causes are recorded as automatic.
Effects Executor::abandon_step(std::uint8_t cause, std::uint64_t now_ms) {
  if (!evaluator_ || !evaluator_->delivered) return {};
  Effects out{Notify{event::Abandoned{cause}}};
  Effects then = complete_step(cause == 0 ? CompletedBy::pilot : CompletedBy::auto_, StepStatus::abandoned, now_ms);
  out.insert(out.end(), std::make_move_iterator(then.begin()), std::make_move_iterator(then.end()));
  return out;
}

void Executor::position_request_asked(std::uint64_t now_ms) {
  // Moving out of an optional leaves it engaged, hence the explicit reset. Both come before the
  // state check, so a request is consumed even if the run has stopped.
  std::optional<std::string> step_id = std::move(pending_position_request_);
  pending_position_request_.reset();
  if (state_ != RunState::running || !step_id) return;
  tr::Interrupt i;
  i.at = iso(now_ms);
  i.kind = efb::InterruptKind::positionRequest;
  i.step_id = std::move(step_id);
  run_.interrupts.push_back(std::move(i));
  // The index of the record just pushed is kept so that pilot_report can write the answer into it.
  open_position_request_ = OpenRequest{run_.interrupts.size() - 1, now_ms};
  last_interruption_ms_ = now_ms;
  dirty_ = true;
}

void Executor::add_transcript_line(std::uint64_t now_ms, efb::LineSpeaker speaker,
                                   std::optional<std::string> station, std::string_view text) {
  if (state_ != RunState::running) return;
  // all_of is true for an empty range, so empty text is dropped along with text made only of white
  // space.
  if (std::all_of(text.begin(), text.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
      })) {
    return;
  }
  tr::RunLine line;
  line.at = iso(now_ms);
  line.who = speaker;
  line.station = std::move(station);
  line.text = std::string(text);
  if (const tp::PlanStep* step = evaluated_step()) line.step_id = step->id;
  tr::push_line(run_, std::move(line));
}

// Steps already flown and the one under evaluation stay as they were; the edit replaces only what
// follows. Before the run starts nothing is kept, so the edit replaces the whole plan.
CommandResult Executor::apply_edited_plan(tp::TransitPlan edited, std::uint64_t now_ms) {
  if (state_ == RunState::completed || state_ == RunState::aborted) {
    return std::unexpected(Refusal{"the transit session is over", "invalid"});
  }
  std::size_t keep = 0;
  if (state_ == RunState::running) {
    // With step 3 under evaluation keep is 4, which protects that step. Between steps, a current
    // index of 3 gives 3, so step 3 itself may still be replaced.
    keep = evaluator_ ? evaluator_->step + 1 : static_cast<std::size_t>(run_.current_step_index);
  }
  // keep is used as an offset into both the plan and the progress list, so it may exceed neither.
  keep = std::min({keep, plan_.steps.size(), run_.steps.size()});
  // The old order has to be saved before plan_.steps is overwritten, because remap_schedule needs
  // it once the new steps are in place.
  std::vector<std::string> old_ids;
  old_ids.reserve(plan_.steps.size());
  for (const tp::PlanStep& s : plan_.steps) old_ids.push_back(s.id);

  std::vector<tp::PlanStep> steps(plan_.steps.begin(), plan_.steps.begin() + static_cast<std::ptrdiff_t>(keep));
  std::vector<tr::StepProgress> progress(run_.steps.begin(), run_.steps.begin() + static_cast<std::ptrdiff_t>(keep));
  // It searches the growing result, so it catches repeats of kept steps as well as repeats within
  // the edit. With A and B kept, an edit of A, B, C, C, D yields A, B, C, D.
  const auto has_id = [&steps](std::string_view id) {
    return std::any_of(steps.begin(), steps.end(), [id](const tp::PlanStep& s) { return s.id == id; });
  };
  for (tp::PlanStep& s : edited.steps) {
    if (steps.size() >= max_steps_after_edit) break;
    if (has_id(s.id)) continue;
    tr::StepProgress p;
    p.step_id = s.id;
    for (const tr::StepProgress& old : run_.steps) {
      // Progress carries over only while the step was pending; otherwise a step placed after the
      // kept part starts with fresh progress.
      if (old.step_id == s.id && old.status == StepStatus::pending) {
        p = old;
        break;
      }
    }
    steps.push_back(std::move(s));
    progress.push_back(std::move(p));
  }
  // Must run before the new steps are moved into plan_. Only the tail is compared, since the kept
  // part was copied unchanged.
  const bool changed = !std::equal(plan_.steps.begin() + static_cast<std::ptrdiff_t>(keep), plan_.steps.end(),
                                   steps.begin() + static_cast<std::ptrdiff_t>(keep), steps.end());
  plan_.steps = std::move(steps);
  remap_schedule(old_ids);
  run_.steps = std::move(progress);
  plan_.updated_at = edited.updated_at;
  run_.plan_updated_at = std::move(edited.updated_at);
  dirty_ = true;
  if (changed && held(now_ms)) changed_while_paused_ = true;
  // With a step still under evaluation, or a run that has not started, the new plan is stored and
  // nothing is issued.
  if (state_ != RunState::running || evaluator_) return Effects{};
  run_.current_step_index = keep;
  // An issue already waiting is pointed at the first step after the kept part. If the edit left no
  // such step, the wait is dropped and the run finishes.
  if (pending_issue_) {
    if (keep < plan_.steps.size()) {
      pending_issue_->step = keep;
      return Effects{};
    }
    pending_issue_.reset();
    return finish_completed(now_ms);
  }
  if (keep < plan_.steps.size()) return issue_step(keep, false, now_ms);
  return Effects{};
}

CommandResult Executor::skip_step(std::string_view step_id, std::uint64_t now_ms) {
  // The id must match the step being evaluated, so a late request cannot skip the step that came
  // after it.
  const tp::PlanStep* step = evaluated_step();
  if (state_ != RunState::running || step == nullptr || step->id != step_id) {
    return std::unexpected(Refusal{"that step is not the one being flown", "invalid"});
  }
  return complete_step(CompletedBy::efb, StepStatus::skipped, now_ms);
}

CommandResult Executor::inject_emergency_command(EmergencyKind kind, const FlightSample& sample) {
  if (kind == EmergencyKind::unknown) {
    return std::unexpected(Refusal{"this version of AvrelATC does not know that emergency", "not_supported"});
  }
  if (state_ != RunState::running) return std::unexpected(Refusal{"the transit session is not running", "invalid"});
  if (active_emergency_) return std::unexpected(Refusal{"an emergency is already being flown", "emergency"});
  // Weather kinds need real weather to be known to be off; any other state, not just a definite
  // yes, is refused.
  if (failures::is_weather_kind(kind) && sample.real_weather != TriState::no) {
    return std::unexpected(
        Refusal{"the simulator is flying real weather: the weather change was not made", "invalid"});
  }
  const bool after = after_takeoff(sample.time_ms);
  if (sample.paused || !failures::may_inject(kind, sample, evaluated_step(), after)) {
    return std::unexpected(Refusal{"it is not safe to inject that emergency here",
                                   sample.on_ground ? "on_ground" : "airborne"});
  }
  return inject_emergency(kind, sample);
}

// Makes no checks of its own about whether the moment is suitable; inject_emergency_command does
// that first. The engine is picked before the writes are built, and both draw from rng_, so
// swapping them would change what a given seed produces.
Effects Executor::inject_emergency(EmergencyKind kind, const FlightSample& sample) {
  const std::uint64_t now_ms = sample.time_ms;
  const bool engine_kind = failures::is_engine_indexed(kind);
  const std::uint32_t engine = engine_kind ? failures::pick_engine(sample, rng_) : 0;
  std::vector<DatarefWrite> writes = failures::writes_for_emergency(kind, engine, sample, rng_);
  tr::Interrupt i;
  i.at = iso(now_ms);
  i.kind = efb::InterruptKind::emergency;
  if (const tp::PlanStep* step = evaluated_step()) i.step_id = step->id;
  i.emergency = kind;
  // The record counts engines from one, while the writes and the effect count from zero: index 1
  // is stored as engine 2. With a single engine the number is left out.
  if (engine_kind && sample.engine_count > 1) i.engine = engine + 1;
  run_.interrupts.push_back(std::move(i));
  const std::size_t index = run_.interrupts.size() - 1;
  using K = EmergencyKind;
  if (kind == K::engineFailure || kind == K::engineFailureAfterTakeoff || kind == K::engineFire) {
    active_emergency_ = ActiveEmergency{false, index, now_ms, 0, sample.engine_count < 2, kind};
  } else if (static_cast<unsigned>(kind) >= static_cast<unsigned>(K::magnetoFailure) &&
             static_cast<unsigned>(kind) <= static_cast<unsigned>(K::partialPower)) {
    // This range test relies on the order of the EmergencyKind enumerators. Weather kinds fall
    // outside it and set no active emergency, so they neither hold step completion nor block a
    // later injection.
    active_emergency_ = ActiveEmergency{false, index, now_ms, 0, false, kind};
  } else if (kind == K::visibilityDrop) {
    visibility_dropped_ = true;
  }
  last_interruption_ms_ = now_ms;
  dirty_ = true;
  return {WriteDatarefs{std::move(writes)},
          effect::EmergencyInjected{engine_kind ? std::optional<std::uint32_t>(engine) : std::nullopt, kind}};
}

// Undoes the bookkeeping of inject_emergency and queues the kind again. Only the newest record can
// be removed, and only if it matches and has no outcome, so the indexes held for older records
// stay valid.
void Executor::take_back_injection(EmergencyKind kind, std::uint64_t now_ms) {
  if (!run_.interrupts.empty()) {
    const tr::Interrupt& last = run_.interrupts.back();
    if (last.kind == efb::InterruptKind::emergency && last.emergency == kind && !last.outcome) {
      const std::size_t index = run_.interrupts.size() - 1;
      run_.interrupts.pop_back();
      if (active_emergency_ && active_emergency_->interrupt == index) active_emergency_.reset();
    }
  }
  if (kind == EmergencyKind::visibilityDrop) visibility_dropped_ = false;
  // An emergency already waiting is kept. Otherwise the retry comes 30 seconds on, so 10000 ms
  // gives 40000, capped at the clock's maximum.
  if (!pending_emergency_) {
    // After take-off the failure waits for its own moment, not a time.
    const bool own_moment = kind == EmergencyKind::engineFailureAfterTakeoff;
    pending_emergency_ = PendingEmergency{
        kind, own_moment ? std::nullopt : std::optional<std::uint64_t>(now_ms > UINT64_MAX - 30000 ? UINT64_MAX : now_ms + 30000)};
  }
  dirty_ = true;
}

}  // namespace avrel::scenarios
