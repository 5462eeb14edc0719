#pragma once
// Transit runs flown with the pilot: a plan armed in the EFB is fetched,
// checked and installed; the pilot's call starts it; each step is given by
// the tower with the instructor's lines; the executor's effects are carried
// out in order; the run is reported while it flies and kept on disk once it
// ends, until the service has it. Everything here works on the link's
// `TransitState`; the run lock is held only for copies and executor calls.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include <avrel/atc/instruction.hpp>
#include <avrel/atc/response.hpp>
#include <avrel/atc/transit.hpp>
#include <avrel/copilot/drill_record.hpp>
#include <avrel/core/efb/efb_link.hpp>
#include <avrel/core/responder/instructor.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/efb/command_request.hpp>
#include <avrel/efb/efb_error.hpp>
#include <avrel/efb/transit_plan.hpp>
#include <avrel/efb/wire_poll.hpp>
#include <avrel/llm/intent.hpp>
#include <avrel/scenarios/efb_instruction.hpp>
#include <avrel/scenarios/executor.hpp>
#include <avrel/session/record.hpp>

namespace avrel::core::transit {

inline constexpr std::string_view kLogTarget = "AvrelCore::transit";
inline constexpr std::string_view kNotFlown = "that transit run is not being flown";
inline constexpr std::string_view kPluginVersion = "2.41.0-beta";
inline constexpr std::uint64_t RETRY_AFTER_FAILURE_MS = 60000;
inline constexpr std::uint32_t REJECTED_AFTER = 3;

using ArmKey = efb::ArmKey;
using scenarios::efb_live::CommandRefusal;
using Slots = responder::PhraseSlots;

// The refusal of a control or an edit for a run that is not being flown.
CommandRefusal not_being_flown();

// ---- what the run reaches of the instructor and the live link ----

struct AircraftView {
  std::optional<double> latitude_deg;
  std::optional<double> longitude_deg;
  std::optional<double> magnetic_heading_deg;
  std::optional<double> altitude_ft;
  std::optional<double> stall_speed_kt;
};

// The instructor as transit runs use it; the core implements it over its
// instructor, tests over a recorder.
class TransitInstructor {
 public:
  virtual ~TransitInstructor() = default;
  // Rendered in the pilot's language, logged, recorded and said; none when it does not render.
  virtual std::optional<std::string> log_transit_line(std::string_view phrase, const Slots& slots) = 0;
  virtual void coach_transit(std::string_view phrase, std::uint32_t repeat) = 0;
  virtual void coach_transit_text(std::string text, bool after_tower) = 0;
  virtual void start_transit_drill(copilot::coach::DrillKind kind, bool left,
                                   const copilot::coach::DrillParams& params) = 0;
  virtual std::optional<std::string> render_phrase(std::string_view phrase, const Slots& slots) = 0;
  virtual std::optional<AircraftView> aircraft_view() = 0;
};

// The live link's side of an instruction a step gives.
class LiveSide {
 public:
  virtual ~LiveSide() = default;
  virtual void record_procedure(const atc::instruction::InstructedTrack& track) = 0;
  virtual void start_radar_approach(atc::instruction::RadarApproachPlan plan) = 0;
};

// ---- the verdict of one PUT of a run ----

enum class VerdictKind : std::uint8_t { Stored, Stop, Gone, Later, NotArmed, Retry };
struct ReportVerdict {
  VerdictKind kind = VerdictKind::Retry;
  std::uint64_t retry_after_s = 0;  // Later
  // A refusal that sending again cannot mend (400, 404, 413, 415, a bad id).
  bool permanent = false;
};
ReportVerdict report_verdict(const std::expected<void, ::avrel::efb::EfbError>& result);
std::string_view verdict_name(const ReportVerdict& v) noexcept;

// ---- start, arms and the run task ----

// Puts the handles in their set-once slots, starts the outbox drain and the tick task.
void spawn_tasks(efb::TransitState& state, std::weak_ptr<LiveSide> live, std::weak_ptr<responder::AtcResponder> responder,
                 std::shared_ptr<TurnContext> radio, asio::any_io_executor executor);
void set_instructor(efb::TransitState& state, std::weak_ptr<TransitInstructor> instructor);

// The arm of one good exchange, or its absence; an absent arm matters too.
void apply_arm(efb::TransitState& state, std::optional<::avrel::efb::live::TransitArm> arm);
asio::awaitable<void> run_task(std::weak_ptr<efb::TransitState> state, ::avrel::efb::live::TransitArm arm);
asio::awaitable<void> tick_task(std::weak_ptr<efb::TransitState> state);

std::uint64_t now_unix_ms(const efb::TransitState& state) noexcept;
common::Clock& clock_of(const efb::TransitState& state) noexcept;

// ---- the tower's transmissions ----

struct TransmissionPart {
  atc::ControllerResponse response;
  std::string text;
};
std::optional<TransmissionPart> render_part(efb::TransitState& state, atc::ControllerResponse response);
std::optional<atc::ControllerResponse> combine_parts(const std::vector<TransmissionPart>& parts);
void say_parts(efb::TransitState& state, std::vector<TransmissionPart> parts,
               std::function<void(bool)> done = {});

// ---- effects, steps and notes ----

using Parts = std::vector<TransmissionPart>;
void carry_out_effects(efb::TransitState& state, scenarios::Effects batch, Parts* collected);
scenarios::Effects give_step(efb::TransitState& state, std::size_t step, bool acknowledge, Parts* collected);
void end_run_by_efb(efb::TransitState& state, std::string_view run_id);
std::optional<scenarios::FlightSample> latest_flight_sample(efb::TransitState& state);
void note_session_record(efb::TransitState& state, const avrel::session::Record& record);
// The report point a step waits for; none for a read-back or automatic step.
std::optional<::avrel::efb::transit_plan::ReportKind> report_point(const ::avrel::efb::transit_plan::PlanStep& step);

// ---- the pilot and the EFB's controls ----

void on_state(efb::TransitState& state);
std::optional<atc::ControllerResponse> hear_radio_call(efb::TransitState& state, const llm::Intent& intent,
                                                       std::string_view transcript);
bool hear_intercom(efb::TransitState& state, std::string_view transcript);
// The armed run's plan departure and destination (the non-empty ones);
// none while no run is armed.
std::optional<std::vector<std::string>> run_aerodromes(efb::TransitState& state);
std::expected<void, CommandRefusal> handle_control(efb::TransitState& state,
                                                   const ::avrel::efb::CommandRequest& request);
// The run being flown as the instructor and the responder read it: its
// progress and whether its pilot is a novice; none unless a run is running.
struct RunSummary {
  scenarios::RunProgress progress;
  bool novice = false;
};
std::optional<RunSummary> current_step(efb::TransitState& state);
void position_request_done(const std::weak_ptr<efb::TransitState>& state, bool spoken);
void stamp_run(const efb::TransitState& state, ::avrel::efb::transit_run::TransitRun& run);
// The EFB edited the plan of the run with this id: the plan fetched again,
// checked, and its steps to come given to the run.
asio::awaitable<std::expected<void, CommandRefusal>> apply_plan_edit(std::shared_ptr<efb::TransitState> state,
                                                                     std::string run_id);
// An executor's refusal as the live link acknowledges it.
CommandRefusal executor_refusal(const scenarios::Refusal& refusal);
// The plan id of the run with this id while it waits or runs; none otherwise.
std::optional<std::string> flown_plan_id(efb::TransitState& state, std::string_view run_id);

// What the responder reads of the run: its plan's runways, and its answer to a radio call.
class RunwaysOfTransit final : public responder::TransitRunways {
 public:
  explicit RunwaysOfTransit(std::weak_ptr<efb::TransitState> state) : state_(std::move(state)) {}
  std::vector<responder::PlanRunway> session_plan_runways() const override;
  std::optional<atc::ControllerResponse> hear_radio_call(const llm::Intent& intent,
                                                         std::string_view transcript) override;
  std::pair<bool, bool> step_state() const override;

 private:
  std::weak_ptr<efb::TransitState> state_;
};
std::vector<responder::PlanRunway> plan_runways(const ::avrel::efb::transit_plan::TransitPlan& plan);

// ---- reports and the outbox ----

void report_run(efb::TransitState& state, bool ended);
void spawn_outbox_drain(efb::TransitState& state);
asio::awaitable<void> report_task(std::weak_ptr<efb::TransitState> state, ::avrel::efb::transit_run::TransitRun run);
asio::awaitable<void> send_ended_run(std::weak_ptr<efb::TransitState> state, ::avrel::efb::transit_run::TransitRun run);
asio::awaitable<void> drain_outbox(std::weak_ptr<efb::TransitState> state);

}  // namespace avrel::core::transit
