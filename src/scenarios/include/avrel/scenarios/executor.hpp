#pragma once
// The transit-run executor: flies one training plan step by step and keeps
// its run record. It reads no clock, does no I/O and logs nothing: time comes
// in as Unix milliseconds, randomness from one seeded SplitMix64, and every
// call returns the ordered effects its caller carries out. The same seed and
// the same calls give the same run.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "avrel/efb/transit_plan.hpp"
#include "avrel/efb/transit_run.hpp"
#include "avrel/scenarios/failures.hpp"
#include "avrel/scenarios/flight_sample.hpp"
#include "avrel/scenarios/holding.hpp"
#include "avrel/scenarios/metrics.hpp"
#include "avrel/scenarios/splitmix.hpp"

namespace avrel::scenarios {

using efb::AbortReason;
using efb::CompletedBy;
using efb::EmergencyKind;
using efb::StepStatus;

namespace event {
struct Started {
  std::string plan_name;
  std::uint64_t steps = 0;
  bool operator==(const Started&) const = default;
};
struct Resumed {
  std::uint64_t step = 0;  // 1-based
  std::uint64_t of = 0;
  bool operator==(const Resumed&) const = default;
};
struct Completed {
  bool operator==(const Completed&) const = default;
};
struct Touchdown {
  std::optional<std::int32_t> distance_ft;
  std::optional<std::uint32_t> centreline_ft;
  std::int32_t vs_fpm = 0;
  bool operator==(const Touchdown&) const = default;
};
struct Aborted {
  AbortReason reason = AbortReason::pilot;
  bool operator==(const Aborted&) const = default;
};
struct RealWeather {
  std::optional<EmergencyKind> kind;
  bool operator==(const RealWeather&) const = default;
};
struct PoolStarted {
  std::uint64_t steps = 0;
  bool operator==(const PoolStarted&) const = default;
};
struct PoolWaiting {
  bool operator==(const PoolWaiting&) const = default;
};
struct Abandoned {
  std::uint8_t cause = 0;  // 0 the pilot, 1 a deviation
  bool operator==(const Abandoned&) const = default;
};
struct QueueChanged {
  std::uint64_t pending = 0;
  bool operator==(const QueueChanged&) const = default;
};
}  // namespace event

using RunEvent = std::variant<event::Started, event::Resumed, event::Completed, event::Touchdown,
                              event::Aborted, event::RealWeather, event::PoolStarted,
                              event::PoolWaiting, event::Abandoned, event::QueueChanged>;

namespace effect {
struct DeliverStep {
  std::size_t step = 0;
  bool after_report = false;
  bool operator==(const DeliverStep&) const = default;
};
struct PositionRequest {
  bool operator==(const PositionRequest&) const = default;
};
struct Nudge {
  std::size_t step = 0;
  std::uint8_t count = 0;
  bool operator==(const Nudge&) const = default;
};
struct WriteDatarefs {
  std::vector<DatarefWrite> writes;
  bool operator==(const WriteDatarefs&) const = default;
};
struct RestoreDatarefs {
  std::vector<std::string> datarefs;  // empty: everything written during the run
  bool operator==(const RestoreDatarefs&) const = default;
};
struct EmergencyInjected {
  std::optional<std::uint32_t> engine;
  EmergencyKind kind = EmergencyKind::unknown;
  bool operator==(const EmergencyInjected&) const = default;
};
struct Notify {
  RunEvent event;
  bool operator==(const Notify&) const = default;
};
struct RunEnded {
  bool operator==(const RunEnded&) const = default;
};
}  // namespace effect

using DeliverStep = effect::DeliverStep;
using Notify = effect::Notify;
using WriteDatarefs = effect::WriteDatarefs;

using ExecutorEffect =
    std::variant<effect::DeliverStep, effect::PositionRequest, effect::Nudge, effect::WriteDatarefs,
                 effect::RestoreDatarefs, effect::EmergencyInjected, effect::Notify,
                 effect::RunEnded>;
using Effects = std::vector<ExecutorEffect>;

// What the carrier reports after a DeliverStep.
namespace outcome {
struct Delivered {
  std::string said;
  bool readback_required = false;
  std::optional<MetricsReference> metrics_reference = std::nullopt;
  std::optional<DeliveryFix> fix = std::nullopt;
};
struct WaitForGround {
  bool on_ground = false;
};
struct Refused {
  std::string refusal;
  std::string detail;
};
struct NotReady {
  std::string text;
};
}  // namespace outcome
using DeliveryOutcome =
    std::variant<outcome::Delivered, outcome::WaitForGround, outcome::Refused, outcome::NotReady>;

enum class RunState : std::uint8_t { armed, running, completed, aborted };

// A step at its minima waiting for the simulator's clouds before it is given.
struct CloudsDue {
  std::uint64_t at_ms = 0;
  bool after_report = false;
};

// The evaluation of the step last issued.
struct StepEvaluator {
  std::size_t step = 0;
  std::uint64_t issued_ms = 0;
  bool delivered = false;
  bool on_ground_at_delivery = false;
  std::optional<bool> deliver_when_on_ground;
  std::optional<std::uint64_t> redeliver_ms;
  std::optional<std::uint64_t> next_nudge_ms;
  std::uint8_t nudges = 0;
  std::optional<CompletedBy> held_completion;
  std::optional<std::uint64_t> deviation_since_ms;
  bool weather_applied = false;
  bool minima_weather_written = false;  // asked of the simulator, reached or not
  std::optional<CloudsDue> clouds_due;
  bool airborne = false;  // left the ground during the step
  bool landed = false;    // back on the ground after that
  bool descended = false;
  bool readback_required = false;
  std::optional<double> lowest_altitude_ft;
  StepTargets targets;
  StepMeasure measure;
  std::optional<LapCounter> laps;
  std::optional<HoldTracker> hold;
};

struct PendingIssue {
  std::uint64_t at_ms = 0;
  std::size_t step = 0;
  bool after_report = false;
  bool operator==(const PendingIssue&) const = default;
};

struct PendingEmergency {
  EmergencyKind kind = EmergencyKind::unknown;
  std::optional<std::uint64_t> due_ms;  // none: untimed, timed at the next delivery
  bool operator==(const PendingEmergency&) const = default;
};

struct ActiveEmergency {
  bool declared = false;
  std::size_t interrupt = 0;  // index in the run's interrupts
  std::uint64_t injected_ms = 0;
  std::uint64_t declared_ms = 0;
  bool ends_run = false;  // an engine lost on a single-engine aircraft: ends after the landing
  EmergencyKind kind = EmergencyKind::unknown;
  bool operator==(const ActiveEmergency&) const = default;
};

// What the pilot said, as the radio and intercom handlers classify it.
enum class PilotInput : std::uint8_t { Report, ReadbackHeard, Acknowledge, Declared, EmergencyOver, Abandon };
using ReportItem = efb::transit_plan::ReportKind;

struct PilotResult {
  Effects effects;
  bool handled = false;  // answered a position request, completed, held or abandoned the step
};

// Why an EFB command was not carried out: the message and the code sent back.
struct Refusal {
  std::string message;
  std::string code;
  bool operator==(const Refusal&) const = default;
};
using CommandResult = std::expected<Effects, Refusal>;

// What the instructor is told about the run.
struct RunProgress {
  std::string plan_name;
  std::optional<std::string> step;
  std::optional<std::string> said;
  std::optional<std::string> judged_by;
  std::optional<std::string> next_step;
  std::optional<std::string> emergency;
  std::uint64_t steps_done = 0;
  std::uint64_t steps_total = 0;
  bool operator==(const RunProgress&) const = default;
};

// The report a step expects: lapsComplete for a hold with laps, else the
// item of a report step (complete when it names none); none otherwise.
std::optional<ReportItem> expected_report(const efb::transit_plan::PlanStep& step) noexcept;
// Whether `reported` is accepted for `expected` on this step.
bool report_accepted(ReportItem reported, ReportItem expected,
                     const efb::transit_plan::PlanStep& step) noexcept;
// One plain-English line about a plan step.
std::string step_summary(const efb::transit_plan::PlanStep& step, std::optional<ReportItem> expected);
// 1 a three-letter or SA.. identifier, 2 a four-letter K... one, 0 otherwise.
int ident_kind(std::string_view identifier) noexcept;

class Executor {
 public:
  // An armed executor for a new run of a checked plan.
  static Executor create(efb::transit_plan::TransitPlan plan, std::string run_id,
                         std::uint64_t seed, std::uint64_t now_ms);

