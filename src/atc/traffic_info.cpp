// Traffic calls, runway occupancy and transponder events.

#include <avrel/atc/elapsed.hpp>
#include <avrel/atc/traffic_info.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/phraseology/number.hpp>
#include <avrel/phraseology/operators.hpp>
#include <avrel/phraseology/vocabulary.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory_resource>
#include <optional>

#include "text.hpp"

namespace avrel::atc::traffic_info {
namespace {

constexpr std::array<std::string_view, 8> kOctants = {"north", "northeast", "east",      "southeast",
                                                      "south", "southwest", "west",      "northwest"};
constexpr std::array<std::string_view, 12> kClockEn = {"one", "two",   "three", "four",   "five",   "six",
                                                       "seven", "eight", "nine", "ten", "eleven", "twelve"};
constexpr std::array<std::string_view, 12> kClockEs = {"una",   "dos",   "tres",  "cuatro", "cinco", "seis",
                                                       "siete", "ocho", "nueve", "diez",   "once",  "doce"};

std::string_view octant_of(double bearing) noexcept {
  const auto i = avrel::common::saturating_cast<std::uint32_t>(std::floor((bearing + 22.5) / 45.0));
  return kOctants[i % 8U];
}

// Along-track and cross-track distance in NM from the threshold.
struct RunwayAxes {
  double along = 0.0;
  double cross = 0.0;
};
RunwayAxes axes_of(const RunwayGeometry& g, double lat, double lon) noexcept {
  const double d = navdata::distance_nm(g.threshold_lat, g.threshold_lon, lat, lon);
  if (d < 0.000001) {
    return {};
  }
  const double r = (navdata::initial_bearing_deg(g.threshold_lat, g.threshold_lon, lat, lon) - g.heading_true) *
                   navdata::DEG_TO_RAD;
  return {d * std::cos(r), d * std::sin(r)};
}

bool replying(std::int32_t mode) noexcept { return !(mode < 2 || mode == 4); }

// No reminder given yet, or the last one at least 60 s ago (one from before a
// jump back of the clock reads as most of a day old).
bool reminder_due(bool given, double at, double now) noexcept {
  return !given || common::elapsed_s(now, at) >= 60.0;
}

}  // namespace

std::optional<ShortTag> is_short_tag(std::string_view text) noexcept {
  const std::string_view t = atc::text::trim(text);
  if (t.size() < 2 || t.size() > 4) {
    return std::nullopt;
  }
  ShortTag tag;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (!atc::text::is_alnum(t[i])) {
      return std::nullopt;
    }
    tag.bytes[i] = atc::text::to_upper(t[i]);
  }
  tag.length = static_cast<std::uint8_t>(t.size());
  return tag;
}

namespace {

// A target as the call describes it, its exact distance already known.
TrafficInfo describe(double lat, double lon, double altitude_ft, double heading_true, const TrafficTarget& t,
                     double d) {
  const double b = navdata::initial_bearing_deg(lat, lon, t.lat, t.lon);
  const double rel = common::into_circle(b - heading_true);
  const auto hour = avrel::common::saturating_cast<std::uint8_t>(std::clamp(std::floor((rel + 15.0) / 30.0), 0.0, 255.0));
  TrafficInfo info;
  info.clock = static_cast<std::uint8_t>(hour % 12U == 0 ? 12 : hour % 12U);
  info.octant = octant_of(b);
  const double diff = t.altitude_ft - altitude_ft;
  if (std::fabs(diff) >= 100.0) {
    info.relative_level_ft = avrel::common::saturating_cast<std::int32_t>(common::round_half_away(diff / 100.0) * 100.0);
  }
  info.type = t.type;
  info.distance_nm = d;
  return info;
}

constexpr double kTrafficMinNm = 0.1;
constexpr double kTrafficMaxNm = 10.0;

bool in_traffic_range(double d, double within_nm) noexcept { return d >= kTrafficMinNm && d <= within_nm; }

// For the nearest target alone: the target nearest on a flat measure is
// measured exactly first, and its distance, when in range, bounds the others
// (no farther one can be the nearest or tie with it), so that most fall
// outside the box of their floors' pass at a few operations each.
// Any target in range would give a sound bound; the flat measure only picks
// a close one. None when no target is in range.
struct Seed {
  std::size_t index = 0;
  double distance_nm = 0.0;
  double term = 0.0;
};
std::optional<Seed> nearest_seed(double lat, double lon, std::span<const TrafficTarget> traffic,
                                 double within_nm) noexcept {
  const double scale = std::cos(lat * navdata::DEG_TO_RAD);
  double best = std::numeric_limits<double>::infinity();
  std::size_t seed = traffic.size();
  for (std::size_t i = 0; i < traffic.size(); ++i) {
    const double dy = traffic[i].lat - lat;
    const double dx = (traffic[i].lon - lon) * scale;
    const double q = dy * dy + dx * dx;
    if (q < best) {
      best = q;
      seed = i;
    }
  }
  if (seed == traffic.size()) {
    return std::nullopt;
  }
  const double d = navdata::distance_nm(lat, lon, traffic[seed].lat, traffic[seed].lon);
  if (!in_traffic_range(d, within_nm)) {
    return std::nullopt;
  }
  return Seed{seed, d, navdata::DistanceFloor::term_beyond(d * navdata::METRES_PER_NM)};
}

}  // namespace

