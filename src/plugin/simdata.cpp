#include <avrel/plugin/simdata.hpp>

#include "simdata_table.hpp"
#include "xplm/xplm.hpp"

#include <algorithm>
#include <cstring>

namespace avrel::plugin::simdata {

static_assert(REF_COUNT == SAMPLED_DATAREF_COUNT);

namespace {

void* h(const SimSampler& s, Ref r) { return s.handles[static_cast<std::size_t>(r)]; }
bool has(const SimSampler& s, Ref r) { return h(s, r) != nullptr; }

double read_double(const SimSampler& s, Ref r, double fallback = 0) {
  void* ref = h(s, r);
  return ref != nullptr ? XPLMGetDatad(ref) : fallback;
}
float read_float(const SimSampler& s, Ref r, float fallback = 0) {
  void* ref = h(s, r);
  return ref != nullptr ? XPLMGetDataf(ref) : fallback;
}
std::int32_t read_int(const SimSampler& s, Ref r, std::int32_t fallback = 0) {
  void* ref = h(s, r);
  return ref != nullptr ? XPLMGetDatai(ref) : fallback;
}
bool read_flag(const SimSampler& s, Ref r) { return read_int(s, r) != 0; }

std::size_t read_float_array(const SimSampler& s, Ref r, float* out, std::size_t max) {
  void* ref = h(s, r);
  if (ref == nullptr || out == nullptr || max == 0) {
    return 0;
  }
  const int n = XPLMGetDatavf(ref, out, 0, static_cast<int>(max));
  return n <= 0 ? 0 : std::min(static_cast<std::size_t>(n), max);
}
std::size_t read_int_array(const SimSampler& s, Ref r, std::int32_t* out, std::size_t max) {
  void* ref = h(s, r);
  if (ref == nullptr || out == nullptr || max == 0) {
    return 0;
  }
  const int n = XPLMGetDatavi(ref, out, 0, static_cast<int>(max));
  return n <= 0 ? 0 : std::min(static_cast<std::size_t>(n), max);
}

void trim_trailing(char* buffer, std::size_t length) {
  while (length > 0 && (buffer[length - 1] == ' ' || buffer[length - 1] == '\0')) {
    --length;
  }
  buffer[length] = '\0';
}

// Fills `buffer` (size n) with at most n-1 bytes, trailing blanks and zeros removed.
void read_text(const SimSampler& s, Ref r, char* buffer, std::size_t n) {
  if (n == 0) {
    return;
  }
  buffer[0] = '\0';
  void* ref = h(s, r);
  if (ref == nullptr) {
    return;
  }
  const int got = XPLMGetDatab(ref, buffer, 0, static_cast<int>(n - 1));
  trim_trailing(buffer, got <= 0 ? 0 : std::min(static_cast<std::size_t>(got), n - 1));
}

void read_string(const SimSampler& s, Ref r, std::string& out) {
  char buffer[64];
  read_text(s, r, buffer, sizeof buffer);
  out.assign(buffer);
}

OptFloat opt_float(const SimSampler& s, Ref r) {
  return has(s, r) ? OptFloat{true, read_float(s, r)} : OptFloat{};
}
OptInt opt_int(const SimSampler& s, Ref r) { return has(s, r) ? OptInt{true, read_int(s, r)} : OptInt{}; }
OptBool opt_flag(const SimSampler& s, Ref r) { return has(s, r) ? OptBool{true, read_flag(s, r)} : OptBool{}; }

std::int32_t hz_from_10khz(std::int32_t units) { return units * 10'000; }

std::size_t per_engine_count(const AircraftData& a) {
  return a.engine_count > 0 ? std::min(static_cast<std::size_t>(a.engine_count), MAX_ENGINES) : 0;
}

template <std::size_t N>
void read_per_engine(const SimSampler& s, Ref r, FixedList<float, N>& out) {
  const std::size_t want = per_engine_count(s.aircraft);
  out.count = want == 0 ? 0 : read_float_array(s, r, out.items.data(), want);
}

void refresh_weather(SimSampler& s, WeatherSample& w, const FixedList<float, MAX_LEVELS>& dewpoints) {
  w.visibility_sm = read_float(s, Ref::weather_aircraft_visibility_reported_sm);
  const float qnh = read_float(s, Ref::weather_aircraft_qnh_pas);
  const float sea = read_float(s, Ref::weather_region_sealevel_pressure_pas);
  auto plausible = [](float p) { return p >= 85'000.0F && p <= 110'000.0F; };
  w.qnh_pa = plausible(qnh) ? qnh : (plausible(sea) ? sea : 0.0F);

  float speed[MAX_WIND_LAYERS], direction[MAX_WIND_LAYERS], altitude[MAX_WIND_LAYERS];
  const std::size_t ns = read_float_array(s, Ref::weather_aircraft_wind_speed_kts, speed, MAX_WIND_LAYERS);
  const std::size_t nd = read_float_array(s, Ref::weather_aircraft_wind_direction_degt, direction, MAX_WIND_LAYERS);
  const std::size_t na = read_float_array(s, Ref::weather_aircraft_wind_altitude_msl_m, altitude, MAX_WIND_LAYERS);
  if (ns > 0) {
    w.wind_speed_kt = speed[0];
  }
  if (nd > 0) {
    w.wind_direction_deg = direction[0];
  }
  w.winds_aloft.count = (ns > 0 && nd > 0) ? std::min({ns, nd, na}) : 0;
  for (std::size_t i = 0; i < w.winds_aloft.count; ++i) {
    w.winds_aloft.items[i] = {altitude[i], direction[i], speed[i]};
  }

  float temps[MAX_LEVELS];
  if (read_float_array(s, Ref::weather_aircraft_temperatures_aloft_deg_c, temps, MAX_LEVELS) > 0) {
    w.temperature_c = temps[0];
  }
  if (dewpoints.count > 0) {
    w.dewpoint_c = dewpoints.items[0];
  }
  w.precipitation_ratio = read_float(s, Ref::weather_aircraft_precipitation_on_aircraft_ratio);
  w.runway_friction = read_float(s, Ref::weather_region_runway_friction, -1.0F);
  w.wind_gust_kt = read_float(s, Ref::weather_view_wind_gust_kts);

  float base[MAX_CLOUD_LAYERS], coverage[MAX_CLOUD_LAYERS], tops[MAX_CLOUD_LAYERS], type[MAX_CLOUD_LAYERS];
  const std::size_t nb = read_float_array(s, Ref::weather_aircraft_cloud_base_msl_m, base, MAX_CLOUD_LAYERS);
  const std::size_t nc = read_float_array(s, Ref::weather_aircraft_cloud_coverage_percent, coverage, MAX_CLOUD_LAYERS);
  const std::size_t nt = read_float_array(s, Ref::weather_aircraft_cloud_tops_msl_m, tops, MAX_CLOUD_LAYERS);
  const std::size_t ny = read_float_array(s, Ref::weather_aircraft_cloud_type, type, MAX_CLOUD_LAYERS);
  w.clouds.count = std::min(nb, nc);
  w.ceiling_msl_m = -1.0F;
  for (std::size_t i = 0; i < w.clouds.count; ++i) {
    w.clouds.items[i] = {base[i], i < nt ? tops[i] : -1.0F, coverage[i], i < ny ? type[i] : -1.0F};
    if (coverage[i] >= 0.625F && base[i] > 0.0F && (w.ceiling_msl_m < 0.0F || base[i] < w.ceiling_msl_m)) {
      w.ceiling_msl_m = base[i];
    }
  }
  w.change_mode = read_int(s, Ref::weather_region_change_mode, -1);
}

void refresh_avionics(SimSampler& s, AvionicsSample& a) {
  const AircraftData& ac = s.aircraft;
  a.nav1_hz = hz_from_10khz(read_int(s, Ref::cockpit2_radios_actuators_nav1_frequency_hz));
  a.nav2_hz = hz_from_10khz(read_int(s, Ref::cockpit2_radios_actuators_nav2_frequency_hz));
  a.nav1_obs_deg_mag = read_float(s, Ref::cockpit2_radios_actuators_nav1_obs_deg_mag_pilot);
  a.nav2_obs_deg_mag = read_float(s, Ref::cockpit2_radios_actuators_nav2_obs_deg_mag_pilot);
  read_text(s, Ref::cockpit2_radios_indicators_nav1_nav_id, a.nav1_ident.data(), IDENT_BYTES);
  read_text(s, Ref::cockpit2_radios_indicators_nav2_nav_id, a.nav2_ident.data(), IDENT_BYTES);
  read_text(s, Ref::cockpit2_radios_indicators_gps_nav_id, a.gps_ident.data(), IDENT_BYTES);
  a.nav1_dme_nm = read_flag(s, Ref::cockpit2_radios_indicators_nav1_has_dme)
                      ? read_float(s, Ref::cockpit2_radios_indicators_nav1_dme_distance_nm)
                      : -1.0F;
  a.gps_distance_nm = read_float(s, Ref::cockpit2_radios_indicators_gps_dme_distance_nm);
  a.gps_bearing_deg_mag = read_float(s, Ref::cockpit2_radios_indicators_gps_bearing_deg_mag);
  a.gps_ete_min = read_float(s, Ref::cockpit2_radios_indicators_gps_dme_time_min);
  a.hsi_source = read_int(s, Ref::cockpit2_radios_actuators_HSI_source_select_pilot);
  a.autopilot_on = read_flag(s, Ref::cockpit2_autopilot_servos_on);
  a.flight_director_mode = read_int(s, Ref::cockpit2_autopilot_flight_director_mode);
  a.heading_bug_deg_mag = read_float(s, Ref::cockpit2_autopilot_heading_dial_deg_mag_pilot);
  a.altitude_bug_ft = read_float(s, Ref::cockpit2_autopilot_altitude_dial_ft);
  a.vs_bug_fpm = read_float(s, Ref::cockpit2_autopilot_vvi_dial_fpm);
  a.altimeter_setting_inhg = read_float(s, Ref::cockpit2_gauges_actuators_barometer_setting_in_hg_pilot);
  a.stall_warning = read_flag(s, Ref::cockpit2_annunciators_stall_warning);

  float flow[MAX_ENGINES];
  const std::size_t nf = read_float_array(s, Ref::cockpit2_engine_indicators_fuel_flow_kg_sec, flow, MAX_ENGINES);
  a.fuel_flow_kg_s = {};
  if (nf > 0) {
    const std::size_t use = ac.engine_count > 0 ? std::min(per_engine_count(ac), nf) : nf;
    float sum = 0;
    for (std::size_t i = 0; i < use; ++i) {
      sum += flow[i];
    }
    a.fuel_flow_kg_s = {true, sum};
  }
  float rpm[MAX_ENGINES];
  a.engine1_rpm =
      read_float_array(s, Ref::cockpit2_engine_indicators_engine_speed_rpm, rpm, MAX_ENGINES) > 0 ? rpm[0] : 0.0F;
  a.vne_kt = read_float(s, Ref::aircraft_view_acf_Vne);
  a.vno_kt = read_float(s, Ref::aircraft_view_acf_Vno);
  a.vfe_kt = read_float(s, Ref::aircraft_view_acf_Vfe);
  a.vso_kt = read_float(s, Ref::aircraft_view_acf_Vso);
  a.gear_retractable = read_flag(s, Ref::aircraft_gear_acf_gear_retract);
  a.sim_speed = static_cast<float>(read_int(s, Ref::time_sim_speed, 1));

  auto shown_when = [&](Ref value, Ref display) {
    return (has(s, value) && has(s, display) && read_int(s, display) != 0) ? OptFloat{true, read_float(s, value)}
                                                                            : OptFloat{};
  };
  a.hsi_hdef_dots = shown_when(Ref::cockpit2_radios_indicators_hsi_hdef_dots_pilot,
                               Ref::cockpit2_radios_indicators_hsi_display_horizontal_pilot);
  a.hsi_vdef_dots = shown_when(Ref::cockpit2_radios_indicators_hsi_vdef_dots_pilot,
                               Ref::cockpit2_radios_indicators_hsi_display_vertical_pilot);
  a.heading_indicator_deg_mag = {};
  switch (ac.dg_source) {
    case 10: a.heading_indicator_deg_mag = opt_float(s, Ref::cockpit2_gauges_indicators_heading_AHARS_deg_mag_pilot); break;
    case 11: a.heading_indicator_deg_mag = opt_float(s, Ref::cockpit2_gauges_indicators_heading_electric_deg_mag_pilot); break;
    case 12: a.heading_indicator_deg_mag = opt_float(s, Ref::cockpit2_gauges_indicators_heading_vacuum_deg_mag_pilot); break;
    default: break;
  }
  a.compass_heading_deg_mag = opt_float(s, Ref::cockpit2_gauges_indicators_compass_heading_deg_mag);
  a.suction_inhg = {};
  if ((ac.dg_source == 12 || ac.ah_source == 12) && ac.max_vacuum > 0 &&
      has(s, Ref::cockpit2_gauges_indicators_suction_1_ratio)) {
    // max_vac is in psi (DataRefs.txt); the suction gauge reads inches of mercury.
    constexpr float INHG_PER_PSI = 2.0360206F;
    a.suction_inhg = {true, read_float(s, Ref::cockpit2_gauges_indicators_suction_1_ratio) * ac.max_vacuum * INHG_PER_PSI};
  }
  AutopilotStatusSample& ap = a.autopilot_status;
  ap.flight_director = opt_int(s, Ref::cockpit2_autopilot_flight_director_mode);
  ap.heading = opt_int(s, Ref::cockpit2_autopilot_heading_status);
  ap.nav = opt_int(s, Ref::cockpit2_autopilot_nav_status);
  ap.approach = opt_int(s, Ref::cockpit2_autopilot_approach_status);
  ap.glideslope = opt_int(s, Ref::cockpit2_autopilot_glideslope_status);
  ap.altitude = opt_int(s, Ref::cockpit2_autopilot_altitude_hold_status);
  ap.vvi = opt_int(s, Ref::cockpit2_autopilot_vvi_status);
  ap.speed = opt_int(s, Ref::cockpit2_autopilot_speed_status);
  a.nav1_to_from = opt_int(s, Ref::cockpit2_radios_indicators_nav1_flag_from_to_pilot);
  const bool nav1_horizontal = has(s, Ref::cockpit2_radios_indicators_nav1_display_horizontal) &&
                               read_int(s, Ref::cockpit2_radios_indicators_nav1_display_horizontal) != 0;
  const bool nav1_vertical = has(s, Ref::cockpit2_radios_indicators_nav1_display_vertical) &&
                             read_int(s, Ref::cockpit2_radios_indicators_nav1_display_vertical) != 0;
  a.nav1_bearing_deg_mag = nav1_horizontal ? opt_float(s, Ref::cockpit2_radios_indicators_nav1_bearing_deg_mag) : OptFloat{};
  a.nav1_hdef_dots = nav1_horizontal ? opt_float(s, Ref::cockpit2_radios_indicators_nav1_hdef_dots_pilot) : OptFloat{};
  a.nav1_vdef_dots = nav1_vertical ? opt_float(s, Ref::cockpit2_radios_indicators_nav1_vdef_dots_pilot) : OptFloat{};

  // ADF: off (power 0) hides everything; bearings only in the modes that give them.
  const bool adf_power_known = has(s, Ref::cockpit2_radios_actuators_adf1_power);
  const std::int32_t adf_power = read_int(s, Ref::cockpit2_radios_actuators_adf1_power);
  a.adf1_khz = {};
  a.adf1_relative_bearing_deg = {};
  a.adf1_ident[0] = '\0';
  if (!(adf_power_known && adf_power == 0)) {
    if (has(s, Ref::cockpit2_radios_actuators_adf1_frequency_hz)) {
      const std::int32_t khz = read_int(s, Ref::cockpit2_radios_actuators_adf1_frequency_hz);
      if (khz > 0) {
        a.adf1_khz = {true, khz};
      }
    }
    read_text(s, Ref::cockpit2_radios_indicators_adf1_nav_id, a.adf1_ident.data(), IDENT_BYTES);
    const bool gives_bearing = !adf_power_known || adf_power == 2 || adf_power == 3;
    if (gives_bearing && a.adf1_ident[0] != '\0') {
      a.adf1_relative_bearing_deg = opt_float(s, Ref::cockpit2_radios_indicators_adf1_relative_bearing_deg);
    }
  }
  const bool gps_tuned = a.gps_ident[0] != '\0';
  a.gps_desired_track_deg_mag = gps_tuned ? opt_float(s, Ref::cockpit_radios_gps_obs_degm) : OptFloat{};
  a.gps_hdef_dots = gps_tuned ? opt_float(s, Ref::cockpit2_radios_indicators_gps_hdef_dots_pilot) : OptFloat{};
}

void refresh_systems(SimSampler& s, SystemsSample& y, const std::int32_t* running, std::size_t running_n,
                     const float* gear, std::size_t gear_n) {
  const AircraftData& ac = s.aircraft;
  const std::size_t engines = per_engine_count(ac);
  y.elevator_trim_ratio = opt_float(s, Ref::flightmodel_controls_elv_trim);
  y.takeoff_trim_ratio = ac.takeoff_trim_present ? OptFloat{true, ac.takeoff_trim} : OptFloat{};
  read_per_engine(s, Ref::cockpit2_engine_actuators_mixture_ratio, y.mixture_ratio);
  read_per_engine(s, Ref::cockpit2_engine_actuators_throttle_ratio, y.throttle_ratio);
  read_per_engine(s, Ref::cockpit2_engine_actuators_prop_ratio, y.prop_lever_ratio);
  read_per_engine(s, Ref::cockpit2_engine_indicators_prop_speed_rpm, y.prop_rpm);
  read_per_engine(s, Ref::cockpit2_engine_indicators_MPR_in_hg, y.manifold_pressure_inhg);
  y.engine_running.count = std::min(running_n, engines);
  for (std::size_t i = 0; i < y.engine_running.count; ++i) {
    y.engine_running.items[i] = running[i] != 0;
  }
  y.gear_deploy_ratio.count = std::min(static_cast<std::size_t>(std::max(ac.gear_count, 0)), gear_n);
  std::copy_n(gear, y.gear_deploy_ratio.count, y.gear_deploy_ratio.items.begin());
  y.gear_handle_down = opt_flag(s, Ref::cockpit2_controls_gear_handle_down);
  y.cabin_altitude_ft = opt_float(s, Ref::cockpit2_pressurization_indicators_cabin_altitude_ft);
  y.cabin_vertical_speed_fpm = opt_float(s, Ref::cockpit2_pressurization_indicators_cabin_vvi_fpm);
  y.cabin_differential_psi = opt_float(s, Ref::cockpit2_pressurization_indicators_pressure_diffential_psi);
  y.pitot_heat_on = opt_flag(s, Ref::cockpit2_ice_ice_pitot_heat_on_pilot);
  y.structural_ice_ratio = opt_float(s, Ref::flightmodel_failures_frm_ice);
  y.pitot_ice_ratio = opt_float(s, Ref::flightmodel_failures_pitot_ice);
  y.ambient_temperature_c = opt_float(s, Ref::weather_aircraft_temperature_ambient_deg_c);
  y.dewpoint_levels_c.count =
      read_float_array(s, Ref::weather_aircraft_dewpoint_deg_c, y.dewpoint_levels_c.items.data(), MAX_LEVELS);
  y.atmosphere_levels_m.count = read_float_array(s, Ref::weather_region_atmosphere_alt_levels_m,
                                                 y.atmosphere_levels_m.items.data(), MAX_LEVELS);
  y.pressure_altitude_ft = has(s, Ref::flightmodel2_position_pressure_altitude)
                               ? OptFloat{true, static_cast<float>(read_double(s, Ref::flightmodel2_position_pressure_altitude))}
                               : OptFloat{};
  y.engine_types = ac.engine_types;
  read_per_engine(s, Ref::cockpit2_engine_indicators_N1_percent, y.n1_pct);
  read_per_engine(s, Ref::cockpit2_engine_indicators_N2_percent, y.n2_pct);
  read_per_engine(s, Ref::cockpit2_engine_indicators_ITT_deg_C, y.itt_deg);
  read_per_engine(s, Ref::cockpit2_engine_indicators_torque_n_mtr, y.torque_nm);
  y.itt_is_celsius = ac.itt_is_celsius < 0 ? OptBool{} : OptBool{true, ac.itt_is_celsius == 1};
  y.apu_running = opt_flag(s, Ref::cockpit2_electrical_APU_running);
  y.apu_n1_pct = opt_float(s, Ref::cockpit2_electrical_APU_N1_percent);
  y.engine_fire.count = 0;
  if (ac.engine_count >= 1 && ac.engine_count <= 8) {
    std::int32_t fires[MAX_ENGINES];
    const std::size_t n =
        read_int_array(s, Ref::cockpit2_annunciators_engine_fires, fires, static_cast<std::size_t>(ac.engine_count));
    y.engine_fire.count = n;
    for (std::size_t i = 0; i < n; ++i) {
      y.engine_fire.items[i] = fires[i] != 0;
    }
  }
  y.hydraulic_pressure_1 = opt_float(s, Ref::cockpit2_hydraulics_indicators_hydraulic_pressure_1);
  y.hydraulic_pressure_2 = opt_float(s, Ref::cockpit2_hydraulics_indicators_hydraulic_pressure_2);
  y.fuel_tanks.count = 0;
  float fuel[MAX_TANKS];
  if (ac.tanks.count > 0 && read_float_array(s, Ref::flightmodel_weight_m_fuel, fuel, MAX_TANKS) == MAX_TANKS) {
    for (std::size_t i = 0; i < ac.tanks.count; ++i) {
      const auto& tank = ac.tanks.items[i];
      const auto index = static_cast<std::size_t>(std::clamp(tank.index, 0, static_cast<std::int32_t>(MAX_TANKS - 1)));
      y.fuel_tanks.items[i] = {fuel[index], tank.lateral_arm};
    }
    y.fuel_tanks.count = ac.tanks.count;
  }
}

void refresh_traffic(SimSampler& s, FixedList<TrafficSample, MAX_TRAFFIC>& out) {
  float lat[MAX_TRAFFIC], lon[MAX_TRAFFIC], ele[MAX_TRAFFIC], vs[MAX_TRAFFIC];
  std::int32_t mode_s[MAX_TRAFFIC];
  const std::size_t n = read_float_array(s, Ref::cockpit2_tcas_targets_position_lat, lat, MAX_TRAFFIC);
  const std::size_t n_lon = read_float_array(s, Ref::cockpit2_tcas_targets_position_lon, lon, MAX_TRAFFIC);
  const std::size_t n_ele = read_float_array(s, Ref::cockpit2_tcas_targets_position_ele, ele, MAX_TRAFFIC);
  const std::size_t n_vs = read_float_array(s, Ref::cockpit2_tcas_targets_position_vertical_speed, vs, MAX_TRAFFIC);
  const std::size_t n_id = read_int_array(s, Ref::cockpit2_tcas_targets_modeS_id, mode_s, MAX_TRAFFIC);
  out.count = 0;
  // Index 0 is the user's own aircraft. A value a shorter array did not give reads as 0.
  for (std::size_t i = 1; i < n; ++i) {
    if (i >= n_id || mode_s[i] == 0) {
      continue;
    }
    out.items[out.count++] = {lat[i], i < n_lon ? lon[i] : 0.0F, i < n_ele ? ele[i] : 0.0F, i < n_vs ? vs[i] : 0.0F};
  }
}

void refresh_slow(SimSampler& s) {
  SlowCaches& c = s.caches;
  c.zulu_time_sec = read_float(s, Ref::time_zulu_time_sec);
  c.local_time_sec = read_float(s, Ref::time_local_time_sec);
  c.paused = read_flag(s, Ref::time_paused);

  float gear[MAX_GEAR];
  const std::size_t gear_n = read_float_array(s, Ref::flightmodel2_gear_deploy_ratio, gear, MAX_GEAR);
  c.gear_deployed = std::any_of(gear, gear + gear_n, [](float r) { return r > 0.5F; });
  std::int32_t running[MAX_ENGINES];
  const std::size_t running_n = read_int_array(s, Ref::flightmodel_engine_ENGN_running, running, MAX_ENGINES);
  c.engines_running = static_cast<std::int32_t>(std::count_if(running, running + running_n, [](std::int32_t v) { return v != 0; }));

  refresh_systems(s, c.systems, running, running_n, gear, gear_n);
  refresh_weather(s, c.weather, c.systems.dewpoint_levels_c);
  refresh_avionics(s, c.avionics);
  refresh_traffic(s, c.traffic);
}

}  // namespace

std::size_t resolve_datarefs(SimSampler& s) {
  std::size_t resolved = 0;
  for (std::size_t i = 0; i < REF_COUNT; ++i) {
    s.handles[i] = XPLMFindDataRef(REF_NAMES[i]);
    if (s.handles[i] != nullptr) {
      ++resolved;
    }
  }
  return resolved;
}

std::size_t count_missing_datarefs(const SimSampler& s) {
  return static_cast<std::size_t>(std::count(s.handles.begin(), s.handles.end(), nullptr));
}

std::vector<std::string> list_missing_datarefs(const SimSampler& s) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < REF_COUNT; ++i) {
    if (s.handles[i] == nullptr) {
      names.emplace_back(REF_NAMES[i]);
    }
  }
  return names;
}

