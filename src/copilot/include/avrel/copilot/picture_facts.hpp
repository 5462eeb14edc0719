#pragma once
// The parts of the instructor's picture that come straight from navigation
// data records: the aerodrome told against and the navaids around. Pure, so
// the picture refresh and the tools fill a `CoachContext` alike.

#include <span>
#include <string_view>
#include <vector>

#include <avrel/copilot/facts.hpp>
#include <avrel/navdata/apt.hpp>
#include <avrel/navdata/navaids.hpp>

namespace avrel::copilot::facts {

// The aerodrome of its apt.dat record seen from the aircraft: the full name,
// every runway end in file order, the first tower, ground and ATIS frequency,
// the transition altitude, the longest runway (greatest great-circle distance
// between the two ends of any runway, whole metres) and the distance and
// bearing from the aircraft to its reference point (0 when it has none).
CoachAerodrome aerodrome_from_record(const navdata::AptAirport& airport, double aircraft_lat, double aircraft_lon);

// Sets the runway in use and its true heading, taken from the end whose
// designator matches; a designator the record lacks leaves the heading unset.
void set_runway_in_use(CoachAerodrome& aerodrome, const navdata::AptAirport& airport, std::string_view designator);

// The navaids as the fact sheet tells them, in the given order.
std::vector<NavaidFact> navaid_facts(std::span<const navdata::NearbyNavaid> navaids);
// The same facts, the texts moved out of a list no one reads after.
std::vector<NavaidFact> navaid_facts(std::vector<navdata::NearbyNavaid>&& navaids);

}  // namespace avrel::copilot::facts
