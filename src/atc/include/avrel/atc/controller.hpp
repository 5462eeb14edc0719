#pragma once
// The aerodrome controller (delivery, ground and tower of one aerodrome) as
// one value. The responder keeps it under its lock, refreshes the aircraft
// view, weather and runway in use, and hands it to the rules of ground.hpp.
// Nothing here reads a clock: times are simulator seconds in the view.

#include <avrel/atc/common.hpp>
#include <avrel/atc/response.hpp>
#include <avrel/atc/station.hpp>
#include <avrel/atc/traffic_info.hpp>
#include <avrel/navdata/apt.hpp>
#include <avrel/navdata/cifp.hpp>
#include <avrel/navdata/taxi.hpp>
#include <avrel/phraseology/operators.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace avrel::atc {

// The aircraft as last seen; a copy of the responder's snapshot.
struct AircraftView {
  std::optional<double> magnetic_variation_deg;
  std::optional<navdata::LatLon> position;
  std::vector<TrafficTarget> traffic;
  std::optional<std::uint32_t> ceiling_ft;
  double altitude_ft = 0.0;
  double height_ft = 0.0;
  double heading_deg = 0.0;  // true
  double ground_speed_kt = 0.0;
  double vertical_speed_fpm = 0.0;
  double now = 0.0;  // simulator seconds
  std::optional<std::uint16_t> gust_kt;
  std::optional<std::uint8_t> runway_friction;
  bool on_ground = false;
};

struct WeatherFigures {
  std::optional<std::uint32_t> visibility_m;
  std::optional<std::uint16_t> qnh_hpa;
  std::optional<std::uint16_t> altimeter;  // hundredths of inHg
  std::optional<std::int16_t> temperature_c;
  std::optional<std::int16_t> dewpoint_c;
  friend bool operator==(const WeatherFigures&, const WeatherFigures&) = default;
};

enum class EmergencyState : std::uint8_t { None = 0xFF, Distress = 0, Urgency = 1, Priority = 2 };

enum class LostState : std::uint8_t { None = 0, InProgress = 1, Reoriented = 2 };

// When traffic was last called or reported in sight (zulu seconds).
struct TrafficCallMemory {
  std::optional<double> in_sight_at;
  std::optional<double> close_call_at;
  bool insisted = false;
  std::optional<double> vicinity_call_at;
  double vicinity_distance_nm = 0.0;
  friend bool operator==(const TrafficCallMemory&, const TrafficCallMemory&) = default;
};

// A request the controller told the pilot to wait for. The kinds, in code
// order 0 to 5, with what each must remember to grant it later.
namespace held {
struct Takeoff {
  friend bool operator==(const Takeoff&, const Takeoff&) = default;
};
struct Landing {
  friend bool operator==(const Landing&, const Landing&) = default;
};
struct RunwayCrossing {
  std::string runway;  // as the aerodrome spells it
  friend bool operator==(const RunwayCrossing&, const RunwayCrossing&) = default;
};
struct ZoneTransit {
  std::optional<std::int32_t> altitude_ft;  // the requested altitude as given
  friend bool operator==(const ZoneTransit&, const ZoneTransit&) = default;
};
struct Pushback {
  bool with_startup = false;
  friend bool operator==(const Pushback&, const Pushback&) = default;
};
struct SpecialVfr {
  friend bool operator==(const SpecialVfr&, const SpecialVfr&) = default;
};
}  // namespace held
using HeldKind = std::variant<held::Takeoff, held::Landing, held::RunwayCrossing, held::ZoneTransit, held::Pushback,
                              held::SpecialVfr>;

struct HeldRequest {
  HeldKind kind;
  AerodromeStation station = AerodromeStation::Ground;  // the release answers in it
  double held_at = 0.0;                                 // the view's zulu seconds
  friend bool operator==(const HeldRequest&, const HeldRequest&) = default;
};

// An aerodrome as a plan names it: the ident a read-back gives and the short name said.
struct AerodromeName {
  std::string ident;
  std::string short_name;
  friend bool operator==(const AerodromeName&, const AerodromeName&) = default;
};

