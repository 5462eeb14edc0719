/*
 * Simulator values flow one way through these types: resolve_datarefs fills the sampler's handle
 * table, read_aircraft_data fills AircraftData, and sample_state combines those with the
 * SlowCaches into a SimSample that the caller owns. The flight phase is carried between samples in
 * the sampler's PhaseDetector. The navigator's plan has its own path through NavigatorReader,
 * which shares no state with the sampler. Handles start null, so a sampler that has not been
 * resolved yields only defaults.
 */
#pragma once
// The sampler's view of the simulator: one SimSample per sample, the aircraft's
// own data, the flight-phase detector and the navigator's flight plan. Every
// buffer is a fixed array, so sampling allocates nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace avrel::plugin::simdata {

// Zero is unknown, so a zero-initialised phase claims nothing about the flight. The numbers are
// written out so that moving a name within the list does not change its value.
enum class FlightPhase : std::uint8_t {
  unknown = 0,
  parked = 1,
  taxi = 2,
  takeoff = 3,
  climb = 4,
  cruise = 5,
  descent = 6,
  approach = 7,
  landing = 8,
  go_around = 9,
};

const char* phase_name(FlightPhase phase);

// A separate flag is needed because 0 is a legitimate reading: present with value 0 means a
// measured zero, while present == false means there was no reading and value must be ignored.
struct OptFloat {
  bool present = false;
  float value = 0.0F;
};
struct OptInt {
  bool present = false;
  std::int32_t value = -1;
};
struct OptBool {
  bool present = false;
  bool value = false;
};

inline constexpr std::size_t MAX_WIND_LAYERS = 13;
inline constexpr std::size_t MAX_CLOUD_LAYERS = 3;
inline constexpr std::size_t MAX_ENGINES = 16;
inline constexpr std::size_t MAX_GEAR = 10;
inline constexpr std::size_t MAX_LEVELS = 13;
inline constexpr std::size_t MAX_TANKS = 9;
inline constexpr std::size_t MAX_TRAFFIC = 64;
inline constexpr std::size_t IDENT_BYTES = 16;

// Only items[0] up to items[count - 1] are meaningful, and lowering count leaves the old items
// behind it. Nothing here checks the bound, so whoever fills the list must stop at N: with N = 3,
// a fourth cloud layer has to be dropped before count is raised.
template <class T, std::size_t N>
struct FixedList {
  std::array<T, N> items{};
  std::size_t count = 0;
};

using Ident = std::array<char, IDENT_BYTES>;  // at most 15 characters and a zero

struct PositionSample {
  // Double matters here: near longitude 180 neighbouring floats lie about 0.000015 degrees apart,
  // roughly 1.7 m on the equator, which would make a slowly taxiing aircraft move in jumps.
  double latitude_deg = 0, longitude_deg = 0, elevation_m = 0;
  float agl_m = 0, heading_true_deg = 0, heading_mag_deg = 0, magnetic_variation_deg = 0, groundspeed_ms = 0,
        indicated_airspeed_kt = 0, vertical_speed_fpm = 0, pitch_deg = 0, roll_deg = 0;
  OptFloat track_true_deg;
  bool attitude_known = false;
  OptFloat slip_deg, load_factor_g, flight_time_sec;
};

struct AircraftSample {
  bool on_ground = false;
  float parking_brake = 0, flap_deploy_ratio = 0, speedbrake_ratio = 0;
  bool gear_deployed = false;
  std::int32_t engines_running = 0;
  // The mass limit starts at -1, which no real mass can be, so a value that was never read stays
  // distinct from a read 0.
  float total_mass_kg = 0, fuel_kg = 0, max_takeoff_mass_kg = -1;
  std::int32_t engine_count = -1, engine_type = -1, metadata_flags = -1;
  OptFloat rudder_ratio;
};

