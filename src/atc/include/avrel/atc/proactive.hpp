#pragma once
// The proactive controller's pure rules: what it reads from one simulator
// sample (variation, the wind it works with, the period of the day, the
// follow-up observation), how many aircraft are ahead in the circuit, which
// transmissions start or end the quiet period after an emergency, and the one
// continuous simulator clock its delays are measured on.

#include <avrel/atc/common.hpp>
#include <avrel/atc/station.hpp>

#include <cstdint>
#include <span>
#include <string_view>

namespace avrel::atc::proactive {

// (true - magnetic + 180) folded into [0, 360), minus 180; -180 reads +180.
// 0 when both headings are exactly 0 or either is not finite.
double magnetic_variation(double heading_true_deg, double heading_mag_deg) noexcept;

struct WatchWind {
  std::uint16_t direction_deg = 360;  // magnetic, to the nearest ten, 360 for north
  std::uint16_t speed_kt = 0;         // 0 to 200
  friend bool operator==(const WatchWind&, const WatchWind&) = default;
};
WatchWind watch_wind(double direction_true_deg, double speed_kt, double variation_deg) noexcept;

// "night", "dawn", "morning", "afternoon", "evening": from the local time,
// or, when it is exactly 0, the zulu time shifted by the longitude.
std::string_view day_period(double local_time_s, double zulu_time_s, double longitude_deg) noexcept;
// The same words for an hour of the day (any real; folded into [0, 24)).
std::string_view day_period_for_hour(double hour) noexcept;

struct TrafficPoint {
  double latitude_deg = 0.0;
  double longitude_deg = 0.0;
  double elevation_m = 0.0;
};
// Other aircraft with a valid position, 50 to 1500 ft above the field
// (both exclusive) and within 5556 m of the threshold.
std::uint32_t traffic_ahead(const RunwayGeometry& runway, std::span<const TrafficPoint> traffic,
                            double elevation_ft) noexcept;

enum class QuietChange : std::uint8_t { Unchanged = 0, Start = 1, End = 2 };
// The template id compared whole.
QuietChange quiet_change(std::string_view template_id) noexcept;
inline constexpr double QUIET_PERIOD_S = 900.0;
inline constexpr double QUIET_AFTER_PRESS_S = 20.0;

// What the follow-up check sees of one sample.
FollowUpSample follow_up_observation(double heading_true_deg, double heading_mag_deg, double lat, double lon,
                                     double now_s, double groundspeed_ms, bool on_ground) noexcept;

// Zulu seconds of day read as one running clock: a drop of more than 12 h
// between two readings is midnight (a day is added); a smaller drop is the
// simulator's clock set back, passed on unchanged. Every step that is not
// time flown (common::flown_s: any step back, or on by more than a minute)
// is the clock being set, and is summed, so that deadlines kept on this clock
// can move with it.
class ContinuousClock {
 public:
  double advance(double zulu_s) noexcept;
  // A zulu reading taken near the latest one, on the running clock.
  double at(double zulu_s) const noexcept;
  double now() const noexcept { return last_zulu_ + days_; }
  // Seconds the clock has been set by since it started, on minus back.
  double set_s() const noexcept { return set_s_; }

 private:
  bool started_ = false;
  double last_zulu_ = 0.0;
  double days_ = 0.0;  // seconds added for the midnights passed
  double set_s_ = 0.0;
};

}  // namespace avrel::atc::proactive
