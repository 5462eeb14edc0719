#pragma once
// One controller transmission before rendering: a phrase template id with
// named slots (words to speak) and the items the pilot must read back
// (written forms). Every controller operation answers with an optional one;
// an absent answer means the controller says nothing.

#include <avrel/atc/common.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace avrel::atc {

// A second phrase rendered after the first with the same callsign.
struct FollowOnClause {
  std::string template_id;
  TextMap slots;
  friend bool operator==(const FollowOnClause&, const FollowOnClause&) = default;
};

// The station an answer is spoken by. 255 on the wire means unknown and
// counts as Ground.
enum class AerodromeStation : std::uint8_t { Ground = 0, Tower = 1, Delivery = 2 };

// Who transmits, never spoken: what the pilot's COM1 is held against to tell
// whether a call is heard, whatever name the call says. An aerodrome's
// station is heard on any of its frequency rows of that station's kind; a
// radar unit on its own frequency.
struct StationIdentity {
  std::string aerodrome;                    // the aerodrome's ident (a radar unit: the aerodrome it works for)
  std::optional<AerodromeStation> station;  // after the fall-back to the frequencies it has; none for a radar unit
  std::uint32_t khz = 0;                    // a radar unit's frequency; 0 for an aerodrome's station
  friend bool operator==(const StationIdentity&, const StationIdentity&) = default;
};

struct ControllerResponse {
  std::string template_id;  // kebab-case, a phrase catalog id
  std::string station;      // spoken name of the transmitting station
  std::optional<FollowOnClause> follow_on;
  TextMap slots;     // always holds "callsign"
  TextMap readback;  // item -> expected written value; empty when nothing is read back
  std::optional<StationIdentity> speaker;  // none: not known, and heard by nobody
  friend bool operator==(const ControllerResponse&, const ControllerResponse&) = default;
};
inline constexpr std::uint8_t STATION_UNKNOWN = 255;
constexpr AerodromeStation station_from_byte(std::uint8_t b) noexcept {
  return b == 1 ? AerodromeStation::Tower : b == 2 ? AerodromeStation::Delivery : AerodromeStation::Ground;
}

}  // namespace avrel::atc
