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

}  // namespace

PreparedReport prepare_report(const RealTrafficReport& report) noexcept {
  PreparedReport p;
  p.position = navdata::checked_position(report.latitude_deg, report.longitude_deg);
  if (p.position) {
    p.around.emplace(p.position->lat, p.position->lon);
  }
  // Aircraft on the ground are left where they were seen.
  if (p.position && report.groundspeed_kt && report.track_deg && !report.on_ground) {
    p.start = navdata::destination_start(p.position->lat, p.position->lon, *report.track_deg);
  }
  p.tag = tag_of(report);
  p.tag_key = tag_key_of(p.tag);
  return p;
}

PreparedSnapshot prepare_snapshot(const RealTrafficSnapshot& snapshot) {
  PreparedSnapshot p;
  p.reports.reserve(snapshot.reports.size());
  for (std::size_t i = 0; i < snapshot.reports.size(); ++i) {
    const RealTrafficReport& r = snapshot.reports[i];
    p.reports.push_back(prepare_report(r));
    const PreparedReport& prepared = p.reports.back();
    // Without a position or an altitude a report matches nothing.
    if (!prepared.position || !r.altitude_ft || i > std::numeric_limits<std::uint32_t>::max()) {
      continue;
    }
    const bool moves = prepared.start.has_value();
    const MatchReport m{.around = *prepared.around,
                        .lat = prepared.position->lat,
                        .groundspeed_kt = moves ? *r.groundspeed_kt : 0.0,
                        .tag_key = prepared.tag_key,
                        .index = static_cast<std::uint32_t>(i),
                        .altitude_ft = *r.altitude_ft,
                        .moves = moves};
    p.by_latitude.push_back(m);
    if (m.moves) {
      const double kt = std::fabs(m.groundspeed_kt);
      p.fastest_kt = std::isfinite(kt) ? std::max(p.fastest_kt, kt) : std::numeric_limits<double>::infinity();
    }
  }
  std::ranges::sort(p.by_latitude, {}, [](const MatchReport& m) { return m.lat; });
  return p;
}