// Every target's distance has a cheap floor; the exact distance is taken only
// for targets whose floor may still place them among the `limit` nearest,
// and the bearing only for those that end up there (or tie with the last).
// Equal distances keep the clock, then the list's own order.
std::vector<TrafficInfo> relevant_traffic(double lat, double lon, double altitude_ft, double heading_true,
                                          std::span<const TrafficTarget> traffic, std::size_t limit) {
  return relevant_traffic_within(lat, lon, altitude_ft, heading_true, traffic, limit, kTrafficMaxNm);
}

std::vector<TrafficInfo> relevant_traffic_within(double lat, double lon, double altitude_ft, double heading_true,
                                                 std::span<const TrafficTarget> traffic, std::size_t limit,
                                                 double within_nm) {
  within_nm = std::min(within_nm, kTrafficMaxNm);
  if (limit == 0 || traffic.empty() || !(within_nm >= kTrafficMinNm)) {
    return {};
  }
  const navdata::DistanceFloor floor(lat, lon);
  static const double full_range_term = navdata::DistanceFloor::term_beyond(kTrafficMaxNm * navdata::METRES_PER_NM);
  const double range_term = within_nm == kTrafficMaxNm
                                ? full_range_term
                                : navdata::DistanceFloor::term_beyond(within_nm * navdata::METRES_PER_NM);
  const std::optional<Seed> seed = limit == 1 ? nearest_seed(lat, lon, traffic, within_nm) : std::nullopt;
  const double max_term = seed ? std::min(range_term, seed->term) : range_term;
  struct Candidate {
    double term = 0.0;
    std::size_t index = 0;
  };
  // The working lists live on the stack while they fit (one sample's
  // traffic does), not in one heap block each.
  std::array<std::byte, 4096> arena;
  std::pmr::monotonic_buffer_resource pool(arena.data(), arena.size());
  // The floor's pass is selected, not branched on: which of the targets
  // close in latitude pass is no pattern a processor predicts. The targets
  // outside the box round the aircraft, most of a sample's, skip the term.
  std::pmr::vector<Candidate> candidates(traffic.size(), &pool);
  std::size_t passed = 0;
  const double gap_deg = navdata::DistanceFloor::latitude_gap_beyond(max_term);
  const double gap_lon = floor.longitude_gap_beyond(max_term, gap_deg);
  for (std::size_t i = 0; i < traffic.size(); ++i) {
    if (floor.beyond_by_box(traffic[i].lat, traffic[i].lon, gap_deg, gap_lon)) {
      continue;
    }
    const double term = floor.term(traffic[i].lat, traffic[i].lon);
    candidates[passed] = {term, i};
    passed += term > max_term ? 0U : 1U;
  }
  candidates.resize(passed);
  // The `limit` lowest floors first, so that the bound on the distance that
  // still counts tightens early.
  const auto by_term = [](const Candidate& a, const Candidate& b) { return a.term < b.term; };
  if (limit == 1 && !candidates.empty()) {
    std::iter_swap(candidates.begin(), std::min_element(candidates.begin(), candidates.end(), by_term));
  } else if (candidates.size() > limit) {
    std::nth_element(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(limit - 1), candidates.end(),
                     by_term);
  }
  struct Near {
    double distance_nm = 0.0;
    std::size_t index = 0;
  };
  std::pmr::vector<Near> kept(&pool);
  std::pmr::vector<double> nearest(&pool);  // a max-heap of the `limit` smallest distances kept
  double bound_term = max_term;
  for (const Candidate& c : candidates) {
    if (c.term > bound_term) {
      continue;
    }
    const TrafficTarget& t = traffic[c.index];
    const double d = seed && c.index == seed->index ? seed->distance_nm : navdata::distance_nm(lat, lon, t.lat, t.lon);
    if (!in_traffic_range(d, within_nm)) {
      continue;
    }
    kept.push_back({d, c.index});
    if (nearest.size() < limit || d < nearest.front()) {
      if (nearest.size() == limit) {
        std::pop_heap(nearest.begin(), nearest.end());
        nearest.pop_back();
      }
      nearest.push_back(d);
      std::push_heap(nearest.begin(), nearest.end());
      if (nearest.size() == limit) {
        bound_term = navdata::DistanceFloor::term_beyond(nearest.front() * navdata::METRES_PER_NM);
      }
    }
  }
  const double last = nearest.empty() ? 0.0 : nearest.front();
  struct Described {
    TrafficInfo info;
    std::size_t index = 0;
  };
  std::pmr::vector<Described> chosen(&pool);
  for (const Near& n : kept) {
    if (nearest.size() < limit || n.distance_nm <= last) {
      chosen.push_back({describe(lat, lon, altitude_ft, heading_true, traffic[n.index], n.distance_nm), n.index});
    }
  }
  std::sort(chosen.begin(), chosen.end(), [](const Described& a, const Described& b) {
    if (a.info.distance_nm != b.info.distance_nm) {
      return a.info.distance_nm < b.info.distance_nm;
    }
    if (a.info.clock != b.info.clock) {
      return a.info.clock < b.info.clock;
    }
    return a.index < b.index;
  });
  std::vector<TrafficInfo> out;
  out.reserve(std::min(limit, chosen.size()));
  for (std::size_t i = 0; i < chosen.size() && i < limit; ++i) {
    out.push_back(std::move(chosen[i].info));
  }
  return out;
}

