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

struct ControllerResponse {
  std::string template_id;  // kebab-case, a phrase catalog id
  std::string station;      // spoken name of the transmitting station
  std::optional<FollowOnClause> follow_on;
  TextMap slots;     // always holds "callsign"
  TextMap readback;  // item -> expected written value; empty when nothing is read back
  friend bool operator==(const ControllerResponse&, const ControllerResponse&) = default;
};

// The station an answer is spoken by. 255 on the wire means unknown and
// counts as Ground.
enum class AerodromeStation : std::uint8_t { Ground = 0, Tower = 1, Delivery = 2 };
inline constexpr std::uint8_t STATION_UNKNOWN = 255;
constexpr AerodromeStation station_from_byte(std::uint8_t b) noexcept {
  return b == 1 ? AerodromeStation::Tower : b == 2 ? AerodromeStation::Delivery : AerodromeStation::Ground;
}

}  // namespace avrel::atc