// A flight plan as the controller holds it.
struct FiledFlightPlan {
  std::string rules;  // "ifr", "vfr", ...
  std::optional<AerodromeName> destination;
  std::optional<AerodromeName> alternate;
  std::vector<std::string> route;
  std::optional<std::string> remarks;
  std::optional<std::uint32_t> cruising_level_ft;
  std::optional<std::uint16_t> departure_time;  // HHMM as said
  std::optional<std::uint16_t> elapsed;
  std::optional<std::uint16_t> endurance;
  std::optional<std::uint16_t> persons;
  bool closed = false;
  bool from_efb_or_navigator = false;
  friend bool operator==(const FiledFlightPlan&, const FiledFlightPlan&) = default;
};

struct DepartureUnit {
  std::string name;
  std::uint32_t khz = 0;
  friend bool operator==(const DepartureUnit&, const DepartureUnit&) = default;
};

namespace ground {

// `aerodrome_station_name` for a station asked after again and again (COM1's,
// on every refresh of the instructor's picture; the unprompted traffic
// calls'): the name kept with all it
// is made from (the aerodrome's codes, name and frequency rows, the station,
// language and region), made again when any of it differs.
class KeptStationName {
 public:
  const std::string& name(const navdata::AptAirport& a, AerodromeStation station, Language language,
                          std::string_view region);
  // How many times the name was made (for the tests).
  std::size_t made() const noexcept { return made_; }

 private:
  bool same_source(const navdata::AptAirport& a, AerodromeStation station, Language language,
                   std::string_view region) const noexcept;

  std::optional<std::string> icao_code_;
  std::string ident_;
  std::string aerodrome_name_;
  std::vector<navdata::AptFrequency> frequencies_;
  AerodromeStation station_ = AerodromeStation::Tower;
  Language language_ = Language::English;
  std::string region_;
  std::string name_;
  std::size_t made_ = 0;
};

}  // namespace ground

struct AerodromeController {
  // The aerodrome
  navdata::AptAirport aerodrome;
  navdata::taxi::TaxiGraph taxi_graph;
  std::vector<std::string> nearby_places;  // nearest first
  std::vector<RadialSource> navaids;       // radial sources, nearest first
  std::vector<navdata::EarthNavaid> place_navaids;  // navigation aids within 100 NM, as given
  std::vector<navdata::cifp::CifpProcedure> procedures;
  std::string region = "ar";
  Language language = Language::English;

  // The aircraft as last seen
  AircraftView view;
  std::uint64_t traffic_count = 0;
  std::uint64_t flight_seed = 0;

  // Weather and runway
  std::string runway_in_use;
  std::uint16_t wind_direction_deg = 0;  // magnetic, rounded to 10, 360 for north
  std::uint16_t wind_speed_kt = 0;
  WeatherFigures weather;
  char atis_letter = 'A';
  std::optional<AtisInformation> atis_information;
  bool atis_given = false;

  // Clearances and requests
  std::optional<FiledFlightPlan> flight_plan;
  std::optional<DepartureUnit> departure_unit;
  TextMap expected_readback;
  std::optional<double> readback_since;  // zulu seconds of the clearance still to be read back
  std::uint32_t readback_khz = 0;        // COM1 it was given on; 0 unknown
  std::optional<std::uint16_t> assigned_squawk;
  std::optional<HeldRequest> held_request;
  std::optional<std::string> runway_crossing;    // approved and not yet reported vacated
  std::optional<std::string> offered_approach;   // procedure ident offered instead of an unavailable one
  std::optional<double> go_around_instructed_at;  // zulu seconds of the tower's own go-around call
  std::optional<double> went_around_at;          // the last go-around, instructed or reported
  EmergencyState emergency = EmergencyState::None;
  LostState lost = LostState::None;
  bool radar_identified = false;  // set by the responder
  TrafficCallMemory traffic_calls;
  // The procedures the controller has started, by template id, with the
  // slots of the latest answer of that id, its read-back items (written
  // values) over the spoken ones (runway crossings, emergencies, clearances):
  // the proactive watcher and the instructor read them.
  std::map<std::string, TextMap, std::less<>> open_procedures;

  // The overhead join
  std::uint8_t overhead_mode = 0;  // 2: offered here
  std::uint8_t overhead_step = 0;  // 0 none, 1 joined, 2 break to be reported

  // The unprompted traffic calls' station name and the callsign's words,
  // kept across the samples that make one.
  ground::KeptStationName traffic_call_station;
  phraseology::operators::KeptSpokenCallsign traffic_call_callsign;
};

namespace ground {

// A fresh controller; the taxi graph is built from the aerodrome here.
AerodromeController new_controller(navdata::AptAirport aerodrome, Language language, std::string runway_in_use);

}  // namespace ground
}  // namespace avrel::atc
