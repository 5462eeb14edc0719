#include <avrel/core/responder/traffic_types.hpp>

#include <avrel/navdata/geodesy.hpp>

#include <algorithm>
#include <array>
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
    altitude += qnh_correction_ft(*qnh_hpa);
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

namespace {

// The tags of the reports that match a target, as far as they decide it:
// tagged when exactly one tag is among them (possibly none at all), left as
// it is when nothing matches or two tags do.
struct Agreement {
  std::uint64_t key = 0;
  std::int64_t index = -1;  // a matching report's, in the snapshot; none while nothing matched
  bool ambiguous = false;

  void add(const MatchReport& r) noexcept {
    if (index < 0) {
      key = r.tag_key;
      index = r.index;
    } else if (r.tag_key != key) {
      ambiguous = true;
    }
  }
  void apply(TrafficTarget& target, const PreparedSnapshot& prepared) const noexcept {
    if (index >= 0 && !ambiguous) target.type = prepared.reports[static_cast<std::size_t>(index)].tag;
  }
};

// At most this many reports near a target's match limit are checked on each
// sample beside a kept match; a target with more is searched afresh.
constexpr std::size_t KEPT_WATCHED = 4;

// What a target's last full search decided, and how far the target and the
// snapshot's age may go before that could change. Every report whose height
// can matter was farther than its margin from the match distance (the few
// nearer are watched: the rule checks them on each sample), and those within
// it farther than `height_ft` from the match height. A target that has moved
// `d` (at most the nearest margin), up or down no more than `height_ft`, `s`
// seconds later, meets every other report on the same side of both limits
// while d + s * speed stays within each report's margin, which `budget_s`
// (the least margin over speed) bounds from below as
// s <= budget_s * (1 - d / nearest_m). The same reports then match it, and
// the search's outcome depends on nothing else of the target: the stable
// reports' tags, with those of the watched ones that match now.
struct KeptMatch {
  double lat = 0.0;
  double lon = 0.0;
  double altitude_ft = 0.0;
  double cos_lat = 0.0;
  double seconds = 0.0;     // the age it was searched at
  double nearest_m = -1.0;  // the least margin; none kept: no move is within it
  double budget_s = 0.0;
  double height_ft = 0.0;
  Agreement stable;  // the reports that match and stay matched
  std::array<std::uint32_t, KEPT_WATCHED> watched{};  // places by latitude
  std::size_t watching = 0;

  bool holds(const TrafficTarget& target, double at_seconds) const noexcept {
    const double after = at_seconds - seconds;
    if (!(after >= 0.0 && std::fabs(target.altitude_ft - altitude_ft) <= height_ft)) return false;
    if (!(std::fabs(target.lat) <= 90.0 && std::fabs(target.lon) <= 180.0)) return false;
    // No farther than along the meridian, then along the parallel reached,
    // whose cosine is at most this one's plus the latitudes between.
    const double dlat = std::fabs(target.lat - lat) * navdata::DEG_TO_RAD;
    const double dlon = std::fabs(target.lon - lon) * navdata::DEG_TO_RAD;
    const double moved_m = navdata::EARTH_MEAN_RADIUS_M * (dlat + std::min(1.0, cos_lat + dlat) * dlon);
    return moved_m <= nearest_m && after * nearest_m <= budget_s * (nearest_m - moved_m);
  }
};

}  // namespace

// One sample's candidates, listed by altitude; each report's position moved
// on (made at first need, for the sample counted here: what an earlier sample
// made there is not this one's), in the place of its entry by latitude; and
// what each target's last full search decided, kept while the snapshot and
// the pressure stay.
struct MatchRoom {
  std::vector<Candidate> candidates;
  std::vector<Moved> moved;
  std::uint64_t sample = 0;
  std::vector<KeptMatch> kept;
  std::optional<double> kept_qnh;
  std::vector<std::size_t> searched;  // the targets of this sample whose kept match did not hold

  void forget() noexcept { kept.clear(); }
};

RealTrafficFeed::RealTrafficFeed() : room_(std::make_unique<MatchRoom>()) {}
RealTrafficFeed::~RealTrafficFeed() = default;

void RealTrafficFeed::replace(RealTrafficSnapshot snapshot) {
  // Prepared before the lock is taken: the sample worker waits on it.
  PreparedSnapshot prepared = prepare_snapshot(snapshot);
  std::lock_guard lock(mutex_);
  latest_ = std::move(snapshot);
  prepared_ = std::move(prepared);
  room_->forget();
}