namespace {

// A report as the exact rule compares it with a target: dead-reckoned to now
// and its altitude corrected for the pressure.
struct ReportNow {
  navdata::LatLon position;
  double altitude_ft = 0.0;
};

double seconds_of(std::chrono::nanoseconds age) noexcept { return static_cast<double>(age.count()) / 1e9; }

// How far a report at `groundspeed_kt` moved on its track in `seconds` (negative backwards).
double moved_nm(double groundspeed_kt, double seconds) noexcept { return seconds * groundspeed_kt / 3600.0; }

double corrected_altitude_ft(std::int32_t altitude_ft, std::optional<double> qnh_hpa) noexcept {
  double altitude = static_cast<double>(altitude_ft);
  if (qnh_hpa) {
    altitude += (*qnh_hpa - STANDARD_PRESSURE_HPA) * FEET_PER_HPA;
  }
  return altitude;
}

// Where the report should be `seconds` after it was seen: the report is as
// old as the snapshot, so it is moved on along its track.
navdata::LatLon position_now(const PreparedReport& prepared, double groundspeed_kt, double seconds) noexcept {
  if (prepared.start) {
    if (const auto moved = navdata::destination_point(*prepared.start, moved_nm(groundspeed_kt, seconds))) {
      return *moved;
    }
  }
  return *prepared.position;
}

// None when the report can match no target (no valid position, no altitude).
std::optional<ReportNow> report_now(const RealTrafficReport& report, const PreparedReport& prepared,
                                    std::chrono::nanoseconds age, std::optional<double> qnh_hpa) noexcept {
  if (!prepared.position || !report.altitude_ft) {
    return std::nullopt;
  }
  const double groundspeed_kt = prepared.start ? *report.groundspeed_kt : 0.0;
  return ReportNow{position_now(prepared, groundspeed_kt, seconds_of(age)),
                   corrected_altitude_ft(*report.altitude_ft, qnh_hpa)};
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

// Slack for the rounding of a moved position and of the distances to it;
// far beyond either, far below any distance the rule tells apart.
constexpr double MOVED_SLACK_M = 1.0;

// A point with its latitude's cosine, as the exact distance measures it (the
// sine is not used there).
navdata::BearingPoint measured_point(double lat, double lon) noexcept {
  return navdata::BearingPoint{lat, lon, 0.0, std::cos(lat * navdata::DEG_TO_RAD)};
}

// A report the sample keeps, as it is compared with every target. Its
// distance bounds are round the reported position, made once per snapshot;
// widened by how far it moves on, they settle the targets surely beyond the
// match distance, or surely within it, wherever it has moved (a great circle
// is no shorter than its ends' distance apart less the move). Only those near
// the limit need it moved on, at most once per sample, and its exact distance.
struct Candidate {
  double altitude_ft = 0.0;
  double lat = 0.0;        // as reported
  double reach_deg = 0.0;  // latitudes farther than this from it are beyond the match distance and the move
  double beyond_term = 0.0;
  double within_term = 0.0;
  const MatchReport* report = nullptr;

  Candidate(const MatchReport& r, double altitude, double seconds) noexcept
      : altitude_ft(altitude), lat(r.lat), report(&r) {
    constexpr double limit_m = TRAFFIC_MATCH_DISTANCE_NM * navdata::METRES_PER_NM;
    // Not a number or infinite when the move is: nothing is settled then.
    const double moved_m = r.moves ? std::fabs(moved_nm(r.groundspeed_kt, seconds)) * navdata::METRES_PER_NM : 0.0;
    // No great circle is shorter than its ends' latitudes apart.
    reach_deg = (limit_m + moved_m + MOVED_SLACK_M) / navdata::EARTH_MEAN_RADIUS_M * navdata::RAD_TO_DEG;
    beyond_term = navdata::DistanceFloor::term_beyond_quick(limit_m + moved_m + MOVED_SLACK_M);
    within_term = navdata::DistanceFloor::term_within_quick(limit_m - moved_m - MOVED_SLACK_M);
  }
};

// A candidate moved on for this sample, at first need: its position with
// the cosine the exact distance takes, and the distance bounds round it (a
// report near the limit is compared with many targets of a sample, and these
// settle most of them without the exact distance).
struct Moved {
  std::uint64_t sample = 0;  // the sample it was made for; none is 0
  navdata::BearingPoint at{};
  navdata::DistanceFloor around{0.0, 0.0};
};

// A target as the exact distance measures it, its cosine taken at first need.
struct TargetPoint {
  const TrafficTarget& target;
  std::optional<navdata::BearingPoint> at;

  const navdata::BearingPoint& measured() noexcept {
    if (!at) {
      at = measured_point(target.lat, target.lon);
    }
    return *at;
  }
};

// The altitudes a target's reports can have: every one within the match
// height as the exact rule rounds it, at any altitude, and a little more (the
// exact check is made on each).
struct HeightWindow {
  double low = 0.0;
  double high = 0.0;
  explicit HeightWindow(double altitude_ft) noexcept {
    const double half = TRAFFIC_MATCH_HEIGHT_FT + 1.0 + std::fabs(altitude_ft) * 1e-15;
    low = altitude_ft - half;
    high = altitude_ft + half;
  }
};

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

  // True only when the report, at its corrected altitude and wherever it has
  // moved in `seconds`, is farther from every target than a match allows.
  // Conservative: a report it keeps may still match nothing.
  bool excludes(const MatchReport& r, double altitude_ft, double seconds) const noexcept {
    if (altitude_ft < alt_min - TRAFFIC_MATCH_HEIGHT_FT || altitude_ft > alt_max + TRAFFIC_MATCH_HEIGHT_FT) return true;
    double reach_deg = MATCH_LATITUDE_SPAN_DEG;
    if (r.moves) {
      // A degree of latitude is more than 59 NM on the Earth the geodesy uses.
      reach_deg += std::fabs(moved_nm(r.groundspeed_kt, seconds)) / 59.0;
    }
    return r.lat < lat_min - reach_deg || r.lat > lat_max + reach_deg;
  }
};

}  // namespace

