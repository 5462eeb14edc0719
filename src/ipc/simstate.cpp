/*
 * Reads a decoded simulator snapshot into the structs of the SimState tree. Each record type has a
 * read_value overload that holds a table pairing a field's name in the input with the member it
 * fills, and hands the work to that table. The SimState table stands at the top and names the
 * parts that the other tables describe. deserialize_sim_state is the entry that returns a whole
 * snapshot or a fault text.
 */
#include <avrel/ipc/simstate.hpp>

#include <array>

// The field tables of the snapshot records. Each table lists the fields in
// declaration order: that order is the array form's and decides which missing
// field a fault names, so it must follow the struct exactly.

namespace avrel::ipc {

namespace {

// The position in this list is the number of the FlightPhase value, from 0 for "unknown" to 9 for
// "go_around". Reordering either side alone would give phases the wrong names. A new phase also
// needs the array size raised.
constexpr std::array<std::string_view, 10> kFlightPhaseNames = {
    "unknown", "parked", "taxi", "takeoff", "climb", "cruise", "descent", "approach", "landing", "go_around",
};

}  // namespace

// Returns a view of a string literal, which stays valid for the whole run.
std::string_view flight_phase_name(FlightPhase phase) {
  const auto i = static_cast<std::size_t>(phase);
  // A number outside the list, such as 10, gives an empty view instead of a read past the end.
  // Callers that print the result should expect that.
  return i < kFlightPhaseNames.size() ? kFlightPhaseNames[i] : std::string_view{};
}

// Uses the same list as flight_phase_name, so a name produced there reads back to the same phase.
Status read_value(ValueRef v, FlightPhase& out) { return read_enum(v, kFlightPhaseNames, out); }

// The pattern of the record readers below: a function-local table, then one call that reads v into
// out.
Status read_value(ValueRef v, Position& out) {
  using P = Position;
  // Being static, the table is built on the first call and shared by later ones; the language
  // makes that first construction happen once even with several threads. The compiler checks that
  // each member exists but not that the text beside it matches, so a swapped name of the same type
  // would still build.
  static const auto def = record<P>(
      "struct Position", field("latitude_deg", &P::latitude_deg), field("longitude_deg", &P::longitude_deg),
      field("elevation_m", &P::elevation_m), field("agl_m", &P::agl_m), field("heading_true_deg", &P::heading_true_deg),
      field("heading_mag_deg", &P::heading_mag_deg), field("magnetic_variation_deg", &P::magnetic_variation_deg),
      field("groundspeed_ms", &P::groundspeed_ms), field("indicated_airspeed_kt", &P::indicated_airspeed_kt),
      field("vertical_speed_fpm", &P::vertical_speed_fpm), field("pitch_deg", &P::pitch_deg),
      field("roll_deg", &P::roll_deg), field("track_true_deg", &P::track_true_deg),
      defaulted("attitude_known", &P::attitude_known), field("slip_deg", &P::slip_deg),
      field("load_factor_g", &P::load_factor_g), field("flight_time_sec", &P::flight_time_sec));
  // The Status goes back unchanged, so a fault text reaches the caller as it was worded below.
  return def.read(v, out);
}

// A field added to the struct is not read until it also has an entry here.
Status read_value(ValueRef v, Aircraft& out) {
  using A = Aircraft;
  // The four defaulted entries stand between required ones, because an entry's place is part of
  // the format. rudder_ratio therefore stays at position 14, counted from 0, even when a sender
  // omits the fields before it.
  static const auto def =
      record<A>("struct Aircraft", field("icao_type", &A::icao_type), field("tail_number", &A::tail_number),
                field("on_ground", &A::on_ground), field("parking_brake", &A::parking_brake),
                field("flap_deploy_ratio", &A::flap_deploy_ratio), field("speedbrake_ratio", &A::speedbrake_ratio),
                field("gear_deployed", &A::gear_deployed), field("engines_running", &A::engines_running),
                field("total_mass_kg", &A::total_mass_kg), field("fuel_kg", &A::fuel_kg),
                defaulted("max_takeoff_mass_kg", &A::max_takeoff_mass_kg), defaulted("engine_count", &A::engine_count),
                defaulted("engine_type", &A::engine_type), defaulted("metadata_flags", &A::metadata_flags),
                field("rudder_ratio", &A::rudder_ratio));
  return def.read(v, out);
}

// Several entries come in com1 and com2 pairs that differ by one character in both the text and
// the member. When editing one, check that the digit agrees on both sides.
Status read_value(ValueRef v, Radios& out) {
  using R = Radios;
  // The values are stored as they arrive: an entry holds a name and a member but no factor, so any
  // change of unit has to happen elsewhere.
  static const auto def =
      record<R>("struct Radios", field("com1_hz", &R::com1_hz), field("com2_hz", &R::com2_hz),
                field("com1_standby_hz", &R::com1_standby_hz), field("com2_standby_hz", &R::com2_standby_hz),
                field("transponder_code", &R::transponder_code), field("transponder_mode", &R::transponder_mode),
                defaulted("transponder_ident", &R::transponder_ident),
                defaulted("transponder_vfr_default", &R::transponder_vfr_default), field("audio_com1", &R::audio_com1),
                field("audio_com2", &R::audio_com2), field("com1_facility", &R::com1_facility),
                field("com2_facility", &R::com2_facility));
  return def.read(v, out);
}

Status read_value(ValueRef v, WindLayer& out) {
  using W = WindLayer;
  // All three entries are required, so a layer that lacks one is a fault and not a partly filled
  // layer.
  static const auto def = record<W>("struct WindLayer", field("altitude_msl_m", &W::altitude_msl_m),
                                    field("from_deg_true", &W::from_deg_true), field("speed_kt", &W::speed_kt));
  return def.read(v, out);
}

// Has no defaulted entry, so a sender must give all four values for each layer.
Status read_value(ValueRef v, CloudLayer& out) {
  using C = CloudLayer;
  static const auto def =
      record<C>("struct CloudLayer", field("base_msl_m", &C::base_msl_m), field("tops_msl_m", &C::tops_msl_m),
                field("coverage", &C::coverage), field("cloud_type", &C::cloud_type));
  return def.read(v, out);
}

// The alias is local to this function, so the W here does not clash with the one for WindLayer.
Status read_value(ValueRef v, Weather& out) {
  using W = Weather;
  // winds_aloft is defaulted while clouds is required, so a sender with no clouds still has to
  // include that field. The same split holds between wind_gust_kt and wind_speed_kt.
  static const auto def = record<W>(
      "struct Weather", field("visibility_sm", &W::visibility_sm), field("qnh_pa", &W::qnh_pa),
      field("wind_speed_kt", &W::wind_speed_kt), field("wind_direction_deg", &W::wind_direction_deg),
      field("temperature_c", &W::temperature_c), field("dewpoint_c", &W::dewpoint_c),
      field("precipitation_ratio", &W::precipitation_ratio), defaulted("runway_friction", &W::runway_friction),
      defaulted("wind_gust_kt", &W::wind_gust_kt), defaulted("ceiling_msl_m", &W::ceiling_msl_m),
      defaulted("winds_aloft", &W::winds_aloft), field("clouds", &W::clouds), field("change_mode", &W::change_mode));
  return def.read(v, out);
}

Status read_value(ValueRef v, Traffic& out) {
  using T = Traffic;
  // The names repeat some of those in Position, but the table is separate: a rename there does not
  // reach this one.
  static const auto def =
      record<T>("struct Traffic", field("latitude_deg", &T::latitude_deg), field("longitude_deg", &T::longitude_deg),
                field("elevation_m", &T::elevation_m), field("vertical_speed_fpm", &T::vertical_speed_fpm));
  return def.read(v, out);
}

// In Avionics the autopilot_status entry is defaulted as a whole, but the fields inside this
// record are all required. A sender leaves out the complete record or fills it completely.
Status read_value(ValueRef v, AutopilotStatus& out) {
  using S = AutopilotStatus;
  static const auto def =
      record<S>("struct AutopilotStatus", field("flight_director", &S::flight_director), field("heading", &S::heading),
                field("nav", &S::nav), field("approach", &S::approach), field("glideslope", &S::glideslope),
                field("altitude", &S::altitude), field("vvi", &S::vvi), field("speed", &S::speed));
  return def.read(v, out);
}

Status read_value(ValueRef v, Avionics& out) {
  using A = Avionics;
  // The longest run of required fields: only autopilot_status and adf1_ident are defaulted.
  // Entries of the same subject are not always together, as the nav1 values near the end show, so
  // look for the position in the struct before adding one beside its relatives.
  static const auto def = record<A>(
      "struct Avionics", field("nav1_hz", &A::nav1_hz), field("nav2_hz", &A::nav2_hz),
      field("nav1_obs_deg_mag", &A::nav1_obs_deg_mag), field("nav2_obs_deg_mag", &A::nav2_obs_deg_mag),
      field("nav1_ident", &A::nav1_ident), field("nav2_ident", &A::nav2_ident), field("nav1_dme_nm", &A::nav1_dme_nm),
      field("gps_ident", &A::gps_ident), field("gps_distance_nm", &A::gps_distance_nm),
      field("gps_bearing_deg_mag", &A::gps_bearing_deg_mag), field("gps_ete_min", &A::gps_ete_min),
      field("hsi_source", &A::hsi_source), field("autopilot_on", &A::autopilot_on),
      field("flight_director_mode", &A::flight_director_mode), field("heading_bug_deg_mag", &A::heading_bug_deg_mag),
      field("altitude_bug_ft", &A::altitude_bug_ft), field("vs_bug_fpm", &A::vs_bug_fpm),
      field("altimeter_setting_inhg", &A::altimeter_setting_inhg), field("stall_warning", &A::stall_warning),
      field("fuel_flow_kg_s", &A::fuel_flow_kg_s), field("engine1_rpm", &A::engine1_rpm), field("vne_kt", &A::vne_kt),
      field("vno_kt", &A::vno_kt), field("vfe_kt", &A::vfe_kt), field("vso_kt", &A::vso_kt),
      field("gear_retractable", &A::gear_retractable), field("sim_speed", &A::sim_speed),
      field("hsi_hdef_dots", &A::hsi_hdef_dots), field("hsi_vdef_dots", &A::hsi_vdef_dots),
      field("heading_indicator_deg_mag", &A::heading_indicator_deg_mag),
      field("compass_heading_deg_mag", &A::compass_heading_deg_mag), field("suction_inhg", &A::suction_inhg),
      defaulted("autopilot_status", &A::autopilot_status), field("nav1_to_from", &A::nav1_to_from),
      field("nav1_bearing_deg_mag", &A::nav1_bearing_deg_mag), field("nav1_hdef_dots", &A::nav1_hdef_dots),
      field("nav1_vdef_dots", &A::nav1_vdef_dots), field("adf1_khz", &A::adf1_khz),
      defaulted("adf1_ident", &A::adf1_ident), field("adf1_relative_bearing_deg", &A::adf1_relative_bearing_deg),
      field("gps_desired_track_deg_mag", &A::gps_desired_track_deg_mag), field("gps_hdef_dots", &A::gps_hdef_dots));
  return def.read(v, out);
}

Status read_value(ValueRef v, FuelTank& out) {
  using F = FuelTank;
  // Both entries are required for each tank, although the fuel_tanks entry in Systems is itself
  // defaulted.
  static const auto def =
      record<F>("struct FuelTank", field("quantity_kg", &F::quantity_kg), field("lateral_arm", &F::lateral_arm));
  return def.read(v, out);
}

// Mixes single values, which are mostly required, with many defaulted entries such as n1_pct,
// itt_deg and engine_fire.
Status read_value(ValueRef v, Systems& out) {
  using S = Systems;
  // Defaulted and required entries alternate, so the choice is made field by field. Turning a
  // defaulted entry into a required one would make input that omits it fail.
  static const auto def = record<S>(
      "struct Systems", field("elevator_trim_ratio", &S::elevator_trim_ratio),
      field("takeoff_trim_ratio", &S::takeoff_trim_ratio), defaulted("mixture_ratio", &S::mixture_ratio),
      defaulted("engine_running", &S::engine_running), defaulted("prop_rpm", &S::prop_rpm),
      defaulted("throttle_ratio", &S::throttle_ratio), defaulted("prop_lever_ratio", &S::prop_lever_ratio),
      defaulted("manifold_pressure_inhg", &S::manifold_pressure_inhg),
      defaulted("gear_deploy_ratio", &S::gear_deploy_ratio), field("gear_handle_down", &S::gear_handle_down),
      field("cabin_altitude_ft", &S::cabin_altitude_ft),
      field("cabin_vertical_speed_fpm", &S::cabin_vertical_speed_fpm),
      field("cabin_differential_psi", &S::cabin_differential_psi), field("pitot_heat_on", &S::pitot_heat_on),
      field("structural_ice_ratio", &S::structural_ice_ratio), field("pitot_ice_ratio", &S::pitot_ice_ratio),
      field("ambient_temperature_c", &S::ambient_temperature_c), defaulted("dewpoint_levels_c", &S::dewpoint_levels_c),
      defaulted("atmosphere_levels_m", &S::atmosphere_levels_m),
      field("pressure_altitude_ft", &S::pressure_altitude_ft), defaulted("engine_types", &S::engine_types),
      defaulted("n1_pct", &S::n1_pct), defaulted("n2_pct", &S::n2_pct), defaulted("itt_deg", &S::itt_deg),
      field("itt_is_celsius", &S::itt_is_celsius), defaulted("torque_nm", &S::torque_nm),
      field("apu_running", &S::apu_running), field("apu_n1_pct", &S::apu_n1_pct),
      defaulted("engine_fire", &S::engine_fire), field("hydraulic_pressure_1", &S::hydraulic_pressure_1),
      field("hydraulic_pressure_2", &S::hydraulic_pressure_2), defaulted("fuel_tanks", &S::fuel_tanks));
  return def.read(v, out);
}

// The top of the tree. A fault in a nested record fails the whole snapshot, since there is one
// Status for everything.
Status read_value(ValueRef v, SimState& out) {
  using S = SimState;
  // avionics, systems and local_time_sec are defaulted, so a snapshot without them is still read.
  // position, aircraft, radios, weather and traffic have to be present.
  static const auto def =
      record<S>("struct SimState", field("tick", &S::tick), field("zulu_time_sec", &S::zulu_time_sec),
                defaulted("local_time_sec", &S::local_time_sec), field("paused", &S::paused), field("phase", &S::phase),
                field("position", &S::position), field("aircraft", &S::aircraft), field("radios", &S::radios),
                field("weather", &S::weather), defaulted("avionics", &S::avionics), defaulted("systems", &S::systems),
                field("traffic", &S::traffic), field("frame_ms", &S::frame_ms));
  return def.read(v, out);
}

// Wraps the reader for callers that want a value instead of an output parameter.
std::expected<SimState, std::string> deserialize_sim_state(ValueRef v) {
  // Filled locally, so a failed read cannot hand the caller a half-filled snapshot.
  SimState state;
  if (auto r = read_value(v, state); !r) {
    // The text is moved out, which is fine because r ends with this statement.
    return std::unexpected(std::move(r.error()));
  }
  // Returning the local lets the snapshot be moved into the result, not copied.
  return state;
}

}  // namespace avrel::ipc
