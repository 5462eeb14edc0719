// Flight plans by voice: filing, amending, closing and confirming the one
// plan the controller holds.

#include <avrel/atc/ground.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/phraseology/number.hpp>

#include <cmath>

#include "text.hpp"

namespace avrel::atc::ground {
namespace {

// Works on the single plan stored in c.flight_plan, where a plan marked closed counts as no plan
// for confirming, amending or closing. flight_plan_request branches on the action text and edits
// the stored plan through the pointer found here, or replaces the plan when filing. That pointer
// leads into the controller's optional, so it must not be used once the optional has been assigned
// anew.
FiledFlightPlan* open_plan(AerodromeController& c) noexcept {
  return c.flight_plan && !c.flight_plan->closed ? &*c.flight_plan : nullptr;
}

// The zulu time of day as HHMM; the simulator's seconds may run past a day or below zero.
std::uint16_t time_of_day_hhmm(double zulu_s) noexcept {
  // -60 seconds leaves -60 here and becomes 86340 below, which is 2359 of the day before.
  double day = std::fmod(zulu_s, 86400.0);
  if (day < 0.0) {
    day += 86400.0;
  }
  const auto s = avrel::common::saturating_cast<std::uint32_t>(std::trunc(day));
  // Seconds are dropped, not rounded: 47159 s is 13:05:59 and gives 13 * 100 + 785 % 60 = 1305.
  return static_cast<std::uint16_t>((s / 3600U) * 100U + (s / 60U) % 60U);
}

}  // namespace

ControllerResponse flight_plan_request(AerodromeController& c, const FlightPlanCall& call, std::string_view callsign,
                                       AerodromeStation station) {
  const auto answer = [&](std::string_view id, TextMap slots = {}) {
    return reply_with(c, id, callsign, station, std::move(slots), {});
  };
  FiledFlightPlan* plan = open_plan(c);
  if (call.action == "confirm") {
    if (plan == nullptr) {
      return answer("flight-plan-not-found");
    }
    TextMap slots;
    if (plan->destination) {
      slots["destination"] = plan->destination->short_name;
    }
    if (plan->rules == "ifr") {
      slots["ifr"] = text::flag();
    }
    return answer("flight-plan-confirmed", std::move(slots));
  }
  if (call.action == "amend") {
    if (plan == nullptr) {
      return answer("flight-plan-not-found");
    }
    // Checked before anything is written, so a call with an unresolved aerodrome leaves the plan
    // exactly as it was.
    if (call.unresolved || (!call.destination && !call.alternate)) {
      return answer("flight-plan-incomplete", {{"missing", "aerodrome"}});
    }
    TextMap slots;
    // One call may change both aerodromes; whichever is not named keeps its filed value.
    if (call.alternate) {
      plan->alternate = call.alternate;
      slots["alternate"] = call.alternate->short_name;
    }
    if (call.destination) {
      plan->destination = call.destination;
      slots["destination"] = call.destination->short_name;
    }
    return answer("flight-plan-amended", std::move(slots));
  }
  if (call.action == "close") {
    if (plan == nullptr) {
      return answer("flight-plan-not-found");
    }
    // The plan stays stored but open_plan no longer returns it, so a second close is answered as
    // not found.
    plan->closed = true;
    return answer("flight-plan-closed",
                  {{"time", phraseology::number::time_hhmm(time_of_day_hhmm(c.view.now), c.language)}});
  }
  // Any action other than confirm, amend or close ends up here as a filing.
  const bool carries_nothing = !call.destination && !call.alternate && !call.elapsed && !call.endurance &&
                               !call.persons && !call.unresolved;
  if (carries_nothing) {
    return answer("flight-plan-go-ahead");
  }
  if (!call.destination || call.unresolved) {
    return answer("flight-plan-incomplete");
  }
  TextMap slots{{"destination", call.destination->short_name}};
  if (call.alternate) {
    slots["alternate"] = call.alternate->short_name;
  }
  FiledFlightPlan filed;
  // Unstated rules are stored as empty text, so a later confirmation does not mention IFR.
  filed.rules = call.rules.value_or(std::string());
  filed.destination = call.destination;
  filed.alternate = call.alternate;
  filed.departure_time = call.departure_time;
  filed.elapsed = call.elapsed;
  filed.endurance = call.endurance;
  filed.persons = call.persons;
  filed.from_efb_or_navigator = false;
  // Replaces whatever plan was held, open or closed.
  c.flight_plan = std::move(filed);
  return answer("flight-plan-filed", std::move(slots));
}

}  // namespace avrel::atc::ground
