#pragma once
// A transit plan: a training flight prepared in the Orvane EFB (two aerodromes
// and up to 60 steps, each with the rule by which it counts as done), checked
// and built from the parsed JSON value the service sends. The reader is strict
// where the run cannot do without a value and lenient elsewhere: an optional
// value that is missing or unusable takes its default. It is pure: the same
// value always gives the same result.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "avrel/common/json/value.hpp"
#include "avrel/efb/command_enums.hpp"
#include "avrel/efb/command_request.hpp"
#include "avrel/efb/transit_run.hpp"

namespace avrel::efb::transit_plan {

enum class FlightRules : std::uint8_t { vfr, ifr, unspecified };
enum class PilotLevel : std::uint8_t { novice, other };
enum class StepSpeaker : std::uint8_t { atc, instructor };
enum class StepCompletion : std::uint8_t { readback, report, auto_ };
enum class StepPhase : std::uint8_t { taxiAndTakeoff, circuitAndLanding, taxiToParking, enroute };
enum class ReportKind : std::uint8_t {
  complete, overheadFix, dme, established, level, holdEntered, lapsComplete, fieldInSight,
  downwind, base, final, position
};
enum class ManoeuvreKind : std::uint8_t {
  straightAndLevel, standardRateTurn, steepTurn, climbingTurn, descendingTurn, orbit360,
  timedTurn, compassTurn, slowFlight, powerOffStall, powerOnStall, steepSpiral, chandelle,
  lazyEight, emergencyDescent, turnsAroundPoint, sTurns, eightsOnPylons, powerOff180,
  unusualAttitudes, rectangularCourse, acceleratedStall, constantAirspeedClimb,
  constantAirspeedDescent, constantRateClimb, constantRateDescent, unusualAttitudeNoseHigh,
  unusualAttitudeNoseLow, lostProcedure, other
};

// The wire texts, in declared order (`other` has none).
std::string_view report_kind_text(ReportKind k) noexcept;
std::string_view manoeuvre_kind_text(ManoeuvreKind k) noexcept;
std::string_view step_phase_text(StepPhase p) noexcept;

namespace action {
struct Clearance {
  std::string limit;
  std::vector<std::string> via;
  std::optional<std::uint32_t> altitude_ft;
  std::optional<std::string> squawk;
  std::optional<std::uint32_t> departure_frequency_khz;
  bool operator==(const Clearance&) const = default;
};
struct Phase {
  StepPhase phase = StepPhase::enroute;
  bool operator==(const Phase&) const = default;
};
struct Command {
  CommandRequest command;
  bool operator==(const Command&) const = default;
};
struct Manoeuvre {
  ManoeuvreKind manoeuvre = ManoeuvreKind::other;
  std::string other_name;  // the given text (first 40 characters) for `other`
  std::optional<Turn> turn;
  std::optional<std::uint32_t> bank_deg;
  std::optional<std::uint32_t> heading_deg;  // 1 to 360
  std::optional<std::uint32_t> altitude_ft;
  std::optional<std::uint32_t> turns;
  std::optional<double> minutes;
  bool operator==(const Manoeuvre&) const = default;
};
}  // namespace action

using StepAction = std::variant<action::Clearance, action::Phase, action::Command, action::Manoeuvre>;

struct StepTargets {
  std::optional<std::uint32_t> altitude_ft;
  std::optional<std::uint32_t> heading_deg;  // 1 to 360
  std::optional<std::uint32_t> speed_kt;
  bool operator==(const StepTargets&) const = default;
};

struct PlanStep {
  std::string id;
  StepAction action;
  StepSpeaker speaker = StepSpeaker::atc;
  StepCompletion completion = StepCompletion::readback;
  std::optional<ReportKind> report;  // set only when the completion is report
  std::optional<std::uint32_t> hold_laps;
  std::optional<std::uint32_t> minima_ft;
  StepTargets targets;
  bool weather_at_minima = false;
  Technique technique = Technique::normal;
  std::uint32_t rev = 0;
  bool operator==(const PlanStep&) const = default;
};

struct PlanEmergencies {
  std::vector<EmergencyKind> kinds;
  std::uint32_t max = 1;
  bool enabled = false;
  bool operator==(const PlanEmergencies&) const = default;
};
struct PlanPositionRequests {
  std::uint32_t max = 2;
  bool enabled = false;
  bool operator==(const PlanPositionRequests&) const = default;
};
struct PlanAircraft {
  std::optional<std::string> registration;
  std::optional<std::string> icao_type;
  bool operator==(const PlanAircraft&) const = default;
};

struct TransitPlan {
  std::string id;
  std::string name;
  std::string departure;
  std::string destination;
  FlightRules flight_rules = FlightRules::unspecified;
  std::vector<PlanStep> steps;
  PlanEmergencies emergencies;
  PlanAircraft aircraft;
  std::optional<std::string> updated_at;
  PlanPositionRequests position_requests;
  PilotLevel pilot_level = PilotLevel::other;
  bool pool = false;
  bool operator==(const TransitPlan&) const = default;
};

// Why a plan was refused: one reason of at most 200 characters.
struct PlanError {
  std::string reason;
  // "the transit plan is not valid: " and the reason.
  std::string display_text() const;
  bool operator==(const PlanError&) const = default;
};

// Checks the plan object (the `data` of the plan answer) and builds the plan;
// stops at the first failure.
std::expected<TransitPlan, PlanError> parse_plan(const common::json::Value& value);

// What a new run record takes from a checked plan.
transit_run::PlanFacts plan_facts(const TransitPlan& plan);

// The value rules; each takes an optional value and never fails on its own
// (none is the failure).
std::optional<std::string> code_from_value(const common::json::Value* v, std::size_t min,
                                           std::size_t max);
std::optional<std::string> registration_from_value(const common::json::Value* v);
// Absent gives an empty optional inside a success; an unusable value fails.
std::expected<std::optional<std::string>, std::monostate> squawk_from_value(
    const common::json::Value* v);
std::optional<std::string> plan_name_from_value(const common::json::Value* v);
// Whether a command reader's message says that a value named no known variant.
bool mentions_unknown_variant(std::string_view message) noexcept;

}  // namespace avrel::efb::transit_plan
