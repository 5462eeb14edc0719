#pragma once
// The instructor's pure rules over its picture: the situation record it
// decides radio calls by, the one-sentence awareness line, the real-world
// aircraft as seen from the cockpit, the words of a winds-aloft question,
// the spoken fuel grade, and the takeoff briefing's data and departure route.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <avrel/copilot/briefing.hpp>
#include <avrel/copilot/facts.hpp>
#include <avrel/copilot/knowledge.hpp>
#include <avrel/copilot/sample.hpp>
#include <avrel/navdata/geodesy.hpp>

namespace avrel::copilot::instructor {

// Flight stage codes of the situation record.
inline constexpr std::uint8_t STAGE_UNKNOWN = 0;
inline constexpr std::uint8_t STAGE_PARKED = 1;
inline constexpr std::uint8_t STAGE_ENGINES_RUNNING = 2;
inline constexpr std::uint8_t STAGE_TAXIING = 3;
inline constexpr std::uint8_t STAGE_ON_RUNWAY = 4;
inline constexpr std::uint8_t STAGE_DEPARTING = 5;
inline constexpr std::uint8_t STAGE_NEAR_AERODROME = 6;
inline constexpr std::uint8_t STAGE_ARRIVING = 7;
inline constexpr std::uint8_t STAGE_EN_ROUTE = 8;

// Circuit-leg codes the situation keeps (others as the responder numbers them).
inline constexpr std::uint8_t LEG_DOWNWIND = 2;
inline constexpr std::uint8_t LEG_FINAL = 4;
inline constexpr std::uint8_t LEG_NONE = 255;

// Delegated request kinds the guess can give.
inline constexpr std::uint8_t CALL_TAXI = 2;
inline constexpr std::uint8_t CALL_DOWNWIND = 5;
inline constexpr std::uint8_t CALL_FINAL = 6;

// The pilot's callsign as spoken, with the operator (0 ga, 1 airline, 2
// military) and wake category (0 light .. 3 super, other values none).
struct CallsignBlock {
  std::string spoken;
  std::uint8_t operator_kind = 0;
  std::uint8_t wake = 255;
  friend bool operator==(const CallsignBlock&, const CallsignBlock&) = default;
};

// What the responder's aerodrome situation tells the rules here.
struct AerodromeSituationView {
  std::optional<double> distance_nm;
  std::uint8_t circuit_leg = LEG_NONE;
  std::optional<std::string> last_atc_message;
  std::optional<std::string> com1_label;  // the responder's station on COM1
  std::optional<char> atis_letter;
  std::optional<std::string> destination;
  friend bool operator==(const AerodromeSituationView&, const AerodromeSituationView&) = default;
};

struct SituationAerodrome {
  std::string ident;
  std::string name;
  std::optional<std::string> runway;
  double distance_nm = 0.0;
  std::string direction_word;  // from the aerodrome to the aircraft
  std::optional<std::uint32_t> tower_khz;
  std::optional<std::uint32_t> ground_khz;
  std::optional<std::uint32_t> atis_khz;
  std::optional<std::int32_t> transition_ft;
  friend bool operator==(const SituationAerodrome&, const SituationAerodrome&) = default;
};

struct NearestTower {
  std::string ident;
  std::string name;
  std::uint32_t tower_khz = 0;
  double distance_nm = 0.0;
  friend bool operator==(const NearestTower&, const NearestTower&) = default;
};

struct SituationNavaid {
  std::string ident;
  std::uint32_t frequency_khz = 0;
  std::uint16_t radial = 0;
  bool dme = false;
  friend bool operator==(const SituationNavaid&, const SituationNavaid&) = default;
};

struct Situation {
  bool position_valid = false;
  std::uint8_t on_ground = 2;  // 0 airborne, 1 on the ground, 2 position not valid
  std::uint8_t stage = STAGE_UNKNOWN;
  double wind_from_deg = 0.0;
  double wind_kt = 0.0;
  bool qnh_valid = false;
  double qnh_hpa = 0.0;
  bool visibility_valid = false;
  double visibility_sm = 0.0;
  std::string surface;
  std::optional<CallsignBlock> callsign;
  std::optional<SituationAerodrome> aerodrome;
  std::optional<std::string> tuned_station;
  std::optional<NearestTower> nearest_tower;
  std::optional<SituationNavaid> navaid;
  std::uint8_t ceiling_state = 0;  // 0 unknown, 1 no ceiling, 2 ceiling_ft
  std::uint32_t ceiling_ft = 0;
  double altitude_ft = 0.0;
  double vertical_speed_fpm = 0.0;
  std::uint8_t above_transition = 2;  // 1 above, 0 at or below, 2 not known
  std::uint8_t circuit_leg = LEG_NONE;
  std::optional<std::string> last_atc_message;
  std::uint32_t com1_khz = 0;
  std::uint64_t traffic_count = 0;
  std::uint64_t real_traffic_count = 0;
  std::optional<std::string> com1_label;
  std::optional<char> atis_letter;
  std::optional<std::string> destination;
};

// "north" .. "northwest", the compass word of a direction in degrees.
std::string_view compass_word(double direction_deg) noexcept;

// The situation record of the picture just refreshed. `cloud_base_m` is the
// simulator's ceiling when no METAR is known: above 0 its base in metres, 0 or
// below when its cloud layers make none, none when it reports no layers.
Situation build_situation(const coach::CoachSample& sample, const facts::CoachContext& context,
                          const std::optional<AerodromeSituationView>& aerodrome_situation, std::uint32_t com1_khz,
                          std::uint64_t traffic_count, std::optional<double> cloud_base_m,
                          std::optional<CallsignBlock> callsign);

// The situation in one line for the model reading a relayed request: the
// stage, who we are, where, how high, what COM1 is on, the ATIS and the plan.
std::string situation_text(const Situation& situation);

// The delegated call the pilot most likely wants next, kept only when it is
// one of the two calls expected next for the stage (as the voice turn lists them).
std::optional<std::uint8_t> guess_next_call(const Situation& situation,
                                            std::span<const std::uint8_t> expected_next);

// The spoken name of a known fuel grade ("JET A-1", "AVGAS 100LL"); none for
// any other text, which the caller shortens as it stands.
std::optional<std::string_view> fuel_grade_words(std::string_view text);

// True when the question asks about the wind or temperature at altitude.
bool asks_winds_aloft(std::string_view question);

// The one sentence of where the flight stands, or none without the
// "awareness-line" phrase.
std::optional<std::string> awareness_line(const Situation& situation, const coach::CalloutTables& tables);

// One aircraft of the outside traffic services, as the store holds it.
struct TrafficReport {
  std::string hex;
  std::optional<std::string> callsign;
  std::optional<std::string> registration;
  std::optional<std::string> type;
  double lat = 0.0;
  double lon = 0.0;
  std::optional<std::int32_t> altitude_ft;
  std::optional<double> ground_speed_kt;
  std::optional<double> track_deg;
  bool on_ground = false;
};

// A simulator traffic target: position and altitude in feet.
struct SimTarget {
  double lat = 0.0;
  double lon = 0.0;
  double altitude_ft = 0.0;
};

struct TrafficView {
  double elapsed_s = 0.0;  // since the picture was taken
  double lat = 0.0;
  double lon = 0.0;
  std::optional<double> qnh_hpa;
  double altitude_ft = 0.0;
  double heading_deg = 0.0;
  std::vector<SimTarget> targets;
};

// The report seen from the aircraft, or none when it is more than 25 NM
// away, cannot be placed, or is the aircraft itself.
std::optional<facts::RealTrafficFact> real_traffic_fact(const TrafficView& view, const TrafficReport& report);

// ---- the takeoff briefing ----

enum class FlightRules : std::uint8_t { unknown, vfr, ifr };
enum class AltitudeSource : std::uint8_t { none, controller, navigator };

struct NavigatorFix {
  std::string ident;
  double lat = 0.0;
  double lon = 0.0;
  std::uint8_t kind = 0;  // 1: an aerodrome
};

struct PlanFirstFix {
  double lat = 0.0;
  double lon = 0.0;
  std::string name;
  bool from_navigator = false;  // else the EFB service's plan
};

struct DepartureRunwayInput {
  std::optional<double> true_heading_deg;
  std::optional<double> elevation_ft;
  std::string airport;
  std::string runway;
  std::optional<std::uint32_t> tower_khz;
  std::optional<std::uint32_t> ground_khz;
};

struct FleetSpeeds {
  std::optional<double> vr, vx, vy, vg, v1, demonstrated_crosswind;
  std::optional<double> flap_retraction_ft, turnback_ft;
  std::optional<std::int32_t> engine_count;
};

struct BriefingInputs {
  std::optional<double> wind_from_deg;
  std::optional<double> wind_kt;
  std::optional<double> magnetic_variation_deg;
  std::optional<navdata::LatLon> departure_position;
  std::optional<DepartureRunwayInput> runway;
  std::optional<FleetSpeeds> fleet_aircraft;
  std::vector<NavigatorFix> navigator;
  std::optional<PlanFirstFix> plan_fix;
  std::optional<std::string> plan_rules;  // the flight plan's flight-rules text, when there is a plan
  FlightRules controller_rules = FlightRules::unknown;
  std::optional<double> initial_altitude_ft;
  AltitudeSource initial_altitude_source = AltitudeSource::none;
  std::optional<std::string> sid;
  std::optional<std::string> taxi_route;
  std::optional<std::uint32_t> departure_khz;
  std::optional<std::uint16_t> squawk;
  std::optional<std::int32_t> sim_engine_count;
  bool efb_profile = false;
};

briefing::DepartureRoute departure_route(const BriefingInputs& inputs, bool runway_heading_known,
                                         double magnetic_runway_heading_deg);
briefing::TakeoffBriefingData briefing_data(const BriefingInputs& inputs);

}  // namespace avrel::copilot::instructor
