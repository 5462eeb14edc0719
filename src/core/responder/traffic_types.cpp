#include <avrel/core/responder/traffic_types.hpp>

#include <avrel/navdata/geodesy.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace avrel::core::responder {

namespace {

std::optional<atc::traffic_info::ShortTag> tag_of(const RealTrafficReport& report) noexcept {
  if (!report.type) {
    return std::nullopt;
  }
  return atc::traffic_info::is_short_tag(*report.type);
}

}  // namespace

PreparedReport prepare_report(const RealTrafficReport& report) noexcept {
  PreparedReport p;
  p.position = navdata::checked_position(report.latitude_deg, report.longitude_deg);
  // Aircraft on the ground are left where they were seen.
  if (p.position && report.groundspeed_kt && report.track_deg && !report.on_ground) {
    p.start = navdata::destination_start(p.position->lat, p.position->lon, *report.track_deg);
  }
  p.tag = tag_of(report);
  return p;
}

PreparedSnapshot prepare_snapshot(const RealTrafficSnapshot& snapshot) {
  PreparedSnapshot p;
  p.reports.reserve(snapshot.reports.size());
  for (std::size_t i = 0; i < snapshot.reports.size(); ++i) {
    const RealTrafficReport& r = snapshot.reports[i];
    p.reports.push_back(prepare_report(r));
    if (!p.reports.back().position || i > std::numeric_limits<std::uint32_t>::max()) {
      continue;  // matches nothing
    }
    p.by_latitude.push_back(static_cast<std::uint32_t>(i));
    if (p.reports.back().start) {
      const double kt = std::fabs(*r.groundspeed_kt);
      p.fastest_kt = std::isfinite(kt) ? std::max(p.fastest_kt, kt) : std::numeric_limits<double>::infinity();
    }
  }
  std::ranges::sort(p.by_latitude, [&](std::uint32_t a, std::uint32_t b) {
    return p.reports[a].position->lat < p.reports[b].position->lat;
  });
  return p;
}

void RealTrafficFeed::replace(RealTrafficSnapshot snapshot) {
  // Prepared before the lock is taken: the sample worker waits on it.
  PreparedSnapshot prepared = prepare_snapshot(snapshot);
  std::lock_guard lock(mutex_);
  latest_ = std::move(snapshot);
  prepared_ = std::move(prepared);
}

void RealTrafficFeed::clear() {
  std::lock_guard lock(mutex_);
  latest_.reset();
  prepared_ = PreparedSnapshot{};
}

namespace {

// A report as it is compared with every target: dead-reckoned to now and
// its altitude corrected for the pressure, once per sample, with its type tag
// read once rather than once per target it matches.
struct ReportNow {
  navdata::LatLon position;
  double altitude_ft = 0.0;
  std::optional<atc::traffic_info::ShortTag> tag;
  std::uint64_t tag_key = 0;  // equal exactly when the tags are (none included), compared without a call
};

std::uint64_t tag_key_of(const std::optional<atc::traffic_info::ShortTag>& tag) noexcept {
  if (!tag) {
    return 0;
  }
  std::uint64_t key = 1U | (static_cast<std::uint64_t>(tag->length) << 8);
  for (std::size_t i = 0; i < tag->bytes.size(); ++i) {
    key |= static_cast<std::uint64_t>(static_cast<unsigned char>(tag->bytes[i])) << (16 + 8 * i);
  }
  return key;
}

// None when the report can match no target (no valid position, no altitude).
std::optional<ReportNow> report_now(const RealTrafficReport& report, const PreparedReport& prepared,
                                    std::chrono::nanoseconds age, std::optional<double> qnh_hpa) noexcept {
  if (!prepared.position || !report.altitude_ft) {
    return std::nullopt;
  }
  navdata::LatLon position = *prepared.position;
  // The report is as old as the snapshot: move it on to where the aircraft
  // should be now.
  if (prepared.start) {
    const double seconds = static_cast<double>(age.count()) / 1e9;
    const double distance_nm = seconds * *report.groundspeed_kt / 3600.0;
    if (const auto moved = navdata::destination_point(*prepared.start, distance_nm)) {
      position = *moved;
    }
  }
  double altitude = static_cast<double>(*report.altitude_ft);
  if (qnh_hpa) {
    altitude += (*qnh_hpa - STANDARD_PRESSURE_HPA) * FEET_PER_HPA;
  }
  return ReportNow{position, altitude, prepared.tag, tag_key_of(prepared.tag)};
}

// More than this apart in latitude is more than the match distance apart on
// any Earth model the distance uses (0.5 NM is about 0.0083 degrees).
constexpr double MATCH_LATITUDE_SPAN_DEG = 0.01;

bool matches_now(const ReportNow& report, const TrafficTarget& target) noexcept {
  if (!(std::fabs(report.altitude_ft - target.altitude_ft) <= TRAFFIC_MATCH_HEIGHT_FT)) {
    return false;
  }
  if (std::fabs(report.position.lat - target.lat) > MATCH_LATITUDE_SPAN_DEG) {
    return false;
  }
  const double horizontal_nm = navdata::distance_nm(report.position.lat, report.position.lon, target.lat, target.lon);
  return horizontal_nm <= TRAFFIC_MATCH_DISTANCE_NM;
}

// The same, with the target's distance bounds (made on first need): reports
// surely beyond the match distance, or surely within it, are settled without
// their exact distance; only those near the limit reach it.
bool matches_now(const ReportNow& report, const TrafficTarget& target, std::optional<navdata::DistanceFloor>& floor,
                 double beyond_term, double within_term) noexcept {
  if (!(std::fabs(report.altitude_ft - target.altitude_ft) <= TRAFFIC_MATCH_HEIGHT_FT) ||
      std::fabs(report.position.lat - target.lat) > MATCH_LATITUDE_SPAN_DEG) {
    return false;
  }
  if (!floor) floor.emplace(target.lat, target.lon);
  if (floor->term(report.position.lat, report.position.lon) > beyond_term) {
    return false;
  }
  // The height and the latitude span were checked above, as the exact rule checks them.
  if (floor->term_ceiling(report.position.lat, report.position.lon) < within_term) {
    return true;
  }
  return matches_now(report, target);
}

// What the targets of one sample span, to pass over the reports that cannot
// come near any of them before any is moved on.
struct TargetBand {
  double lat_min = std::numeric_limits<double>::infinity();
  double lat_max = -std::numeric_limits<double>::infinity();
  double alt_min = std::numeric_limits<double>::infinity();
  double alt_max = -std::numeric_limits<double>::infinity();

