// The proactive controller's pure rules over one simulator sample.

#include <avrel/atc/proactive.hpp>

#include <algorithm>
#include <array>
#include <cmath>

#include <avrel/atc/elapsed.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/navdata/geodesy.hpp>

namespace avrel::atc::proactive {

namespace {

constexpr double kProactiveFeetPerMetre = 3.280839895;
constexpr double kProactiveHalfDayS = 43200.0;
constexpr double kProactiveKnotsPerMs = 1.943844;

bool proactive_position_valid(double lat, double lon) noexcept {
  return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90.0 && std::fabs(lon) <= 180.0;
}

}  // namespace

double magnetic_variation(double heading_true_deg, double heading_mag_deg) noexcept {
  if (!std::isfinite(heading_true_deg) || !std::isfinite(heading_mag_deg) ||
      (heading_true_deg == 0.0 && heading_mag_deg == 0.0)) {
    return 0.0;
  }
  const double v = common::into_circle(heading_true_deg - heading_mag_deg + 180.0) - 180.0;
  return v == -180.0 ? 180.0 : v;
}

WatchWind watch_wind(double direction_true_deg, double speed_kt, double variation_deg) noexcept {
  WatchWind w;
  const double magnetic = common::into_circle(direction_true_deg - variation_deg);
  if (std::isfinite(magnetic)) {
    const auto tens = avrel::common::saturating_cast<std::uint16_t>(std::round(magnetic / 10.0));
    const auto deg = static_cast<std::uint16_t>((tens % 36U) * 10U);
    w.direction_deg = deg == 0 ? std::uint16_t{360} : deg;
  }
  const double speed = std::isfinite(speed_kt) ? std::clamp(std::round(speed_kt), 0.0, 200.0) : 0.0;
  w.speed_kt = avrel::common::saturating_cast<std::uint16_t>(speed);
  return w;
}

std::string_view day_period_for_hour(double hour) noexcept {
  if (!std::isfinite(hour)) {
    return "night";
  }
  hour = std::fmod(hour, 24.0);
  if (hour < 0.0) {
    hour += 24.0;
  }
  if (hour < 5.0) return "night";
  if (hour < 8.0) return "dawn";
  if (hour < 12.0) return "morning";
  if (hour < 19.0) return "afternoon";
  if (hour < 22.0) return "evening";
  return "night";
}

std::string_view day_period(double local_time_s, double zulu_time_s, double longitude_deg) noexcept {
  const double hour = local_time_s != 0.0 ? local_time_s / 3600.0 : zulu_time_s / 3600.0 + longitude_deg / 15.0;
  return day_period_for_hour(hour);
}

std::uint32_t traffic_ahead(const RunwayGeometry& runway, std::span<const TrafficPoint> traffic,
                            double elevation_ft) noexcept {
  constexpr double kAheadM = 5556.0;
  // The distance's bounds settle nearly every target without the exact
  // distance's trigonometry: only those near 3 NM need it.
  const navdata::DistanceFloor floor(runway.threshold_lat, runway.threshold_lon);
  const double beyond = navdata::DistanceFloor::term_beyond(kAheadM);
  const double within = navdata::DistanceFloor::term_within(kAheadM);
  std::uint32_t count = 0;
  for (const TrafficPoint& t : traffic) {
    if (!proactive_position_valid(t.latitude_deg, t.longitude_deg)) {
      continue;
    }
    const double height_ft = t.elevation_m * kProactiveFeetPerMetre - elevation_ft;
    if (!(height_ft > 50.0 && height_ft < 1500.0)) {
      continue;
    }
    if (floor.term(t.latitude_deg, t.longitude_deg) > beyond) {
      continue;
    }
    if (floor.term_ceiling(t.latitude_deg, t.longitude_deg) < within ||
        navdata::distance_m(t.latitude_deg, t.longitude_deg, runway.threshold_lat, runway.threshold_lon) <= kAheadM) {
      ++count;
    }
  }
  return count;
}

QuietChange quiet_change(std::string_view template_id) noexcept {
  static constexpr std::array<std::string_view, 6> kStarts{"lost-assist",          "emergency-ground",
                                                          "priority-granted",     "urgency-acknowledged",
                                                          "emergency-acknowledge", "fuel-emergency-acknowledged"};
  if (std::find(kStarts.begin(), kStarts.end(), template_id) != kStarts.end()) {
    return QuietChange::Start;
  }
  return template_id == "emergency-cancelled" ? QuietChange::End : QuietChange::Unchanged;
}

FollowUpSample follow_up_observation(double heading_true_deg, double heading_mag_deg, double lat, double lon,
                                     double now_s, double groundspeed_ms, bool on_ground) noexcept {
  FollowUpSample s;
  const bool heading_valid = std::isfinite(heading_true_deg) && std::isfinite(heading_mag_deg) &&
                             !(heading_true_deg == 0.0 && heading_mag_deg == 0.0);
  if (heading_valid) {
    s.magnetic_heading = heading_mag_deg;
  }
  if (proactive_position_valid(lat, lon)) {
    s.position = navdata::LatLon{lat, lon};
  }
  s.time = now_s;
  s.ground_speed_kt = std::isfinite(groundspeed_ms) ? groundspeed_ms * kProactiveKnotsPerMs : 0.0;
  s.on_ground = on_ground;
  return s;
}

double ContinuousClock::advance(double zulu_s) noexcept {
  if (!std::isfinite(zulu_s)) {
    return now();
  }
  const bool was_started = started_;
  const double before = now();
  if (started_ && last_zulu_ - zulu_s > kProactiveHalfDayS) {
    days_ += common::SECONDS_PER_DAY;
  }
  started_ = true;
  last_zulu_ = zulu_s;
  if (was_started) {
    const double step = now() - before;
    set_s_ += step - common::flown_s(step);
  }
  return now();
}

double ContinuousClock::at(double zulu_s) const noexcept {
  if (!started_ || !std::isfinite(zulu_s)) {
    return std::isfinite(zulu_s) ? zulu_s : now();
  }
  double diff = zulu_s - last_zulu_;
  if (diff < -kProactiveHalfDayS) {
    diff += common::SECONDS_PER_DAY;
  } else if (diff > kProactiveHalfDayS) {
    diff -= common::SECONDS_PER_DAY;
  }
  return now() + diff;
}

}  // namespace avrel::atc::proactive