void* atc_handle(const SimSampler& s, AtcRef which) {
  switch (which) {
    case AtcRef::atis_enabled: return h(s, Ref::atc_atis_enabled);
    case AtcRef::com1_rx: return h(s, Ref::atc_com1_rx_override);
    case AtcRef::com1_tx: return h(s, Ref::atc_com1_tx_override);
    case AtcRef::com2_rx: return h(s, Ref::atc_com2_rx_override);
    case AtcRef::com2_tx: return h(s, Ref::atc_com2_tx_override);
  }
  return nullptr;
}

const AircraftData& aircraft_data(const SimSampler& s) { return s.aircraft; }
const PhaseDetector& phase_detector(const SimSampler& s) { return s.detector; }

void read_aircraft_data(SimSampler& s) {
  AircraftData& a = s.aircraft;
  read_string(s, Ref::aircraft_view_acf_ICAO, a.icao_type);
  read_string(s, Ref::aircraft_view_acf_tailnum, a.tail_number);
  a.max_takeoff_mass_kg = -1;
  if (has(s, Ref::aircraft_weight_acf_m_max)) {
    const float m = read_float(s, Ref::aircraft_weight_acf_m_max);
    if (m > 0) {
      a.max_takeoff_mass_kg = m;
    }
  }
  a.engine_count = read_int(s, Ref::aircraft_engine_acf_num_engines, -1);
  a.engine_type = -1;
  a.engine_types.count = 0;
  if (has(s, Ref::aircraft_prop_acf_en_type) && a.engine_count > 0) {
    std::int32_t first = 0;
    if (read_int_array(s, Ref::aircraft_prop_acf_en_type, &first, 1) == 1) {
      a.engine_type = first;
    }
    a.engine_types.count =
        read_int_array(s, Ref::aircraft_prop_acf_en_type, a.engine_types.items.data(), per_engine_count(a));
  }
  a.itt_is_celsius = has(s, Ref::aircraft_engine_acf_ITT_is_C)
                         ? (read_int(s, Ref::aircraft_engine_acf_ITT_is_C) != 0 ? 1 : 0)
                         : -1;
  constexpr Ref metadata[] = {
      Ref::aircraft2_metadata_is_ultralight, Ref::aircraft2_metadata_is_experimental,
      Ref::aircraft2_metadata_is_general_aviation, Ref::aircraft2_metadata_is_airliner,
      Ref::aircraft2_metadata_is_military, Ref::aircraft2_metadata_is_cargo, Ref::aircraft2_metadata_is_glider,
      Ref::aircraft2_metadata_is_seaplane, Ref::aircraft2_metadata_is_helicopter, Ref::aircraft2_metadata_is_vtol,
      Ref::aircraft2_metadata_is_sci_fi};
  std::int32_t flags = 0;
  bool any = false;
  for (std::size_t i = 0; i < std::size(metadata); ++i) {
    if (has(s, metadata[i])) {
      any = true;
      if (read_int(s, metadata[i]) != 0) {
        flags |= std::int32_t{1} << i;
      }
    }
  }
  a.metadata_flags = any ? flags : -1;
  a.takeoff_trim_present = has(s, Ref::aircraft_controls_acf_takeoff_trim);
  a.takeoff_trim = a.takeoff_trim_present ? read_float(s, Ref::aircraft_controls_acf_takeoff_trim) : 0.0F;

  float ratio[MAX_TANKS], arm[MAX_TANKS];
  const std::size_t nr = read_float_array(s, Ref::aircraft_overflow_acf_tank_rat, ratio, MAX_TANKS);
  const std::size_t nx = read_float_array(s, Ref::aircraft_overflow_acf_tank_X, arm, MAX_TANKS);
  a.tanks.count = 0;
  for (std::size_t i = 0; i < std::min(nr, nx); ++i) {
    if (ratio[i] > 0) {
      a.tanks.items[a.tanks.count++] = {static_cast<std::int32_t>(i), arm[i]};
    }
  }
  std::int32_t gear_type[MAX_GEAR];
  const std::size_t ng = read_int_array(s, Ref::aircraft_parts_acf_gear_type, gear_type, MAX_GEAR);
  a.gear_count = 0;
  for (std::size_t i = 0; i < ng; ++i) {
    if (gear_type[i] != 0) {
      a.gear_count = static_cast<std::int32_t>(i + 1);
    }
  }
  a.dg_source = read_int(s, Ref::aircraft_autopilot_dg_source, -1);
  a.ah_source = read_int(s, Ref::aircraft_autopilot_ah_source, -1);
  a.max_vacuum = read_float(s, Ref::aircraft_limits_max_vac, 0.0F);
  reset_phase(s.detector);
}

