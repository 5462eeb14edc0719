#pragma once
// The transit-run executor: flies one training plan step by step and keeps
// its run record. It reads no clock, does no I/O and logs nothing: time comes
// in as Unix milliseconds, randomness from one seeded SplitMix64, and every
// call returns the ordered effects its caller carries out. The same seed and
// the same calls give the same run.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "avrel/efb/transit_plan.hpp"
#include "avrel/efb/transit_run.hpp"
#include "avrel/scenarios/flight_sample.hpp"
#include "avrel/scenarios/splitmix.hpp"

namespace avrel::scenarios {

using efb::AbortReason;
using efb::CompletedBy;
using efb::EmergencyKind;
using efb::StepStatus;

// One simulator write, the fields of a write message.
struct DatarefWrite {
  std::string dataref;
  std::optional<std::uint32_t> index;
  std::int64_t value_milli = 0;
  bool operator==(const DatarefWrite&) const = default;
};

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
  bool airborne = false;  // left the ground during the step
  bool landed = false;    // back on the ground after that
  bool descended = false;
  std::optional<double> lowest_altitude_ft;
  std::optional<bool> landing_value;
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
};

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
  Effects tick(const FlightSample& sample);

  Effects issue_step(std::size_t step, bool after_report, std::uint64_t now_ms);
  Effects complete_step(CompletedBy completed_by, StepStatus status, std::uint64_t now_ms);
  Effects finish_completed(std::uint64_t now_ms);
  Effects abort(AbortReason reason, std::uint64_t now_ms);

  RunState state() const noexcept { return state_; }
  const efb::transit_run::TransitRun& run() const noexcept { return run_; }
  const efb::transit_plan::TransitPlan& plan() const noexcept { return plan_; }
  const std::optional<StepEvaluator>& evaluator() const noexcept { return evaluator_; }
  const std::optional<PendingIssue>& pending_issue() const noexcept { return pending_issue_; }
  const std::optional<PendingEmergency>& pending_emergency() const noexcept {
    return pending_emergency_;
  }
  std::uint64_t seed() const noexcept { return seed_; }
  // The run record changed and must be sent; the caller clears it after sending.
  bool dirty() const noexcept { return dirty_; }
  void clear_dirty() noexcept { dirty_ = false; }

 private:
  Executor() = default;
  bool held(std::uint64_t now_ms) const noexcept;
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
  std::optional<PendingEmergency> pending_emergency_;
  std::uint32_t position_requests_left_ = 0;
  std::uint64_t last_delivery_ms_ = 0;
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
