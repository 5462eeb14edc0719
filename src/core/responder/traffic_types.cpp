#include <avrel/core/responder/traffic_types.hpp>

#include <avrel/navdata/geodesy.hpp>

#include <cmath>
#include <utility>

namespace avrel::core::responder {

namespace {

std::optional<atc::traffic_info::ShortTag> tag_of(const RealTrafficReport& report) noexcept {
  if (!report.type) {
    return std::nullopt;
  }
  return atc::traffic_info::is_short_tag(*report.type);
}

}  // namespace

void RealTrafficFeed::replace(RealTrafficSnapshot snapshot) {
  std::lock_guard lock(mutex_);
  latest_ = std::move(snapshot);
}

void RealTrafficFeed::clear() {
  std::lock_guard lock(mutex_);
  latest_.reset();
}

bool report_matches_target(const RealTrafficReport& report, std::chrono::nanoseconds age, const TrafficTarget& target,
                           std::optional<double> qnh_hpa) noexcept {
  const auto reported = navdata::checked_position(report.latitude_deg, report.longitude_deg);
  if (!reported) {
    return false;
  }
  navdata::LatLon position = *reported;
  // The report is as old as the snapshot: move it on to where the aircraft
  // should be now. Aircraft on the ground are left where they were seen.
  if (report.groundspeed_kt && report.track_deg && !report.on_ground) {
    const double seconds = static_cast<double>(age.count()) / 1e9;
    const double distance_nm = seconds * *report.groundspeed_kt / 3600.0;
    if (const auto moved = navdata::destination_point(position.lat, position.lon, *report.track_deg, distance_nm)) {
      position = *moved;
    }
  }
  if (!report.altitude_ft) {
    return false;
  }
  const double horizontal_nm =
      navdata::distance_nm(position.lat, position.lon, target.lat, target.lon);
  if (!(horizontal_nm <= TRAFFIC_MATCH_DISTANCE_NM)) {
    return false;
  }
  double altitude = static_cast<double>(*report.altitude_ft);
  if (qnh_hpa) {
    altitude += (*qnh_hpa - STANDARD_PRESSURE_HPA) * FEET_PER_HPA;
  }
  return std::fabs(altitude - target.altitude_ft) <= TRAFFIC_MATCH_HEIGHT_FT;
}

void tag_traffic_types(const RealTrafficFeed& feed, std::span<TrafficTarget> traffic, std::optional<double> qnh_hpa,
                       std::chrono::system_clock::time_point now) {
  feed.with_latest([&](const RealTrafficSnapshot* snapshot) {
    if (snapshot == nullptr || traffic.empty()) {
      return;
    }
    // A fetch time after `now` cannot be compared: it counts as fresh, and
    // nothing is dead-reckoned.
    std::chrono::nanoseconds age{0};
    if (snapshot->fetched_at <= now) {
      age = std::chrono::duration_cast<std::chrono::nanoseconds>(now - snapshot->fetched_at);
      if (age > REAL_TRAFFIC_MAX_AGE) {
        return;
      }
    }
    const auto& reports = snapshot->reports;
    for (auto& target : traffic) {
      std::size_t first = 0;
      while (first < reports.size() && !report_matches_target(reports[first], age, target, qnh_hpa)) {
        ++first;
      }
      if (first == reports.size()) {
        continue;
      }
      const auto tag = tag_of(reports[first]);
      bool ambiguous = false;
      for (std::size_t i = first + 1; i < reports.size() && !ambiguous; ++i) {
        if (report_matches_target(reports[i], age, target, qnh_hpa)) {
          ambiguous = tag_of(reports[i]) != tag;
        }
      }
      if (ambiguous) {
        continue;
      }
      // Every match agrees, possibly on having no type at all.
      target.type = tag;
    }
  });
}

void tag_traffic_types(const RealTrafficFeed& feed, std::span<TrafficTarget> traffic, std::optional<double> qnh_hpa) {
  tag_traffic_types(feed, traffic, qnh_hpa, std::chrono::system_clock::now());
}

}  // namespace avrel::core::responder
