/*
 * Turns one simulator snapshot into two structured log lines, "state" and "simulator", both on
 * channel "sim". Each line has a table of names and a function that returns an array of formatted
 * strings, and the two are joined purely by index. The writers check the log level first, build
 * the strings, then pair name i with value i. Small formatting helpers convert units, fix the
 * number of decimals and print "-" where a reading is absent. Nothing is kept between calls.
 */
#include <avrel/core/link/sim_lines.hpp>

#include <algorithm>
#include <compare>
#include <optional>
#include <span>
#include <vector>

#include <fmt/format.h>

#include <avrel/common/log.hpp>

namespace avrel::core::sim_lines {

namespace logging = common::logging;

namespace {

// Used for both the level check and the log call in each writer, so the check tests the same
// target that the line is logged to.
constexpr std::string_view kTarget = "AvrelCore";
constexpr double kFeetPerMetre = 3.280839895;
constexpr double kKnotsPerMps = 1.943844;

// Rounds to the given number of decimals and does not wrap or clamp: a heading of 359.6 with 0
// digits prints as "360", and a NaN prints as "nan", which stays distinct from the "-" of an
// absent value.
std::string fixed(double x, int digits) { return fmt::format("{:.{}f}", x, digits); }

template <class T>
std::string opt_fixed(const std::optional<T>& v, int digits) {
  return v ? fixed(static_cast<double>(*v), digits) : std::string("-");
}

template <class T>
std::string opt_int(const std::optional<T>& v) {
  return v ? fmt::format("{}", *v) : std::string("-");
}

// Three outcomes: "-" for unknown, "1" for true, "0" for false. The emptiness test must come
// first, because dereferencing an empty optional is undefined.
std::string flag(const std::optional<bool>& v) {
  if (!v) return "-";
  return *v ? "1" : "0";
}

// Joins the values with commas and no spaces, in input order, so a position in the text is the
// index in the source: {0.5, 1} with 2 digits gives "0.50,1.00". An empty list gives "-" rather
// than an empty string.
std::string fixed_list(std::span<const float> values, int digits) {
  if (values.empty()) return "-";
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i != 0) out += ',';
    out += fixed(static_cast<double>(values[i]), digits);
  }
  return out;
}

// Takes the vector itself, because std::vector<bool> packs its elements and cannot be viewed
// through a std::span<const bool>.
std::string flag_list(const std::vector<bool>& values) {
  if (values.empty()) return "-";
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i != 0) out += ',';
    out += values[i] ? '1' : '0';
  }
  return out;
}

std::string int_list(std::span<const std::int32_t> values) {
  if (values.empty()) return "-";
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i != 0) out += ',';
    out += fmt::format("{}", values[i]);
  }
  return out;
}

// Gives "count/lowest base in feet", counting only layers with some coverage. Absent data gives
// "-", while a present list with no covered layer gives "0/-". Layers of coverage 0.5 at 1000 m
// and coverage 0 at 300 m give "1/3281".
std::string clouds(const std::optional<std::vector<ipc::CloudLayer>>& layers) {
  if (!layers) return "-";
  std::size_t count = 0;
  std::optional<float> lowest;
  for (const auto& l : *layers) {
    // Written as a negated "greater than" so that a NaN coverage is skipped along with zero and
    // negative ones.
    if (!(l.coverage > 0.0F)) continue;
    ++count;
    // strong_order gives floats a total order. With a plain "<", a NaN base in the first counted
    // layer would stay as the lowest, since no comparison with it is true; here a positive NaN
    // ranks above all numbers, so a later real base replaces it.
    if (!lowest || std::strong_order(l.base_msl_m, *lowest) < 0) lowest = l.base_msl_m;
  }
  return fmt::format("{}/{}", count, lowest ? fixed(static_cast<double>(*lowest) * kFeetPerMetre, 0) : "-");
}

// Divides as double, so 118300000 Hz becomes 118.3 and prints as "118.300" with the three decimals
// used by the callers.
double mhz(std::int32_t hz) { return static_cast<double>(hz) / 1'000'000.0; }
double hpa(float pa) { return static_cast<double>(pa) / 100.0; }

}  // namespace

// The order here must match the initialiser list in state_values and the indices in
// write_state_line. Inserting a name in the middle shifts the meaning of all later values without
// a compile error.
const std::array<std::string_view, STATE_FIELD_COUNT> STATE_FIELD_NAMES = {
    "phase",     "alt_ft",  "gs_kt",     "hdg",      "com1",         "qnh",       "wind",    "traffic",  "frame_ms",
    "mtow_kg",   "engines", "engine_type", "meta",   "trim",         "to_trim",   "mixture", "tanks",    "fuel_lr",
    "clouds",    "weather_mode", "trk",  "ff_kgh",   "att",          "slip",      "nz_g",    "ftime",    "eng",
    "prop_rpm",  "rud",     "thr",       "mp",       "pheat",        "oat_c",     "hdg_ind", "fd",       "gear_h",
    "nav1_flag", "nav1_cdi", "nav1_gs",  "adf_khz",  "adf_rb",       "gps_dtk",   "gps_cdi", "en_type",  "n1",
    "itt",       "itt_is_c", "apu",      "hyd1",     "cdi",          "gs_dots",   "dropped"};

