#pragma once
// The tower's own initiative between pilot calls: the clearance watcher that
// follows the aircraft round the circuit and on and off the runway, the
// transponder calls, the count of traffic on the approach, and the watch on
// controlled airspace and the transition altitude. Pure rules over values the
// caller hands in; times are the simulator's zulu seconds of the day and are
// always measured through common::elapsed_s, so midnight UTC stops nothing.
//
// How the ambient loop drives it, per simulator sample (holding its mutex):
//   1. set_runway_in_use when the runway in use changed; write wind_* into
//      the watcher, and runway_status (traffic_info::runway_status[_with])
//      from the sample's traffic before any call below that reads it.
//   2. With the runway in use's geometry known: leg = common::circuit_leg(...)
//      for a left-hand circuit; if step_leg(commit, leg, time) commits a leg,
//      call circuit_sequence_call with it (NotInCircuit passed as none) and
//      the traffic_on_approach count; then landing_clearance_call with
//      on_final = (leg == Final && airborne).
//   3. When the sample's location changes include LeftRunway, set_day_period
//      (day_period_word); then vacate_contact_ground for each change.
//   4. For each traffic_info::squawk_events event: transponder_calls.
//   5. While airborne: airspace_context, and for a trigger it reports,
//      airspace_and_transition.
// Every controller transmission that goes out (from any speaker) is handed
// to note_controller_message.

#include <avrel/atc/common.hpp>
#include <avrel/atc/response.hpp>
#include <avrel/atc/traffic_info.hpp>
#include <avrel/navdata/airspace.hpp>
#include <avrel/navdata/apt.hpp>
#include <avrel/navdata/position.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace avrel::atc::clearance {

using traffic_info::RunwayOccupancy;
// What changed in the aircraft's place on the aerodrome; only EnteredRunway
// and LeftRunway matter to the watcher.
using LocationChange = navdata::position::PositionEvent;

// One per aerodrome, from new_watcher. The caller writes the wind and the
// runway status on every sample and `region` right after creation.
struct ClearanceWatcher {
  std::optional<double> last_call;  // when the last gated call went out
  std::string station;              // "<short name> Tower" in the watcher's language
  StationIdentity speaker;          // the aerodrome's tower, who makes every call
  std::string runway;               // runway in use
  std::string day_period;           // "night", "dawn", "morning", "afternoon", "evening"; empty until known
  std::vector<std::array<std::string, 2>> runways;  // each runway's two end designators
  std::string region = "_base";
  std::optional<std::string> held_runway;  // the runway the pilot was cleared to cross
  std::optional<std::uint32_t> ground_khz;  // only when ground has a frequency of its own
  std::map<std::string, double, std::less<>> issued;  // template id -> when the watcher last said it
  std::uint16_t wind_direction_deg = 0;
  std::uint16_t wind_speed_kt = 0;  // 0 to 200
  Language language = Language::English;
  bool sequence_given = false;
  bool landing_cleared = false;
  bool continue_given = false;  // the landing clearance is still owed
  bool takeoff_cleared = false;
  bool landed = false;
  bool vacated_said = false;
  // The controller answered a circuit report with the next leg to report
  // since the last leg change: the sequence call would contradict it.
  bool next_report_given = false;
  // A radar talk-down is running on the frequency: it clears the aircraft to
  // land itself, so the tower's own landing calls on final keep silent.
  bool talk_down = false;
  // When the simulated traffic last put an aircraft on downwind ahead of the
  // pilot's: it counts in the pilot's sequence for a circuit's time.
  std::optional<double> circuit_traffic_at;
  bool has_tower = false;
  bool has_stands = false;
  RunwayOccupancy runway_status = RunwayOccupancy::Clear;
};

ClearanceWatcher new_watcher(const navdata::AptAirport& aerodrome, Language language, std::string_view runway_in_use);
// A different designator replaces the runway and clears the landing flags.
void set_runway_in_use(ClearanceWatcher& watcher, std::string_view designator);
void set_day_period(ClearanceWatcher& watcher, std::string_view word);
// The part of the day: the local time of day when not 0, else the UTC time of
// day shifted by longitude / 15 hours.
std::string_view day_period_word(double local_time_s, double zulu_time_s, double longitude_deg) noexcept;

// Every controller transmission that went out, prompted or not.
void note_controller_message(ClearanceWatcher& watcher, std::string_view template_id, const TextMap& slots);

// --- The committed circuit leg ------------------------------------------------