TextMap traffic_slots(const TrafficInfo& info, Language language) {
  const std::size_t hour = std::clamp<std::size_t>(info.clock, 1, 12);
  const auto miles = std::max<std::uint32_t>(
      1, avrel::common::saturating_cast<std::uint32_t>(common::round_half_away(info.distance_nm)));
  // Each slot put in at the end, in the keys' order ("distance", "oclock",
  // "relative" or "same_level", "type" or "type_unknown"): no key looked for,
  // none made twice.
  TextMap slots;
  slots.emplace_hint(slots.end(), "distance", phraseology::number::distance_miles(miles, language));
  slots.emplace_hint(slots.end(), "oclock", language == Language::Spanish ? kClockEs[hour - 1] : kClockEn[hour - 1]);
  if (info.relative_level_ft) {
    slots.emplace_hint(slots.end(), "relative", phraseology::feet_above_below(*info.relative_level_ft, language));
  } else {
    slots.emplace_hint(slots.end(), "same_level", atc::text::flag());
  }
  if (info.type) {
    slots.emplace_hint(slots.end(), "type", phraseology::operators::spoken_aircraft_type(info.type->text(), language));
  } else {
    slots.emplace_hint(slots.end(), "type_unknown", atc::text::flag());
  }
  return slots;
}

Motion motion_of(const TrafficTarget& target) noexcept { return {target.ground_speed_kt, target.vertical_speed_fpm}; }

namespace {

// A point's axes, worked out on the first reading only: the own aircraft's
// boxes read the same point's axes twice.
class PointAxes {
 public:
  PointAxes(const RunwayGeometry& runway, double lat, double lon) noexcept : runway_(runway), lat_(lat), lon_(lon) {}
  const RunwayAxes& get() noexcept {
    if (!axes_) axes_ = axes_of(runway_, lat_, lon_);
    return *axes_;
  }

