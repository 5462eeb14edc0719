#pragma once
// The radar unit on the frequency the pilot has tuned: which unit works it,
// what it knows of the destination and its approach, its answers on its own
// frequency and its unprompted call; and the departure unit the aerodrome
// controller hands a departing aircraft to.

#include <avrel/atc/controller.hpp>
#include <avrel/atc/radar.hpp>
#include <avrel/atc/response.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/llm/intent.hpp>
#include <avrel/navdata/geodesy.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace avrel::core::responder {

// The unit's spoken name: the words of the frequency row's name before its
// facility words (`atc::station::row_place_words`), as a person writes them,
// else the aerodrome's short name; then the region's station word for
// approach or departure (approach where the region has no departure word).
std::string unit_name(const AtcResponder& responder, std::string_view ident, std::string_view short_name,
                      bool approach, std::string_view row_name);

// Once per sample with a position: drops the unit on the ground, keeps it
// while COM1 stays on its frequency, and makes a new one when COM1 is tuned
// to another unit's approach or departure frequency.
void radar_unit_for_frequency(AtcResponder& responder, const FlightSnapshot& snapshot);

// The unit within 40 NM a departure is handed to; none when no aerodrome
// near lists one.
std::optional<atc::DepartureUnit> departure_unit(AtcResponder& responder, navdata::LatLon position);

namespace radar {

atc::operations::RadarFlightView flight_view(const FlightSnapshot& snapshot);

// The candidate, unless it is on the unit's own frequency.
std::optional<atc::operations::NextUnit> next_unit_if_new_frequency(
    std::optional<atc::operations::NextUnit> candidate, const atc::operations::RadarUnit& unit);

// The unit's answer to a pilot call on its frequency (under the state lock;
// the caller checks the unit works COM1 and the position is known).
std::optional<atc::ControllerResponse> radar_unit_answer(ControllerState& state, const llm::Intent& intent,
                                                         std::string_view transcript);

// The unit's unprompted call: a vector, the hand-off or the release; none
// when none is due or COM1 is not on the unit.
std::optional<atc::ControllerResponse> unprompted_radar_call(AtcResponder& responder);

}  // namespace radar
}  // namespace avrel::core::responder