void sample_state(SimSampler& s, float elapsed_s, float worst_ms, SimSample& out) {
  ++s.samples;

  PositionSample& p = out.position;
  p.latitude_deg = read_double(s, Ref::flightmodel_position_latitude);
  p.longitude_deg = read_double(s, Ref::flightmodel_position_longitude);
  p.elevation_m = read_double(s, Ref::flightmodel_position_elevation);
  p.agl_m = read_float(s, Ref::flightmodel_position_y_agl);
  p.heading_true_deg = read_float(s, Ref::flightmodel_position_psi);
  p.heading_mag_deg = read_float(s, Ref::flightmodel_position_mag_psi);
  p.magnetic_variation_deg = read_float(s, Ref::flightmodel_position_magnetic_variation);
  p.groundspeed_ms = read_float(s, Ref::flightmodel_position_groundspeed);
  p.indicated_airspeed_kt = read_float(s, Ref::flightmodel_position_indicated_airspeed);
  p.vertical_speed_fpm = read_float(s, Ref::flightmodel_position_vh_ind_fpm);
  p.pitch_deg = read_float(s, Ref::flightmodel_position_theta);
  p.roll_deg = read_float(s, Ref::flightmodel_position_phi);
  p.track_true_deg = opt_float(s, Ref::flightmodel_position_hpath);
  p.attitude_known = has(s, Ref::flightmodel_position_theta) && has(s, Ref::flightmodel_position_phi);
  p.slip_deg = opt_float(s, Ref::cockpit2_gauges_indicators_slip_deg);
  p.load_factor_g = opt_float(s, Ref::flightmodel_forces_g_nrml);
  p.flight_time_sec = opt_float(s, Ref::time_total_flight_time_sec);

  AircraftSample& a = out.aircraft;
  a.on_ground = read_flag(s, Ref::flightmodel_failures_onground_any);
  a.parking_brake = read_float(s, Ref::flightmodel_controls_parkbrake);
  a.flap_deploy_ratio = read_float(s, Ref::cockpit2_controls_flap_system_deploy_ratio);
  a.speedbrake_ratio = read_float(s, Ref::cockpit2_controls_speedbrake_ratio);
  a.total_mass_kg = read_float(s, Ref::flightmodel_weight_m_total);
  a.fuel_kg = read_float(s, Ref::flightmodel_weight_m_fuel_total);
  a.rudder_ratio = opt_float(s, Ref::cockpit2_controls_yoke_heading_ratio);

  RadiosSample& r = out.radios;
  const std::int32_t com1_833 = read_int(s, Ref::cockpit2_radios_actuators_com1_frequency_hz_833);
  const std::int32_t com2_833 = read_int(s, Ref::cockpit2_radios_actuators_com2_frequency_hz_833);
  r.com1_hz = com1_833 > 0 ? com1_833 * 1000 : hz_from_10khz(read_int(s, Ref::cockpit2_radios_actuators_com1_frequency_hz));
  r.com2_hz = com2_833 > 0 ? com2_833 * 1000 : hz_from_10khz(read_int(s, Ref::cockpit2_radios_actuators_com2_frequency_hz));
  // The 10 kHz datarefs cannot hold an 8.33 kHz channel's last digit; the kHz ones can.
  const std::int32_t sb1_833 = read_int(s, Ref::cockpit2_radios_actuators_com1_standby_frequency_hz_833);
  const std::int32_t sb2_833 = read_int(s, Ref::cockpit2_radios_actuators_com2_standby_frequency_hz_833);
  r.com1_standby_hz =
      sb1_833 > 0 ? sb1_833 * 1000 : hz_from_10khz(read_int(s, Ref::cockpit2_radios_actuators_com1_standby_frequency_hz));
  r.com2_standby_hz =
      sb2_833 > 0 ? sb2_833 * 1000 : hz_from_10khz(read_int(s, Ref::cockpit2_radios_actuators_com2_standby_frequency_hz));
  r.transponder_code = read_int(s, Ref::cockpit2_radios_actuators_transponder_code);
  r.transponder_mode = read_int(s, Ref::cockpit2_radios_actuators_transponder_mode);
  r.transponder_ident = read_flag(s, Ref::cockpit2_radios_indicators_transponder_id);
  r.transponder_vfr_default = read_int(s, Ref::atc_transponder_vfr_default);
  r.audio_com1 = read_flag(s, Ref::cockpit2_radios_actuators_audio_selection_com1);
  r.audio_com2 = read_flag(s, Ref::cockpit2_radios_actuators_audio_selection_com2);
  r.com1_facility = read_int(s, Ref::atc_com1_tuned_facility);
  r.com2_facility = read_int(s, Ref::atc_com2_tuned_facility);

  s.refresh_accumulator_s += elapsed_s;
  if (s.refresh_accumulator_s >= 1.0F) {
    s.refresh_accumulator_s = 0;
    refresh_slow(s);
  }

  const SlowCaches& c = s.caches;
  out.zulu_time_sec = c.zulu_time_sec;
  out.local_time_sec = c.local_time_sec;
  out.paused = c.paused;
  a.gear_deployed = c.gear_deployed;
  a.engines_running = c.engines_running;
  a.max_takeoff_mass_kg = s.aircraft.max_takeoff_mass_kg;
  a.engine_count = s.aircraft.engine_count;
  a.engine_type = s.aircraft.engine_type;
  a.metadata_flags = s.aircraft.metadata_flags;
  out.weather = c.weather;
  out.avionics = c.avionics;
  out.systems = c.systems;
  out.traffic = c.traffic;

  const PhaseInputs inputs{a.on_ground,
                           p.groundspeed_ms * 1.943844F,
                           p.agl_m * 3.28084F,
                           p.vertical_speed_fpm,
                           a.parking_brake,
                           a.engines_running,
                           a.gear_deployed};
  update_phase(s.detector, inputs, elapsed_s);
  out.phase = s.detector.phase;
  out.frame_ms = worst_ms;
  out.tick = s.samples;
}

}  // namespace avrel::plugin::simdata