struct RadiosSample {
  // Whole hertz in an integer keep a frequency exact: 121.5 MHz is 121500000, well inside the
  // 32-bit range, whereas a float of that size can only step by 8 Hz.
  std::int32_t com1_hz = 0, com2_hz = 0, com1_standby_hz = 0, com2_standby_hz = 0, transponder_code = 0,
               transponder_mode = 0;
  bool transponder_ident = false;
  std::int32_t transponder_vfr_default = 0;
  bool audio_com1 = false, audio_com2 = false;
  std::int32_t com1_facility = 0, com2_facility = 0;
};

struct WindLayerSample {
  float altitude_msl_m = 0, from_deg_true = 0, speed_kt = 0;
};
struct CloudLayerSample {
  float base_msl_m = 0, tops_msl_m = -1, coverage = 0, cloud_type = -1;  // tops, type: below 0 = absent
};

struct WeatherSample {
  // Pressure is in pascals here but in inches of mercury in
  // AvionicsSample::altimeter_setting_inhg; the standard 101325 Pa corresponds to about 29.92
  // there, so the two must be converted before they are compared.
  float visibility_sm = 0, qnh_pa = 0, wind_speed_kt = 0, wind_direction_deg = 0, temperature_c = 0, dewpoint_c = 0,
        precipitation_ratio = 0, runway_friction = -1, wind_gust_kt = 0, ceiling_msl_m = -1;
  FixedList<WindLayerSample, MAX_WIND_LAYERS> winds_aloft;
  FixedList<CloudLayerSample, MAX_CLOUD_LAYERS> clouds;  // none: sent as nil
  std::int32_t change_mode = -1;                          // below 0: sent as nil
};

struct AutopilotStatusSample {
  OptInt flight_director, heading, nav, approach, glideslope, altitude, vvi, speed;
};

struct AvionicsSample {
  std::int32_t nav1_hz = 0, nav2_hz = 0;
  float nav1_obs_deg_mag = 0, nav2_obs_deg_mag = 0;
  Ident nav1_ident{}, nav2_ident{};
  float nav1_dme_nm = -1;
  Ident gps_ident{};
  float gps_distance_nm = 0, gps_bearing_deg_mag = 0, gps_ete_min = 0;
  std::int32_t hsi_source = 0;
  bool autopilot_on = false;
  std::int32_t flight_director_mode = 0;
  float heading_bug_deg_mag = 0, altitude_bug_ft = 0, vs_bug_fpm = 0, altimeter_setting_inhg = 0;
  bool stall_warning = false;
  OptFloat fuel_flow_kg_s;
  float engine1_rpm = 0, vne_kt = 0, vno_kt = 0, vfe_kt = 0, vso_kt = 0;
  bool gear_retractable = false;
  float sim_speed = 1;
  OptFloat hsi_hdef_dots, hsi_vdef_dots, heading_indicator_deg_mag, compass_heading_deg_mag, suction_inhg;
  AutopilotStatusSample autopilot_status;
  OptInt nav1_to_from;
  OptFloat nav1_bearing_deg_mag, nav1_hdef_dots, nav1_vdef_dots;
  OptInt adf1_khz;
  Ident adf1_ident{};
  OptFloat adf1_relative_bearing_deg, gps_desired_track_deg_mag, gps_hdef_dots;
};

struct FuelTankSample {
  float quantity_kg = 0, lateral_arm = 0;
};

struct SystemsSample {
  OptFloat elevator_trim_ratio, takeoff_trim_ratio;
  // Each per-engine list carries its own count, so one may be shorter than another. Check the
  // count of the list being read rather than borrowing a neighbour's.
  FixedList<float, MAX_ENGINES> mixture_ratio;
  FixedList<bool, MAX_ENGINES> engine_running;
  FixedList<float, MAX_ENGINES> prop_rpm, throttle_ratio, prop_lever_ratio, manifold_pressure_inhg;
  FixedList<float, MAX_GEAR> gear_deploy_ratio;
  OptBool gear_handle_down;
  OptFloat cabin_altitude_ft, cabin_vertical_speed_fpm, cabin_differential_psi;
  OptBool pitot_heat_on;
  OptFloat structural_ice_ratio, pitot_ice_ratio, ambient_temperature_c;
  FixedList<std::int32_t, MAX_ENGINES> engine_types;
  FixedList<float, MAX_ENGINES> n1_pct, n2_pct, itt_deg;
  OptBool itt_is_celsius;
  FixedList<float, MAX_ENGINES> torque_nm;
  OptBool apu_running;
  OptFloat apu_n1_pct;
  FixedList<bool, MAX_ENGINES> engine_fire;
  OptFloat hydraulic_pressure_1, hydraulic_pressure_2;
  FixedList<float, MAX_LEVELS> dewpoint_levels_c, atmosphere_levels_m;
  OptFloat pressure_altitude_ft;
  FixedList<FuelTankSample, MAX_TANKS> fuel_tanks;
};