  // An armed executor that continues a run the EFB service kept for this
  // plan (the plan may have changed meanwhile).
  static Executor resume(efb::transit_plan::TransitPlan plan, efb::transit_run::TransitRun kept,
                         std::uint64_t seed, std::uint64_t now_ms);

  Effects start(std::uint64_t now_ms);
  Effects step_delivered(std::size_t step, DeliveryOutcome outcome, std::uint64_t now_ms);
  // `pilot_on_air`: the pilot is transmitting or in the quiet after a press.
  // A reminder due then waits for the first tick after it: the tower never
  // asks again over the pilot's own read-back.
  Effects tick(const FlightSample& sample, bool pilot_on_air = false);

  Effects issue_step(std::size_t step, bool after_report, std::uint64_t now_ms);
  Effects complete_step(CompletedBy completed_by, StepStatus status, std::uint64_t now_ms);
  Effects finish_completed(std::uint64_t now_ms);
  Effects abort(AbortReason reason, std::uint64_t now_ms);

  void set_runways(std::vector<Runway> runways);

  // Pilot input: `argument` is the correctness bit of a read-back or the
  // report item's number; an unknown input number counts as a report.
  PilotResult pilot_report(std::uint8_t input, std::uint8_t argument, std::uint64_t now_ms);
  PilotResult pilot_report(PilotInput input, std::uint8_t argument, std::uint64_t now_ms) {
    return pilot_report(static_cast<std::uint8_t>(input), argument, now_ms);
  }
  Effects abandon_step(std::uint8_t cause, std::uint64_t now_ms);
  void position_request_asked(std::uint64_t now_ms);
  void add_transcript_line(std::uint64_t now_ms, efb::LineSpeaker speaker,
                           std::optional<std::string> station, std::string_view text);

