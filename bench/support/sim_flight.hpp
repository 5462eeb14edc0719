/*
 * Each call to next() moves the flight on by one 0.2 s step: it advances the kept position and
 * heading, works out the rest from the sample counter, fills a SimState and only then raises the
 * counter. Position and heading are running sums, so samples come only in order. The minute within
 * the round picks phase and height, while clock, fuel, wind and traffic follow the total count and
 * run on across rounds. Nothing is random: the same constructor arguments give the same flight.
 */
#pragma once
// Benchmark support: a flight as the plug-in samples it, five times a
// second, around a real aerodrome: two minutes of taxi, then a take-off, a
// climb to 3,000 ft above the field, turns that wander round the area and a
// descent back, in 20-minute rounds; fifty other aircraft circle nearby.
// The samples are worked out one at a time so a two-hour flight costs no
// memory.

#include <avrel/ipc/simstate.hpp>

#include <cmath>
#include <cstdint>
#include <string>

namespace avrel::bench {

class SimFlight {
 public:
  static constexpr double STEP_S = 0.2;
  // 20 min x 60 s x 5 samples = 6,000, so two hours are 36,000 samples or six rounds. The 5 must
  // agree with STEP_S, and so must the 300 samples a minute in next().
  static constexpr int ROUND_SAMPLES = 20 * 60 * 5;

  SimFlight(double lat, double lon, double field_elevation_ft, double start_zulu_s)
      : lat_(lat), lon_(lon), field_ft_(field_elevation_ft), zulu_(start_zulu_s), ref_lat_(lat), ref_lon_(lon) {}

