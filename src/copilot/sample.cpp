#include "avrel/copilot/sample.hpp"

#include <cmath>

#include <avrel/atc/elapsed.hpp>


namespace avrel::copilot::coach {
namespace {

constexpr double kFeetPerMetre = 3.280839895;
constexpr double kKnotsPerMetrePerSecond = 1.943844;
constexpr double kHpaPerInHg = 33.86388667;
constexpr double kSecondsPerDay = 86400.0;

double at_least_zero(float value) noexcept {
  const auto v = static_cast<double>(value);
  return v > 0.0 ? v : 0.0;
}

std::optional<double> finite(std::optional<float> value) noexcept {
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return static_cast<double>(*value);
}

}  // namespace

double SampleClock::advance(double zulu_time_s) noexcept {
  if (!std::isfinite(zulu_time_s) || zulu_time_s < 0.0 || zulu_time_s > kSecondsPerDay) return clock_s_;
  if (!last_zulu_s_) {
    clock_s_ = zulu_time_s;
  } else {
    clock_s_ += atc::common::flown_s(atc::common::elapsed_s(zulu_time_s, *last_zulu_s_));
  }
  last_zulu_s_ = zulu_time_s;
  return clock_s_;
}

double into_full_circle(double degrees) noexcept {
  const double r = std::fmod(degrees, 360.0);
  return r < 0.0 ? r + 360.0 : r;
}

CoachSample coach_sample(const ipc::SimState& state, double clock_s) {
  const ipc::Position& pos = state.position;
  const ipc::Aircraft& aircraft = state.aircraft;
  const ipc::Weather& weather = state.weather;
  const ipc::Avionics& avionics = state.avionics;
  const ipc::Systems& systems = state.systems;

  CoachSample s;
  s.time = static_cast<double>(state.zulu_time_sec);
  s.clock_s = clock_s;

  s.latitude_deg = pos.latitude_deg;
  s.longitude_deg = pos.longitude_deg;
  s.position_valid = std::isfinite(pos.latitude_deg) && std::isfinite(pos.longitude_deg) &&
                     std::fabs(pos.latitude_deg) <= 90.0 && std::fabs(pos.longitude_deg) <= 180.0;
  s.phase = std::string(ipc::flight_phase_name(state.phase));

  s.altitude_ft = pos.elevation_m * kFeetPerMetre;
  s.height_above_ground_ft = static_cast<double>(pos.agl_m) * kFeetPerMetre;
  s.indicated_airspeed_kt = static_cast<double>(pos.indicated_airspeed_kt);
  s.groundspeed_kt = static_cast<double>(pos.groundspeed_ms) * kKnotsPerMetrePerSecond;
  s.vertical_speed_fpm = static_cast<double>(pos.vertical_speed_fpm);
  s.heading_mag_deg = into_full_circle(static_cast<double>(pos.heading_mag_deg));
  s.heading_true_deg = into_full_circle(static_cast<double>(pos.heading_true_deg));
  s.pitch_deg = static_cast<double>(pos.pitch_deg);
  s.bank_deg = static_cast<double>(pos.roll_deg);
  s.flap_ratio = static_cast<double>(aircraft.flap_deploy_ratio);
  s.parking_brake_ratio = static_cast<double>(aircraft.parking_brake);

  s.fuel_kg = static_cast<double>(aircraft.fuel_kg);
  if (avionics.fuel_flow_kg_s) s.fuel_flow_kg_h = static_cast<double>(*avionics.fuel_flow_kg_s) * 3600.0;
  const ipc::simstate::FuelSides sides = ipc::simstate::fuel_side_totals(systems);
  s.right_tank_exists = sides.right.has_value();
  if (sides.left && sides.right) {
    s.fuel_left_kg = sides.left;
    s.fuel_right_kg = sides.right;
  }

  s.wind_from_deg = static_cast<double>(weather.wind_direction_deg);
  s.wind_kt = static_cast<double>(weather.wind_speed_kt);
  s.visibility_sm = static_cast<double>(weather.visibility_sm);
  s.qnh_hpa = static_cast<double>(weather.qnh_pa) / 100.0;
  s.altimeter_hpa = static_cast<double>(avionics.altimeter_setting_inhg) * kHpaPerInHg;
  s.outside_air_temperature_c = finite(systems.ambient_temperature_c);
  s.temperature_c = s.outside_air_temperature_c.value_or(static_cast<double>(weather.temperature_c));
  s.precipitation_ratio = static_cast<double>(weather.precipitation_ratio);
  s.precipitation_known = std::isfinite(weather.precipitation_ratio);
  if (weather.clouds) {
    std::vector<CoachCloudLayer> layers;
    layers.reserve(weather.clouds->size());
    for (const ipc::CloudLayer& layer : *weather.clouds) {
      CoachCloudLayer l;
      l.base_ft = static_cast<double>(layer.base_msl_m) * kFeetPerMetre;
      if (layer.tops_msl_m) l.tops_ft = static_cast<double>(*layer.tops_msl_m) * kFeetPerMetre;
      l.coverage = static_cast<double>(layer.coverage);
      layers.push_back(l);
    }
    s.cloud_layers = std::move(layers);
  }

  s.vne_kt = at_least_zero(avionics.vne_kt);
  s.vno_kt = at_least_zero(avionics.vno_kt);
  s.vfe_kt = at_least_zero(avionics.vfe_kt);
  s.vso_kt = at_least_zero(avionics.vso_kt);
  s.com1_khz = state.radios.com1_hz > 0 ? static_cast<std::uint32_t>(state.radios.com1_hz / 1000) : 0U;

  if (aircraft.max_takeoff_mass_kg > 0.0F) s.max_takeoff_mass_kg = static_cast<double>(aircraft.max_takeoff_mass_kg);
  if (aircraft.engine_type >= 0) s.engine_type = aircraft.engine_type;
  s.elevator_trim_ratio = finite(systems.elevator_trim_ratio);
  s.takeoff_trim_ratio = finite(systems.takeoff_trim_ratio);
  s.lowest_mixture_ratio = ipc::simstate::lowest_finite_value(systems.mixture_ratio);
  s.pitot_heat_on = systems.pitot_heat_on;

  s.on_ground = aircraft.on_ground;
  s.paused = state.paused;
  s.gear_retractable = avionics.gear_retractable;
  s.gear_down = aircraft.gear_deployed || !avionics.gear_retractable;
  s.stall_warning = avionics.stall_warning;
  s.engines_running = aircraft.engines_running > 0;
  return s;
}

}  // namespace avrel::copilot::coach