 private:
  const RunwayGeometry& runway_;
  double lat_;
  double lon_;
  std::optional<RunwayAxes> axes_;
};

RunwayOccupancy position_with(const RunwayGeometry& runway, PointAxes& axes, double height_ft, bool airborne_check,
                              const Motion& motion) noexcept {
  const double length = runway.length_m / 1852.0;
  // The axes (a distance and a bearing) only where the height leaves a case open.
  if (height_ft < 100.0) {
    const RunwayAxes& a = axes.get();
    if (a.along >= -0.05 && a.along <= length + 0.05 && std::fabs(a.cross) <= 0.04) {
      return RunwayOccupancy::OnRunway;
    }
    return RunwayOccupancy::Clear;
  }
  if (airborne_check && height_ft < 1500.0 && moving_off(motion)) {
    const RunwayAxes& a = axes.get();
    if (a.along >= 0.0 && a.along <= length + 0.05 && std::fabs(a.cross) <= 0.25) {
      return RunwayOccupancy::Departing;
    }
  }
  return RunwayOccupancy::Clear;
}

}  // namespace

RunwayOccupancy runway_position_of(const RunwayGeometry& runway, double lat, double lon, double height_ft,
                                   bool airborne_check, const Motion& motion) noexcept {
  PointAxes axes(runway, lat, lon);
  return position_with(runway, axes, height_ft, airborne_check, motion);
}

namespace {

// A target 1,500 ft or more above the aerodrome is clear whatever its place;
// both boxes above lie within this distance of the threshold, and a target
// surely farther is clear without its axes.
double reach_term_of(const RunwayGeometry& runway) noexcept {
  const double length = runway.length_m / 1852.0;
  const double reach_m = std::hypot(std::max(std::fabs(length + 0.05), 0.05), 0.25) * navdata::METRES_PER_NM;
  return navdata::DistanceFloor::term_beyond(reach_m);
}

}  // namespace

RunwayReach::RunwayReach(const RunwayGeometry& runway) noexcept
    : runway_(runway), floor_(runway.threshold_lat, runway.threshold_lon), reach_term_(reach_term_of(runway)) {}

bool RunwayReach::made_of(const RunwayGeometry& runway) const noexcept {
  return runway_.threshold_lat == runway.threshold_lat && runway_.threshold_lon == runway.threshold_lon &&
         runway_.heading_true == runway.heading_true && runway_.length_m == runway.length_m;
}

RunwayOccupancy runway_status(const RunwayReach& reach, double elevation_ft,
                              std::span<const TrafficTarget> traffic) noexcept {
  const RunwayGeometry& runway = reach.runway();
  bool departing = false;
  for (const TrafficTarget& t : traffic) {
    const double height_ft = t.altitude_ft - elevation_ft;
    // The others are clear wherever they are, without their distance.
    if (!may_occupy_runway(height_ft, motion_of(t)) || reach.floor().term(t.lat, t.lon) > reach.reach_term()) {
      continue;
    }
    const auto p = runway_position_of(runway, t.lat, t.lon, height_ft, true, motion_of(t));
    if (p == RunwayOccupancy::OnRunway) {
      return p;
    }
    departing = departing || p == RunwayOccupancy::Departing;
  }
  return departing ? RunwayOccupancy::Departing : RunwayOccupancy::Clear;
}

RunwayOccupancy runway_status(const RunwayGeometry& runway, double elevation_ft,
                              std::span<const TrafficTarget> traffic) noexcept {
  return runway_status(RunwayReach(runway), elevation_ft, traffic);
}

RunwayOccupancy own_runway_position(const RunwayGeometry& runway, const OwnRunwayView& own) noexcept {
  const Motion motion{own.ground_speed_kt, 0.0};
  PointAxes axes(runway, own.lat, own.lon);
  const RunwayOccupancy p = own.on_ground ? position_with(runway, axes, 0.0, false, motion)
                                          : position_with(runway, axes, std::max(own.height_ft, 100.0), true, motion);
  if (p != RunwayOccupancy::Clear) {
    return p;
  }
  if (own.takeoff_cleared) {
    return RunwayOccupancy::AboutToUse;
  }
  // Airborne, too high or too fast for the final: clear without the axes.
  if (!own.on_ground && !(own.height_ft < 1500.0 && own.ground_speed_kt <= 300.0)) {
    return RunwayOccupancy::Clear;
  }
  const double length = runway.length_m / 1852.0;
  const RunwayAxes& a = axes.get();
  if (own.on_ground) {
    return a.along >= -0.1 && a.along <= length + 0.1 && std::fabs(a.cross) <= 0.1 ? RunwayOccupancy::AboutToUse
                                                                                   : RunwayOccupancy::Clear;
  }
  return a.along >= -3.0 && a.along < 0.0 && std::fabs(a.cross) <= 0.6 ? RunwayOccupancy::AboutToUse
                                                                        : RunwayOccupancy::Clear;
}