// A leg seen for 3 s becomes the committed leg. The caller keeps one per watcher.
struct LegCommit {
  CircuitLeg committed = CircuitLeg::NotInCircuit;
  std::optional<CircuitLeg> candidate;
  double candidate_since = 0.0;
};
// Feeds this sample's leg; answers the leg when it has just been committed.
std::optional<CircuitLeg> step_leg(LegCommit& commit, CircuitLeg leg, double time) noexcept;

// --- The calls ------------------------------------------------------------------

// The gate every call but the transponder calls passes: a call that is not
// urgent waits 20 s after the last call; any template waits 60 s after itself.
std::optional<ControllerResponse> emit(ClearanceWatcher& watcher, ControllerResponse response, double time,
                                       bool urgent);
// "landing-clearance" with the wind and the runway in use (not gated).
ControllerResponse landing_clearance(const ClearanceWatcher& watcher, std::string_view callsign);

// The simulated traffic's downwind call ahead of the pilot's aircraft.
void note_circuit_traffic(ClearanceWatcher& watcher, double time) noexcept;
// `leg` is the newly committed leg, none when out of the circuit.
std::optional<ControllerResponse> circuit_sequence_call(ClearanceWatcher& watcher, std::optional<CircuitLeg> leg,
                                                        std::string_view callsign, double time,
                                                        std::uint64_t traffic_ahead);
// The landing clearance owed after "continue-approach", on every sample.
std::optional<ControllerResponse> landing_clearance_call(ClearanceWatcher& watcher, std::string_view callsign,
                                                         double time, bool on_final);
// `flight_phase` is the simulator's phase word ("landing", "approach", "taxi", "parked" ...).
std::optional<ControllerResponse> vacate_contact_ground(ClearanceWatcher& watcher, const LocationChange& change,
                                                        std::string_view callsign, std::string_view flight_phase,
                                                        double time);

// What airspace_context reports.
namespace trigger {
struct EnteredControlled {
  std::string name;
  std::string airspace_class;  // the class letter, "CTR", or the kind's name
  friend bool operator==(const EnteredControlled&, const EnteredControlled&) = default;
};
struct CrossedTransitionAltitude {
  std::int32_t altitude_ft = 0;
  friend bool operator==(const CrossedTransitionAltitude&, const CrossedTransitionAltitude&) = default;
};
}  // namespace trigger
using ProactiveTrigger = std::variant<trigger::EnteredControlled, trigger::CrossedTransitionAltitude>;

std::optional<ControllerResponse> airspace_and_transition(ClearanceWatcher& watcher, const ProactiveTrigger& trigger,
                                                          std::string_view callsign, double time);
// Not gated, nothing recorded; squawk 7500 gives no call.
std::optional<ControllerResponse> transponder_calls(const ClearanceWatcher& watcher,
                                                    const traffic_info::SquawkEvent& event,
                                                    std::string_view callsign);

// Whether `designator` is the held runway or the other end of it.
bool is_held_runway(const ClearanceWatcher& watcher, std::string_view designator);

// --- Traffic on the approach -----------------------------------------------------

// A traffic target as the approach count sees it.
struct ApproachTarget {
  double lat = 0.0;
  double lon = 0.0;
  double height_ft = 0.0;  // above the aerodrome elevation
  double track_deg = std::numeric_limits<double>::quiet_NaN();  // NaN when the feed gives none
};
// Targets above 50 ft that are, with no track, below 1500 ft within 3 NM of
// the threshold, or, with a track, on base or final of the runway's circuit.
std::uint64_t traffic_on_approach(const RunwayGeometry& geometry, std::span<const ApproachTarget> traffic,
                                  bool right_hand) noexcept;
// The simulator's traffic (heights above sea level, no track) as the count
// takes it, heights above the aerodrome's elevation.
std::vector<ApproachTarget> approach_targets(std::span<const TrafficTarget> traffic, double elevation_ft);

// --- Controlled airspace and the transition altitude -------------------------

// One per loaded aerodrome, kept by the caller.
struct AirspaceWatch {
  std::optional<double> previous_altitude;  // ft above sea level
  std::optional<double> ground_elevation;   // ft, terrain below the aircraft, when the caller knows it
  std::set<std::string, std::less<>> inside;
  bool transition_announced = false;
  bool started = false;
};

// Called on every airborne sample; at most one trigger per sample: a newly
// entered control zone or class A to D volume first, else the climb through
// the transition altitude (once per watch).
std::optional<ProactiveTrigger> airspace_context(AirspaceWatch& watch, double lat, double lon, double altitude_ft,
                                                 std::span<const navdata::airspace::AirspaceVolume> volumes,
                                                 std::optional<std::int32_t> transition_altitude_ft);

}  // namespace avrel::atc::clearance