// Same index contract with simulator_values. In addition, write_simulator_line refers to slots 2,
// 3, 12 and 20 by number, so moving those entries means changing the writer too.
const std::array<std::string_view, SIMULATOR_FIELD_COUNT> SIMULATOR_FIELD_NAMES = {
    "tick",           "phase",           "callsign",         "aircraft",  "lat",         "lon",
    "altitude_ft",    "agl_ft",          "ias_kt",           "groundspeed_kt", "heading_true_deg",
    "vertical_speed_fpm", "on_ground",   "wind",             "qnh_hpa",   "visibility_sm", "com1_mhz",
    "transponder",    "traffic_nearby",  "zulu_time_sec",    "paused"};

// Returns the values in STATE_FIELD_NAMES order. An initialiser list that is too short still
// compiles and leaves empty strings at the end, so a new field needs its name, its value and the
// array size changed together. The heading here is magnetic, whereas simulator_values prints the
// true one.
std::array<std::string, STATE_FIELD_COUNT> state_values(const ipc::SimState& s, std::uint64_t dropped) {
  const auto& pos = s.position;
  const auto& w = s.weather;
  const auto& a = s.aircraft;
  const auto& sys = s.systems;
  const auto& av = s.avionics;
  std::optional<std::string> fuel;
  // Both totals come from one optional, so the field is either a full "left/right" pair or,
  // through value_or below, a single "-".
  if (const auto lr = ipc::simstate::fuel_left_right_totals(sys)) fuel = fixed(lr->first, 0) + "/" + fixed(lr->second, 0);
  std::optional<double> ff;
  // Converts kg per second to kg per hour: 0.01 becomes 36.0. The result stays optional so that an
  // absent flow prints "-" and not "0.0".
  if (av.fuel_flow_kg_s) ff = static_cast<double>(*av.fuel_flow_kg_s) * 3600.0;
  return {
      std::string(ipc::flight_phase_name(s.phase)),
      fixed(pos.elevation_m * kFeetPerMetre, 0),
      fixed(static_cast<double>(pos.groundspeed_ms) * kKnotsPerMps, 0),
      fixed(static_cast<double>(pos.heading_mag_deg), 0),
      fixed(mhz(s.radios.com1_hz), 3),
      fixed(hpa(w.qnh_pa), 0),
      fixed(static_cast<double>(w.wind_direction_deg), 0) + "@" + fixed(static_cast<double>(w.wind_speed_kt), 0),
      fmt::format("{}", s.traffic.size()),
      fixed(static_cast<double>(s.frame_ms), 3),
      fixed(static_cast<double>(a.max_takeoff_mass_kg), 0),
      fmt::format("{}", a.engine_count),
      fmt::format("{}", a.engine_type),
      fmt::format("{}", a.metadata_flags),
      opt_fixed(sys.elevator_trim_ratio, 2),
      opt_fixed(sys.takeoff_trim_ratio, 2),
      opt_fixed(ipc::simstate::lowest_finite_value(sys.mixture_ratio), 2),
      fmt::format("{}", sys.fuel_tanks.size()),
      fuel.value_or("-"),
      clouds(w.clouds),
      opt_int(w.change_mode),
      opt_fixed(pos.track_true_deg, 1),
      opt_fixed(ff, 1),
      pos.attitude_known
          ? fixed(static_cast<double>(pos.pitch_deg), 1) + "/" + fixed(static_cast<double>(pos.roll_deg), 1)
          : std::string("-"),
      opt_fixed(pos.slip_deg, 1),
      opt_fixed(pos.load_factor_g, 2),
      opt_fixed(pos.flight_time_sec, 1),
      flag_list(sys.engine_running),
      fixed_list(sys.prop_rpm, 0),
      opt_fixed(a.rudder_ratio, 2),
      fixed_list(sys.throttle_ratio, 2),
      fixed_list(sys.manifold_pressure_inhg, 1),
      flag(sys.pitot_heat_on),
      opt_fixed(sys.ambient_temperature_c, 1),
      opt_fixed(av.heading_indicator_deg_mag, 1),
      opt_int(av.autopilot_status.flight_director),
      flag(sys.gear_handle_down),
      opt_int(av.nav1_to_from),
      opt_fixed(av.nav1_hdef_dots, 2),
      opt_fixed(av.nav1_vdef_dots, 2),
      opt_int(av.adf1_khz),
      opt_fixed(av.adf1_relative_bearing_deg, 1),
      opt_fixed(av.gps_desired_track_deg_mag, 1),
      opt_fixed(av.gps_hdef_dots, 2),
      int_list(sys.engine_types),
      fixed_list(sys.n1_pct, 1),
      fixed_list(sys.itt_deg, 0),
      flag(sys.itt_is_celsius),
      flag(sys.apu_running),
      opt_fixed(sys.hydraulic_pressure_1, 1),
      opt_fixed(av.hsi_hdef_dots, 2),
      opt_fixed(av.hsi_vdef_dots, 2),
      fmt::format("{}", dropped),
  };
}