struct TrafficSample {
  float latitude_deg = 0, longitude_deg = 0, elevation_m = 0, vertical_speed_fpm = 0;
};

// The plug-in's copy of one simulator snapshot.
struct SimSample {
  std::uint64_t tick = 0;
  float zulu_time_sec = 0, local_time_sec = 0;
  bool paused = false;
  FlightPhase phase = FlightPhase::unknown;
  PositionSample position;
  AircraftSample aircraft;
  RadiosSample radios;
  WeatherSample weather;
  AvionicsSample avionics;
  SystemsSample systems;
  FixedList<TrafficSample, MAX_TRAFFIC> traffic;
  float frame_ms = 0;
};

// ---- flight phase ---------------------------------------------------------------

struct PhaseInputs {
  // Units differ from PositionSample, which holds ground speed in metres per second: 10 m/s there
  // has to arrive here as about 19.4 kt.
  bool on_ground = false;
  float groundspeed_kt = 0, height_ft = 0, vertical_speed_fpm = 0, parking_brake = 0;
  std::int32_t engines_running = 0;
  bool gear_deployed = false;
};

// This must persist from one sample to the next, because held_s accumulates time in seconds; a
// fresh detector for each sample would lose it.
struct PhaseDetector {
  FlightPhase phase = FlightPhase::unknown;
  FlightPhase candidate = FlightPhase::unknown;
  float held_s = 0;
};

// Takes the current phase by value and the inputs as const, so it cannot alter a detector;
// update_phase is the call that can move one on.
FlightPhase classify_phase(const PhaseInputs& in, FlightPhase current);
FlightPhase update_phase(PhaseDetector& detector, const PhaseInputs& in, float elapsed_s);
void reset_phase(PhaseDetector& detector);

// ---- the sampler ------------------------------------------------------------------

struct AircraftData {
  std::string icao_type, tail_number;  // reserved once; never longer than 63 bytes
  float max_takeoff_mass_kg = -1;
  std::int32_t engine_count = -1, engine_type = -1, metadata_flags = -1;
  FixedList<std::int32_t, MAX_ENGINES> engine_types;
  // Three states share one integer, so test for -1 before treating it as a truth value: -1 would
  // otherwise count as true.
  std::int32_t itt_is_celsius = -1;  // -1 unknown, 0 no, 1 yes
  bool takeoff_trim_present = false;
  float takeoff_trim = 0;
  struct Tank {
    std::int32_t index = 0;
    float lateral_arm = 0;
  };
  // Holds at most as many tanks as SystemsSample::fuel_tanks, so a one-to-one copy cannot
  // overflow. The simulator's index is kept only here; FuelTankSample has none.
  FixedList<Tank, MAX_TANKS> tanks;
  std::int32_t gear_count = 0;
  std::int32_t dg_source = -1, ah_source = -1;
  // SystemsSample and AvionicsSample do not share this unit: suction_inhg is in inches of mercury,
  // and 1 psi is about 2.04 of those.
  float max_vacuum = 0;  // psi, as X-Plane gives it
};

inline constexpr std::size_t SAMPLED_DATAREF_COUNT = 178;

