#pragma once
// The controller's own calls, asked for by the proactive loop once per
// simulator sample: a new QNH, the change of the runway in use, traffic, a
// go-around, a held clearance now given, and the hand-off of a departure.
// Each takes the state lock itself (the caller must not hold it), decides
// whether a call is due, keeps what the call changes, and gives the call or
// nothing. A refused lock gives nothing and changes nothing.

#include <avrel/atc/controller.hpp>
#include <avrel/atc/response.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/navdata/apt.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace avrel::core::responder {

inline constexpr double QNH_STABLE_S = 30.0;
inline constexpr double QNH_CALL_RANGE_NM = 20.0;

// What the loop reads of the controller before its own steps:
// aerodrome_and_runway and pilot_callsign under one taking of the state lock;
// none without an aerodrome.
struct AerodromeRunwayCallsign {
  std::string ident;
  std::string runway;
  std::string callsign;  // empty before the first sample
};
std::optional<AerodromeRunwayCallsign> aerodrome_runway_and_callsign(AtcResponder& responder);

std::optional<atc::ControllerResponse> unprompted_qnh_update(AtcResponder& responder);
std::optional<atc::ControllerResponse> unprompted_runway_change(AtcResponder& responder);
std::optional<atc::ControllerResponse> unprompted_traffic_information(AtcResponder& responder);
std::optional<atc::ControllerResponse> departure_handoff(AtcResponder& responder);
std::optional<atc::ControllerResponse> unprompted_go_around(AtcResponder& responder);
std::optional<atc::ControllerResponse> release_held_clearances(AtcResponder& responder);

// The loop's last four asks of a sample, in its order: release_held_clearances,
// unprompted_qnh_update, unprompted_traffic_information, departure_handoff,
// each call due appended to `calls`. Decided as those four decide, under one
// taking of the state lock (the hand-off's unit look-up, when it needs the
// directory, after it as in departure_handoff).
void unprompted_sample_calls(AtcResponder& responder, std::vector<atc::ControllerResponse>& calls);

// The aerodrome's first airband frequency of that kind as a unit: the
// aerodrome's short name and the station word ("San Fernando Departure").
// Call with the state lock held.
std::optional<atc::DepartureUnit> unit_from_aerodrome_frequency(const AtcResponder& responder,
                                                                const atc::AerodromeController& controller,
                                                                navdata::FrequencyKind kind,
                                                                std::string_view kind_word);

// Rules "ifr" byte for byte and not closed.
bool is_open_ifr_plan(const atc::FiledFlightPlan& plan) noexcept;

// The transit run's two answers (run armed, step open); both false without
// transit runs.
std::pair<bool, bool> transit_step_state(AtcResponder& responder);

}  // namespace avrel::core::responder