// Returns the values in SIMULATOR_FIELD_NAMES order. Wind direction is padded to three digits
// here, so 5 degrees at 15 knots gives "005/15kt", while the state line prints the same wind as
// "5@15".
std::array<std::string, SIMULATOR_FIELD_COUNT> simulator_values(const ipc::SimState& s) {
  const auto& pos = s.position;
  const auto& w = s.weather;
  return {
      fmt::format("{}", s.tick),
      std::string(ipc::flight_phase_name(s.phase)),
      s.aircraft.tail_number,
      s.aircraft.icao_type,
      fixed(pos.latitude_deg, 5),
      fixed(pos.longitude_deg, 5),
      fixed(pos.elevation_m * kFeetPerMetre, 0),
      fixed(static_cast<double>(pos.agl_m) * kFeetPerMetre, 0),
      fixed(static_cast<double>(pos.indicated_airspeed_kt), 0),
      fixed(static_cast<double>(pos.groundspeed_ms) * kKnotsPerMps, 0),
      fixed(static_cast<double>(pos.heading_true_deg), 0),
      fixed(static_cast<double>(pos.vertical_speed_fpm), 0),
      s.aircraft.on_ground ? "true" : "false",
      fmt::format("{:03.0f}/{:.0f}kt", static_cast<double>(w.wind_direction_deg), static_cast<double>(w.wind_speed_kt)),
      fixed(hpa(w.qnh_pa), 0),
      fixed(static_cast<double>(w.visibility_sm), 0),
      fixed(mhz(s.radios.com1_hz), 3),
      fmt::format("{}", s.radios.transponder_code),
      fmt::format("{}", s.traffic.size()),
      fixed(static_cast<double>(s.zulu_time_sec), 0),
      s.paused ? "true" : "false",
  };
}

// The level check comes before state_values so that a disabled level costs no string formatting.
void write_state_line(const ipc::SimState& state, std::uint64_t dropped) {
  if (!logging::enabled(logging::Level::info, kTarget)) return;
  const auto v = state_values(state, dropped);
  const auto& n = STATE_FIELD_NAMES;
  // Pairs name and value by index. The captured arrays are locals that live until the log call
  // returns, so they must stay declared outside the lambda.
  const auto f = [&](std::size_t i) { return logging::Field{n[i], logging::FieldValue::debug(v[i])}; };
  // The indices are spelled out one by one, so growing the arrays does not extend the line: a new
  // field also needs its own f(i) here, or it is silently left out. An index past the end would be
  // undefined behaviour.
  logging::info(kTarget, "state",
                {{"channel", "sim"}, f(0),  f(1),  f(2),  f(3),  f(4),  f(5),  f(6),  f(7),  f(8),  f(9),  f(10),
                 f(11), f(12), f(13), f(14), f(15), f(16), f(17), f(18), f(19), f(20), f(21), f(22), f(23), f(24),
                 f(25), f(26), f(27), f(28), f(29), f(30), f(31), f(32), f(33), f(34), f(35), f(36), f(37), f(38),
                 f(39), f(40), f(41), f(42), f(43), f(44), f(45), f(46), f(47), f(48), f(49), f(50), f(51)});
}

// Follows the same steps as write_state_line, but four slots bypass f. Slots 12 and 20 take their
// booleans straight from the state, so the "true"/"false" texts that simulator_values puts there
// are not used in this line.
void write_simulator_line(const ipc::SimState& state) {
  if (!logging::enabled(logging::Level::info, kTarget)) return;
  const auto v = simulator_values(state);
  const auto& n = SIMULATOR_FIELD_NAMES;
  const auto f = [&](std::size_t i) { return logging::Field{n[i], logging::FieldValue::debug(v[i])}; };
  // The tail number and the type are texts (quoted when empty or spaced);
  // the two flags are the facility's own booleans.
  logging::info(kTarget, "simulator",
                {{"channel", "sim"},
                 f(0),
                 f(1),
                 {n[2], logging::FieldValue(v[2])},
                 {n[3], logging::FieldValue(v[3])},
                 f(4),
                 f(5),
                 f(6),
                 f(7),
                 f(8),
                 f(9),
                 f(10),
                 f(11),
                 {n[12], state.aircraft.on_ground},
                 f(13),
                 f(14),
                 f(15),
                 f(16),
                 f(17),
                 f(18),
                 f(19),
                 {n[20], state.paused}});
}

}  // namespace avrel::core::sim_lines