  // EFB commands during a run.
  CommandResult apply_edited_plan(efb::transit_plan::TransitPlan plan, std::uint64_t now_ms);
  CommandResult skip_step(std::string_view step_id, std::uint64_t now_ms);
  CommandResult inject_emergency_command(EmergencyKind kind, const FlightSample& sample);
  Effects inject_emergency(EmergencyKind kind, const FlightSample& sample);

  RunProgress describe_progress() const;

  RunState state() const noexcept { return state_; }
  const efb::transit_run::TransitRun& run() const noexcept { return run_; }
  // The record itself, for the stamp a new run takes before it is installed.
  efb::transit_run::TransitRun& run_record() noexcept { return run_; }
  // The tower could not ask for the position: the request is dropped unasked.
  void drop_pending_position_request() noexcept { pending_position_request_.reset(); }
  // The minima weather of the current step did not reach the simulator:
  // nothing to restore, and no clouds to wait for before the step is given.
  void clear_minima_weather_mark() noexcept {
    if (!evaluator_) return;
    evaluator_->weather_applied = false;
    if (evaluator_->clouds_due) evaluator_->clouds_due->at_ms = 0;
  }
  // An injection whose writes did not reach the simulator is taken back and
  // tried again 30 s later (at its own condition for an engine failure
  // after take-off).
  void take_back_injection(EmergencyKind kind, std::uint64_t now_ms);
  const efb::transit_plan::TransitPlan& plan() const noexcept { return plan_; }
  const std::optional<StepEvaluator>& evaluator() const noexcept { return evaluator_; }
  const std::optional<PendingIssue>& pending_issue() const noexcept { return pending_issue_; }
  const std::optional<PendingEmergency>& pending_emergency() const noexcept {
    return pending_emergency_;
  }
  const std::optional<ActiveEmergency>& active_emergency() const noexcept { return active_emergency_; }
  const EmergencySchedule& emergency_schedule() const noexcept { return emergency_schedule_; }
  std::uint32_t position_requests_left() const noexcept { return position_requests_left_; }
  bool position_request_open() const noexcept { return open_position_request_.has_value(); }
  bool visibility_dropped() const noexcept { return visibility_dropped_; }
  std::uint64_t seed() const noexcept { return seed_; }
  // The run record changed and must be sent; the caller clears it after sending.
  bool dirty() const noexcept { return dirty_; }
  void clear_dirty() noexcept { dirty_ = false; }
  // A report that could not be sent goes with the next change.
  void mark_dirty() noexcept { dirty_ = true; }

