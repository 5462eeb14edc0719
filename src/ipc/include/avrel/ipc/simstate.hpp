#pragma once

// The simulator snapshot that every `State` message carries from the plug-in:
// time, pause, flight phase, position and motion, configuration, radios,
// weather, avionics, systems, nearby traffic and the plug-in's frame time.
//
// Each record is plain data read by the shared record rules (records.hpp); a
// member initialiser is the value an absent defaulted key leaves, and a
// std::optional member is a field that may be absent or nil. Members are in
// declaration order, which is also the order of a record's array form. The
// core only reads snapshots; a decoded one is never changed.
//
// Sentinels such as -1 for "unknown" are passed through as sent: the readers
// check kinds and integer ranges only, and honouring the meanings is up to
// the users of the snapshot.

#include <avrel/ipc/records.hpp>
#include <avrel/ipc/value.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace avrel::ipc {

// ---- flight phase -------------------------------------------------------------

// Assigned by the plug-in's phase detector; sent as the text of its name.
enum class FlightPhase : std::uint8_t {
  unknown,
  parked,
  taxi,
  takeoff,
  climb,
  cruise,
  descent,
  approach,
  landing,
  go_around,
};

// The wire name ("go_around"); empty for a value outside the enumeration.
std::string_view flight_phase_name(FlightPhase phase);

Status read_value(ValueRef v, FlightPhase& out);

// ---- own aircraft -------------------------------------------------------------

struct Position {
  double latitude_deg{};   // north positive
  double longitude_deg{};  // east positive
  double elevation_m{};    // above mean sea level
  float agl_m{};
  float heading_true_deg{};
  float heading_mag_deg{};
  float magnetic_variation_deg{};  // with the simulator's sign
  float groundspeed_ms{};
  float indicated_airspeed_kt{};
  float vertical_speed_fpm{};
  float pitch_deg{};  // only meaningful when attitude_known
  float roll_deg{};   // only meaningful when attitude_known
  std::optional<float> track_true_deg;
  bool attitude_known{false};
  std::optional<float> slip_deg;
  std::optional<float> load_factor_g;
  std::optional<float> flight_time_sec;

  bool operator==(const Position&) const = default;
};

Status read_value(ValueRef v, Position& out);

// Bits of Aircraft::metadata_flags, least significant first. Compare the whole
// value with -1 (no category offered) before testing any bit.
namespace aircraft_category {
inline constexpr std::int32_t ultralight = 1 << 0;
inline constexpr std::int32_t experimental = 1 << 1;
inline constexpr std::int32_t general_aviation = 1 << 2;
inline constexpr std::int32_t airliner = 1 << 3;
inline constexpr std::int32_t military = 1 << 4;
inline constexpr std::int32_t freighter = 1 << 5;
inline constexpr std::int32_t glider = 1 << 6;
inline constexpr std::int32_t seaplane = 1 << 7;
inline constexpr std::int32_t helicopter = 1 << 8;
inline constexpr std::int32_t vtol = 1 << 9;
inline constexpr std::int32_t science_fiction = 1 << 10;
inline constexpr std::int32_t unknown = -1;
}  // namespace aircraft_category

struct Aircraft {
  std::string icao_type;    // may be empty
  std::string tail_number;  // may be empty
  bool on_ground{};
  float parking_brake{};  // 0 released .. 1 set
  float flap_deploy_ratio{};
  float speedbrake_ratio{};
  bool gear_deployed{};
  std::uint8_t engines_running{};
  float total_mass_kg{};
  float fuel_kg{};
  float max_takeoff_mass_kg{-1.0F};  // -1 unknown
  std::int32_t engine_count{-1};     // -1 unknown
  std::int32_t engine_type{-1};      // simulator's number of the first engine; -1 unknown
  std::int32_t metadata_flags{-1};   // aircraft_category bits; -1 unknown
  std::optional<float> rudder_ratio;

  bool operator==(const Aircraft&) const = default;
};

Status read_value(ValueRef v, Aircraft& out);

struct Radios {
  std::int32_t com1_hz{};  // 118.005 MHz is 118005000
  std::int32_t com2_hz{};
  std::int32_t com1_standby_hz{};
  std::int32_t com2_standby_hz{};
  std::int32_t transponder_code{};  // the four digits read as decimal: 7000 is 7000
  std::int32_t transponder_mode{};  // simulator's number, passed through
  bool transponder_ident{false};
  std::int32_t transponder_vfr_default{0};
  bool audio_com1{};
  bool audio_com2{};
  std::int32_t com1_facility{};  // simulator's facility-type number
  std::int32_t com2_facility{};

