#include "avrel/scenarios/executor.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "avrel/common/saturating_cast.hpp"
#include "avrel/efb/records_time.hpp"
#include "scenario_support.hpp"

namespace avrel::scenarios {

namespace tp = efb::transit_plan;
namespace tr = efb::transit_run;

namespace {

constexpr std::uint64_t settling_ms = 4000;
constexpr std::uint64_t notready_retry_ms = 5000;
constexpr std::uint64_t auto_gap_ms = 5000;
constexpr double readback_gap_base_ms = 8000.0;
constexpr double readback_gap_span_ms = 12000.0;
constexpr double emergency_delay_base_ms = 20000.0;
constexpr double emergency_delay_span_ms = 70000.0;
constexpr std::size_t said_limit = 400;
constexpr std::size_t detail_limit = 200;
constexpr std::uint8_t max_nudges = 6;
constexpr std::uint64_t takeoff_window_ms = 120000;
// X-Plane 12's update_immediately applies every region change but the clouds
// at once; the clouds form at its next weather update, "currently 60
// seconds" away (DataRefs.txt). A step at its minima writes its weather when
// it is issued and is given once that time has passed, so the pilot hears it
// with the cloud layer already there.
constexpr std::uint64_t clouds_form_ms = 60000;

std::uint64_t plus(std::uint64_t t, std::uint64_t d) noexcept {
  const std::uint64_t r = t + d;
  return r < t ? std::numeric_limits<std::uint64_t>::max() : r;
}

using detail::elapsed;

// A random delay in whole milliseconds (truncated, saturating).
std::uint64_t delay_ms(double d) noexcept { return common::saturating_cast<std::uint64_t>(d); }

using detail::iso;

bool utf8_continuation(char c) noexcept {
  return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U;
}

bool ascii_space(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Trimmed; none when empty; longer than `limit` characters, the first
// limit - 1 and "…". Characters are counted as code points.
std::optional<std::string> clipped(std::string_view s, std::size_t limit) {
  while (!s.empty() && ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && ascii_space(s.back())) s.remove_suffix(1);
  if (s.empty()) return std::nullopt;
  std::size_t chars = 0;
  std::size_t cut = s.size();
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (utf8_continuation(s[i])) continue;
    if (chars == limit - 1) cut = i;
    ++chars;
  }
  if (chars <= limit) return std::string(s);
  std::string out(s.substr(0, cut));
  out += "\u2026";
  return out;
}

template <class T>
const T* command_of(const tp::PlanStep& step) noexcept {
  const auto* c = std::get_if<tp::action::Command>(&step.action);
  return c == nullptr ? nullptr : std::get_if<T>(&c->command);
}

std::optional<tp::StepPhase> phase_of(const tp::PlanStep& step) noexcept {
  const auto* p = std::get_if<tp::action::Phase>(&step.action);
  return p == nullptr ? std::nullopt : std::optional(p->phase);
}

bool lands(const tp::PlanStep& step) noexcept {
  return phase_of(step) == tp::StepPhase::circuitAndLanding ||
         command_of<efb::command::Approach>(step) || command_of<efb::command::Vectors>(step) ||
         command_of<efb::command::Circling>(step) || command_of<efb::command::SideStep>(step) ||
         command_of<efb::command::Landing>(step);
}

}  // namespace

bool is_takeoff_step(const tp::PlanStep& step) noexcept {
  return phase_of(step) == tp::StepPhase::taxiAndTakeoff ||
         command_of<efb::command::Takeoff>(step) != nullptr;
}

bool is_critical_step(const tp::PlanStep& step) noexcept { return lands(step); }

Executor Executor::create(tp::TransitPlan plan, std::string run_id, std::uint64_t seed,
                          std::uint64_t now_ms) {
  Executor e;
  e.run_ = tr::new_run(std::move(run_id), tp::plan_facts(plan), iso(now_ms));
  e.rng_ = SplitMix64(seed);
  e.seed_ = seed;
  if (plan.emergencies.enabled) {
    e.emergency_schedule_ = failures::plan_emergency_schedule(plan.emergencies.kinds, plan.emergencies.max,
                                                              plan.steps, e.rng_);
  }
  e.position_requests_left_ = plan.position_requests.enabled ? plan.position_requests.max : 0;
  e.plan_ = std::move(plan);
  return e;
}

Executor Executor::resume(tp::TransitPlan plan, tr::TransitRun kept, std::uint64_t seed,
                          std::uint64_t now_ms) {
  Executor e = create(std::move(plan), kept.id, seed, now_ms);
  const auto finished = [](StepStatus st) {
    return st == StepStatus::done || st == StepStatus::skipped || st == StepStatus::refused ||
           st == StepStatus::abandoned;
  };
  const auto plan_index = [&e](std::string_view id) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < e.plan_.steps.size(); ++i) {
      if (e.plan_.steps[i].id == id) return i;
    }
    return std::nullopt;
  };
  // Finished steps that the plan still has come first, in the kept order;
  // every other plan step follows afresh, in plan order.
  std::vector<tp::PlanStep> steps;
  std::vector<tr::StepProgress> progress;
  std::vector<bool> taken(e.plan_.steps.size(), false);
  for (tr::StepProgress& p : kept.steps) {
    if (!finished(p.status)) continue;
    const auto i = plan_index(p.step_id);
    if (!i || taken[*i]) continue;
    taken[*i] = true;
    steps.push_back(e.plan_.steps[*i]);
    progress.push_back(std::move(p));
  }
  const std::size_t current = steps.size();
  for (std::size_t i = 0; i < e.plan_.steps.size(); ++i) {
    if (taken[i]) continue;
    steps.push_back(e.plan_.steps[i]);
    tr::StepProgress fresh;
    fresh.step_id = e.plan_.steps[i].id;
    progress.push_back(std::move(fresh));
  }
  std::vector<std::string> old_ids;
  old_ids.reserve(e.plan_.steps.size());
  for (const tp::PlanStep& s : e.plan_.steps) old_ids.push_back(s.id);
  e.plan_.steps = std::move(steps);
  e.remap_schedule(old_ids);

  std::uint32_t requests_made = 0;
  std::uint32_t emergencies_flown = 0;
  for (const tr::Interrupt& i : kept.interrupts) {
    requests_made += i.kind == efb::InterruptKind::positionRequest;
    emergencies_flown += i.kind == efb::InterruptKind::emergency;
  }
  std::erase_if(e.emergency_schedule_, [current](const auto& entry) { return entry.first < current; });
  const std::uint32_t max = e.plan_.emergencies.max;
  const std::size_t allowed = max > emergencies_flown ? max - emergencies_flown : 0;
  if (e.emergency_schedule_.size() > allowed) e.emergency_schedule_.resize(allowed);
  e.position_requests_left_ =
      e.position_requests_left_ > requests_made ? e.position_requests_left_ - requests_made : 0;

  tr::TransitRun run = std::move(kept);
  run.plan_name = e.run_.plan_name;
  run.plan_updated_at = e.run_.plan_updated_at;
  run.status = efb::RunStatus::in_progress;
  run.abort_reason.reset();
  run.ended_at.reset();
  run.steps = std::move(progress);
  run.current_step_index = current;
  e.run_ = std::move(run);
  e.resumed_ = true;
  return e;
}