  void add(const TrafficTarget& t) noexcept {
    if (t.lat < lat_min) lat_min = t.lat;
    if (t.lat > lat_max) lat_max = t.lat;
    if (t.altitude_ft < alt_min) alt_min = t.altitude_ft;
    if (t.altitude_ft > alt_max) alt_max = t.altitude_ft;
  }

  // True only when the report, wherever it has moved in `seconds`, is
  // farther from every target than a match allows. Conservative: a report it
  // keeps may still match nothing.
  bool excludes(const RealTrafficReport& r, double seconds, std::optional<double> qnh_hpa) const noexcept {
    if (r.altitude_ft) {
      double altitude = static_cast<double>(*r.altitude_ft);
      if (qnh_hpa) altitude += (*qnh_hpa - STANDARD_PRESSURE_HPA) * FEET_PER_HPA;
      if (altitude < alt_min - TRAFFIC_MATCH_HEIGHT_FT || altitude > alt_max + TRAFFIC_MATCH_HEIGHT_FT) return true;
    }
    double reach_deg = MATCH_LATITUDE_SPAN_DEG;
    if (r.groundspeed_kt && r.track_deg && !r.on_ground) {
      // A degree of latitude is more than 59 NM on the Earth the geodesy uses.
      reach_deg += std::fabs(seconds * *r.groundspeed_kt / 3600.0) / 59.0;
    }
    return r.latitude_deg < lat_min - reach_deg || r.latitude_deg > lat_max + reach_deg;
  }
};

}  // namespace

bool report_matches_target(const RealTrafficReport& report, std::chrono::nanoseconds age, const TrafficTarget& target,
                           std::optional<double> qnh_hpa) noexcept {
  const auto now = report_now(report, prepare_report(report), age, qnh_hpa);
  return now && matches_now(*now, target);
}

void tag_traffic_types(const RealTrafficFeed& feed, std::span<TrafficTarget> traffic, std::optional<double> qnh_hpa,
                       std::chrono::system_clock::time_point now) {
  feed.with_latest_prepared([&](const RealTrafficSnapshot* snapshot, const PreparedSnapshot& prepared) {
    if (snapshot == nullptr || traffic.empty() || prepared.reports.size() != snapshot->reports.size()) {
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
    // The band of latitudes and altitudes the targets span (a target with a
    // value that is not a number matches nothing and widens nothing).
    TargetBand band;
    for (const auto& target : traffic) band.add(target);
    // Each report is moved on once, not once per target; only those that can
    // match stay, in the feed's order.
    const double seconds = static_cast<double>(age.count()) / 1e9;
    // Only the latitudes the band reaches with the fastest report's reach
    // (at least every report's own) are looked at: the others it excludes.
    const double reach = MATCH_LATITUDE_SPAN_DEG + std::fabs(seconds * prepared.fastest_kt / 3600.0) / 59.0;
    std::vector<std::uint32_t> candidates;
    if (std::isfinite(reach)) {
      const auto latitude = [&](std::uint32_t i) { return prepared.reports[i].position->lat; };
      const auto from = std::ranges::lower_bound(prepared.by_latitude, band.lat_min - reach, {}, latitude);
      const auto to = std::ranges::upper_bound(from, prepared.by_latitude.end(), band.lat_max + reach, {}, latitude);
      candidates.assign(from, to);
      std::ranges::sort(candidates);  // back in the feed's order
    } else {
      candidates = prepared.by_latitude;
      std::ranges::sort(candidates);
    }
    std::vector<ReportNow> reports;
    reports.reserve(candidates.size());
    for (const std::uint32_t i : candidates) {
      const RealTrafficReport& report = snapshot->reports[i];
      if (band.excludes(report, seconds, qnh_hpa)) {
        continue;
      }
      if (auto r = report_now(report, prepared.reports[i], age, qnh_hpa)) {
        reports.push_back(*r);
      }
    }
    static const double beyond_term =
        navdata::DistanceFloor::term_beyond(TRAFFIC_MATCH_DISTANCE_NM * navdata::METRES_PER_NM);
    static const double within_term =
        navdata::DistanceFloor::term_within(TRAFFIC_MATCH_DISTANCE_NM * navdata::METRES_PER_NM);
    for (auto& target : traffic) {
      std::optional<navdata::DistanceFloor> floor;
      const auto matches = [&](const ReportNow& r) { return matches_now(r, target, floor, beyond_term, within_term); };
      std::size_t first = 0;
      while (first < reports.size() && !matches(reports[first])) {
        ++first;
      }
      if (first == reports.size()) {
        continue;
      }
      const auto& tag = reports[first].tag;
      const std::uint64_t key = reports[first].tag_key;
      bool ambiguous = false;
      // Only a match with another tag makes it ambiguous: the rest need no matching.
      for (std::size_t i = first + 1; i < reports.size() && !ambiguous; ++i) {
        ambiguous = reports[i].tag_key != key && matches(reports[i]);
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