// One sample's candidates, listed by altitude, and beside each, in the same
// place, its position moved on (made at first need, for the sample counted
// here: what an earlier sample made there is not this one's).
struct MatchRoom {
  std::vector<Candidate> candidates;
  std::vector<Moved> moved;
  std::uint64_t sample = 0;
};

RealTrafficFeed::RealTrafficFeed() : room_(std::make_unique<MatchRoom>()) {}
RealTrafficFeed::~RealTrafficFeed() = default;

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

// The sample's matching over the room's candidates.
class Matching {
 public:
  Matching(MatchRoom& room, const PreparedSnapshot& prepared, double seconds) noexcept
      : room_(room), prepared_(prepared), seconds_(seconds) {}

  // The height as the exact rule checks it, then the bounds.
  bool matches(std::size_t k, TargetPoint& point) noexcept {
    const Candidate& c = room_.candidates[k];
    const TrafficTarget& target = point.target;
    if (!(std::fabs(c.altitude_ft - target.altitude_ft) <= TRAFFIC_MATCH_HEIGHT_FT)) {
      return false;
    }
    // A latitude past the pole is no point on the sphere: only the exact rule says what it matches.
    if (std::fabs(c.lat - target.lat) > c.reach_deg && std::fabs(target.lat) <= 90.0) {
      return false;
    }
    // Within the match distance is well inside the latitude span the exact rule checks. The
    // ceiling first: it needs no division, and a target this near is what the latitudes leave
    // most often. Both bounds hold, so at most one of them settles.
    if (c.report->around.term_ceiling(target.lat, target.lon) < c.within_term) {
      return true;
    }
    if (c.report->around.term(target.lat, target.lon) > c.beyond_term) {
      return false;
    }
    return matches_exactly(k, point);
  }

 private:
  // `matches_now` with the height already checked: its latitude span, then
  // the moved position's bounds (only the rounding's slack: this is the
  // position the exact rule measures from), then the exact distance.
  [[gnu::noinline]] bool matches_exactly(std::size_t k, TargetPoint& point) noexcept {
    Moved& moved = room_.moved[k];
    if (moved.sample != room_.sample) {
      const MatchReport& r = *room_.candidates[k].report;
      const navdata::LatLon at = position_now(prepared_.reports[r.index], r.groundspeed_kt, seconds_);
      moved.at = measured_point(at.lat, at.lon);
      moved.around = navdata::DistanceFloor(at.lat, at.lon);
      moved.sample = room_.sample;
    }
    const TrafficTarget& target = point.target;
    if (std::fabs(moved.at.lat - target.lat) > MATCH_LATITUDE_SPAN_DEG) {
      return false;
    }
    static constexpr double limit_m = TRAFFIC_MATCH_DISTANCE_NM * navdata::METRES_PER_NM;
    static const double beyond = navdata::DistanceFloor::term_beyond_quick(limit_m + MOVED_SLACK_M);
    static const double within = navdata::DistanceFloor::term_within_quick(limit_m - MOVED_SLACK_M);
    if (moved.around.term(target.lat, target.lon) > beyond) {
      return false;
    }
    if (moved.around.term_ceiling(target.lat, target.lon) < within) {
      return true;
    }
    // The exact rule's distance, with the cosines it would take kept.
    return navdata::distance_nm(moved.at, point.measured()) <= TRAFFIC_MATCH_DISTANCE_NM;
  }

  MatchRoom& room_;
  const PreparedSnapshot& prepared_;
  double seconds_;
};

}  // namespace