RunwayOccupancy runway_status_with(const RunwayGeometry& runway, const std::optional<OwnRunwayView>& own,
                                   double elevation_ft, std::span<const TrafficTarget> traffic) noexcept {
  if (own) {
    const RunwayOccupancy p = own_runway_position(runway, *own);
    if (p != RunwayOccupancy::Clear) {
      return p;
    }
  }
  return runway_status(runway, elevation_ft, traffic);
}

std::vector<SquawkEvent> squawk_events(SquawkWatch& w, const TransponderSample& s) {
  std::optional<EmergencySquawk> emergency;
  switch (s.code) {
    case 7500: emergency = EmergencySquawk::Unlawful; break;
    case 7700: emergency = EmergencySquawk::General; break;
    case 7600: emergency = EmergencySquawk::RadioFailure; break;
    default: break;
  }
  if (emergency) {
    if (w.emergency == emergency) {
      return {};
    }
    w.emergency = emergency;
    return {squawk_event::EmergencyCode{*emergency}};
  }
  w.emergency.reset();

  if (!(w.assigned_known && s.assigned == w.assigned_code) && (w.assigned_known || s.assigned)) {
    w.assigned_known = s.assigned.has_value();
    w.watching = w.assigned_known;
    w.assigned_code = s.assigned.value_or(0);
    w.assigned_at = s.time_s;
    w.reminded = false;
    w.reminders = 0;
  }
  if (w.assigned_known && s.code == w.assigned_code) {
    w.reminders = 0;
  }

  std::vector<SquawkEvent> out;
  const bool replies = replying(s.mode);
  if (!replies && s.should_reply && reminder_due(w.off_reminded, w.off_reminded_at, s.time_s)) {
    out.emplace_back(squawk_event::TransponderOff{});
    w.off_reminded = true;
    w.off_reminded_at = s.time_s;
  }
  // The time since the assignment goes through the midnight-safe helper: a
  // code assigned at 23:59:50 is 20 s old at 00:00:10.
  if (w.watching && w.assigned_known && common::elapsed_s(s.time_s, w.assigned_at) >= 20.0 &&
      s.code != w.assigned_code && w.reminders < 2 && replies && reminder_due(w.reminded, w.reminded_at, s.time_s)) {
    out.emplace_back(squawk_event::WrongCode{w.assigned_code, static_cast<std::uint16_t>(std::clamp(s.code, 0, 7777))});
    w.reminded = true;
    w.reminded_at = s.time_s;
    ++w.reminders;
  }
  if (s.ident && !w.last_ident) {
    out.emplace_back(squawk_event::Ident{});
  }
  w.last_ident = s.ident;
  return out;
}

}  // namespace avrel::atc::traffic_info

namespace avrel::atc::traffic_info {
std::string_view compass_octant(double bearing_deg) noexcept { return octant_of(common::into_circle(bearing_deg)); }

std::string position_from(double place_lat, double place_lon, std::string_view place, double lat, double lon,
                          Language language) {
  const double nm = navdata::distance_nm(place_lat, place_lon, lat, lon);
  const auto whole = std::max<std::uint32_t>(avrel::common::saturating_cast<std::uint32_t>(std::round(nm)), 1U);
  const std::string miles = phraseology::number::distance_miles(whole, language);
  const std::string point = phraseology::compass_point_word(
      compass_octant(navdata::initial_bearing_deg(place_lat, place_lon, lat, lon)), language);
  return language == Language::Spanish ? miles + " al " + point + " de " + std::string(place)
                                       : miles + " " + point + " of " + std::string(place);
}
}  // namespace avrel::atc::traffic_info
