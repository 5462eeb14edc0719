#pragma once
// The instructor's view of one simulator sample, in the units an instructor
// speaks in (feet, knots, hectopascals, degrees 0 to 360), and the continuous
// clock that every rule stated in sample time reads.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <avrel/ipc/simstate.hpp>

namespace avrel::copilot::coach {

// Seconds that keep running across midnight UTC and through a clock the pilot
// sets back or forward: the first zulu time of day starts it, and each sample
// adds the time of day that passed since the previous one when that lies
// within 0 to 60 s (common::flown_s), else nothing. A pause adds nothing, as
// the sim's clock stands.
class SampleClock {
 public:
  // The clock after a sample with this zulu time of day. A time that is not a
  // number, or outside 0 to 86,400, leaves it where it was.
  double advance(double zulu_time_s) noexcept;
  double now_s() const noexcept { return clock_s_; }

 private:
  std::optional<double> last_zulu_s_;
  double clock_s_ = 0.0;
};

struct CoachCloudLayer {
  double base_ft = 0.0;
  std::optional<double> tops_ft;
  double coverage = 0.0;  // 0 .. 1 of the sky

  friend bool operator==(const CoachCloudLayer&, const CoachCloudLayer&) = default;
};

struct CoachSample {
  // The simulator's UTC time of day in seconds (0 again at midnight): for
  // showing a time only. Elapsed times are differences of clock_s.
  double time = 0.0;
  double clock_s = 0.0;

  bool position_valid = false;
  double latitude_deg = 0.0;
  double longitude_deg = 0.0;
  std::string phase;  // the FlightPhase's wire name ("parked", "taxi", ...)

  double altitude_ft = 0.0;
  double height_above_ground_ft = 0.0;
  double indicated_airspeed_kt = 0.0;
  double groundspeed_kt = 0.0;
  double vertical_speed_fpm = 0.0;
  double heading_mag_deg = 0.0;   // 0 .. 360
  double heading_true_deg = 0.0;  // 0 .. 360
  double pitch_deg = 0.0;
  double bank_deg = 0.0;
  double flap_ratio = 0.0;
  double parking_brake_ratio = 0.0;

  double fuel_kg = 0.0;
  double fuel_flow_kg_h = 0.0;  // 0 when the sample carries none
  // Both present when the aircraft has tanks on both sides, else both none.
  std::optional<double> fuel_left_kg;
  std::optional<double> fuel_right_kg;
  bool right_tank_exists = false;

  double wind_from_deg = 0.0;
  double wind_kt = 0.0;
  double visibility_sm = 0.0;
  double qnh_hpa = 0.0;        // 0 when the simulator gave none
  double altimeter_hpa = 0.0;  // the pilot's altimeter setting
  // The aircraft's own reading when known, else the weather's at the aircraft.
  double temperature_c = 0.0;
  // The aircraft's own outside-air reading; none when it has none.
  std::optional<double> outside_air_temperature_c;
  double precipitation_ratio = 0.0;
  bool precipitation_known = false;
  // None when the simulator reports no layer, unlike an empty list.
  std::optional<std::vector<CoachCloudLayer>> cloud_layers;

  // 0 when unknown (negative values are raised to 0).
  double vne_kt = 0.0;
  double vno_kt = 0.0;
  double vfe_kt = 0.0;
  double vso_kt = 0.0;
  std::uint32_t com1_khz = 0;

  std::optional<double> max_takeoff_mass_kg;  // present when above 0
  std::optional<std::int32_t> engine_type;    // X-Plane's number (0 and 1 piston) when 0 or more
  std::optional<double> elevator_trim_ratio;
  std::optional<double> takeoff_trim_ratio;
  std::optional<double> lowest_mixture_ratio;  // over the engines, finite values only
  std::optional<bool> pitot_heat_on;

  bool on_ground = false;
  bool paused = false;
  bool gear_retractable = false;
  bool gear_down = false;  // deployed, or fixed gear
  bool stall_warning = false;
  bool engines_running = false;

  bool mtow_known() const noexcept { return max_takeoff_mass_kg.has_value(); }
  bool engine_type_known() const noexcept { return engine_type.has_value(); }

  friend bool operator==(const CoachSample&, const CoachSample&) = default;
};

// The sample as the instructor sees it; a pure conversion of this sample
// alone, with the clock's reading for it.
CoachSample coach_sample(const ipc::SimState& state, double clock_s);

// An angle brought into 0 to 360 (a negative remainder gets 360 added).
double into_full_circle(double degrees) noexcept;

}  // namespace avrel::copilot::coach
