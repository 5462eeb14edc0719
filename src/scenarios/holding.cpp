#include "avrel/scenarios/holding.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "avrel/common/saturating_cast.hpp"
#include "scenario_support.hpp"

namespace avrel::scenarios {

namespace {

using detail::rad;
constexpr double near_nm = 0.75;
constexpr double away_nm = 1.2;

using detail::wrap360;

// Distance in nm with the cosine of the mean of the two latitudes.
double distance_nm(double lat0, double lon0, double lat, double lon) noexcept {
  const double north = (lat - lat0) * 60.0;
  const double east = (lon - lon0) * 60.0 * std::cos((lat0 + lat) / 2.0 * rad);
  return std::hypot(north, east);
}

bool level(double roll_deg) noexcept { return std::fabs(roll_deg) <= 10.0; }

}  // namespace

namespace holding {

double fold(double a) noexcept {
  const double d = wrap360(a);
  return d > 180.0 ? 360.0 - d : d;
}

std::pair<HoldEntry, std::optional<HoldEntry>> entry_for_heading(double heading_deg,
                                                                 double inbound_course_deg,
                                                                 bool right_turns) noexcept {
  double d = wrap360(heading_deg - inbound_course_deg);
  if (!right_turns) d = wrap360(360.0 - d);
  HoldEntry entry = HoldEntry::direct;
  if (d >= 110.0 && d < 180.0) {
    entry = HoldEntry::offset;
  } else if (d >= 180.0 && d < 290.0) {
    entry = HoldEntry::parallel;
  }
  std::optional<HoldEntry> other;
  if (fold(d - 110.0) <= 5.0) {
    other = entry == HoldEntry::direct ? HoldEntry::offset : HoldEntry::direct;
  } else if (fold(d - 180.0) <= 5.0) {
    other = entry == HoldEntry::parallel ? HoldEntry::offset : HoldEntry::parallel;
  } else if (fold(d - 290.0) <= 5.0) {
    other = entry == HoldEntry::parallel ? HoldEntry::direct : HoldEntry::parallel;
  }
  return {entry, other};
}

}  // namespace holding

using holding::fold;

void LapCounter::update(double latitude_deg, double longitude_deg, double true_heading_deg) noexcept {
  const double r = distance_nm(lat_, lon_, latitude_deg, longitude_deg);
  if (near_) {
    if (r < closest_nm_) {
      closest_nm_ = r;
      closest_heading_ = true_heading_deg;
    } else if (r > away_nm) {
      near_ = false;
      if (!first_pass_seen_) {
        first_pass_seen_ = true;  // the first pass is the arrival
      } else if (fold(closest_heading_ - course_) <= 60.0 && laps_ < UINT32_MAX) {
        ++laps_;
      }
    }
  } else if (r <= near_nm) {
    near_ = true;
    closest_nm_ = r;
    closest_heading_ = true_heading_deg;
  }
}

HoldTracker::HoldTracker(double latitude_deg, double longitude_deg, double inbound_course_deg,
                         bool right_turns) noexcept
    : lat_(latitude_deg),
      lon_(longitude_deg),
      inbound_(inbound_course_deg),
      outbound_(wrap360(inbound_course_deg + 180.0)),
      right_(right_turns) {}

void HoldTracker::take_arrival(double d, double heading_mag, double true_heading) noexcept {
  arrived_ = true;
  closest_nm_ = d;
  closest_heading_mag_ = heading_mag;
  armed_ = true;
  turned_away_ = false;
  net_turn_ = 0.0;
  previous_heading_ = true_heading;
  longest_.reset();
  segment_.reset();
}

void HoldTracker::record(std::vector<std::uint32_t>& legs, Timing& t, std::uint64_t now) noexcept {
  t.running = false;
  const std::uint64_t duration = now > t.start_ms ? now - t.start_ms : 0;
  if (duration < 10000 || legs.size() >= max_legs) return;
  const std::uint64_t s = (duration + 500) / 1000;
  legs.push_back(s > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(s));
}

void HoldTracker::update(std::uint64_t time_ms, double latitude_deg, double longitude_deg,
                         double true_heading_deg, double heading_mag_deg, double roll_deg,
                         double indicated_airspeed_kt) noexcept {
  const bool wings_level = level(roll_deg);
  // 1. Straight segments.
  std::optional<Closed> just_closed;
  if (!wings_level) {
    if (segment_) {
      Closed c;
      c.duration_ms = time_ms > segment_->start_ms ? time_ms - segment_->start_ms : 0;
      c.mean_heading = wrap360(std::atan2(segment_->sum_sin, segment_->sum_cos) / rad);
      just_closed = c;
      segment_.reset();
    }
  } else {
    if (!segment_) segment_ = Segment{time_ms, 0.0, 0.0};
    segment_->sum_cos += std::cos(true_heading_deg * rad);
    segment_->sum_sin += std::sin(true_heading_deg * rad);
  }
  // 2. Arrival, until the aeroplane has passed the fix.
  if (!passed_) {
    const double d = distance_nm(lat_, lon_, latitude_deg, longitude_deg);
    if (!arrived_) {
      if (d <= near_nm) take_arrival(d, heading_mag_deg, true_heading_deg);
    } else if (d < closest_nm_) {
      take_arrival(d, heading_mag_deg, true_heading_deg);
    } else if (d > away_nm) {
      passed_ = true;
      arrival_heading_mag_ = closest_heading_mag_;
    }
  }
  // 3. Highest speed once arrived.
  if (arrived_ && std::isfinite(indicated_airspeed_kt)) {
    speed_max_ = speed_max_ ? std::max(*speed_max_, indicated_airspeed_kt) : indicated_airspeed_kt;
  }
  // 4. Entry evaluation: the net turn, and whether it turned away.
  if (armed_) {
    if (previous_heading_) {
      double change = wrap360(true_heading_deg - *previous_heading_);
      if (change > 180.0) change -= 360.0;
      net_turn_ += change;
    }
    if (fold(true_heading_deg - inbound_) > 90.0) turned_away_ = true;
  }
  // 5. The longest straight segment of the entry.
  if (just_closed && armed_ && (!longest_ || just_closed->duration_ms > longest_->duration_ms)) {
    longest_ = just_closed;
  }
  // 6. Entry complete: level, on the inbound course, after having turned away.
  if (armed_ && wings_level && fold(true_heading_deg - inbound_) <= 20.0 && turned_away_) {
    armed_ = false;
    evaluated_ = true;
    inbound_timing_ = Timing{true, time_ms};
    const double s = right_ ? 1.0 : -1.0;
    entry_.reset();
    if (net_turn_ * s < 0) {
      entry_ = HoldEntry::parallel;
    } else if (longest_) {
      const double teardrop = wrap360(outbound_ - 30.0 * s);
      const double m = fold(longest_->mean_heading - outbound_);
      const double n = fold(longest_->mean_heading - teardrop);
      if (m > n && n <= 15.0) {
        entry_ = HoldEntry::offset;
      } else if (m <= 15.0) {
        entry_ = HoldEntry::direct;
      }
    }
  }
  // 7. Along- and cross-track from the fix.
  previous_heading_ = true_heading_deg;
  const double north = (latitude_deg - lat_) * 60.0;
  const double east = (longitude_deg - lon_) * 60.0 * std::cos(lat_ * rad);
  const double along = north * std::cos(inbound_ * rad) + east * std::sin(inbound_ * rad);
  const double cross = std::fabs(east * std::cos(inbound_ * rad) - north * std::sin(inbound_ * rad));
  const std::optional<double> p = previous_along_;
  previous_along_ = along;
  if (!evaluated_) return;
  // 8. Fix passage and abeam.
  bool passage = false;
  if (p) {
    if (*p < 0 && along >= 0 && cross <= near_nm && fold(true_heading_deg - inbound_) <= 90.0) {
      if (inbound_timing_.running) record(inbound_legs_, inbound_timing_, time_ms);
      abeam_ = false;
      passage = true;
    } else if (*p > 0 && along <= 0 && fold(true_heading_deg - outbound_) <= 90.0) {
      abeam_ = true;
      abeam_ms_ = time_ms;
    }
  }
  // 9. Outbound leg, timed from abeam the fix.
  if (wings_level && fold(true_heading_deg - outbound_) <= 25.0) {
    if (!outbound_timing_.running) outbound_timing_ = Timing{true, time_ms};
    if (abeam_ && abeam_ms_ > outbound_timing_.start_ms) outbound_timing_.start_ms = abeam_ms_;
    return;
  }
  if (outbound_timing_.running) record(outbound_legs_, outbound_timing_, time_ms);
  if (!wings_level) {
    if (!passage) inbound_timing_.running = false;
    return;
  }
  // 10. Inbound leg.
  const double off_inbound = fold(true_heading_deg - inbound_);
  if (off_inbound <= 25.0 && along < 0) {
    if (!inbound_timing_.running) inbound_timing_ = Timing{true, time_ms};
  } else if (!(off_inbound <= 25.0 || passage)) {
    inbound_timing_.running = false;
  }
}

HoldMetrics HoldTracker::metrics() const noexcept {
  HoldMetrics m;
  if (passed_) {
    const double r = wrap360(std::round(arrival_heading_mag_));
    const auto h = common::saturating_cast<std::uint32_t>(r);
    m.arrival_heading_deg = h == 0 ? 360U : h;
  }
  if (!outbound_legs_.empty()) {
    const auto [lo, hi] = std::minmax_element(outbound_legs_.begin(), outbound_legs_.end());
    m.outbound_min_s = *lo;
    m.outbound_max_s = *hi;
  }
  if (!inbound_legs_.empty()) {
    const auto [lo, hi] = std::minmax_element(inbound_legs_.begin(), inbound_legs_.end());
    m.inbound_min_s = *lo;
    m.inbound_max_s = *hi;
  }
  if (speed_max_ && !std::isnan(*speed_max_) && *speed_max_ >= 0) {
    m.speed_max_kt = common::saturating_cast<std::uint32_t>(std::round(*speed_max_));
  }
  m.entry = entry_;
  return m;
}

}  // namespace avrel::scenarios