// The once-a-second values every sample copies.
struct SlowCaches {
  // Since these are refreshed once a second, a faster sample can carry values up to about a second
  // old beside a newer position.
  float zulu_time_sec = 0, local_time_sec = 0;
  bool paused = false;
  bool gear_deployed = false;
  std::int32_t engines_running = 0;
  WeatherSample weather;
  AvionicsSample avionics;
  SystemsSample systems;
  FixedList<TrafficSample, MAX_TRAFFIC> traffic;
};

// One per plug-in; lives on X-Plane's main thread.
struct SimSampler {
  std::array<void*, SAMPLED_DATAREF_COUNT> handles{};
  PhaseDetector detector;
  AircraftData aircraft;
  std::uint64_t samples = 0;
  // Starts a full second in, so the first sample reads the once-a-second
  // values too: a sample never says 00:00Z with no weather only because the
  // plug-in has just started.
  float refresh_accumulator_s = 1.0F;
  SlowCaches caches;

  // With 64 characters reserved, a text of up to 63 bytes can be assigned without growing the
  // string. Copying a sampler need not keep that capacity. RadioOwner also points at its sampler,
  // so the sampler must stay in place and outlive that use.
  SimSampler() {
    aircraft.icao_type.reserve(64);
    aircraft.tail_number.reserve(64);
  }
};

// Resolving and reading (a missing handle gives the default; no call reaches X-Plane).
std::size_t resolve_datarefs(SimSampler& s);
std::size_t count_missing_datarefs(const SimSampler& s);
// Returns strings on the heap, unlike the sampling path, so keep it out of per-sample work.
std::vector<std::string> list_missing_datarefs(const SimSampler& s);
void read_aircraft_data(SimSampler& s);
void sample_state(SimSampler& s, float elapsed_s, float worst_ms, SimSample& out);

// Handles of the sim/atc datarefs that the radio owner reads and writes.
enum class AtcRef : std::uint8_t { atis_enabled, com1_rx, com1_tx, com2_rx, com2_tx };
// AtcRef names the five in the same order as RadioOwner::saved_values, with com2_rx at index 3 in
// both; keep the two in step when adding one.
void* atc_handle(const SimSampler& s, AtcRef which);

const AircraftData& aircraft_data(const SimSampler& s);
const PhaseDetector& phase_detector(const SimSampler& s);

// ---- navigator plan -----------------------------------------------------------------

inline constexpr std::size_t MAX_PLAN_ENTRIES = 100;

struct NavigatorEntryRecord {
  std::int32_t nav_type = 0;
  Ident ident{};
  std::int32_t altitude_ft = 0;
  float latitude_deg = 0, longitude_deg = 0;
};

// One record takes about 3.2 kB (100 entries of 32 bytes), hence passing by reference. Only the
// first count entries belong to the plan.
struct NavigatorPlanRecord {
  std::uint64_t count = 0;
  std::int32_t active_index = 0;
  std::array<NavigatorEntryRecord, MAX_PLAN_ENTRIES> entries{};
};

enum class PlanSource : std::uint8_t { none = 0, single_fms = 1, flight_plan = 2 };

// The function pointers start null and source starts at none, so select_plan_source has to run
// before a plan can be read. Two whole records let a partly filled working plan stay apart from
// the completed one. The 256-byte buffer is the size X-Plane's entry call expects for a name, far
// more than an Ident holds, so a longer name must be cut to 15 characters.
struct NavigatorReader {
  PlanSource source = PlanSource::none;
  void* count_fn = nullptr;
  void* destination_fn = nullptr;
  void* entry_info_fn = nullptr;
  NavigatorPlanRecord working;
  NavigatorPlanRecord completed;
  std::uint64_t position = 0;
  char ident_buffer[256] = {};
};

PlanSource select_plan_source(NavigatorReader& reader);
bool read_navigator_plan(NavigatorReader& reader);
bool same_plan(const NavigatorPlanRecord& a, const NavigatorPlanRecord& b);
void read_plan_entry(NavigatorReader& reader, int index, NavigatorEntryRecord& out);

}  // namespace avrel::plugin::simdata
