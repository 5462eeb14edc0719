#pragma once
// A small aerodrome to talk to: runways 09/27 and 18/36, an apron south of
// 09/27 with two stands, taxiway C along the apron, A north across runway
// 09/27 and B on to the holding point of 36; ATIS, ground and tower
// frequencies; a VOR/DME north-east of the field.

#include <avrel/atc/controller.hpp>
#include <avrel/llm/intent.hpp>
#include <avrel/navdata/apt.hpp>
#include <avrel/navdata/navaids.hpp>

#include <string>
#include <vector>

namespace avrel::atc::testing {

inline constexpr double kRefLat = -34.0;
inline constexpr double kRefLon = -58.0;

struct Point {
  double lat;
  double lon;
};

// Where the script puts the aircraft.
inline constexpr Point kGate10{-34.00327, -58.0020};
inline constexpr Point kStand12{-34.00327, -57.9980};
inline constexpr Point kOnRunway36{-33.9955, -58.0000};  // lined up, 55 m past the threshold
inline constexpr Point kAirborne10NmEast{-34.0, -57.80};
inline constexpr Point kHoldingPoint{-33.9962, -58.0};  // taxiway B at runway 36
inline constexpr Point kTaxiA{-34.0008, -58.0};         // taxiway A short of runway 09/27

navdata::AptAirport fixture_aerodrome();
std::vector<navdata::EarthNavaid> fixture_navaids();
// Runway in use 36, wind 360 at 10, QNH 1013, the VOR/DME as radial source.
AerodromeController fixture_controller(Language language);

// The view of an aircraft at p.
AircraftView view_at(Point p, bool on_ground);

// A seed whose flight is (or is not) one of the one-in-three for the tag.
std::uint64_t seed_offered(std::string_view tag, bool offered);

llm::TextSlot text(std::string v);

}  // namespace avrel::atc::testing
