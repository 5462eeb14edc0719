#pragma once
// A scripted aeroplane for executor tests: flies straight legs and standard-
// rate turns at a constant speed over a flat earth, writing one sample every
// 200 ms, so holds, laps and landings can be flown as a pilot would.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "avrel/scenarios/flight_sample.hpp"

namespace scenarios_test {

struct KinematicPilot {
  KinematicPilot(double lat, double lon, double heading, std::uint64_t t)
      : latitude_deg(lat), longitude_deg(lon), heading_deg(heading), time_ms(t) {}

  double latitude_deg;
  double longitude_deg;
  double heading_deg;  // true
  std::uint64_t time_ms;
  double speed_kt = 90.0;
  double variation_deg = 0.0;  // true minus magnetic
  double altitude_ft = 3000.0;
  std::vector<avrel::scenarios::FlightSample> samples;

  static constexpr std::uint64_t step_ms = 200;
  static constexpr double turn_rate_dps = 3.0;

  // Flies `seconds` on the present heading.
  void straight(double seconds) {
    for (double t = 0; t < seconds - 1e-9; t += 0.2) move(0.0);
  }
  // Turns by `degrees`, positive to the right, at the standard rate.
  void turn(double degrees) {
    const double per_step = turn_rate_dps * 0.2 * (degrees >= 0 ? 1.0 : -1.0);
    for (double done = 0; std::fabs(done) < std::fabs(degrees) - 1e-9; done += per_step) {
      const double d = std::fabs(degrees - done) < std::fabs(per_step) ? degrees - done : per_step;
      heading_deg = std::fmod(heading_deg + d + 360.0, 360.0);
      move(degrees >= 0 ? 25.0 : -25.0);
    }
  }
  // Flies straight until the aeroplane is `nm` past the point nearest to (lat, lon).
  void straight_past(double lat, double lon, double nm) {
    double best = 1e9;
    for (int guard = 0; guard < 100000; ++guard) {
      const double d = distance_nm(lat, lon);
      if (d < best) best = d;
      if (d > best + nm) return;
      move(0.0);
    }
  }
  double distance_nm(double lat, double lon) const {
    const double north = (latitude_deg - lat) * 60.0;
    const double east = (longitude_deg - lon) * 60.0 * std::cos(lat * std::numbers::pi / 180.0);
    return std::hypot(north, east);
  }

 private:
  void move(double roll_deg) {
    const double nm = speed_kt / 3600.0 * 0.2;
    const double h = heading_deg * std::numbers::pi / 180.0;
    latitude_deg += nm * std::cos(h) / 60.0;
    longitude_deg += nm * std::sin(h) / (60.0 * std::cos(latitude_deg * std::numbers::pi / 180.0));
    time_ms += step_ms;
    avrel::scenarios::FlightSample s;
    s.time_ms = time_ms;
    s.latitude_deg = latitude_deg;
    s.longitude_deg = longitude_deg;
    s.heading_mag_deg = std::fmod(heading_deg - variation_deg + 360.0, 360.0);
    s.true_minus_mag_deg = variation_deg;
    s.roll_deg = roll_deg;
    s.indicated_airspeed_kt = speed_kt;
    s.groundspeed_kt = speed_kt;
    s.altitude_ft = altitude_ft;
    s.agl_ft = altitude_ft - 100.0;
    s.engines_running = true;
    s.engine_count = 1;
    s.real_weather = avrel::scenarios::TriState::no;
    samples.push_back(s);
  }
};

}  // namespace scenarios_test
