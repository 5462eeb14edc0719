#pragma once
// The parts of the instructor's picture that come straight from navigation
// data records: the aerodrome told against and the navaids around. Pure, so
// the picture refresh and the tools fill a `CoachContext` alike.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <avrel/copilot/facts.hpp>
#include <avrel/navdata/apt.hpp>
#include <avrel/navdata/geodesy.hpp>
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

// aerodrome_from_record, then set_runway_in_use when a runway is in use,
// for the few records a moving aircraft sees again every refresh: what the
// record alone gives (name, runways, frequencies, longest runway) is kept
// while the record reads the same in everything it is made of, and each call
// works out only the distance and bearing. Every answer equals theirs.
class KeptAerodromeRecords {
 public:
  CoachAerodrome seen_from(const navdata::AptAirport& airport, const navdata::BearingPoint& aircraft,
                           std::string_view runway_in_use);
  // The same answer written over `out`, whose strings and lists keep their
  // room from one refresh to the next.
  void seen_from(const navdata::AptAirport& airport, const navdata::BearingPoint& aircraft,
                 std::string_view runway_in_use, CoachAerodrome& out);

 private:
  struct RunwayEndMark {
    std::string designator;
    double lat = 0.0;
    double lon = 0.0;
  };
  // What the record's view was made of.
  struct Kept {
    std::string ident;
    std::optional<std::string> icao_code;
    std::string name;
    std::int32_t elevation_ft = 0;
    std::optional<std::int32_t> transition_alt;
    std::optional<navdata::LatLon> reference;
    std::vector<RunwayEndMark> ends;
    std::optional<std::uint32_t> tower_khz;
    std::optional<std::uint32_t> ground_khz;
    std::optional<std::uint32_t> atis_khz;
    std::string runway_in_use;
    CoachAerodrome view;  // distance and bearing left at 0
    std::optional<navdata::BearingPoint> at;
    std::uint64_t used = 0;
  };
  static bool reads_same(const Kept& k, const navdata::AptAirport& airport,
                         const std::optional<navdata::LatLon>& reference, std::string_view runway_in_use);

  std::vector<Kept> kept_;
  std::uint64_t uses_ = 0;
};

// The navaids as the fact sheet tells them, in the given order.
std::vector<NavaidFact> navaid_facts(std::span<const navdata::NearbyNavaid> navaids);
// The same facts, the texts moved out of a list no one reads after.
std::vector<NavaidFact> navaid_facts(std::vector<navdata::NearbyNavaid>&& navaids);

}  // namespace avrel::copilot::facts
