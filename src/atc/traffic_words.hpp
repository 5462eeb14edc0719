#pragma once
// What the rotation and the special exchanges share besides the public
// parts: the slots built in place, and the words each generator state keeps
// so that an exchange does not make them again (see TrafficWordCache).

#include <avrel/atc/simulated_traffic.hpp>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace avrel::atc::traffic::words {

using Slot = std::pair<std::string_view, std::string_view>;

// The slots of one transmission, each name and text copied once; a name
// given twice keeps its first text.
TextMap slots_of(std::initializer_list<Slot> first, std::initializer_list<Slot> more = {});

// The flag slots' text.
inline constexpr std::string_view FLAG = "1";

// The station names in the language of the exchange being built.
const std::string& tower(const SimulatedTraffic& s) noexcept;
const std::string& ground(const SimulatedTraffic& s) noexcept;

// In the language of the exchange being built, from the state's cache.
const std::string& runway(SimulatedTraffic& s);    // the runway in use
const std::string& wind(SimulatedTraffic& s);      // direction and speed, without gust
const std::string& downwind(SimulatedTraffic& s);  // the downwind report of the region
const std::string& sequence(SimulatedTraffic& s);  // number one in the sequence

// The spoken callsign of the invented registration at `index`, or of the
// fallback registration when there is none.
std::string registration_callsign(SimulatedTraffic& s, std::size_t index);

}  // namespace avrel::atc::traffic::words