 private:
  Executor() = default;
  bool held(std::uint64_t now_ms) const noexcept;
  bool after_takeoff(std::uint64_t now_ms) const noexcept;
  const efb::transit_plan::PlanStep* evaluated_step() const noexcept;
  void remap_schedule(const std::vector<std::string>& old_ids);
  std::optional<Effects> emergency_step(const FlightSample& s);
  bool plan_emergency_step(const FlightSample& s, Effects& out);
  void position_request_step(const FlightSample& s, Effects& out);
  bool deviation_step(const FlightSample& s, Effects& out);
  void arm_evaluator(StepEvaluator& ev, std::size_t step, std::uint64_t now_ms) const;
  void close_interrupts(std::uint64_t now_ms);
  using Done = std::optional<std::optional<bool>>;
  Done complete_by_flight(const FlightSample& s);
  std::optional<std::pair<std::uint64_t, std::uint64_t>> reminder_interval() const;

  efb::transit_plan::TransitPlan plan_;
  efb::transit_run::TransitRun run_;
  RunState state_ = RunState::armed;
  std::optional<StepEvaluator> evaluator_;
  std::optional<PendingIssue> pending_issue_;
  std::optional<std::uint64_t> takeoff_done_ms_;
  std::optional<std::uint64_t> unpaused_ms_;
  bool paused_ = false;
  bool changed_while_paused_ = false;
  TriState on_ground_ = TriState::unknown;
  TriState real_weather_ = TriState::unknown;
  std::optional<ActiveEmergency> active_emergency_;
  std::optional<PendingEmergency> pending_emergency_;
  EmergencySchedule emergency_schedule_;
  struct OpenRequest {
    std::size_t interrupt = 0;
    std::uint64_t asked_ms = 0;
  };
  std::optional<OpenRequest> open_position_request_;
  std::optional<std::string> pending_position_request_;
  std::uint32_t position_requests_left_ = 0;
  std::uint64_t last_delivery_ms_ = 0;
  std::uint64_t last_interruption_ms_ = 0;
  bool visibility_dropped_ = false;
  bool pool_wait_announced_ = false;
  bool resumed_ = false;
  bool dirty_ = false;
  SplitMix64 rng_;
  std::uint64_t seed_ = 0;
};

// Whether a step is a take-off step, and whether it is critical (an approach
// or landing), as the injection and position-request rules see them.
bool is_takeoff_step(const efb::transit_plan::PlanStep& step) noexcept;
bool is_critical_step(const efb::transit_plan::PlanStep& step) noexcept;

}  // namespace avrel::scenarios
