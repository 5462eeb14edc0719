#pragma once
// The transponder code a flight is proposed, derived from its callsign.

#include <cstdint>
#include <string_view>

namespace avrel::atc::traffic {

// Four octal digits written as a decimal number (4321); the reserved codes
// 0000, 1200, 2000, 7000, 7500, 7600 and 7700 become 4321.
std::uint16_t squawk_for_callsign(std::string_view callsign) noexcept;

}  // namespace avrel::atc::traffic
