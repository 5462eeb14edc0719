#pragma once
// What the flight monitor and the flight checks remember between samples.
// Both live in the session's CoachState; every time in them is a reading of
// the coach sample's continuous clock (clock_s), never a time of day.

#include <map>
#include <optional>
#include <set>
#include <string>

namespace avrel::copilot::coach {

struct MonitorMemory {
  // When the bank last rose above 45 degrees in the current episode.
  std::optional<double> bank_since;
  // When each callout id was last queued.
  std::map<std::string, double, std::less<>> last_said;
  // The aerodrome (icao, or empty without one) "marginal-vfr" was last queued for.
  std::optional<std::string> marginal_vfr_ident;
  // The context's aerodrome on the previous sample.
  std::optional<std::string> last_aerodrome;
  // "class|name" of the controlled airspaces the aircraft was in on the previous sample.
  std::set<std::string, std::less<>> controlled_airspaces;

  friend bool operator==(const MonitorMemory&, const MonitorMemory&) = default;
};

struct FlightChecksMemory {
  std::optional<double> airborne_since;  // first airborne sample since the last time on the ground
  std::optional<double> cleared_altitude_seen;
  // When the condition of each check began to hold.
  std::optional<double> altitude_timer;
  std::optional<double> heading_timer;
  std::optional<double> imbalance_timer;
  std::optional<double> reserve_timer;
  bool takeoff_latch = false;  // takeoff items checked for this ground run, or flown since the last stop
  bool gear_said = false;
  bool altitude_captured = false;  // has been within 150 ft of the cleared altitude
  bool altitude_said = false;
  bool heading_armed = false;  // has been within 10 degrees of the briefed heading this flight
  bool heading_said = false;
  bool imbalance_said = false;
  bool reserve_said = false;

  friend bool operator==(const FlightChecksMemory&, const FlightChecksMemory&) = default;
};

}  // namespace avrel::copilot::coach