bool Executor::held(std::uint64_t now_ms) const noexcept {
  return paused_ || (unpaused_ms_ && now_ms < plus(*unpaused_ms_, settling_ms));
}

void Executor::remap_schedule(const std::vector<std::string>& old_ids) {
  EmergencySchedule moved;
  for (const auto& [index, kind] : emergency_schedule_) {
    if (index >= old_ids.size()) continue;
    for (std::size_t i = 0; i < plan_.steps.size(); ++i) {
      if (plan_.steps[i].id == old_ids[index]) {
        moved.emplace_back(i, kind);
        break;
      }
    }
  }
  std::stable_sort(moved.begin(), moved.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  emergency_schedule_ = std::move(moved);
}

const tp::PlanStep* Executor::evaluated_step() const noexcept {
  if (!evaluator_ || evaluator_->step >= plan_.steps.size()) return nullptr;
  return &plan_.steps[evaluator_->step];
}

bool Executor::after_takeoff(std::uint64_t now_ms) const noexcept {
  const tp::PlanStep* step = evaluated_step();
  if (step != nullptr && evaluator_->delivered && is_takeoff_step(*step)) return true;
  return takeoff_done_ms_ && elapsed(now_ms, *takeoff_done_ms_) <= takeoff_window_ms;
}

void Executor::arm_evaluator(StepEvaluator& ev, std::size_t step, std::uint64_t now_ms) const {
  ev.step = step;
  ev.issued_ms = now_ms;
  if (step < plan_.steps.size()) ev.targets = step_targets(plan_.steps[step]);
}

void Executor::set_runways(std::vector<Runway> runways) {
  if (evaluator_ && evaluator_->measure.runways.empty()) evaluator_->measure.runways = std::move(runways);
}

Effects Executor::start(std::uint64_t now_ms) {
  if (state_ != RunState::armed) return {};
  state_ = RunState::running;
  dirty_ = true;
  const std::uint64_t n = plan_.steps.size();
  Effects out;
  if (resumed_) {
    out.emplace_back(Notify{event::Resumed{run_.current_step_index + 1, n}});
  } else if (plan_.pool) {
    out.emplace_back(Notify{event::PoolStarted{n}});
  } else {
    out.emplace_back(Notify{event::Started{plan_.name, n}});
  }
  Effects next = issue_step(static_cast<std::size_t>(run_.current_step_index), false, now_ms);
  out.insert(out.end(), next.begin(), next.end());
  return out;
}

Effects Executor::issue_step(std::size_t step, bool after_report, std::uint64_t now_ms) {
  if (step >= plan_.steps.size()) return finish_completed(now_ms);
  run_.current_step_index = step;
  if (held(now_ms)) {
    evaluator_.reset();
    pending_issue_ = PendingIssue{now_ms, step, after_report};
    return {};
  }
  pending_issue_.reset();
  evaluator_.emplace();
  arm_evaluator(*evaluator_, step, now_ms);
  const tp::PlanStep& plan_step = plan_.steps[step];
  if (plan_step.weather_at_minima && plan_step.minima_ft && real_weather_ == TriState::no) {
    evaluator_->minima_weather_written = true;
    evaluator_->weather_applied = true;
    evaluator_->clouds_due = CloudsDue{plus(now_ms, clouds_form_ms), after_report};
    return {WriteDatarefs{failures::writes_for_minima(*plan_step.minima_ft, rng_)}};
  }
  return {DeliverStep{step, after_report}};
}

Effects Executor::step_delivered(std::size_t step, DeliveryOutcome outcome, std::uint64_t now_ms) {
  if (!evaluator_ || evaluator_->step != step || evaluator_->delivered) return {};
  if (step >= run_.steps.size() || step >= plan_.steps.size()) return {};
  StepEvaluator& ev = *evaluator_;
  tr::StepProgress& progress = run_.steps[step];
  const tp::PlanStep& plan_step = plan_.steps[step];
  Effects out;
  if (auto* d = std::get_if<outcome::Delivered>(&outcome)) {
    // The evaluation starts at the delivery, not at the issue; runways given
    // before the delivery stay with the step.
    std::vector<Runway> runways = std::move(ev.measure.runways);
    StepEvaluator fresh;
    arm_evaluator(fresh, step, now_ms);
    fresh.delivered = true;
    fresh.on_ground_at_delivery = on_ground_ == TriState::yes;
    fresh.readback_required = d->readback_required;
    fresh.minima_weather_written = ev.minima_weather_written;
    fresh.weather_applied = ev.weather_applied;
    fresh.measure = StepMeasure(fresh.targets, now_ms, d->metrics_reference);
    fresh.measure.runways = std::move(runways);
    if (d->fix) {
      fresh.laps.emplace(d->fix->latitude_deg, d->fix->longitude_deg, d->fix->course_deg);
      fresh.hold.emplace(d->fix->latitude_deg, d->fix->longitude_deg, d->fix->course_deg,
                         d->fix->right_turns);
    }
    ev = std::move(fresh);
    progress.status = StepStatus::active;
    progress.issued_at = iso(now_ms);
    progress.step_rev = plan_step.rev;
    progress.said = clipped(d->said, said_limit);
    dirty_ = true;
    last_delivery_ms_ = now_ms;
    pool_wait_announced_ = false;
    // Under simulator weather the step's weather was written when it was issued.
    if (plan_step.weather_at_minima && plan_step.minima_ft && !ev.minima_weather_written) {
      progress.detail = "the simulator is flying real weather: the weather change was not made";
      out.emplace_back(Notify{event::RealWeather{}});
    }
    // Drawn on every delivery, used or not, so later draws stay in step.
    const double delay = emergency_delay_base_ms + rng_.uniform() * emergency_delay_span_ms;
    const std::uint64_t due = plus(now_ms, delay_ms(delay));
    const auto scheduled = std::find_if(emergency_schedule_.begin(), emergency_schedule_.end(),
                                        [step](const auto& e) { return e.first == step; });
    if (scheduled != emergency_schedule_.end()) {
      pending_emergency_ = PendingEmergency{scheduled->second, due};
      emergency_schedule_.erase(scheduled);
    } else if (pending_emergency_ && !pending_emergency_->due_ms) {
      pending_emergency_->due_ms = due;
    }
    return out;
  }
  if (auto* r = std::get_if<outcome::Refused>(&outcome)) {
    progress.status = StepStatus::refused;
    progress.refusal = std::move(r->refusal);
    progress.detail = clipped(r->detail, detail_limit);
    progress.completed_at = iso(now_ms);
    dirty_ = true;
    evaluator_.reset();
    return issue_step(step + 1, false, now_ms);
  }
  if (auto* w = std::get_if<outcome::WaitForGround>(&outcome)) {
    ev.deliver_when_on_ground = w->on_ground;
    return {};
  }
  ev.redeliver_ms = plus(now_ms, notready_retry_ms);
  return {};
}

Effects Executor::complete_step(CompletedBy completed_by, StepStatus status, std::uint64_t now_ms) {
  if (!evaluator_) return {};
  const StepEvaluator ev = std::move(*evaluator_);
  evaluator_.reset();
  Effects out;
  if (ev.step < run_.steps.size()) {
    tr::StepProgress& progress = run_.steps[ev.step];
    progress.status = status;
    progress.completed_at = iso(now_ms);
    progress.completed_by = completed_by;
    if (ev.delivered) {
      progress.metrics = ev.measure.metrics(now_ms);
      const tr::StepMetrics& m = *progress.metrics;
      if (m.touchdown_vs_fpm) {
        out.emplace_back(Notify{event::Touchdown{m.touchdown_distance_ft, m.touchdown_centreline_ft,
                                                 *m.touchdown_vs_fpm}});
      }
    }
  }
  if (ev.weather_applied) {
    out.emplace_back(effect::RestoreDatarefs{failures::minima_restore_list(visibility_dropped_)});
  }
  if (ev.step < plan_.steps.size() && is_takeoff_step(plan_.steps[ev.step])) {
    takeoff_done_ms_ = now_ms;
  }
  if (pending_emergency_ && pending_emergency_->kind != EmergencyKind::engineFailureAfterTakeoff) {
    pending_emergency_->due_ms.reset();
  }
  dirty_ = true;
  const std::size_t next = ev.step + 1;
  const bool has_next = next < plan_.steps.size();
  Effects then;
  if (completed_by == CompletedBy::readback) {
    if (has_next) {
      run_.current_step_index = next;
      const double gap = readback_gap_base_ms + rng_.uniform() * readback_gap_span_ms;
      pending_issue_ = PendingIssue{plus(now_ms, delay_ms(gap)), next, false};
    } else {
      then = finish_completed(now_ms);
    }
  } else if (completed_by == CompletedBy::auto_) {
    if (has_next) {
      run_.current_step_index = next;
      pending_issue_ = PendingIssue{plus(now_ms, auto_gap_ms), next, false};
    } else {
      then = finish_completed(now_ms);
    }
  } else {
    then = issue_step(next, completed_by == CompletedBy::report, now_ms);
  }
  out.insert(out.end(), then.begin(), then.end());
  return out;
}

Effects Executor::finish_completed(std::uint64_t now_ms) {
  evaluator_.reset();
  pending_issue_.reset();
  run_.current_step_index = plan_.steps.size();
  dirty_ = true;
  if (plan_.pool) {
    if (pool_wait_announced_) return {};
    pool_wait_announced_ = true;
    return {Notify{event::PoolWaiting{}}};
  }
  state_ = RunState::completed;
  run_.status = efb::RunStatus::completed;
  run_.ended_at = iso(now_ms);
  close_interrupts(now_ms);
  return {effect::RestoreDatarefs{}, Notify{event::Completed{}}, effect::RunEnded{}};
}

Effects Executor::abort(AbortReason reason, std::uint64_t now_ms) {
  if (state_ == RunState::completed || state_ == RunState::aborted) return {};
  if (evaluator_ && evaluator_->delivered && evaluator_->step < run_.steps.size()) {
    run_.steps[evaluator_->step].metrics = evaluator_->measure.metrics(now_ms);
  }
  evaluator_.reset();
  state_ = RunState::aborted;
  run_.status = efb::RunStatus::aborted;
  run_.abort_reason = reason;
  run_.ended_at = iso(now_ms);
  close_interrupts(now_ms);
  dirty_ = true;
  return {effect::RestoreDatarefs{}, Notify{event::Aborted{reason}}, effect::RunEnded{}};
}

void Executor::close_interrupts(std::uint64_t now_ms) {
  for (tr::Interrupt& i : run_.interrupts) {
    if (i.kind == efb::InterruptKind::positionRequest) {
      if (!i.outcome) i.outcome = efb::InterruptOutcome::unanswered;
    } else if (!i.restored_at) {
      i.restored_at = iso(now_ms);
      if (!i.outcome) i.outcome = efb::InterruptOutcome::restored;
    }
  }
  active_emergency_.reset();
  open_position_request_.reset();
  pending_position_request_.reset();
}

namespace {

bool recovery_manoeuvre(tp::ManoeuvreKind k) noexcept {
  using M = tp::ManoeuvreKind;
  return k == M::powerOffStall || k == M::powerOnStall || k == M::unusualAttitudes ||
         k == M::acceleratedStall || k == M::unusualAttitudeNoseHigh || k == M::unusualAttitudeNoseLow;
}

}  // namespace

// Completion by flight of the delivered step: none while not complete, else
// the landing value (an inner none when the step has none).
Executor::Done Executor::complete_by_flight(const FlightSample& s) {
  StepEvaluator& ev = *evaluator_;
  const tp::PlanStep& step = plan_.steps[ev.step];
  const std::uint64_t since = elapsed(s.time_ms, ev.issued_ms);
  const bool airborne = s.agl_ft >= 400.0 && !s.on_ground;
  const bool is_auto = step.completion == tp::StepCompletion::auto_;
  // Complete without a landing value; a plain nullopt is "not complete".
  const Done no_value{std::in_place, std::nullopt};
  const bool climbing_away = !s.on_ground && s.vertical_speed_fpm > 300.0 && ev.lowest_altitude_ft &&
                             s.altitude_ft >= *ev.lowest_altitude_ft + 300.0;
  if (is_takeoff_step(step)) {
    if (airborne) return no_value;
    return std::nullopt;
  }
  if (phase_of(step) == tp::StepPhase::taxiToParking) {
    if (s.on_ground && (s.parking_brake_set || (s.groundspeed_kt < 1.0 && !s.engines_running))) {
      return no_value;
    }
    return std::nullopt;
  }
  if (lands(step)) {
    if (s.on_ground && ev.airborne && s.groundspeed_kt < 40.0) return Done(true);
    if (airborne && ev.landed) {
      const auto* landing = command_of<efb::command::Landing>(step);
      return Done(!(landing && landing->landing == efb::LandingKind::lowApproach));
    }
    // After a touchdown the climb-out is a touch-and-go, judged at 400 ft
    // above the ground; the go-around rule is for steps that have not landed.
    if (!s.on_ground && !ev.landed) {
      const bool low = s.agl_ft < 1000.0 ||
                       (step.minima_ft && s.altitude_ft < static_cast<double>(*step.minima_ft) + 500.0);
      if (low) ev.descended = true;
      if (ev.descended && climbing_away) return Done(false);
    }
    return std::nullopt;
  }
  if (command_of<efb::command::MissedApproach>(step) || command_of<efb::command::GoAround>(step)) {
    if (climbing_away) return no_value;
    return std::nullopt;
  }
  if (command_of<efb::command::Departure>(step)) {
    if (ev.on_ground_at_delivery) return since >= 30000 ? no_value : Done();
    if (s.on_ground) return std::nullopt;
    return (s.agl_ft >= 1000.0 && since >= 30000) ? no_value : Done();
  }
  if (const auto* m = std::get_if<tp::action::Manoeuvre>(&step.action)) {
    if (recovery_manoeuvre(m->manoeuvre)) {
      return (ev.measure.recovered() || (is_auto && since >= 120000)) ? no_value : Done();
    }
    const std::uint64_t span =
        m->minutes ? common::saturating_cast<std::uint64_t>(*m->minutes * 60000.0) : 60000;
    return (is_auto && since >= span) ? no_value : Done();
  }
  return (is_auto && since >= 30000) ? no_value : Done();
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> Executor::reminder_interval() const {
  const tp::PlanStep& step = plan_.steps[evaluator_->step];
  if (step.hold_laps || step.completion == tp::StepCompletion::report) {
    return std::pair<std::uint64_t, std::uint64_t>{180000, 120000};
  }
  if (step.completion == tp::StepCompletion::readback) {
    return std::pair<std::uint64_t, std::uint64_t>{30000, 45000};
  }
  return std::nullopt;
}

// Step 5 of the update: the emergency being flown. Gives the effects to
// return instead of everything else when the run ends with the landing.
std::optional<Effects> Executor::emergency_step(const FlightSample& s) {
  if (!active_emergency_) return std::nullopt;
  const std::uint64_t now_ms = s.time_ms;
  if (!active_emergency_->declared &&
      (s.squawk == 7700 || (s.squawk == 7600 && active_emergency_->kind == EmergencyKind::radioFailure))) {
    (void)pilot_report(PilotInput::Declared, 0, now_ms);
  }
  ActiveEmergency& a = *active_emergency_;
  if (a.ends_run) {
    if (s.on_ground && s.groundspeed_kt < 40.0) return abort(AbortReason::emergency, now_ms);
  } else if (!a.declared) {
    if (elapsed(now_ms, a.injected_ms) >= 180000) {
      if (a.interrupt < run_.interrupts.size()) {
        run_.interrupts[a.interrupt].outcome = efb::InterruptOutcome::notDeclared;
      }
      active_emergency_.reset();
      dirty_ = true;
    }
  } else if (elapsed(now_ms, a.declared_ms) >= 120000) {
    active_emergency_.reset();
    dirty_ = true;
  }
  return std::nullopt;
}

// Step 12: the plan's next emergency. True when its injection ends the update.
bool Executor::plan_emergency_step(const FlightSample& s, Effects& out) {
  if (!pending_emergency_ || active_emergency_ || s.paused) return false;
  const std::uint64_t now_ms = s.time_ms;
  const EmergencyKind kind = pending_emergency_->kind;
  bool after = false;
  const tp::PlanStep* step = evaluated_step();
  if (step != nullptr && evaluator_->delivered && is_takeoff_step(*step)) {
    after = true;
  } else if (takeoff_done_ms_) {
    if (elapsed(now_ms, *takeoff_done_ms_) <= takeoff_window_ms) {
      after = true;
    } else if (kind == EmergencyKind::engineFailureAfterTakeoff) {
      pending_emergency_.reset();  // its moment has passed
      return false;
    }
  }
  const bool due = (pending_emergency_->due_ms && now_ms >= *pending_emergency_->due_ms) ||
                   (kind == EmergencyKind::engineFailureAfterTakeoff && after);
  if (!due) return false;
  if (failures::is_weather_kind(kind) && s.real_weather != TriState::no) {
    pending_emergency_.reset();
    out.emplace_back(Notify{event::RealWeather{kind}});
    return false;
  }
  if (!failures::may_inject(kind, s, step, after)) return false;  // tried again next update
  pending_emergency_.reset();
  Effects e = inject_emergency(kind, s);
  out.insert(out.end(), std::make_move_iterator(e.begin()), std::make_move_iterator(e.end()));
  return true;
}

// Step 13: a random position request, drawn only when every condition holds.
void Executor::position_request_step(const FlightSample& s, Effects& out) {
  const std::uint64_t now_ms = s.time_ms;
  if (position_requests_left_ == 0 || open_position_request_ || pending_position_request_ || s.paused ||
      s.on_ground || active_emergency_ || pending_issue_ || elapsed(now_ms, last_delivery_ms_) < 60000 ||
      (last_interruption_ms_ != 0 && elapsed(now_ms, last_interruption_ms_) < 240000)) {
    return;
  }
  const tp::PlanStep* step = evaluated_step();
  if (step == nullptr || !evaluator_->delivered || step->completion == tp::StepCompletion::readback) return;
  if (is_critical_step(*step) && !(s.agl_ft >= 2000.0)) return;
  if (rng_.uniform() >= 1.0 / 300.0) return;
  pending_position_request_ = step->id;
  --position_requests_left_;
  last_interruption_ms_ = now_ms;
  out.emplace_back(effect::PositionRequest{});
}

// Step 11.1: a manoeuvre flown more than 1000 ft off its altitude for a
// minute, two minutes or more after delivery, is abandoned.
bool Executor::deviation_step(const FlightSample& s, Effects& out) {
  StepEvaluator& ev = *evaluator_;
  const tp::PlanStep& step = plan_.steps[ev.step];
  const auto* m = std::get_if<tp::action::Manoeuvre>(&step.action);
  using M = tp::ManoeuvreKind;
  const bool watched =
      m != nullptr && (m->manoeuvre == M::straightAndLevel || m->manoeuvre == M::standardRateTurn ||
                       m->manoeuvre == M::steepTurn || m->manoeuvre == M::orbit360 ||
                       m->manoeuvre == M::timedTurn || m->manoeuvre == M::compassTurn ||
                       m->manoeuvre == M::slowFlight || m->manoeuvre == M::turnsAroundPoint ||
                       m->manoeuvre == M::sTurns || m->manoeuvre == M::rectangularCourse);
  std::optional<std::uint32_t> target = step.targets.altitude_ft;
  if (!target && m != nullptr) target = m->altitude_ft;
  if (!watched || !target || s.on_ground ||
      !(std::fabs(s.altitude_ft - static_cast<double>(*target)) > 1000.0)) {
    ev.deviation_since_ms.reset();
    return false;
  }
  const std::uint64_t now_ms = s.time_ms;
  if (!ev.deviation_since_ms) ev.deviation_since_ms = now_ms;
  if (elapsed(now_ms, ev.issued_ms) >= 120000 && elapsed(now_ms, *ev.deviation_since_ms) >= 60000) {
    Effects e = abandon_step(1, now_ms);
    out.insert(out.end(), std::make_move_iterator(e.begin()), std::make_move_iterator(e.end()));
    return true;
  }
  return false;
}

Effects Executor::tick(const FlightSample& sample, bool pilot_on_air) {
  const std::uint64_t now_ms = sample.time_ms;
  real_weather_ = sample.real_weather;
  on_ground_ = sample.on_ground ? TriState::yes : TriState::no;
  if (sample.paused) {
    paused_ = true;
    unpaused_ms_.reset();
  } else if (paused_) {
    paused_ = false;
    unpaused_ms_ = now_ms;
  }
  if (state_ != RunState::running) return {};
  Effects out;
  const auto append = [&out](Effects e) {
    out.insert(out.end(), std::make_move_iterator(e.begin()), std::make_move_iterator(e.end()));
  };
  if (unpaused_ms_ && now_ms >= plus(*unpaused_ms_, settling_ms)) {
    unpaused_ms_.reset();
    if (changed_while_paused_) {
      changed_while_paused_ = false;
      std::uint64_t pending = 0;
      for (const tr::StepProgress& p : run_.steps) pending += p.status == StepStatus::pending;
      out.emplace_back(Notify{event::QueueChanged{pending}});
    }
  }
  if (open_position_request_ && elapsed(now_ms, open_position_request_->asked_ms) >= 120000) {
    if (open_position_request_->interrupt < run_.interrupts.size()) {
      run_.interrupts[open_position_request_->interrupt].outcome = efb::InterruptOutcome::unanswered;
    }
    open_position_request_.reset();
    dirty_ = true;
  }
  if (auto ended = emergency_step(sample)) return std::move(*ended);
  // Held: paused, settling, or flying an emergency that is not weather.
  const bool is_held = held(now_ms) || active_emergency_.has_value();
  if (evaluator_ && !is_held && evaluator_->held_completion) {
    const CompletedBy by = *evaluator_->held_completion;
    append(complete_step(by, by == CompletedBy::efb ? StepStatus::skipped : StepStatus::done, now_ms));
    return out;
  }
  if (pending_issue_ && !is_held && now_ms >= pending_issue_->at_ms) {
    const PendingIssue p = *pending_issue_;
    pending_issue_.reset();
    append(issue_step(p.step, p.after_report, now_ms));
    return out;
  }
  if (evaluator_ && !evaluator_->delivered) {
    StepEvaluator& ev = *evaluator_;
    if (!is_held && ev.deliver_when_on_ground && *ev.deliver_when_on_ground == sample.on_ground) {
      ev.deliver_when_on_ground.reset();
      out.emplace_back(DeliverStep{ev.step, false});
    } else if (!is_held && ev.redeliver_ms && now_ms >= *ev.redeliver_ms) {
      ev.redeliver_ms.reset();
      out.emplace_back(DeliverStep{ev.step, false});
    } else if (!is_held && ev.clouds_due && now_ms >= ev.clouds_due->at_ms) {
      const bool after_report = ev.clouds_due->after_report;
      ev.clouds_due.reset();
      out.emplace_back(DeliverStep{ev.step, after_report});
    }
  } else if (evaluator_ && evaluator_->delivered && evaluator_->step < plan_.steps.size()) {
    StepEvaluator& ev = *evaluator_;
    ev.measure.accumulate(sample);
    if (!ev.lowest_altitude_ft || sample.altitude_ft < *ev.lowest_altitude_ft) {
      ev.lowest_altitude_ft = sample.altitude_ft;
    }
    if (!sample.on_ground) {
      ev.airborne = true;
    } else if (ev.airborne) {
      ev.landed = true;
    }
    const double true_heading = [&sample] {
      double h = std::fmod(sample.heading_mag_deg + sample.true_minus_mag_deg, 360.0);
      if (h < 0) h += 360.0;
      return h >= 360.0 ? 0.0 : h;
    }();
    if (ev.laps) {
      ev.laps->update(sample.latitude_deg, sample.longitude_deg, true_heading);
      ev.measure.hold_laps = ev.laps->laps();
    }
    if (ev.hold && !is_held) {
      ev.hold->update(now_ms, sample.latitude_deg, sample.longitude_deg, true_heading,
                      sample.heading_mag_deg, sample.roll_deg, sample.indicated_airspeed_kt);
      ev.measure.hold = ev.hold->metrics();
    }
    if (!is_held) {
      const tp::PlanStep& step = plan_.steps[ev.step];
      std::optional<std::optional<bool>> done = complete_by_flight(sample);
      if (!done && ev.laps && step.hold_laps && ev.laps->laps() >= *step.hold_laps) done.emplace();
      if (done) {
        ev.measure.landed = *done;
        append(complete_step(CompletedBy::auto_, StepStatus::done, now_ms));
        return out;
      }
      if (deviation_step(sample, out)) return out;
      if (!ev.held_completion) {
        if (auto interval = reminder_interval(); interval && ev.nudges < max_nudges) {
          const std::uint64_t due =
              ev.next_nudge_ms ? *ev.next_nudge_ms : plus(ev.issued_ms, interval->first);
          if (now_ms >= due && !pilot_on_air) {
            ++ev.nudges;
            ev.next_nudge_ms = plus(now_ms, interval->second);
            out.emplace_back(effect::Nudge{ev.step, ev.nudges});
          }
        }
      }
    }
  }
  if (plan_emergency_step(sample, out)) return out;
  position_request_step(sample, out);
  return out;
}

}  // namespace avrel::scenarios