  bool operator==(const Radios&) const = default;
};

Status read_value(ValueRef v, Radios& out);

// ---- weather and traffic ------------------------------------------------------

struct WindLayer {
  float altitude_msl_m{};
  float from_deg_true{};
  float speed_kt{};

  bool operator==(const WindLayer&) const = default;
};

Status read_value(ValueRef v, WindLayer& out);

struct CloudLayer {
  float base_msl_m{};
  std::optional<float> tops_msl_m;
  float coverage{};  // 0 .. 1 of the sky
  std::optional<float> cloud_type;

  bool operator==(const CloudLayer&) const = default;
};

Status read_value(ValueRef v, CloudLayer& out);

struct Weather {
  float visibility_sm{};
  float qnh_pa{};  // 0 when the simulator gave nothing plausible
  float wind_speed_kt{};
  float wind_direction_deg{};
  float temperature_c{};
  float dewpoint_c{};
  float precipitation_ratio{};
  float runway_friction{-1.0F};  // simulator's value; -1 unknown
  float wind_gust_kt{0.0F};
  float ceiling_msl_m{-1.0F};  // -1 when no layer covers enough of the sky
  std::vector<WindLayer> winds_aloft;
  // None when the simulator reports no layer, unlike an empty list.
  std::optional<std::vector<CloudLayer>> clouds;
  std::optional<std::int32_t> change_mode;

  bool operator==(const Weather&) const = default;
};

Status read_value(ValueRef v, Weather& out);

// Another aircraft near the user's; 32-bit positions, unlike the own Position.
struct Traffic {
  float latitude_deg{};
  float longitude_deg{};
  float elevation_m{};
  float vertical_speed_fpm{};

  bool operator==(const Traffic&) const = default;
};

Status read_value(ValueRef v, Traffic& out);

// ---- avionics -------------------------------------------------------------------

// The simulator's own number for each autopilot mode; none when not offered.
struct AutopilotStatus {
  std::optional<std::int32_t> flight_director;
  std::optional<std::int32_t> heading;
  std::optional<std::int32_t> nav;
  std::optional<std::int32_t> approach;
  std::optional<std::int32_t> glideslope;
  std::optional<std::int32_t> altitude;
  std::optional<std::int32_t> vvi;
  std::optional<std::int32_t> speed;

  bool operator==(const AutopilotStatus&) const = default;
};

Status read_value(ValueRef v, AutopilotStatus& out);

// Value-initialised, this is the record a snapshot without "avionics" holds:
// zeros, empty texts, false flags, every optional none (nav1_dme_nm is 0, not -1).
struct Avionics {
  std::int32_t nav1_hz{};  // 110.30 MHz is 110300000
  std::int32_t nav2_hz{};
  float nav1_obs_deg_mag{};
  float nav2_obs_deg_mag{};
  std::string nav1_ident;
  std::string nav2_ident;
  float nav1_dme_nm{};  // -1 when the station has no DME
  std::string gps_ident;
  float gps_distance_nm{};
  float gps_bearing_deg_mag{};
  float gps_ete_min{};
  std::int32_t hsi_source{};
  bool autopilot_on{};
  std::int32_t flight_director_mode{};
  float heading_bug_deg_mag{};
  float altitude_bug_ft{};
  float vs_bug_fpm{};
  float altimeter_setting_inhg{};
  bool stall_warning{};
  std::optional<float> fuel_flow_kg_s;
  float engine1_rpm{};
  float vne_kt{};
  float vno_kt{};
  float vfe_kt{};
  float vso_kt{};
  bool gear_retractable{};
  float sim_speed{};
  std::optional<float> hsi_hdef_dots;
  std::optional<float> hsi_vdef_dots;
  std::optional<float> heading_indicator_deg_mag;
  std::optional<float> compass_heading_deg_mag;
  std::optional<float> suction_inhg;
  AutopilotStatus autopilot_status;
  std::optional<std::int32_t> nav1_to_from;
  std::optional<float> nav1_bearing_deg_mag;
  std::optional<float> nav1_hdef_dots;
  std::optional<float> nav1_vdef_dots;
  std::optional<std::int32_t> adf1_khz;
  std::string adf1_ident;
  std::optional<float> adf1_relative_bearing_deg;
  std::optional<float> gps_desired_track_deg_mag;
  std::optional<float> gps_hdef_dots;

