#pragma once
// The controller's short answers the responder asks for directly: where are
// you, whom to call next, another aerodrome's weather, the unprompted QNH
// update, and the lists of places and approaches the controller keeps.
//
// The answers `ground::decide` reaches itself (level report and level
// request, position report acknowledged, weather question, ATIS, radio check)
// are declared in ground.hpp; `weather_request` is the weather question with
// its own name, which the responder may call too. None has a follow-on clause.

#include <avrel/atc/controller.hpp>
#include <avrel/atc/ground.hpp>
#include <avrel/atc/response.hpp>
#include <avrel/navdata/metar.hpp>
#include <avrel/navdata/navaids.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::atc {

// One published approach: the kind word of its ident ("ils", "vor" ...) and
// the runway designator it serves.
struct PublishedApproach {
  std::string kind;
  std::string runway;
  friend bool operator==(const PublishedApproach&, const PublishedApproach&) = default;
  friend auto operator<=>(const PublishedApproach&, const PublishedApproach&) = default;
};

namespace ground {

// --- Positions and contact ---------------------------------------------------

// "report-position" ("callsign" and "station").
ControllerResponse ask_position(const AerodromeController& c, std::string_view callsign, AerodromeStation station);

// "contact-instruction": "next" = the station's name, "frequency" spoken with
// "decimal"; read-back "frequency" = the kHz digits ("118100").
ControllerResponse contact_instruction(const AerodromeController& c, std::string_view callsign,
                                       AerodromeStation answering, AerodromeStation next, std::uint32_t khz);
// As contact_instruction, to a unit named by the caller (the departure hand-off).
ControllerResponse contact_instruction_named(const AerodromeController& c, std::string_view callsign,
                                             AerodromeStation answering, std::string_view unit_name,
                                             std::uint32_t khz);

// --- Weather and QNH -----------------------------------------------------------

// The pilot's question about runway condition, wind or QNH (`what`; none
// counts as "qnh"); no answer for any other word.
std::optional<ControllerResponse> weather_request(const AerodromeController& c, std::string_view callsign,
                                                  AerodromeStation station, std::optional<std::string_view> what,
                                                  std::optional<std::uint16_t> stated_qnh_hpa);

// "weather-report" from a decoded METAR of the named aerodrome, or
// "weather-unavailable" without one. `airport_name` is said as given.
ControllerResponse weather_report(const AerodromeController& c, std::string_view callsign, AerodromeStation station,
                                  std::string_view airport_name, const std::optional<navdata::DecodedMetar>& metar);

// "qnh-update" from Ground on the ground, from Tower in the air.
ControllerResponse qnh_update_call(const AerodromeController& c, std::string_view callsign, std::uint16_t qnh_hpa);

// --- Lists the controller keeps --------------------------------------------------

// Keeps the navigation aids given (those within 100 NM) and, when the
// aerodrome has a reference point, the radial sources near it as `navaids`.
void places_near_aerodrome(AerodromeController& c, std::span<const navdata::EarthNavaid> navaids);

// The aerodrome's approaches that name a runway, sorted by kind then runway,
// without duplicates.
std::vector<PublishedApproach> published_approaches(const AerodromeController& c);

}  // namespace ground
}  // namespace avrel::atc