void RealTrafficFeed::clear() {
  std::lock_guard lock(mutex_);
  latest_.reset();
  prepared_ = PreparedSnapshot{};
  room_->forget();
}

namespace {

// The report moved on for this sample, made at its first need.
const Moved& moved_now(MatchRoom& room, const PreparedSnapshot& prepared, const MatchReport& r,
                       double seconds) noexcept {
  Moved& moved = room.moved[static_cast<std::size_t>(&r - prepared.by_latitude.data())];
  if (moved.sample != room.sample) {
    const navdata::LatLon at = position_now(prepared.reports[r.index], r.groundspeed_kt, seconds);
    moved.at = measured_point(at.lat, at.lon);
    moved.around = navdata::DistanceFloor(at.lat, at.lon);
    moved.sample = room.sample;
  }
  return moved;
}

// Margins wider than this are not needed: the reach and the age a kept match
// allows stay within it.
constexpr double KEPT_MARGIN_CAP_M = 2000.0;
// Slack for the rounding of moved positions and of the distances to them.
constexpr double KEPT_SLACK_M = 2.0;
// Reports farther than this beyond the match height are not looked at, so
// no kept match allows the target more than this (less the slack) up or down.
constexpr double KEPT_HEIGHT_FT = 100.0;
constexpr double KEPT_HEIGHT_SLACK_FT = 1.0;
// Beyond this the altitudes' rounding is no longer far below the slack.
constexpr double KEPT_MAX_ALTITUDE_FT = 1e9;

// Reports nearer the match distance than this (beyond the slack) are watched
// rather than kept: they would leave a kept match too little room.
constexpr double KEPT_WATCH_M = 30.0;

// What `target`, searched at `seconds`, keeps and how far it may go before
// that could change; none kept when more reports than can be watched sit near
// the match distance, or when the target or the reports' speeds are not
// numbers the margins can bound.
KeptMatch kept_match(MatchRoom& room, const PreparedSnapshot& prepared, TargetPoint& point, double seconds,
                     std::optional<double> qnh_hpa) noexcept {
  KeptMatch kept;
  const TrafficTarget& target = point.target;
  if (!navdata::checked_position(target.lat, target.lon) || !(std::fabs(target.altitude_ft) <= KEPT_MAX_ALTITUDE_FT) ||
      !std::isfinite(prepared.fastest_kt)) {
    return kept;
  }
  constexpr double limit_m = TRAFFIC_MATCH_DISTANCE_NM * navdata::METRES_PER_NM;
  const double fastest_ms = prepared.fastest_kt * navdata::METRES_PER_NM / 3600.0;
  // A report moved on onto a pole can round to no position and be left where
  // it was seen, a jump no margin allows for: none kept where a report seen
  // near enough to matter could have reached a pole.
  const double pole_m = (90.0 - std::fabs(target.lat)) * navdata::DEG_TO_RAD * navdata::EARTH_MEAN_RADIUS_M;
  const double max_age_s = std::chrono::duration<double>(REAL_TRAFFIC_MAX_AGE).count();
  if (!(pole_m > fastest_ms * max_age_s + limit_m + 2.0 * KEPT_MARGIN_CAP_M)) {
    return kept;
  }
  // A report reported farther in latitude than this is beyond the cap from
  // the limit wherever it has moved by now (no great circle is shorter than
  // its ends' latitudes apart).
  const double window_deg = (KEPT_MARGIN_CAP_M + limit_m + fastest_ms * seconds + KEPT_SLACK_M) /
                            navdata::EARTH_MEAN_RADIUS_M * navdata::RAD_TO_DEG;
  const auto latitude = [](const MatchReport& m) { return m.lat; };
  auto it = std::ranges::lower_bound(prepared.by_latitude, target.lat - window_deg, {}, latitude);
  const double top = target.lat + window_deg;
  double height = KEPT_HEIGHT_FT - KEPT_HEIGHT_SLACK_FT;
  // The reports beyond the window: the cap at the fastest speed.
  double nearest = KEPT_MARGIN_CAP_M;
  double budget = fastest_ms > 0.0 ? KEPT_MARGIN_CAP_M / fastest_ms : std::numeric_limits<double>::infinity();
  std::size_t watching = 0;
  for (; it != prepared.by_latitude.end() && it->lat <= top; ++it) {
    const double apart_ft = std::fabs(corrected_altitude_ft(it->altitude_ft, qnh_hpa) - target.altitude_ft);
    if (!(apart_ft <= TRAFFIC_MATCH_HEIGHT_FT + KEPT_HEIGHT_FT)) {
      continue;  // beyond the match height however far the target goes up or down
    }
    const Moved& moved = moved_now(room, prepared, *it, seconds);
    const double apart_m = navdata::distance_nm(moved.at, point.measured()) * navdata::METRES_PER_NM;
    const double margin = std::fabs(apart_m - limit_m) - KEPT_SLACK_M;
    if (!(margin > KEPT_WATCH_M)) {
      if (watching == KEPT_WATCHED) {
        return KeptMatch{};
      }
      kept.watched[watching++] = static_cast<std::uint32_t>(it - prepared.by_latitude.begin());
      continue;
    }
    // Within the distance, the height decides: it must stay on its side.
    if (apart_m <= limit_m) {
      height = std::min(height, std::fabs(apart_ft - TRAFFIC_MATCH_HEIGHT_FT) - KEPT_HEIGHT_SLACK_FT);
      if (apart_ft <= TRAFFIC_MATCH_HEIGHT_FT) kept.stable.add(*it);
    }
    nearest = std::min(nearest, margin);
    if (it->moves && it->groundspeed_kt != 0.0) {
      budget = std::min(budget, margin / (std::fabs(it->groundspeed_kt) * navdata::METRES_PER_NM / 3600.0));
    }
  }
  kept.lat = target.lat;
  kept.lon = target.lon;
  kept.altitude_ft = target.altitude_ft;
  kept.cos_lat = point.measured().cos_lat;
  kept.seconds = seconds;
  kept.nearest_m = nearest;
  kept.budget_s = budget;
  // None left: only the very same altitude is sure to meet the heights as this one did.
  kept.height_ft = std::max(0.0, height);
  kept.watching = watching;
  return kept;
}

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
    const Moved& moved = moved_now(room_, prepared_, *room_.candidates[k].report, seconds_);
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
    const double seconds = seconds_of(age);
    // A kept match stands for the pressure it was searched with.
    if (room.kept_qnh != qnh_hpa) {
      room.forget();
      room.kept_qnh = qnh_hpa;
    }
    if (room.kept.size() < traffic.size()) room.kept.resize(traffic.size());
    if (room.moved.size() < prepared.by_latitude.size()) room.moved.resize(prepared.by_latitude.size());
    ++room.sample;
    // Where it still holds, a target takes its kept match; the others are
    // searched afresh.
    std::vector<std::size_t>& searched = room.searched;
    searched.clear();
    for (std::size_t t = 0; t < traffic.size(); ++t) {
      const KeptMatch& kept = room.kept[t];
      if (!kept.holds(traffic[t], seconds)) {
        searched.push_back(t);
        continue;
      }
      Agreement agreement = kept.stable;
      for (std::size_t w = 0; w < kept.watching && !agreement.ambiguous; ++w) {
        const MatchReport& r = prepared.by_latitude[kept.watched[w]];
        const Moved& moved = moved_now(room, prepared, r, seconds);
        if (matches_now(ReportNow{{moved.at.lat, moved.at.lon}, corrected_altitude_ft(r.altitude_ft, qnh_hpa)},
                        traffic[t])) {
          agreement.add(r);
        }
      }
      agreement.apply(traffic[t], prepared);
    }
    if (searched.empty()) {
      return;
    }
    // The band of latitudes and altitudes the searched targets span (a
    // target with a value that is not a number matches nothing and widens
    // nothing).
    TargetBand band;
    for (const std::size_t t : searched) band.add(traffic[t]);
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
    Matching matching(room, prepared, seconds);
    const auto altitude_of = [&](std::size_t k) { return reports[k].altitude_ft; };
    const std::size_t end = reports.size();
    for (const std::size_t t : searched) {
      TrafficTarget& target = traffic[t];
      KeptMatch& kept = room.kept[t];
      kept = KeptMatch{};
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
      Agreement agreement;
      if (k != end && altitude_of(k) <= top) {
        agreement.add(*reports[k].report);
        // Only a match with another tag makes it ambiguous: the rest need no matching.
        for (++k; k != end && altitude_of(k) <= top && !agreement.ambiguous; ++k) {
          if (reports[k].report->tag_key != agreement.key && matching.matches(k, point)) {
            agreement.add(*reports[k].report);
          }
        }
      }
      agreement.apply(target, prepared);
      kept = kept_match(room, prepared, point, seconds, qnh_hpa);
    }
  });
}

void tag_traffic_types(const RealTrafficFeed& feed, std::span<TrafficTarget> traffic, std::optional<double> qnh_hpa) {
  tag_traffic_types(feed, traffic, qnh_hpa, std::chrono::system_clock::now());
}

}  // namespace avrel::core::responder