bool report_matches_target(const RealTrafficReport& report, std::chrono::nanoseconds age, const TrafficTarget& target,
                           std::optional<double> qnh_hpa) noexcept {
  const auto now = report_now(report, prepare_report(report), age, qnh_hpa);
  return now && matches_now(*now, target);
}

void tag_traffic_types(const RealTrafficFeed& feed, std::span<TrafficTarget> traffic, std::optional<double> qnh_hpa,
                       std::chrono::system_clock::time_point now) {
  feed.with_latest_prepared([&](const RealTrafficSnapshot* snapshot, const PreparedSnapshot& prepared,
                                MatchRoom& room) {
    // A pressure that is not a number leaves every altitude one: nothing matches.
    if (snapshot == nullptr || traffic.empty() || prepared.reports.size() != snapshot->reports.size() ||
        (qnh_hpa && std::isnan(*qnh_hpa))) {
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
    const double seconds = seconds_of(age);
    // Only the latitudes the band reaches with the fastest report's reach
    // (at least every report's own) are looked at: the others it excludes.
    const double reach = MATCH_LATITUDE_SPAN_DEG + std::fabs(seconds * prepared.fastest_kt / 3600.0) / 59.0;
    auto from = prepared.by_latitude.begin();
    auto to = prepared.by_latitude.end();
    if (std::isfinite(reach)) {
      const auto latitude = [](const MatchReport& m) { return m.lat; };
      from = std::ranges::lower_bound(prepared.by_latitude, band.lat_min - reach, {}, latitude);
      to = std::ranges::upper_bound(from, prepared.by_latitude.end(), band.lat_max + reach, {}, latitude);
    }
    std::vector<Candidate>& reports = room.candidates;
    reports.clear();
    for (auto it = from; it != to; ++it) {
      const double altitude = corrected_altitude_ft(it->altitude_ft, qnh_hpa);
      if (!band.excludes(*it, altitude, seconds)) {
        reports.emplace_back(*it, altitude, seconds);
      }
    }
    // Listed by altitude, each target looks only at the reports near its
    // own. The order does not matter: a target's outcome depends only on
    // which reports match it.
    std::ranges::sort(reports, {}, &Candidate::altitude_ft);
    if (room.moved.size() < reports.size()) room.moved.resize(reports.size());
    ++room.sample;
    Matching matching(room, prepared, seconds);
    const auto altitude_of = [&](std::size_t k) { return reports[k].altitude_ft; };
    const std::size_t end = reports.size();
    for (auto& target : traffic) {
      if (!std::isfinite(target.altitude_ft)) {
        continue;  // matches nothing
      }
      const HeightWindow window(target.altitude_ft);
      const double top = window.high;
      TargetPoint point{target, std::nullopt};
      std::size_t k = static_cast<std::size_t>(std::ranges::lower_bound(reports, window.low, {}, &Candidate::altitude_ft) -
                                               reports.begin());
      while (k != end && altitude_of(k) <= top && !matching.matches(k, point)) {
        ++k;
      }
      if (k == end || altitude_of(k) > top) {
        continue;
      }
      const std::uint64_t agreed = reports[k].report->tag_key;
      const std::uint32_t agreed_index = reports[k].report->index;
      bool ambiguous = false;
      // Only a match with another tag makes it ambiguous: the rest need no matching.
      for (++k; k != end && altitude_of(k) <= top && !ambiguous; ++k) {
        ambiguous = reports[k].report->tag_key != agreed && matching.matches(k, point);
      }
      if (ambiguous) {
        continue;
      }
      // Every match agrees, possibly on having no type at all.
      target.type = prepared.reports[agreed_index].tag;
    }
  });
}

void tag_traffic_types(const RealTrafficFeed& feed, std::span<TrafficTarget> traffic, std::optional<double> qnh_hpa) {
  tag_traffic_types(feed, traffic, qnh_hpa, std::chrono::system_clock::now());
}

}  // namespace avrel::core::responder