  // The next sample.
  ipc::SimState next() {
    const int in_round = index_ % ROUND_SAMPLES;
    const double minute = in_round / 300.0;
    const bool ground = minute < 2.0;
    // The turns end a round at some distance from the field, so the position jumps back here. Bank
    // is zero on the ground, so the heading stays 90 for the whole taxi.
    if (in_round == 0) {  // each round starts back at the field
      lat_ = ref_lat_;
      lon_ = ref_lon_;
      heading_ = 90.0;
    }
    const double gs_kt = ground ? 12.0 + 3.0 * std::sin(index_ * 0.01) : 95.0 + 8.0 * std::sin(index_ * 0.004);
    const double bank = ground ? 0.0 : 30.0 * std::sin(index_ * 0.0025);
    // A level turn: rate = g tan(bank) / v.
    const double v_ms = gs_kt * 0.514444;
    // At 30 degrees of bank and 95 kt (48.9 m/s) this is about 6.6 degrees a second, or 1.3 a
    // sample.
    if (v_ms > 1.0) heading_ += (9.80665 * std::tan(bank * 3.141592653589793 / 180.0) / v_ms) * 57.29577951308232 * STEP_S;
    heading_ = std::fmod(heading_ + 360.0, 360.0);
    const double dist_m = v_ms * STEP_S;
    lat_ += dist_m * std::cos(heading_ * 0.017453292519943295) / 111'195.0;
    // A degree of longitude shrinks with the cosine of the latitude, hence the extra divisor.
    lon_ += dist_m * std::sin(heading_ * 0.017453292519943295) / (111'195.0 * std::cos(lat_ * 0.017453292519943295));
    double agl_ft = 0.0;
    double vs_fpm = 0.0;
    if (!ground) {
      // At minute 18 the climb term is held at 3,000 and the descent is 1,500, which leaves 1,500
      // ft; the two cancel at minute 20.
      const double climb = std::min(minute - 2.0, 6.0) * 500.0;  // 3,000 ft by minute 8
      const double descent = minute > 16.0 ? (minute - 16.0) * 750.0 : 0.0;
      agl_ft = std::max(0.0, climb - descent);
      vs_fpm = minute < 8.0 ? 500.0 : minute > 16.0 ? -750.0 : 0.0;
    }

    ipc::SimState s;
    s.tick = static_cast<std::uint64_t>(index_);
    // Worked out from the count, not summed, and wrapped at midnight to stay below 86,400.
    s.zulu_time_sec = static_cast<float>(std::fmod(zulu_ + index_ * STEP_S, 86'400.0));
    s.local_time_sec = s.zulu_time_sec;
    s.phase = ground ? ipc::FlightPhase::taxi
                     : minute < 8.0 ? ipc::FlightPhase::climb
                                    : minute > 16.0 ? ipc::FlightPhase::approach : ipc::FlightPhase::cruise;
    s.position.latitude_deg = lat_;
    s.position.longitude_deg = lon_;
    s.position.elevation_m = (field_ft_ + agl_ft) / 3.280839895;
    s.position.agl_m = static_cast<float>(agl_ft / 3.280839895);
    s.position.heading_true_deg = static_cast<float>(heading_);
    // Adding 352 takes off the 8 degrees of variation without going negative: 3 true gives 355.
    s.position.heading_mag_deg = static_cast<float>(std::fmod(heading_ + 352.0, 360.0));
    s.position.magnetic_variation_deg = -8.0F;
    s.position.groundspeed_ms = static_cast<float>(v_ms);
    s.position.indicated_airspeed_kt = static_cast<float>(gs_kt);
    s.position.vertical_speed_fpm = static_cast<float>(vs_fpm);
    s.position.roll_deg = static_cast<float>(bank);
    s.position.pitch_deg = ground ? 0.0F : 3.0F;
    s.position.attitude_known = true;
    s.position.track_true_deg = static_cast<float>(heading_);
    s.aircraft.icao_type = "C172";
    s.aircraft.tail_number = "LV-ABC";
    s.aircraft.on_ground = ground;
    s.aircraft.flap_deploy_ratio = minute < 4.0 ? 0.3F : 0.0F;
    s.aircraft.gear_deployed = true;
    s.aircraft.engines_running = 1;
    s.aircraft.total_mass_kg = 1000.0F;
    s.aircraft.fuel_kg = static_cast<float>(100.0 - index_ * 0.002);
    s.aircraft.max_takeoff_mass_kg = 1111.0F;
    s.aircraft.engine_count = 1;
    s.aircraft.engine_type = 0;
    s.radios.com1_hz = 118'850'000;
    s.radios.com1_standby_hz = 121'900'000;
    s.radios.transponder_code = 4721;
    s.radios.transponder_mode = 2;
    s.radios.audio_com1 = true;
    s.weather.visibility_sm = 10.0F;
    s.weather.qnh_pa = 101'300.0F;
    s.weather.wind_speed_kt = 12.0F;
    // The integer division comes first, so the wind holds for 3,000 samples (ten minutes) and then
    // veers by 40 degrees.
    s.weather.wind_direction_deg = static_cast<float>((index_ / 3000 * 40) % 360);
    s.weather.temperature_c = 15.0F;
    s.weather.dewpoint_c = 5.0F;
    s.avionics.altimeter_setting_inhg = 29.92F;
    s.avionics.vne_kt = 163.0F;
    s.avionics.vno_kt = 129.0F;
    s.avionics.vfe_kt = 85.0F;
    s.avionics.vso_kt = 40.0F;
    s.avionics.fuel_flow_kg_s = 30.0F / 3600.0F;
    // The 1.5 kg offsets cancel, so the two tanks add up to fuel_kg: 100 gives 48.5 and 51.5.
    s.systems.fuel_tanks = {{static_cast<float>(s.aircraft.fuel_kg / 2.0 - 1.5), -1.0F},
                            {static_cast<float>(s.aircraft.fuel_kg / 2.0 + 1.5), 1.0F}};
    s.systems.mixture_ratio = {1.0F};
    s.systems.engine_running = {true};
    s.systems.pitot_heat_on = false;
    s.systems.ambient_temperature_c = 15.0F;
    for (int t = 0; t < 50; ++t) {
      // The targets sit 0.7 rad apart and circle the field, not the aircraft, stacked from 500 to
      // 2,460 ft above it.
      const double a = t * 0.7 + index_ * 0.0005;
      ipc::Traffic target;
      target.latitude_deg = static_cast<float>(ref_lat_ + 0.02 * std::sin(a));
      target.longitude_deg = static_cast<float>(ref_lon_ + 0.02 * std::cos(a));
      target.elevation_m = static_cast<float>((field_ft_ + 500.0 + 40.0 * t) / 3.280839895);
      s.traffic.push_back(target);
    }
    ++index_;
    return s;
  }

  // The number of samples given so far; the last one's tick is one less.
  int index() const noexcept { return index_; }

 private:
  double lat_;
  double lon_;
  double field_ft_;
  double zulu_;
  double ref_lat_;
  double ref_lon_;
  double heading_ = 90.0;
  int index_ = 0;
};

}  // namespace avrel::bench
