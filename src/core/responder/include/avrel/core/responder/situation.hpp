#pragma once
// The controller's side of the aerodrome as the instructor sees it, taken in
// one hold of the state lock: who answers on COM1 and how the callsign is
// said there, the runways and approaches, the plan's destination, where the
// aircraft is from the field and in the circuit, what was said last.

#include <avrel/atc/claim.hpp>
#include <avrel/core/responder/responder.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace avrel::core::responder {

struct AerodromeSituation {
  std::string station;          // who answers on COM1
  std::string callsign;         // the simulator's
  std::string spoken_callsign;  // as this station says it now
  std::vector<std::pair<std::string, std::string>> approaches;  // (kind word, runway), sorted
  std::string runway_in_use;
  std::vector<std::string> runways;  // every end, runway by runway
  std::string aircraft_type;
  std::optional<std::string> radar_unit;                               // when it works COM1
  std::optional<std::pair<std::string, std::string>> plan_destination;  // (ident, spoken name)
  std::optional<std::string> last_template;
  double altitude_ft = 0.0;
  double distance_to_field_nm = 0.0;
  std::optional<std::string> direction_from_field;  // "north" ... "northwest"
  std::optional<char> atis_letter;
  bool atis_heard = false;  // the pilot heard `atis_letter` on the air
  // Where on the field the aircraft is, on the ground here (full detail only).
  std::optional<atc::ClaimActual> ground_position;
  bool has_ground_frequency = false;
  bool on_ground = false;
  bool first_contact = false;
  std::uint8_t com1_station = 255;  // 0 ground, 1 tower, 2 delivery, 255 none
  std::uint8_t circuit_leg = 255;   // 0 upwind ... 4 final, 255 none
  friend bool operator==(const AerodromeSituation&, const AerodromeSituation&) = default;
};

// How much of the situation is worked out: all of it, or what the
// instructor's picture reads every second (no callsign, aircraft type,
// approaches, runway list, ground position nor direction from the field;
// those stay empty, the rest is as in `full`).
enum class SituationDetail { full, picture };

// None when the state cannot be read or no aerodrome is loaded. Takes the
// operator and traffic locks one after the other (not for the picture), then
// the state lock once; the caller must hold none of them.
std::optional<AerodromeSituation> aerodrome_situation(AtcResponder& responder,
                                                      SituationDetail detail = SituationDetail::full);

}  // namespace avrel::core::responder
