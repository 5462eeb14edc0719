#pragma once
// One simulator update as the executor reads it, built by the transit tasks
// from each state message.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace avrel::scenarios {

enum class TriState : std::uint8_t { no, yes, unknown };

struct FlightSample {
  std::uint64_t time_ms = 0;
  double agl_ft = 0.0;
  double altitude_ft = 0.0;
  double heading_mag_deg = 0.0;
  double true_minus_mag_deg = 0.0;
  double indicated_airspeed_kt = 0.0;
  double groundspeed_kt = 0.0;
  double roll_deg = 0.0;
  double pitch_deg = 0.0;
  double vertical_speed_fpm = 0.0;
  double latitude_deg = 0.0;
  double longitude_deg = 0.0;
  bool engines_running = false;
  std::uint32_t engine_count = 0;
  std::uint32_t squawk = 0;
  bool paused = false;
  bool on_ground = false;
  bool parking_brake_set = false;
  TriState real_weather = TriState::unknown;
  // (altitude above mean sea level in metres, speed in knots), simulator order
  std::vector<std::pair<double, double>> winds_aloft;
  std::optional<double> slip_deg;
  std::optional<double> course_deviation_dots;
  std::optional<double> glideslope_deviation_dots;
  bool stall_warning = false;
};

}  // namespace avrel::scenarios
