// Tagging simulator traffic with the aircraft types of the real-traffic feed.

#include <avrel/core/responder/traffic_types.hpp>
#include <avrel/navdata/geodesy.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace avrel::core::responder {
namespace {

using namespace std::chrono_literals;

const navdata::LatLon HERE{-34.6, -58.4};

navdata::LatLon at(double nm, double bearing_deg) {
  return *navdata::destination_point(HERE.lat, HERE.lon, bearing_deg, nm);
}

RealTrafficReport report(double nm, double bearing_deg, std::optional<std::int32_t> altitude_ft,
                         std::optional<std::string> type) {
  RealTrafficReport r;
  const navdata::LatLon p = at(nm, bearing_deg);
  r.latitude_deg = p.lat;
  r.longitude_deg = p.lon;
  r.altitude_ft = altitude_ft;
  r.type = std::move(type);
  return r;
}

RealTrafficReport moving(RealTrafficReport r, double groundspeed_kt, double track_deg, bool on_ground = false) {
  r.groundspeed_kt = groundspeed_kt;
  r.track_deg = track_deg;
  r.on_ground = on_ground;
  return r;
}

TrafficTarget target_at(double altitude_ft) {
  TrafficTarget t;
  t.lat = HERE.lat;
  t.lon = HERE.lon;
  t.altitude_ft = altitude_ft;
  // Tagged beforehand, so that "left as it is" differs from "written as none".
  t.type = atc::traffic_info::is_short_tag("OLD1");
  return t;
}

std::optional<std::string_view> tag_text(const TrafficTarget& t) {
  return t.type ? std::optional<std::string_view>(t.type->text()) : std::nullopt;
}

struct TagCase {
  const char* name;
  std::vector<RealTrafficReport> reports;
  double target_ft;
  std::optional<double> qnh_hpa;
  std::chrono::nanoseconds age;
  std::optional<std::string> tag;  // what the target carries afterwards; "OLD1" when left alone
};

TEST(TrafficTypes, TagsTargetsWhenExactlyOneTypeFits) {
  const std::vector<TagCase> cases = {
      {"one report 0.3 NM and 200 ft away", {report(0.3, 10, 3200, "B738")}, 3000, {}, 5s, "B738"},
      {"two reports of different types", {report(0.3, 10, 3000, "B738"), report(0.2, 200, 3100, "A320")}, 3000, {},
       5s, "OLD1"},
      {"two reports of the same type", {report(0.3, 10, 3000, "C172"), report(0.2, 200, 3100, "c172")}, 3000, {}, 5s,
       "C172"},
      {"a typed and an untyped report", {report(0.3, 10, 3000, "B738"), report(0.2, 200, 3100, std::nullopt)}, 3000,
       {}, 5s, "OLD1"},
      {"an untyped then a typed report", {report(0.3, 10, 3000, std::nullopt), report(0.2, 200, 3100, "B738")}, 3000,
       {}, 5s, "OLD1"},
      {"two untyped reports: matched, no type", {report(0.1, 10, 3000, {}), report(0.2, 20, 3000, {})}, 3000, {}, 5s,
       std::nullopt},
      {"a six-letter type: matched, no tag", {report(0.3, 10, 3000, "BOEING")}, 3000, {}, 5s, std::nullopt},
      {"a far report does not count against the match",
       {report(0.3, 10, 3000, "B738"), report(0.6, 10, 3000, "A320"), report(0.1, 10, 3500, "A320")}, 3000, {}, 5s,
       "B738"},
      {"QNH 1023: 3000 ft reads 3270 ft", {report(0.1, 0, 3000, "B738")}, 3270, 1023.0, 5s, "B738"},
      {"QNH 1023: not 2700 ft", {report(0.1, 0, 3000, "B738")}, 2700, 1023.0, 5s, "OLD1"},
      {"no QNH: no correction", {report(0.1, 0, 3000, "B738")}, 3270, {}, 5s, "B738"},
      {"no QNH: 2700 ft within 400 ft", {report(0.1, 0, 3000, "B738")}, 2700, {}, 5s, "B738"},
      {"401 ft apart", {report(0.1, 0, 3401, "B738")}, 3000, {}, 5s, "OLD1"},
      {"0.51 NM apart", {report(0.51, 90, 3000, "B738")}, 3000, {}, 5s, "OLD1"},
      {"a report without altitude", {report(0.1, 0, std::nullopt, "B738")}, 3000, {}, 5s, "OLD1"},
      {"a snapshot 91 s old", {report(0.1, 0, 3000, "B738")}, 3000, {}, 91s, "OLD1"},
      {"a snapshot exactly 90 s old", {report(0.1, 0, 3000, "B738")}, 3000, {}, 90s, "B738"},
      {"a snapshot fetched in the future counts as fresh", {report(0.1, 0, 3000, "B738")}, 3000, {}, -30s, "B738"},
      {"dead reckoning: 2 NM behind at 120 kt, 60 s old", {moving(report(2.0, 270, 3000, "B738"), 120, 90)}, 3000, {},
       60s, "B738"},
      {"dead reckoning: 5 NM south at 200 kt northbound, 90 s old",
       {moving(report(5.0, 180, 3000, "B738"), 200, 0)}, 3000, {}, 90s, "B738"},
      {"dead reckoning: 5 NM north at 200 kt southbound, 90 s old, QNH 1023",
       {moving(report(5.0, 0, 3000, "B738"), 200, 180)}, 3270, 1023.0, 90s, "B738"},
      {"dead reckoning moves a report away", {moving(report(0.1, 0, 3000, "B738"), 300, 90)}, 3000, {}, 60s, "OLD1"},
      {"on the ground a report is not moved", {moving(report(0.1, 0, 3000, "B738"), 300, 90, true)}, 3000, {}, 60s,
       "B738"},
      {"a non-finite track keeps the reported position",
       {moving(report(0.1, 0, 3000, "B738"), 300, std::numeric_limits<double>::quiet_NaN())}, 3000, {}, 60s, "B738"},
      {"groundspeed without track is not moved", [] {
         auto r = report(0.1, 0, 3000, "B738");
         r.groundspeed_kt = 300;
         return std::vector{r};
       }(), 3000, {}, 60s, "B738"},
      {"an impossible position never matches", [] {
         auto r = report(0.1, 0, 3000, "B738");
         r.latitude_deg = 91;
         auto n = report(0.1, 0, 3000, "A320");
         n.longitude_deg = std::numeric_limits<double>::infinity();
         return std::vector{r, n};
       }(), 3000, {}, 5s, "OLD1"},
  };
  const auto now = std::chrono::system_clock::time_point(1'700'000'000s);
  for (const TagCase& c : cases) {
    RealTrafficFeed feed;
    feed.replace(RealTrafficSnapshot{c.reports, now - std::chrono::duration_cast<std::chrono::system_clock::duration>(c.age)});
    std::vector<TrafficTarget> traffic{target_at(c.target_ft)};
    tag_traffic_types(feed, traffic, c.qnh_hpa, now);
    EXPECT_EQ(tag_text(traffic[0]), c.tag ? std::optional<std::string_view>(*c.tag) : std::nullopt) << c.name;
  }
}

TEST(TrafficTypes, EachTargetDecidedOnItsOwn) {
  const auto now = std::chrono::system_clock::time_point(1'700'000'000s);
  RealTrafficFeed feed;
  std::vector<TrafficTarget> traffic{target_at(3000), target_at(9000), target_at(5000)};
  traffic[1].lat = at(5, 0).lat;
  traffic[2].lat = at(10, 0).lat;
  for (auto& t : traffic) {
    t.type.reset();
  }
  tag_traffic_types(feed, traffic, std::nullopt, now);  // no snapshot yet
  EXPECT_FALSE(traffic[0].type);

  feed.replace(RealTrafficSnapshot{{report(0.1, 0, 3000, "E190"), report(5.1, 0, 9100, "B738"),
                                    report(4.9, 0, 8900, "A320"), report(10, 0, 5000, "PA34")},
                                   now - 2s});
  tag_traffic_types(feed, traffic, std::nullopt, now);
  EXPECT_EQ(tag_text(traffic[0]), std::optional<std::string_view>("E190"));
  EXPECT_FALSE(traffic[1].type);  // two types fit
  EXPECT_EQ(tag_text(traffic[2]), std::optional<std::string_view>("PA34"));

  feed.clear();
  std::vector<TrafficTarget> fresh{target_at(3000)};
  fresh[0].type.reset();
  tag_traffic_types(feed, fresh, std::nullopt, now);
  EXPECT_FALSE(fresh[0].type);
}

// The pair rule's outcome for each target: tagged when every report that
// matches it agrees on the type, left as it was otherwise.
std::vector<std::optional<atc::traffic_info::ShortTag>> by_the_pair_rule(const std::vector<RealTrafficReport>& reports,
                                                                         std::chrono::nanoseconds age,
                                                                         const std::vector<TrafficTarget>& traffic,
                                                                         std::optional<double> qnh) {
  std::vector<std::optional<atc::traffic_info::ShortTag>> out;
  for (const auto& target : traffic) {
    std::optional<std::optional<atc::traffic_info::ShortTag>> agreed;
    bool ambiguous = false;
    for (const auto& r : reports) {
      if (!report_matches_target(r, age, target, qnh)) continue;
      const auto tag = r.type ? atc::traffic_info::is_short_tag(*r.type) : std::nullopt;
      if (agreed && *agreed != tag) ambiguous = true;
      agreed = tag;
    }
    out.push_back(agreed && !ambiguous ? *agreed : target.type);
  }
  return out;
}

// The matching skips exact distances it cannot need; every target must end
// as the pair rule decides it: tagged when all the reports that match it
// agree on the type, left as it was when none match or two types do.
TEST(TrafficTypes, TagsAsThePairRuleOverAField) {
  const auto now = std::chrono::system_clock::time_point(1'700'000'000s);
  const auto age = 3s;
  // Targets 2 NM apart, each with reports from 0.1 to 0.9 NM round it (the
  // match distance is 0.5 NM): one type round most, a second type close to
  // every fourth, none but far ones round every fifth.
  const std::vector<const char*> types{"E190", "B738", "A320"};
  std::vector<RealTrafficReport> reports;
  std::vector<TrafficTarget> traffic;
  for (int t = 0; t < 30; ++t) {
    TrafficTarget target = target_at(3000 + 30.0 * (t % 9));
    const navdata::LatLon here = at(2.0 * (t % 6), 60.0 * (t / 6));
    target.lat = here.lat;
    target.lon = here.lon;
    traffic.push_back(target);
    for (int k = 0; k < 9; ++k) {
      const double nm = t % 5 == 0 ? 0.55 + 0.04 * k : 0.1 + 0.1 * k;
      const navdata::LatLon p = *navdata::destination_point(here.lat, here.lon, k * 41.0 + t, nm);
      RealTrafficReport r;
      r.latitude_deg = p.lat;
      r.longitude_deg = p.lon;
      r.altitude_ft = 3000 + 40 * ((t + k) % 7);
      r.type = std::string(types[static_cast<std::size_t>(t) % types.size()]);
      if (t % 4 == 1 && k == 1) r.type = std::string(types[static_cast<std::size_t>(t + 1) % types.size()]);
      if (k == 2) r = moving(std::move(r), 140.0, k * 17.0 + t);
      if (t % 7 == 3 && k == 0) r.type = "not a type";
      reports.push_back(std::move(r));
    }
  }
  traffic.push_back(target_at(std::numeric_limits<double>::quiet_NaN()));
  TrafficTarget odd = target_at(3000);
  odd.lat = 95.0;
  traffic.push_back(odd);
  for (std::optional<double> qnh : {std::optional<double>{}, std::optional<double>{1023.0}}) {
    RealTrafficFeed feed;
    feed.replace(RealTrafficSnapshot{reports, now - age});
    std::vector<TrafficTarget> tagged = traffic;
    tag_traffic_types(feed, tagged, qnh, now);
    const auto expected = by_the_pair_rule(reports, age, traffic, qnh);
    std::size_t changed = 0;
    for (std::size_t t = 0; t < traffic.size(); ++t) {
      EXPECT_EQ(tagged[t].type, expected[t]) << "target " << t;
      changed += tagged[t].type != traffic[t].type;
    }
    // The field reaches both outcomes.
    EXPECT_GT(changed, 0u);
  }
}


// The matching settles a moving report by its reported position widened by
// how far it moves on; reports that end up just either side of the match
// distance, or of the match height, must still end as the pair rule decides.
TEST(TrafficTypes, TagsAsThePairRuleAtTheLimitsAfterMoving) {
  const auto now = std::chrono::system_clock::time_point(1'700'000'000s);
  constexpr double limit_m = TRAFFIC_MATCH_DISTANCE_NM * navdata::METRES_PER_NM;
  std::size_t matched = 0;
  std::size_t cases = 0;
  for (const std::chrono::nanoseconds age : {std::chrono::nanoseconds(200ms), std::chrono::nanoseconds(5s), std::chrono::nanoseconds(60s)}) {
    const double seconds = static_cast<double>(age.count()) / 1e9;
    for (const double kt : {0.0, 180.0, -90.0}) {
      const double moved_nm = seconds * kt / 3600.0;
      for (const double off_m : {-25.0, -1.5, -0.4, -0.01, 0.0, 0.01, 0.4, 1.5, 25.0}) {
        // Where it ends: just off the limit, bearing 0, 90, 200 or 300 from the target.
        for (const double bearing : {0.0, 90.0, 200.0, 300.0}) {
          // Coming from every side of that end: straight in, straight out, across.
          for (const double approach : {0.0, 90.0, 180.0}) {
            const navdata::LatLon end = at((limit_m + off_m) / navdata::METRES_PER_NM, bearing);
            const double track = std::fmod(bearing + approach, 360.0);
            const navdata::LatLon start =
                *navdata::destination_point(end.lat, end.lon, std::fmod(track + 180.0, 360.0), moved_nm);
            RealTrafficReport r;
            r.latitude_deg = start.lat;
            r.longitude_deg = start.lon;
            r.altitude_ft = 3400;
            r.type = "B738";
            if (kt != 0.0) r = moving(std::move(r), kt, track);
            for (const double target_ft : {3000.0, 2999.99, 3800.0, 3800.01}) {
              for (std::optional<double> qnh : {std::optional<double>{}, std::optional<double>{1013.0}}) {
                TrafficTarget target = target_at(target_ft - (qnh ? 6.75 : 0.0));
                RealTrafficFeed feed;
                feed.replace(RealTrafficSnapshot{{r}, now - std::chrono::duration_cast<std::chrono::system_clock::duration>(age)});
                std::vector<TrafficTarget> traffic{target};
                tag_traffic_types(feed, traffic, qnh, now);
                const bool expected = report_matches_target(r, age, target, qnh);
                EXPECT_EQ(tag_text(traffic[0]), std::optional<std::string_view>(expected ? "B738" : "OLD1"))
                    << "age " << seconds << " s, " << kt << " kt, " << off_m << " m off, bearing " << bearing
                    << ", approach " << approach << ", target " << target_ft << " ft";
                matched += expected;
                ++cases;
              }
            }
          }
        }
      }
    }
  }
  // Both outcomes are reached, on either side of the limit.
  EXPECT_GT(matched, cases / 5);
  EXPECT_LT(matched, cases / 2);
  // A target written past the pole is no point on the sphere; the exact rule
  // matches it with a report across the pole that no bound would keep.
  RealTrafficReport polar;
  polar.latitude_deg = 89.995;
  polar.longitude_deg = 0.0;
  polar.altitude_ft = 3000;
  polar.type = "B738";
  TrafficTarget past = target_at(3000);
  past.lat = 90.004;
  past.lon = 180.0;
  ASSERT_TRUE(report_matches_target(polar, 1s, past, std::nullopt));
  RealTrafficFeed feed;
  feed.replace(RealTrafficSnapshot{{polar}, now - 1s});
  std::vector<TrafficTarget> traffic{past};
  tag_traffic_types(feed, traffic, std::nullopt, now);
  EXPECT_EQ(tag_text(traffic[0]), std::optional<std::string_view>("B738"));
}

// One feed tags sample after sample, as on the sample worker: what one
// sample worked out (the reports it kept, where it moved them on) must not
// carry over to the next, older by a fraction of a second, with other
// targets, fewer or more of them, and another pressure.
TEST(TrafficTypes, EachSampleOfOneSnapshotTagsAfresh) {
  const auto fetched = std::chrono::system_clock::time_point(1'700'000'000s);
  std::vector<RealTrafficReport> reports;
  for (int k = 0; k < 24; ++k) {
    // Reports round the place, fast movers that cross the match limit as the snapshot ages.
    RealTrafficReport r = report(0.3 + 0.05 * k, k * 47.0, 3000 + 25 * (k % 9), k % 3 == 0 ? "A320" : "B738");
    if (k % 2 == 0) r = moving(std::move(r), 250.0 + 10.0 * k, std::fmod(k * 47.0 + 180.0, 360.0));
    reports.push_back(std::move(r));
  }
  RealTrafficFeed feed;
  feed.replace(RealTrafficSnapshot{reports, fetched});
  std::size_t tagged = 0;
  std::size_t left = 0;
  for (int sample = 0; sample < 40; ++sample) {
    const auto age = std::chrono::nanoseconds(200ms) * sample + 3s;
    const std::optional<double> qnh = sample % 3 == 0 ? std::optional<double>{} : std::optional<double>{1003.0 + sample};
    std::vector<TrafficTarget> traffic;
    for (int t = 0; t < 1 + (sample * 7) % 12; ++t) {
      TrafficTarget target = target_at(3000.0 + 35.0 * ((t + sample) % 8));
      const navdata::LatLon p = at(0.1 * ((t * 3 + sample) % 9), t * 73.0 + sample * 11.0);
      target.lat = p.lat;
      target.lon = p.lon;
      traffic.push_back(target);
    }
    const auto expected = by_the_pair_rule(reports, age, traffic, qnh);
    tag_traffic_types(feed, traffic, qnh, fetched + std::chrono::duration_cast<std::chrono::system_clock::duration>(age));
    for (std::size_t t = 0; t < traffic.size(); ++t) {
      EXPECT_EQ(traffic[t].type, expected[t]) << "sample " << sample << ", target " << t;
      (expected[t] == target_at(0.0).type ? left : tagged) += 1;
    }
  }
  // The samples reach both outcomes.
  EXPECT_GT(tagged, 0u);
  EXPECT_GT(left, 0u);
}

// Away from the aerodrome's latitude a degree of longitude is shorter: the
// bound on how far east or west a report can match must follow it, near the
// pole and across the antimeridian, with and without a move on.
TEST(TrafficTypes, TagsAsThePairRuleEastAndWestAtEveryLatitude) {
  const auto now = std::chrono::system_clock::time_point(1'700'000'000s);
  constexpr double limit_nm = TRAFFIC_MATCH_DISTANCE_NM;
  std::size_t matched = 0;
  std::size_t cases = 0;
  for (const navdata::LatLon place : {navdata::LatLon{0.0, 10.0}, navdata::LatLon{60.0, -150.0},
                                      navdata::LatLon{80.5, 179.9995}, navdata::LatLon{-89.9, 0.0},
                                      navdata::LatLon{-45.0, -179.99999}}) {
    for (const double bearing : {90.0, 270.0, 80.0, 280.0}) {
      for (const double off_m : {-1.5, -0.05, 0.05, 1.5}) {
        for (const double kt : {0.0, 240.0}) {
          const auto end = navdata::destination_point(place.lat, place.lon, bearing,
                                                      limit_nm + off_m / navdata::METRES_PER_NM);
          ASSERT_TRUE(end);
          // Moved on from further out along the same line, to end just off the limit.
          const auto start = navdata::destination_point(end->lat, end->lon, std::fmod(bearing + 180.0, 360.0),
                                                        -5.0 * kt / 3600.0);
          ASSERT_TRUE(start);
          RealTrafficReport r;
          r.latitude_deg = start->lat;
          r.longitude_deg = start->lon;
          r.altitude_ft = 3000;
          r.type = "B738";
          if (kt != 0.0) r = moving(std::move(r), kt, std::fmod(bearing + 180.0, 360.0));
          TrafficTarget target = target_at(3000.0);
          target.lat = place.lat;
          target.lon = place.lon;
          RealTrafficFeed feed;
          feed.replace(RealTrafficSnapshot{{r}, now - 5s});
          std::vector<TrafficTarget> traffic{target};
          tag_traffic_types(feed, traffic, std::nullopt, now);
          const bool expected = report_matches_target(r, 5s, target, std::nullopt);
          EXPECT_EQ(tag_text(traffic[0]), std::optional<std::string_view>(expected ? "B738" : "OLD1"))
              << place.lat << " " << place.lon << ", bearing " << bearing << ", " << off_m << " m off, " << kt
              << " kt";
          matched += expected;
          ++cases;
        }
      }
    }
  }
  // Both sides of the limit are reached.
  EXPECT_GT(matched, cases / 4);
  EXPECT_LT(matched, 3 * cases / 4);
}

// One feed over many samples keeps what each target's search decided while
// its reports and the target stay clear of the limits, and checks the few
// near them each sample. Whatever the targets and the age do, the snapshot
// or the pressure change to, each sample must still end as the pair rule
// decides it.
struct KeptCase {
  const char* name;
  double step_s;          // how much older the snapshot is at each sample
  double drift_m;         // how far each target moves per sample
  double climb_ft;        // how far each target climbs per sample
  int back_every;         // every this many samples the age goes back a step (0: never)
  int swap_every;         // every this many samples another snapshot arrives (0: never)
  int qnh_every;          // every this many samples the pressure changes (0: never)
  bool changing_count;    // targets come and go
};

// Round each place: a report well inside the match distance whose type
// `variant` picks (a kept type goes stale when it changes), one of another
// type flying in across the limit and one flying out, one above the match
// height, one on the ground just inside the limit, and one from afar.
std::vector<RealTrafficReport> reports_round(const std::vector<navdata::LatLon>& places, int variant) {
  const std::vector<const char*> types{"B738", "A320", "E190"};
  constexpr double limit_m = TRAFFIC_MATCH_DISTANCE_NM * navdata::METRES_PER_NM;
  std::vector<RealTrafficReport> reports;
  for (std::size_t p = 0; p < places.size(); ++p) {
    const auto near = [&](double metres, double bearing, std::int32_t altitude_ft, const char* type) {
      const auto end =
          navdata::destination_point(places[p].lat, places[p].lon, bearing, metres / navdata::METRES_PER_NM);
      RealTrafficReport r;
      r.latitude_deg = end->lat;
      r.longitude_deg = end->lon;
      r.altitude_ft = altitude_ft;
      r.type = std::string(type);
      return r;
    };
    const double side = 50.0 * static_cast<double>(p);
    reports.push_back(near(200.0, side, 3000, types[static_cast<std::size_t>(variant) % types.size()]));
    reports.push_back(moving(near(limit_m + 40.0 + 5.0 * variant, side + 90.0, 3000, "A320"), 300.0, side + 270.0));
    reports.push_back(moving(near(limit_m - 30.0, side + 180.0, 3000, "A320"), 250.0, side + 180.0));
    reports.push_back(near(300.0, side + 45.0, 3450, "E190"));
    reports.push_back(moving(near(limit_m - 1.0, side + 300.0, 3000, "B738"), 200.0, side, true));
    // From beyond any margin kept, head on to where the target drifts.
    const double ahead = 30.0 * static_cast<double>(p);
    reports.push_back(moving(near(3000.0, ahead, 3000, "C172"), 300.0, ahead + 180.0));
  }
  return reports;
}

TEST(TrafficTypes, EverySampleOfAKeptMatchTagsAsThePairRule) {
  const std::vector<KeptCase> cases{
      {"still targets, samples close together", 0.002, 0.0, 0.0, 0, 0, 0, false},
      {"still targets, samples a tenth apart", 0.1, 0.0, 0.0, 0, 0, 0, false},
      {"targets drifting a little", 0.01, 0.7, 0.0, 0, 0, 0, false},
      {"targets flying", 0.05, 6.0, 0.0, 0, 0, 0, false},
      {"targets climbing through the match height", 0.002, 0.0, 1.5, 0, 0, 0, false},
      {"the age going back now and then", 0.02, 0.3, 0.0, 7, 0, 0, false},
      {"snapshots arriving", 0.01, 0.2, 0.0, 0, 13, 0, false},
      {"the pressure changing", 0.01, 0.0, 0.2, 0, 0, 11, false},
      {"targets coming and going", 0.01, 0.5, 0.0, 0, 0, 0, true},
  };
  const auto fetched = std::chrono::system_clock::time_point(1'700'000'000s);
  std::vector<navdata::LatLon> places;
  for (int p = 0; p < 5; ++p) places.push_back(at(5.0 * p, 70.0 * p));
  for (const KeptCase& c : cases) {
    SCOPED_TRACE(c.name);
    RealTrafficFeed feed;
    int variant = 0;
    std::vector<RealTrafficReport> reports = reports_round(places, variant);
    feed.replace(RealTrafficSnapshot{reports, fetched});
    double seconds = 0.1;
    std::size_t changes = 0;
    std::vector<std::optional<atc::traffic_info::ShortTag>> previous;
    for (int sample = 0; sample < 300; ++sample) {
      if (c.swap_every != 0 && sample % c.swap_every == c.swap_every - 1) {
        reports = reports_round(places, ++variant);
        feed.replace(RealTrafficSnapshot{reports, fetched});
      }
      seconds += (c.back_every != 0 && sample % c.back_every == c.back_every - 1) ? -c.step_s : c.step_s;
      const std::optional<double> qnh = c.qnh_every == 0 ? std::optional<double>{1013.25}
                                                         : std::optional<double>{1010.0 + (sample / c.qnh_every) % 3};
      const std::size_t count =
          c.changing_count ? 1 + static_cast<std::size_t>(sample * 7) % places.size() : places.size();
      std::vector<TrafficTarget> traffic;
      for (std::size_t p = 0; p < count; ++p) {
        // Where the count changes, a place is held by another target each time.
        const std::size_t place = c.changing_count ? (p + static_cast<std::size_t>(sample)) % places.size() : p;
        TrafficTarget target = target_at(3000.0 - 60.0 + c.climb_ft * sample + 25.0 * static_cast<double>(place));
        const auto here = navdata::destination_point(places[place].lat, places[place].lon,
                                                     30.0 * static_cast<double>(place),
                                                     c.drift_m * sample / navdata::METRES_PER_NM);
        target.lat = here->lat;
        target.lon = here->lon;
        traffic.push_back(target);
      }
      const auto age = std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1e9));
      const auto expected = by_the_pair_rule(reports, age, traffic, qnh);
      tag_traffic_types(feed, traffic, qnh,
                        fetched + std::chrono::duration_cast<std::chrono::system_clock::duration>(age));
      for (std::size_t t = 0; t < traffic.size(); ++t) {
        EXPECT_EQ(traffic[t].type, expected[t]) << "sample " << sample << ", target " << t;
      }
      if (!c.changing_count && !previous.empty() && previous != expected) ++changes;
      previous = expected;
    }
    // The outcomes change along the way, so a kept one that went stale shows.
    if (!c.changing_count) {
      EXPECT_GT(changes, 0u);
    }
  }
}

}  // namespace
}  // namespace avrel::core::responder
