/*
 * Turns the bytes the plug-in wrote back into the core's SimState and compares that with the
 * sample, so writer and reader are tested against each other. decode_state_frame unwraps the
 * frame, and its result goes to expect_state_matches together with the sample. The small helpers
 * between them translate the plug-in's fixed-size types, with their presence flags and counts,
 * into the optionals, strings and vectors the core uses. Values are compared exactly, without
 * tolerance, so a loss of precision on the way counts as a failure. A new field in the sample is
 * covered only once a comparison is added here.
 */
#pragma once
// Decodes a State frame with the core's reader and checks it field for field
// against the SimSample it was written from.

#include <avrel/ipc/codec.hpp>
#include <avrel/plugin/simdata.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <span>
#include <string>

namespace avrel::plugin::testing {

// The decoder answers in layers: an error, no message yet because bytes are missing, or a message
// of some type. Each bad layer records a failure and returns a default state. ADD_FAILURE is used
// since gtest's ASSERT macros cannot leave a function that returns a value; the caller therefore
// goes on and usually reports further mismatches, of which the first failure is the one to read.
inline ::avrel::ipc::SimState decode_state_frame(std::span<const std::uint8_t> frame) {
  auto decoded = ::avrel::ipc::codec::decode_frame(frame);
  if (!decoded) {
    ADD_FAILURE() << ::avrel::ipc::codec::describe_codec_error(decoded.error());
    return {};
  }
  if (!decoded->has_value()) {
    ADD_FAILURE() << "the frame is incomplete";
    return {};
  }
  // The frame must be consumed to its last byte. Left-over bytes mean that writer and reader
  // disagree about the length, even if every field looks right.
  EXPECT_EQ((*decoded)->used, frame.size());
  // get_if gives null when the message holds another type, and the State's own content is tested
  // as well before it is dereferenced below.
  auto* state = std::get_if<::avrel::ipc::State>(&(*decoded)->message);
  if (state == nullptr || !state->state) {
    ADD_FAILURE() << "the frame is not a State";
    return {};
  }
  // Returned by value, so the result does not depend on the decoded message, which ends with this
  // function.
  return *state->state;
}

// An absent value becomes nullopt whatever number is stored beside the flag. Two optionals are
// equal only if both are empty or both hold the same value, so a real 0 that arrives as absent is
// caught.
inline std::optional<float> opt(const simdata::OptFloat& v) {
  return v.present ? std::optional<float>(v.value) : std::nullopt;
}
// For integers -1 also means absent, even with the flag set: present with -1 gives nullopt,
// present with 0 gives 0. Other negative numbers pass through as values.
inline std::optional<std::int32_t> opt(const simdata::OptInt& v) {
  return v.present && v.value != -1 ? std::optional<std::int32_t>(v.value) : std::nullopt;
}
inline std::optional<bool> opt(const simdata::OptBool& v) {
  return v.present ? std::optional<bool>(v.value) : std::nullopt;
}
// An identifier that fills its whole array has no terminating zero, so the length is bounded by
// the array's size; a shorter one ends at its first zero.
inline std::string text(const simdata::Ident& id) { return std::string(id.data(), ::strnlen(id.data(), id.size())); }
// Takes only the first count items; the rest of the fixed array is unused space and must not be
// compared. The count must not exceed N, or the range runs past the array.
template <class T, std::size_t N>
std::vector<T> list(const simdata::FixedList<T, N>& l) {
  return std::vector<T>(l.items.begin(), l.items.begin() + static_cast<std::ptrdiff_t>(l.count));
}
// For a bool list of MAX_ENGINES entries this plain function is chosen over the template; a bool
// list of another capacity would still go to the template.
inline std::vector<bool> list(const simdata::FixedList<bool, simdata::MAX_ENGINES>& l) {
  return std::vector<bool>(l.items.begin(), l.items.begin() + static_cast<std::ptrdiff_t>(l.count));
}

// Every field of the sample against the core's reading of it.
inline void expect_state_matches(const simdata::SimSample& s, const std::string& icao, const std::string& tail,
                                 const ::avrel::ipc::SimState& d) {
  // Most checks are EXPECTs, so one run reports each field that differs. The ASSERTs on list sizes
  // further down end the function, and the groups after them then go unchecked.
  EXPECT_EQ(d.tick, s.tick);
  EXPECT_EQ(d.zulu_time_sec, s.zulu_time_sec);
  EXPECT_EQ(d.local_time_sec, s.local_time_sec);
  EXPECT_EQ(d.paused, s.paused);
  // The two sides have separate enum types, so they are compared by number. Their enumerators have
  // to keep the same values; reordering one side alone fails here.
  EXPECT_EQ(static_cast<int>(d.phase), static_cast<int>(s.phase));
  EXPECT_EQ(d.frame_ms, s.frame_ms);

  const auto& p = s.position;
  // Plain equality also means that a NaN in the sample fails even when it was carried correctly,
  // so samples need ordinary numbers in these fields.
  EXPECT_EQ(d.position.latitude_deg, p.latitude_deg);
  EXPECT_EQ(d.position.longitude_deg, p.longitude_deg);
  EXPECT_EQ(d.position.elevation_m, p.elevation_m);
  EXPECT_EQ(d.position.agl_m, p.agl_m);
  EXPECT_EQ(d.position.heading_true_deg, p.heading_true_deg);
  EXPECT_EQ(d.position.heading_mag_deg, p.heading_mag_deg);
  EXPECT_EQ(d.position.magnetic_variation_deg, p.magnetic_variation_deg);
  EXPECT_EQ(d.position.groundspeed_ms, p.groundspeed_ms);
  EXPECT_EQ(d.position.indicated_airspeed_kt, p.indicated_airspeed_kt);
  EXPECT_EQ(d.position.vertical_speed_fpm, p.vertical_speed_fpm);
  EXPECT_EQ(d.position.pitch_deg, p.pitch_deg);
  EXPECT_EQ(d.position.roll_deg, p.roll_deg);
  // Fields wrapped in opt are those the simulator may not supply; the ones compared directly are
  // always sent.
  EXPECT_EQ(d.position.track_true_deg, opt(p.track_true_deg));
  EXPECT_EQ(d.position.attitude_known, p.attitude_known);
  EXPECT_EQ(d.position.slip_deg, opt(p.slip_deg));
  EXPECT_EQ(d.position.load_factor_g, opt(p.load_factor_g));
  EXPECT_EQ(d.position.flight_time_sec, opt(p.flight_time_sec));

  const auto& a = s.aircraft;
  // Type and tail number are passed in by the caller and not taken from the sample, so they must
  // be the same strings that were given to the writer.
  EXPECT_EQ(d.aircraft.icao_type, icao);
  EXPECT_EQ(d.aircraft.tail_number, tail);
  EXPECT_EQ(d.aircraft.on_ground, a.on_ground);
  EXPECT_EQ(d.aircraft.parking_brake, a.parking_brake);
  EXPECT_EQ(d.aircraft.flap_deploy_ratio, a.flap_deploy_ratio);
  EXPECT_EQ(d.aircraft.speedbrake_ratio, a.speedbrake_ratio);
  EXPECT_EQ(d.aircraft.gear_deployed, a.gear_deployed);
  // Widened to int on the core's side so that the comparison does not mix integer types.
  EXPECT_EQ(static_cast<int>(d.aircraft.engines_running), a.engines_running);
  EXPECT_EQ(d.aircraft.total_mass_kg, a.total_mass_kg);
  EXPECT_EQ(d.aircraft.fuel_kg, a.fuel_kg);
  EXPECT_EQ(d.aircraft.max_takeoff_mass_kg, a.max_takeoff_mass_kg);
  EXPECT_EQ(d.aircraft.engine_count, a.engine_count);
  EXPECT_EQ(d.aircraft.engine_type, a.engine_type);
  EXPECT_EQ(d.aircraft.metadata_flags, a.metadata_flags);
  EXPECT_EQ(d.aircraft.rudder_ratio, opt(a.rudder_ratio));

  const auto& r = s.radios;
  EXPECT_EQ(d.radios.com1_hz, r.com1_hz);
  EXPECT_EQ(d.radios.com2_hz, r.com2_hz);
  EXPECT_EQ(d.radios.com1_standby_hz, r.com1_standby_hz);
  EXPECT_EQ(d.radios.com2_standby_hz, r.com2_standby_hz);
  EXPECT_EQ(d.radios.transponder_code, r.transponder_code);
  EXPECT_EQ(d.radios.transponder_mode, r.transponder_mode);
  EXPECT_EQ(d.radios.transponder_ident, r.transponder_ident);
  EXPECT_EQ(d.radios.transponder_vfr_default, r.transponder_vfr_default);
  EXPECT_EQ(d.radios.audio_com1, r.audio_com1);
  EXPECT_EQ(d.radios.audio_com2, r.audio_com2);
  EXPECT_EQ(d.radios.com1_facility, r.com1_facility);
  EXPECT_EQ(d.radios.com2_facility, r.com2_facility);

  const auto& w = s.weather;
  EXPECT_EQ(d.weather.visibility_sm, w.visibility_sm);
  EXPECT_EQ(d.weather.qnh_pa, w.qnh_pa);
  EXPECT_EQ(d.weather.wind_speed_kt, w.wind_speed_kt);
  EXPECT_EQ(d.weather.wind_direction_deg, w.wind_direction_deg);
  EXPECT_EQ(d.weather.temperature_c, w.temperature_c);
  EXPECT_EQ(d.weather.dewpoint_c, w.dewpoint_c);
  EXPECT_EQ(d.weather.precipitation_ratio, w.precipitation_ratio);
  EXPECT_EQ(d.weather.runway_friction, w.runway_friction);
  EXPECT_EQ(d.weather.wind_gust_kt, w.wind_gust_kt);
  EXPECT_EQ(d.weather.ceiling_msl_m, w.ceiling_msl_m);
  // Sizes first, and as an ASSERT: the loop indexes the decoded vector by the sample's count and
  // would read past its end if the vector were shorter.
  ASSERT_EQ(d.weather.winds_aloft.size(), w.winds_aloft.count);
  for (std::size_t i = 0; i < w.winds_aloft.count; ++i) {
    EXPECT_EQ(d.weather.winds_aloft[i].altitude_msl_m, w.winds_aloft.items[i].altitude_msl_m);
    EXPECT_EQ(d.weather.winds_aloft[i].from_deg_true, w.winds_aloft.items[i].from_deg_true);
    EXPECT_EQ(d.weather.winds_aloft[i].speed_kt, w.winds_aloft.items[i].speed_kt);
  }
  // Clouds differ from the winds above: with no layers the core must see no list at all, not an
  // empty one. A count of 0 expects nullopt, a count of 2 expects a vector of two.
  if (w.clouds.count == 0) {
    EXPECT_FALSE(d.weather.clouds.has_value());
  } else {
    ASSERT_TRUE(d.weather.clouds.has_value());
    ASSERT_EQ(d.weather.clouds->size(), w.clouds.count);
    for (std::size_t i = 0; i < w.clouds.count; ++i) {
      const auto& c = w.clouds.items[i];
      const auto& dc = (*d.weather.clouds)[i];
      EXPECT_EQ(dc.base_msl_m, c.base_msl_m);
      // A negative top stands for unknown and arrives as nullopt, while 0 is a real height and has
      // to arrive as 0. The cloud type below follows the same rule.
      EXPECT_EQ(dc.tops_msl_m, c.tops_msl_m >= 0 ? std::optional<float>(c.tops_msl_m) : std::nullopt);
      EXPECT_EQ(dc.coverage, c.coverage);
      EXPECT_EQ(dc.cloud_type, c.cloud_type >= 0 ? std::optional<float>(c.cloud_type) : std::nullopt);
    }
  }
  // Any negative mode counts as unknown here, whereas the integer form of opt treats only -1 that
  // way. Mode 0 is a valid value.
  EXPECT_EQ(d.weather.change_mode, w.change_mode >= 0 ? std::optional<std::int32_t>(w.change_mode) : std::nullopt);

  const auto& v = s.avionics;
  const auto& dv = d.avionics;
  EXPECT_EQ(dv.nav1_hz, v.nav1_hz);
  EXPECT_EQ(dv.nav2_hz, v.nav2_hz);
  EXPECT_EQ(dv.nav1_obs_deg_mag, v.nav1_obs_deg_mag);
  EXPECT_EQ(dv.nav2_obs_deg_mag, v.nav2_obs_deg_mag);
  // Identifiers are fixed character arrays in the sample and strings in the core, so text cuts
  // them at the terminator before comparing.
  EXPECT_EQ(dv.nav1_ident, text(v.nav1_ident));
  EXPECT_EQ(dv.nav2_ident, text(v.nav2_ident));
  EXPECT_EQ(dv.nav1_dme_nm, v.nav1_dme_nm);
  EXPECT_EQ(dv.gps_ident, text(v.gps_ident));
  EXPECT_EQ(dv.gps_distance_nm, v.gps_distance_nm);
  EXPECT_EQ(dv.gps_bearing_deg_mag, v.gps_bearing_deg_mag);
  EXPECT_EQ(dv.gps_ete_min, v.gps_ete_min);
  EXPECT_EQ(dv.hsi_source, v.hsi_source);
  EXPECT_EQ(dv.autopilot_on, v.autopilot_on);
  EXPECT_EQ(dv.flight_director_mode, v.flight_director_mode);
  EXPECT_EQ(dv.heading_bug_deg_mag, v.heading_bug_deg_mag);
  EXPECT_EQ(dv.altitude_bug_ft, v.altitude_bug_ft);
  EXPECT_EQ(dv.vs_bug_fpm, v.vs_bug_fpm);
  EXPECT_EQ(dv.altimeter_setting_inhg, v.altimeter_setting_inhg);
  EXPECT_EQ(dv.stall_warning, v.stall_warning);
  EXPECT_EQ(dv.fuel_flow_kg_s, opt(v.fuel_flow_kg_s));
  EXPECT_EQ(dv.engine1_rpm, v.engine1_rpm);
  EXPECT_EQ(dv.vne_kt, v.vne_kt);
  EXPECT_EQ(dv.vno_kt, v.vno_kt);
  EXPECT_EQ(dv.vfe_kt, v.vfe_kt);
  EXPECT_EQ(dv.vso_kt, v.vso_kt);
  EXPECT_EQ(dv.gear_retractable, v.gear_retractable);
  EXPECT_EQ(dv.sim_speed, v.sim_speed);
  EXPECT_EQ(dv.hsi_hdef_dots, opt(v.hsi_hdef_dots));
  EXPECT_EQ(dv.hsi_vdef_dots, opt(v.hsi_vdef_dots));
  EXPECT_EQ(dv.heading_indicator_deg_mag, opt(v.heading_indicator_deg_mag));
  EXPECT_EQ(dv.compass_heading_deg_mag, opt(v.compass_heading_deg_mag));
  EXPECT_EQ(dv.suction_inhg, opt(v.suction_inhg));
  // Each autopilot mode is optional by itself, so one unknown mode must not hide or shift its
  // neighbours.
  const auto& ap = v.autopilot_status;
  EXPECT_EQ(dv.autopilot_status.flight_director, opt(ap.flight_director));
  EXPECT_EQ(dv.autopilot_status.heading, opt(ap.heading));
  EXPECT_EQ(dv.autopilot_status.nav, opt(ap.nav));
  EXPECT_EQ(dv.autopilot_status.approach, opt(ap.approach));
  EXPECT_EQ(dv.autopilot_status.glideslope, opt(ap.glideslope));
  EXPECT_EQ(dv.autopilot_status.altitude, opt(ap.altitude));
  EXPECT_EQ(dv.autopilot_status.vvi, opt(ap.vvi));
  EXPECT_EQ(dv.autopilot_status.speed, opt(ap.speed));
  EXPECT_EQ(dv.nav1_to_from, opt(v.nav1_to_from));
  EXPECT_EQ(dv.nav1_bearing_deg_mag, opt(v.nav1_bearing_deg_mag));
  EXPECT_EQ(dv.nav1_hdef_dots, opt(v.nav1_hdef_dots));
  EXPECT_EQ(dv.nav1_vdef_dots, opt(v.nav1_vdef_dots));
  EXPECT_EQ(dv.adf1_khz, opt(v.adf1_khz));
  EXPECT_EQ(dv.adf1_ident, text(v.adf1_ident));
  EXPECT_EQ(dv.adf1_relative_bearing_deg, opt(v.adf1_relative_bearing_deg));
  EXPECT_EQ(dv.gps_desired_track_deg_mag, opt(v.gps_desired_track_deg_mag));
  EXPECT_EQ(dv.gps_hdef_dots, opt(v.gps_hdef_dots));

  const auto& y = s.systems;
  const auto& dy = d.systems;
  EXPECT_EQ(dy.elevator_trim_ratio, opt(y.elevator_trim_ratio));
  EXPECT_EQ(dy.takeoff_trim_ratio, opt(y.takeoff_trim_ratio));
  // Lists are compared as whole vectors, which checks length, order and content at once. An empty
  // list in the sample must arrive as an empty vector, unlike the clouds.
  EXPECT_EQ(dy.mixture_ratio, list(y.mixture_ratio));
  EXPECT_EQ(dy.engine_running, list(y.engine_running));
  EXPECT_EQ(dy.prop_rpm, list(y.prop_rpm));
  EXPECT_EQ(dy.throttle_ratio, list(y.throttle_ratio));
  EXPECT_EQ(dy.prop_lever_ratio, list(y.prop_lever_ratio));
  EXPECT_EQ(dy.manifold_pressure_inhg, list(y.manifold_pressure_inhg));
  EXPECT_EQ(dy.gear_deploy_ratio, list(y.gear_deploy_ratio));
  EXPECT_EQ(dy.gear_handle_down, opt(y.gear_handle_down));
  EXPECT_EQ(dy.cabin_altitude_ft, opt(y.cabin_altitude_ft));
  EXPECT_EQ(dy.cabin_vertical_speed_fpm, opt(y.cabin_vertical_speed_fpm));
  EXPECT_EQ(dy.cabin_differential_psi, opt(y.cabin_differential_psi));
  EXPECT_EQ(dy.pitot_heat_on, opt(y.pitot_heat_on));
  EXPECT_EQ(dy.structural_ice_ratio, opt(y.structural_ice_ratio));
  EXPECT_EQ(dy.pitot_ice_ratio, opt(y.pitot_ice_ratio));
  EXPECT_EQ(dy.ambient_temperature_c, opt(y.ambient_temperature_c));
  EXPECT_EQ(dy.dewpoint_levels_c, list(y.dewpoint_levels_c));
  EXPECT_EQ(dy.atmosphere_levels_m, list(y.atmosphere_levels_m));
  EXPECT_EQ(dy.pressure_altitude_ft, opt(y.pressure_altitude_ft));
  // The lists for different engine quantities have counts of their own and are not required to be
  // equally long.
  EXPECT_EQ(dy.engine_types, list(y.engine_types));
  EXPECT_EQ(dy.n1_pct, list(y.n1_pct));
  EXPECT_EQ(dy.n2_pct, list(y.n2_pct));
  EXPECT_EQ(dy.itt_deg, list(y.itt_deg));
  EXPECT_EQ(dy.itt_is_celsius, opt(y.itt_is_celsius));
  EXPECT_EQ(dy.torque_nm, list(y.torque_nm));
  EXPECT_EQ(dy.apu_running, opt(y.apu_running));
  EXPECT_EQ(dy.apu_n1_pct, opt(y.apu_n1_pct));
  EXPECT_EQ(dy.engine_fire, list(y.engine_fire));
  EXPECT_EQ(dy.hydraulic_pressure_1, opt(y.hydraulic_pressure_1));
  EXPECT_EQ(dy.hydraulic_pressure_2, opt(y.hydraulic_pressure_2));
  // Tanks are structures, so they are compared member by member after the size check, in the order
  // in which the sample holds them.
  ASSERT_EQ(dy.fuel_tanks.size(), y.fuel_tanks.count);
  for (std::size_t i = 0; i < y.fuel_tanks.count; ++i) {
    EXPECT_EQ(dy.fuel_tanks[i].quantity_kg, y.fuel_tanks.items[i].quantity_kg);
    EXPECT_EQ(dy.fuel_tanks[i].lateral_arm, y.fuel_tanks.items[i].lateral_arm);
  }

  // Traffic comes last, so a size mismatch in winds, clouds or tanks means it was not looked at in
  // that run. Items are matched by position: the same aircraft in another order would fail.
  ASSERT_EQ(d.traffic.size(), s.traffic.count);
  for (std::size_t i = 0; i < s.traffic.count; ++i) {
    EXPECT_EQ(d.traffic[i].latitude_deg, s.traffic.items[i].latitude_deg);
    EXPECT_EQ(d.traffic[i].longitude_deg, s.traffic.items[i].longitude_deg);
    EXPECT_EQ(d.traffic[i].elevation_m, s.traffic.items[i].elevation_m);
    EXPECT_EQ(d.traffic[i].vertical_speed_fpm, s.traffic.items[i].vertical_speed_fpm);
  }
}

}  // namespace avrel::plugin::testing