  bool operator==(const Avionics&) const = default;
};

Status read_value(ValueRef v, Avionics& out);

// ---- systems --------------------------------------------------------------------

struct FuelTank {
  float quantity_kg{};
  // Simulator's lateral position: below zero left of the centre line, above zero right.
  float lateral_arm{};

  bool operator==(const FuelTank&) const = default;
};

Status read_value(ValueRef v, FuelTank& out);

// Value-initialised, this is the record a snapshot without "systems" holds.
// Per-engine lists run first engine first and need not be equally long.
struct Systems {
  std::optional<float> elevator_trim_ratio;
  std::optional<float> takeoff_trim_ratio;
  std::vector<float> mixture_ratio;
  std::vector<bool> engine_running;
  std::vector<float> prop_rpm;
  std::vector<float> throttle_ratio;
  std::vector<float> prop_lever_ratio;
  std::vector<float> manifold_pressure_inhg;
  std::vector<float> gear_deploy_ratio;
  std::optional<bool> gear_handle_down;
  std::optional<float> cabin_altitude_ft;
  std::optional<float> cabin_vertical_speed_fpm;
  std::optional<float> cabin_differential_psi;
  std::optional<bool> pitot_heat_on;
  std::optional<float> structural_ice_ratio;
  std::optional<float> pitot_ice_ratio;
  std::optional<float> ambient_temperature_c;
  std::vector<float> dewpoint_levels_c;
  std::vector<float> atmosphere_levels_m;
  std::optional<float> pressure_altitude_ft;
  std::vector<std::int32_t> engine_types;
  std::vector<float> n1_pct;
  std::vector<float> n2_pct;
  std::vector<float> itt_deg;
  std::optional<bool> itt_is_celsius;
  std::vector<float> torque_nm;
  std::optional<bool> apu_running;
  std::optional<float> apu_n1_pct;
  std::vector<bool> engine_fire;
  std::optional<float> hydraulic_pressure_1;
  std::optional<float> hydraulic_pressure_2;
  std::vector<FuelTank> fuel_tanks;

  bool operator==(const Systems&) const = default;
};

Status read_value(ValueRef v, Systems& out);

// ---- the snapshot ---------------------------------------------------------------

struct SimState {
  std::uint64_t tick{};  // a gap between consecutive ticks means snapshots not sent
  float zulu_time_sec{};
  float local_time_sec{0.0F};
  bool paused{};
  FlightPhase phase{FlightPhase::unknown};
  Position position;
  Aircraft aircraft;
  Radios radios;
  Weather weather;
  Avionics avionics;
  Systems systems;
  std::vector<Traffic> traffic;
  float frame_ms{};  // longest per-frame work of the plug-in since the previous snapshot

  bool operator==(const SimState&) const = default;
};

Status read_value(ValueRef v, SimState& out);

// Reads the fields of one `State` message (the "type" entry already taken
// out). The error is the first fault's text, for the caller to pass on as is.
std::expected<SimState, std::string> deserialize_sim_state(ValueRef v);

// ---- operations on a snapshot ---------------------------------------------------

namespace simstate {

// The wind at `altitude_ft` (feet above mean sea level) as (from degrees true,
// knots), interpolated between the two layers around it along the shorter turn,
// or the nearest end layer's values as sent outside them. Layers with a
// non-finite altitude or a speed that is not 0 or more are skipped; none when
// no layer is usable or the altitude is NaN.
std::optional<std::pair<double, double>> wind_at_altitude(std::span<const WindLayer> layers, double altitude_ft);

// Fuel in kg on each side of the centre line, from the tanks whose arm is at
// least 0.5 away from it; a side without such a tank is none. Tanks with a
// non-finite or negative quantity, or a non-finite arm, are skipped.
struct FuelSides {
  std::optional<double> left;
  std::optional<double> right;
};
FuelSides fuel_side_totals(const Systems& systems);

// Both sides of fuel_side_totals; none unless both sides have a tank.
std::optional<std::pair<double, double>> fuel_left_right_totals(const Systems& systems);

// The lowest element that is neither NaN nor infinite; none when there is none.
std::optional<double> lowest_finite_value(std::span<const float> values);

}  // namespace simstate

}  // namespace avrel::ipc
