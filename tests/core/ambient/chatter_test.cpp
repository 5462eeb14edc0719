// The chatter on the frequency: the level from the setting and the world,
// which real aircraft the frequency hears and in what order, the situation
// told to the generator, and the tick over the San Fernando fixture with a
// recording voice, a picture filled by hand and the live density against
// the service stand-in: what is asked, what is said, what waits.

#include <avrel/core/ambient/chatter.hpp>

#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <avrel/common/clock.hpp>
#include <avrel/core/link/samples.hpp>
#include <avrel/core/responder/answer.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/core/voice/voice_wiring.hpp>
#include <avrel/navdata/geodesy.hpp>

#include "standin_process.hpp"

namespace avrel::core::ambient {
namespace {

namespace test = avrel::test;
namespace rt = real_traffic;
using namespace std::chrono_literals;
using world::Density;

// ---- the level --------------------------------------------------------------------------

TEST(ChatterLevel, TheSettingAndTheWorldGiveTheLevelAsTheRulesSay) {
  using L = ChatterLevel;
  // One row gives the setting's word, whether there is a live client, that client's cell as stamp
  // and level, and the count as fresh or not with its number. An empty want means no chatter.
  struct Case {
    std::string what;
    std::string setting;
    bool live;
    Density cell;
    rt::CountWithin count;
    std::optional<L> want;
  };
  const double now = 10'000.0;
  // Without a live client a fresh count replaces the setting's level: 35 aircraft give VeryBusy,
  // 29 and 10 Busy, 9 Normal and 2 Quiet. With a live client the count is ignored, so 35 aircraft
  // leave "busy" as it is. The client's cell is used at an age of 899 s, but not at 900 s nor with
  // a stamp ahead of now.
  const std::vector<Case> cases{
      {"off is no chatter, whatever the world says", "off", false, {}, {true, 35}, std::nullopt},
      {"an unknown word is no chatter", "Busy", true, {now, L::VeryBusy}, {}, std::nullopt},
      {"quiet with 35 aircraft around and no live client", "quiet", false, {}, {true, 35}, L::VeryBusy},
      {"29 aircraft", "quiet", false, {}, {true, 29}, L::Busy},
      {"10 aircraft", "quiet", false, {}, {true, 10}, L::Busy},
      {"9 aircraft", "busy", false, {}, {true, 9}, L::Normal},
      {"2 aircraft", "busy", false, {}, {true, 2}, L::Quiet},
      {"no fresh picture: the setting's", "normal", false, {}, {false, 0}, L::Normal},
      {"a live client with an empty cell: the setting's", "busy", true, {}, {true, 35}, L::Busy},
      {"a live client's cell stamped 899 s ago", "quiet", true, {now - 899.0, L::Busy}, {}, L::Busy},
      {"a live client's cell stamped 900 s ago", "quiet", true, {now - 900.0, L::Busy}, {}, L::Quiet},
      {"a cell stamped after now (the clock set back)", "quiet", true, {now + 60.0, L::Busy}, {}, L::Quiet},
  };
  for (const auto& c : cases) {
    // The setting's word is turned into a level first. If that gives none, the world cannot bring
    // the chatter back, as the first two rows show with 35 aircraft and with a fresh VeryBusy
    // cell.
    EXPECT_EQ(world_level(setting_level(c.setting), c.live, c.cell, c.count, now), c.want) << c.what;
  }
}

// ---- the picture ------------------------------------------------------------------------

constexpr double kChatterRefLat = -34.4532;
// Distances in the pictures are measured from this point. The lined-up test further down uses the
// same position for an aircraft on the runway, so the two must change together.
constexpr double kChatterRefLon = -58.5896;

// Places an aircraft by bearing and distance from the reference point, so that a row states the
// very distance its rule is about. An altitude, rate, flight or registration that is not given
// stays absent, which some rows depend on.
rt::RealAircraft real_at(std::string hex, double bearing, double nm, std::optional<std::int32_t> alt,
                         std::optional<double> rate, bool on_ground, std::optional<std::string> flight,
                         std::optional<std::string> registration = std::nullopt) {
  // The result is read without a check, so the bearing and distance passed in must give a point.
  const auto p = navdata::destination_point(kChatterRefLat, kChatterRefLon, bearing, nm);
  rt::RealAircraft a;
  a.hex = std::move(hex);
  a.lat = p->lat;
  a.lon = p->lon;
  a.altitude_ft = alt;
  a.baro_rate_fpm = rate;
  a.on_ground = on_ground;
  a.flight = std::move(flight);
  a.registration = std::move(registration);
  return a;
}

// A traffic picture filled by hand under a manual clock. Its age is whatever a test advances the
// clock by after put, so the limits of freshness can be met to the millisecond.
struct Picture {
  // Declared before the traffic, which is given its address: it is built first and destroyed last.
  common::ManualClock clock;
  rt::RealTraffic traffic{nullptr, rt::FetchContext{{}, &clock, nullptr}};
  void put(std::vector<rt::RealAircraft> aircraft) {
    // The snapshot has its own lock, held here for the store. The stamp is the clock's present
    // time, so a picture starts with age zero.
    std::lock_guard hold(traffic.snapshot()->lock);
    traffic.snapshot()->store(rt::TrafficSnapshot{clock.now(), std::move(aircraft)});
  }
  // Runs the search the chatter uses and writes each aircraft as identifier and callsign, in the
  // order returned. One comparison then covers the choice, the order and the spoken name.
  std::vector<std::string> heard(double elevation_ft, std::optional<double> qnh) {
    std::vector<std::string> out;
    for (const auto& n : rt::nearby_sorted(traffic, kChatterRefLat, kChatterRefLon, elevation_ft, qnh, clock.now())) {
      out.push_back(n.hex + "=" + n.heard.callsign_text);
    }
    return out;
  }
};

// The height limit is checked on the altitude corrected by the QNH, at about 27 ft for each hPa.
// 3,910 ft over a field at 10 ft is 3,900 ft and is kept; at QNH 1023 the 270 ft more make 4,170
// ft and it is dropped; without a QNH the altitude is taken as it stands. An airborne aircraft
// needs an altitude and a vertical rate, and climbs at 500 ft/min at most. One on the ground needs
// neither, but must be much nearer: 1.4 NM is heard, 1.6 NM is not.
TEST(ChatterPicture, TheAircraftTheFrequencyHearsAndTheirOrder) {
  struct Case {
    std::string what;
    rt::RealAircraft aircraft;
    std::optional<double> qnh;
    bool kept;
  };
  // The field at 10 ft; altitudes are barometric.
  const std::vector<Case> cases{
      {"9.9 NM out, 3,900 ft above the field, QNH 1013", real_at("a1", 90, 9.9, 3910, -300.0, false, "ARG1302"),
       1013.0, true},
      {"the same at QNH 1023 (+270 ft)", real_at("a1", 90, 9.9, 3910, -300.0, false, "ARG1302"), 1023.0, false},
      {"the same without a QNH", real_at("a1", 90, 9.9, 3910, -300.0, false, "ARG1302"), std::nullopt, true},
      {"10.1 NM out, low", real_at("a2", 90, 10.1, 1500, 0.0, false, "ARG1302"), 1013.0, false},
      {"climbing 500 ft/min", real_at("a3", 90, 3.0, 1500, 500.0, false, "ARG1302"), 1013.0, true},
      {"climbing 501 ft/min", real_at("a3", 90, 3.0, 1500, 501.0, false, "ARG1302"), 1013.0, false},
      {"descending fast", real_at("a3", 90, 3.0, 1500, -2500.0, false, "ARG1302"), 1013.0, true},
      {"airborne without a vertical rate", real_at("a4", 90, 3.0, 1500, std::nullopt, false, "ARG1302"), 1013.0,
       false},
      {"airborne without an altitude", real_at("a4", 90, 3.0, std::nullopt, 0.0, false, "ARG1302"), 1013.0, false},
      {"on the ground 1.4 NM out, registration only", real_at("g1", 0, 1.4, std::nullopt, std::nullopt, true,
                                                              std::nullopt, "lv-fqn"),
       1013.0, true},
      {"on the ground 1.6 NM out", real_at("g2", 0, 1.6, std::nullopt, std::nullopt, true, std::nullopt, "LV-FQN"),
       1013.0, false},
      {"an airline whose designator cannot be spoken", real_at("x1", 0, 1.0, 1500, 0.0, false, "QQQ123"), 1013.0,
       false},
  };
  for (const auto& c : cases) {
    // A new picture for each row, holding one aircraft, so that a size of 1 or 0 says whether that
    // aircraft was kept.
    Picture p;
    p.put({c.aircraft});
    EXPECT_EQ(p.heard(10.0, c.qnh).size(), c.kept ? 1U : 0U) << c.what;
  }

  // Nearest first; two at one place by the identifier's bytes, then length.
  Picture p;
  // The farthest is put in first and the nearest last, so the order of input cannot pass for the
  // right one. Three share a place to test the tie: c0 comes before c1 by its last byte, and c1
  // before c10 because it is the shorter. Their flight numbers run the other way, so a tie settled
  // by callsign would show.
  auto far = real_at("b0", 45, 6.0, 2000, 0.0, false, "ARG100");
  auto same_a = real_at("c10", 180, 2.0, 2000, 0.0, false, "ARG1");
  auto same_b = real_at("c1", 180, 2.0, 2000, 0.0, false, "ARG2");
  auto same_c = real_at("c0", 180, 2.0, 2000, 0.0, false, "ARG3");
  auto near = real_at("d9", 270, 0.5, std::nullopt, std::nullopt, true, "LVGKO", "LV-GKO");
  p.put({far, same_a, same_b, same_c, near});
  // The nearest aircraft sends its registration as its flight, "LVGKO", and is expected under the
  // registration's own spelling, LV-GKO. The others keep their flight numbers.
  EXPECT_EQ(p.heard(10.0, 1013.0),
            (std::vector<std::string>{"d9=LV-GKO", "c0=ARG3", "c1=ARG2", "c10=ARG1", "b0=ARG100"}));
}

TEST(ChatterPicture, ASnapshotIsFreshUpTo90SecondsAndCountsOnlyThen) {
  Picture p;
  EXPECT_EQ(rt::fresh_snapshot_time(p.traffic, p.clock.now()), std::nullopt) << "no snapshot yet";
  std::vector<rt::RealAircraft> around;
  // 35 aircraft at 29 NM, ten degrees apart, lie inside the 30 NM asked for below. The one added
  // at 30.5 NM lies outside, so 37 go into the picture and 35 are counted.
  for (int i = 0; i < 35; ++i) around.push_back(real_at("e" + std::to_string(i), i * 10.0, 29.0, 5000, 0.0, false, {}));
  around.push_back(real_at("f0", 0, 30.5, 5000, 0.0, false, {}));
  auto bad = real_at("f1", 0, 1.0, 5000, 0.0, false, {});
  // Spoiled after it was placed 1 NM out: but for the missing latitude it would count, so a count
  // of 36 would show that the position was not checked.
  bad.lat = std::nan("");
  around.push_back(bad);
  p.put(around);
  const common::Instant taken = p.clock.now();
  // The limit belongs to the fresh side: 90,000 ms is still fresh, and the one millisecond added
  // further down makes the picture stale.
  p.clock.advance(90'000ms);
  EXPECT_EQ(rt::fresh_snapshot_time(p.traffic, p.clock.now()), std::optional<common::Instant>(taken));
  EXPECT_EQ(rt::count_within_nm(p.traffic, kChatterRefLat, kChatterRefLon, 30.0, p.clock.now()), (rt::CountWithin{true, 35}));
  p.clock.advance(1ms);
  EXPECT_EQ(rt::fresh_snapshot_time(p.traffic, p.clock.now()), std::nullopt);
  // A stale picture gives {false, 0}, not the last number. The flag tells "nothing known" from
  // "nobody there", and the level falls back to the setting's only for the first.
  EXPECT_EQ(rt::count_within_nm(p.traffic, kChatterRefLat, kChatterRefLon, 30.0, p.clock.now()), (rt::CountWithin{false, 0}));
}

// The count settles most aircraft by cheap bounds; it must agree with the
// plain rule (a valid position, great circle not over the radius) everywhere:
// at the radius to the last digits, across the antimeridian, near a pole, and
// for radii no bound can help with.
TEST(ChatterPicture, TheCountAgreesWithTheExactDistanceRule) {
  // A radius of 30 NM is half a degree of latitude. From 179.95 east it reaches across the
  // antimeridian, and from 89.8 north, 12 NM short of the pole, it takes the pole in, so that
  // aircraft close by can differ widely in longitude.
  const std::vector<std::array<double, 2>> references{
      {kChatterRefLat, kChatterRefLon}, {0.3, 179.95}, {-0.2, -179.99}, {89.8, 40.0}, {-89.95, -100.0}, {51.5, 0.0}};
  // Two distances lie a ten-millionth of a mile either side of 30 NM, where a rough bound must
  // leave the decision to the exact distance. 5,400 NM is a quarter of the way round the earth.
  const std::vector<double> distances{0.0, 0.5, 15.0, 29.5, 29.9999999, 30.0, 30.0000001, 30.2, 31.0, 60.0, 5400.0};
  // Radii at which a bound has nothing to go by: zero, a negative one, half way round the earth,
  // more than that, and not a number. No distance is at most -1 or NaN, so for those two the plain
  // count is 0.
  const std::vector<double> radii{30.0, 29.9999999, 0.0, -1.0, 10'800.0, 20'000.0, std::nan("")};
  for (const auto& ref : references) {
    std::vector<rt::RealAircraft> around;
    for (double nm : distances) {
      // Sixteen bearings for each distance, so that a bound that is wrong in one direction alone
      // is still met.
      for (double bearing = 0.0; bearing < 360.0; bearing += 22.5) {
        const auto p = navdata::destination_point(ref[0], ref[1], bearing, nm);
        // A place that cannot be worked out is left out of the picture, and so out of both counts.
        if (!p) continue;
        rt::RealAircraft a;
        a.lat = p->lat;
        a.lon = p->lon;
        around.push_back(a);
      }
    }
    // Positions given as degrees off the reference, some written past 180.
    for (const auto& off : std::vector<std::array<double, 2>>{{0.5, 0.0}, {0.0, 0.6}, {0.35, -0.35}, {0.0, 359.9}}) {
      rt::RealAircraft a;
      a.lat = ref[0] - off[0];
      // The sum is not brought back into range. From -179.99 the offset 359.9 gives 179.91, a
      // valid place a tenth of a degree away across the antimeridian; from 0 it gives 359.9, which
      // is no valid longitude and must not be counted.
      a.lon = ref[1] + off[1];
      around.push_back(a);
    }
    // Not a number, a latitude past 90 and a longitude past 180. These must stay out of the count
    // even at the radius that takes in the whole earth.
    for (const auto& bad : std::vector<std::array<double, 2>>{{std::nan(""), 0.0}, {91.0, 0.0}, {0.0, 181.0}}) {
      rt::RealAircraft a;
      a.lat = bad[0];
      a.lon = bad[1];
      around.push_back(a);
    }
    Picture p;
    p.put(around);
    for (double radius : radii) {
      // The expected number, found the slow way: check the position, then measure each aircraft.
      // It is worked out for every reference and radius, so no expected counts are written down by
      // hand.
      std::uint32_t plain = 0;
      for (const rt::RealAircraft& a : around) {
        // The limits themselves are valid, so a pole and the 180 degree meridian count as
        // positions. The check comes before the distance, which is then not asked for a place out
        // of range.
        const bool valid = std::isfinite(a.lat) && std::isfinite(a.lon) && std::fabs(a.lat) <= 90.0 &&
                           std::fabs(a.lon) <= 180.0;
        if (valid && navdata::distance_nm(ref[0], ref[1], a.lat, a.lon) <= radius) ++plain;
      }
      // The flag is true throughout, even for a radius that is not a number: the clock has not
      // moved since put, and the flag speaks for the picture's age, not for the question.
      EXPECT_EQ(rt::count_within_nm(p.traffic, ref[0], ref[1], radius, p.clock.now()), (rt::CountWithin{true, plain}))
          << ref[0] << " " << ref[1] << " within " << radius;
    }
  }
}

// The count is kept from one sample to the next; a new picture, even one
// stored at the same instant with as many aircraft, is counted again, and so
// is another reference point or radius.
TEST(ChatterPicture, TheKeptCountFollowsEveryNewPicture) {
  Picture p;
  // Aircraft at one distance and ten degrees apart, so that a radius takes in either the whole
  // ring or none of it. A count left over from another picture then differs plainly from the right
  // one.
  const auto ring = [](std::size_t n, double nm) {
    std::vector<rt::RealAircraft> out;
    for (std::size_t i = 0; i < n; ++i) {
      out.push_back(real_at("r" + std::to_string(i), 10.0 * static_cast<double>(i), nm, 2000, 0.0, false, "ARG1"));
    }
    return out;
  };
  const auto count = [&](double radius) {
    return rt::count_within_nm(p.traffic, kChatterRefLat, kChatterRefLon, radius, p.clock.now());
  };
  p.put(ring(4, 12.0));
  EXPECT_EQ(count(30.0), (rt::CountWithin{true, 4}));
  // Asked again with nothing changed: the answer must be the same whether it is counted anew or
  // kept.
  EXPECT_EQ(count(30.0), (rt::CountWithin{true, 4}));
  // The ring is 12 NM out, so the smaller radius finds none. A kept count that forgot its radius
  // would still say 4.
  EXPECT_EQ(count(10.0), (rt::CountWithin{true, 0}));
  // The clock has not moved and there are four aircraft again, so neither the stamp nor the size
  // tells this picture from the last. Only noticing the store itself gives 0.
  p.put(ring(4, 40.0));
  EXPECT_EQ(count(30.0), (rt::CountWithin{true, 0})) << "the same instant and size, other positions";
  p.put(ring(7, 5.0));
  EXPECT_EQ(count(30.0), (rt::CountWithin{true, 7}));
  EXPECT_EQ(rt::count_within_nm(p.traffic, 0.0, 0.0, 30.0, p.clock.now()), (rt::CountWithin{true, 0}));
  // Called with false, the request leaves no picture behind, and the count must say so rather than
  // repeat the seven found before.
  rt::request_fetch(p.traffic, false, kChatterRefLat, kChatterRefLon, p.clock.now());
  EXPECT_EQ(count(30.0), (rt::CountWithin{false, 0})) << "the picture dropped";
  p.put(ring(2, 5.0));
  // One millisecond past the limit of 90 s. The kept count has to be checked against the clock as
  // well as against the picture.
  p.clock.advance(std::chrono::milliseconds(90'001));
  EXPECT_EQ(count(30.0), (rt::CountWithin{false, 0})) << "stale";
}

// ---- the situation ----------------------------------------------------------------------

ipc::SimState full_sample() {
  // An airborne sample with its weather filled in, from which the edge test changes one thing at a
  // time. It is low and at the reference point, so its situation is 3 until a row moves it.
  ipc::SimState s;
  s.zulu_time_sec = 52'271.0F;   // 14:31:11
  s.local_time_sec = 41'471.0F;  // 11:31 local
  s.position.latitude_deg = kChatterRefLat;
  s.position.longitude_deg = kChatterRefLon;
  s.position.agl_m = 150.0F;  // 492 ft
  s.aircraft.on_ground = false;
  s.weather.visibility_sm = 7.5F;
  s.weather.temperature_c = -3.5F;
  s.weather.wind_speed_kt = 12.5F;
  s.weather.wind_gust_kt = 28.4F;
  // Given in pascals and expected as whole hectopascals: 101,400 Pa is 1014.
  s.weather.qnh_pa = 101'400.0F;
  // Just over the mark: a ratio of 0.05 exactly is not yet precipitation, as a row of the edge
  // test shows.
  s.weather.precipitation_ratio = 0.06F;
  s.weather.clouds = std::vector<ipc::CloudLayer>{
      {1000.0F, 1500.0F, 0.6F, std::nullopt},
      {2000.0F, std::nullopt, 0.0F, std::nullopt},  // no coverage: left out
      {std::nanf(""), 3000.0F, 0.5F, std::nullopt},  // no base: left out
      {4000.0F, std::nullopt, 0.3F, std::nullopt},
  };
  return s;
}

TEST(ChatterSituationTest, OneFullSampleFieldByField) {
  SituationPlace place;
  // The quiet period ended long before this time and no transit step is open, so nothing holds the
  // chatter. An armed transit is passed on without holding it.
  place.now = 100.0;
  place.quiet_until = 0.0;
  place.transit_armed = true;
  place.transit_open = false;
  place.reference = navdata::LatLon{kChatterRefLat, kChatterRefLon};
  const ChatterSituation c = chatter_situation(full_sample(), place);
  ASSERT_TRUE(c.cloud_layers);
  ASSERT_EQ(c.cloud_layers->size(), 2U);
  // Metres become feet with the fraction dropped: 1000 m is 3280.8 ft and gives 3280, and the tops
  // at 1500 m are 4921.3 ft and give 4921.
  EXPECT_EQ((*c.cloud_layers)[0].base_ft, 3280U);
  EXPECT_TRUE((*c.cloud_layers)[0].has_tops);
  EXPECT_EQ((*c.cloud_layers)[0].tops_ft, 4921U);
  EXPECT_FLOAT_EQ((*c.cloud_layers)[0].coverage, 0.6F);
  // The fourth layer given is the second one kept, as the two between were left out. Its 4000 m
  // are 13,123 ft.
  EXPECT_EQ((*c.cloud_layers)[1].base_ft, 13123U);
  EXPECT_FALSE((*c.cloud_layers)[1].has_tops);
  EXPECT_EQ(c.visibility_sm, std::optional<float>(7.5F));
  EXPECT_EQ(c.temperature_c, std::optional<float>(-3.5F));
  // Wind is rounded to the nearest knot, not cut off as the cloud heights are: 12.5 gives 13 and
  // the gust of 28.4 gives 28.
  EXPECT_EQ(c.wind_kt, std::optional<std::uint16_t>(13));
  EXPECT_EQ(c.gust_kt, std::optional<std::uint16_t>(28));
  EXPECT_EQ(c.qnh_hpa, std::optional<std::uint16_t>(1014));
  // Hours and minutes are written as one number and the seconds are dropped, so 14:31:11 gives
  // 1431. By the same rule 00:59 is 59 and midnight is 0.
  EXPECT_EQ(c.time_hhmm, std::optional<std::uint16_t>(1431));
  EXPECT_TRUE(c.precipitation);
  EXPECT_TRUE(c.transit_armed);
  EXPECT_FALSE(c.hold);
  EXPECT_EQ(c.daytime, std::optional<bool>(true));
  EXPECT_EQ(c.situation, 3) << "airborne under 700 ft within 3 NM of the field";
}

TEST(ChatterSituationTest, TheEdgesOfEachRule) {
  // A row changes the sample, the place or both, and looks at the one field its rule decides. The
  // rest of the result is left to the full sample's test.
  struct Case {
    std::string what;
    std::function<void(ipc::SimState&, SituationPlace&)> change;
    std::function<bool(const ChatterSituation&)> holds;
  };
  // A reading out of range is left out, such as a negative visibility or a QNH of 849 hPa, while a
  // wind too large for its 16 bits is clamped, since converting such a float directly has no
  // defined result. The times just under an hour are the nearest floats below it: rounding up to
  // the next second would turn 00:59 into 01:00.
  const std::vector<Case> cases{
      {"no layer list: no clouds", [](auto& s, auto&) { s.weather.clouds.reset(); },
       [](const auto& c) { return !c.cloud_layers; }},
      {"an empty layer list stays a list", [](auto& s, auto&) { s.weather.clouds.emplace(); },
       [](const auto& c) { return c.cloud_layers && c.cloud_layers->empty(); }},
      {"negative visibility", [](auto& s, auto&) { s.weather.visibility_sm = -1.0F; },
       [](const auto& c) { return !c.visibility_sm; }},
      {"a wind past 65535 kt is clamped", [](auto& s, auto&) { s.weather.wind_speed_kt = 1e9F; },
       [](const auto& c) { return c.wind_kt == std::optional<std::uint16_t>(65535); }},
      {"a negative gust", [](auto& s, auto&) { s.weather.wind_gust_kt = -1.0F; },
       [](const auto& c) { return !c.gust_kt; }},
      {"QNH 849 hPa", [](auto& s, auto&) { s.weather.qnh_pa = 84'900.0F; },
       [](const auto& c) { return !c.qnh_hpa; }},
      {"QNH 1100 hPa", [](auto& s, auto&) { s.weather.qnh_pa = 110'000.0F; },
       [](const auto& c) { return c.qnh_hpa == std::optional<std::uint16_t>(1100); }},
      {"rain ratio exactly 0.05", [](auto& s, auto&) { s.weather.precipitation_ratio = 0.05F; },
       [](const auto& c) { return !c.precipitation; }},
      {"23:59:59", [](auto& s, auto&) { s.zulu_time_sec = 86'399.0F; },
       [](const auto& c) { return c.time_hhmm == std::optional<std::uint16_t>(2359); }},
      // The single-precision times next to the hour and the day.
      {"just before 01:00", [](auto& s, auto&) { s.zulu_time_sec = std::nextafter(3600.0F, 0.0F); },
       [](const auto& c) { return c.time_hhmm == std::optional<std::uint16_t>(59); }},
      {"01:00 exactly", [](auto& s, auto&) { s.zulu_time_sec = 3600.0F; },
       [](const auto& c) { return c.time_hhmm == std::optional<std::uint16_t>(100); }},
      {"just before midnight", [](auto& s, auto&) { s.zulu_time_sec = std::nextafter(86'400.0F, 0.0F); },
       [](const auto& c) { return c.time_hhmm == std::optional<std::uint16_t>(2359); }},
      {"midnight", [](auto& s, auto&) { s.zulu_time_sec = 0.0F; },
       [](const auto& c) { return c.time_hhmm == std::optional<std::uint16_t>(0); }},
      {"an open transit step holds", [](auto&, auto& p) { p.transit_open = true; },
       [](const auto& c) { return c.hold; }},
      {"the quiet period holds", [](auto&, auto& p) { p.quiet_until = 100.5; },
       [](const auto& c) { return c.hold; }},
      {"local 19:00 is not day", [](auto& s, auto&) { s.local_time_sec = 19.0F * 3600.0F; },
       [](const auto& c) { return c.daytime == std::optional<bool>(false); }},
      {"local 07:00 is day", [](auto& s, auto&) { s.local_time_sec = 7.0F * 3600.0F; },
       [](const auto& c) { return c.daytime == std::optional<bool>(true); }},
      // Zulu 10:00 at 58.6 W is 06:05 by the sun: not yet day.
      {"no local time: zulu and longitude", [](auto& s, auto&) {
         // A local time of 0 counts as not given. The hour then comes from zulu and the longitude,
         // at 15 degrees an hour: 58.6 W is 3.9 hours behind, and day begins at 07:00.
         s.local_time_sec = 0.0F;
         s.zulu_time_sec = 36'000.0F;
       },
       [](const auto& c) { return c.daytime == std::optional<bool>(false); }},
      // The zulu time shifted past either end of the day by the longitude.
      {"zulu 20:00 at 180 E is 08:00 the next day", [](auto& s, auto&) {
         // 20:00 and 12 hours make 32:00, which must be brought back to 08:00. Taken as it stands,
         // 32 would lie past the end of the day at 19:00 and read as night.
         s.local_time_sec = 0.0F;
         s.zulu_time_sec = 72'000.0F;
         s.position.longitude_deg = 180.0;
       },
       [](const auto& c) { return c.daytime == std::optional<bool>(true); }},
      {"zulu 02:00 at 150 W is 16:00 the day before", [](auto& s, auto&) {
         // Ten hours behind 02:00 is minus 8, which must become 16:00. Left negative it would lie
         // before 07:00 and read as night.
         s.local_time_sec = 0.0F;
         s.zulu_time_sec = 7'200.0F;
         s.position.longitude_deg = -150.0;
       },
       [](const auto& c) { return c.daytime == std::optional<bool>(true); }},
      {"zulu 00:30 at 75 W is 19:30 the day before", [](auto& s, auto&) {
         // Five hours behind 00:30 gives 19:30, half an hour past the end of day.
         s.local_time_sec = 0.0F;
         s.zulu_time_sec = 1'800.0F;
         s.position.longitude_deg = -75.0;
       },
       [](const auto& c) { return c.daytime == std::optional<bool>(false); }},
      {"a local time past a day: 25:00 is 01:00", [](auto& s, auto&) { s.local_time_sec = 25.0F * 3600.0F; },
       [](const auto& c) { return c.daytime == std::optional<bool>(false); }},
      {"on a runway", [](auto& s, auto& p) {
         // Both changes are needed: on the ground alone gives situation 1, as the next row shows,
         // and the runway raises it to 3, the same as flying low by the field.
         s.aircraft.on_ground = true;
         p.on_runway = true;
       },
       [](const auto& c) { return c.situation == 3; }},
      {"on the ground elsewhere", [](auto& s, auto&) { s.aircraft.on_ground = true; },
       [](const auto& c) { return c.situation == 1; }},
      {"700 ft up near the field", [](auto& s, auto&) { s.position.agl_m = 700.0F / 3.280839895F + 0.01F; },
       [](const auto& c) { return c.situation == 2; }},
      {"low but 3.1 NM out", [](auto& s, auto&) {
         // The height stays at 492 ft, so the tenth of a mile past 3 NM is what takes the
         // situation from 3 to 2.
         s.position.latitude_deg = navdata::destination_point(kChatterRefLat, kChatterRefLon, 0.0, 3.1)->lat;
       },
       [](const auto& c) { return c.situation == 2; }},
      {"low without a reference point", [](auto&, auto& p) { p.reference.reset(); },
       [](const auto& c) { return c.situation == 2; }},
  };
  for (const auto& c : cases) {
    // Sample and place are made anew for each row, so that no change carries over into the next.
    ipc::SimState s = full_sample();
    SituationPlace place;
    // The row with the quiet period until 100.5 counts on this time: the period then has half a
    // second to go.
    place.now = 100.0;
    place.reference = navdata::LatLon{kChatterRefLat, kChatterRefLon};
    c.change(s, place);
    EXPECT_TRUE(c.holds(chatter_situation(s, place))) << c.what;
  }
}

// ---- the tick at San Fernando -----------------------------------------------------------

constexpr double kChatterP1Lat = -34.45148;
constexpr double kChatterP1Lon = -58.59135;
constexpr std::int32_t kChatterTowerHz = 120'300'000;
// With COM1 here the tests expect the generator to keep drawing times while nothing is said.
constexpr std::int32_t kChatterElsewhereHz = 123'450'000;

// A voice that records instead of speaking. Exchanges are kept whole and in order; a single
// unprompted controller line is dropped, so it cannot be taken for chatter.
class ChatterVoice final : public UnpromptedVoice {
 public:
  void speak_proactive(atc::ControllerResponse) override {}
  void speak_exchange(std::vector<PhantomLine> lines) override { exchanges.push_back(std::move(lines)); }
  std::vector<std::vector<PhantomLine>> exchanges;
};

// Gives an empty value for whatever key is asked, so that loading the aerodrome reads no stored
// settings.
class ChatterNoSettings final : public responder::ResponderSettings {
 public:
  std::string get_value(std::string_view) const override { return {}; }
};

// One aerodrome with its Ambient, fed a sample at a time. Two clocks run here: the manual clock
// gives the age of the traffic picture, while Ambient keeps a running clock from the samples' zulu
// time. Running samples does not move the manual clock, so a test that wants an old picture has to
// advance it itself.
struct ChatterRig {
  std::shared_ptr<responder::AtcResponder> responder;
  std::shared_ptr<ChatterVoice> voice = std::make_shared<ChatterVoice>();
  common::ManualClock clock;
  asio::io_context io;
  // Built from the executor and the clock's address. Members are initialised in the order they are
  // declared, so both must stay above this one.
  std::shared_ptr<rt::RealTraffic> picture =
      std::make_shared<rt::RealTraffic>(nullptr, rt::FetchContext{io.get_executor(), &clock, nullptr});
  std::string traffic = "busy";
  std::unique_ptr<Ambient> ambient;
  std::vector<double> exchange_at;  // the running clock of each exchange said

  explicit ChatterRig(std::shared_ptr<const world::livetraffic::LiveTrafficClient> live = nullptr) {
    auto loaded = responder::load_navigation_data(AVREL_SADF_ROOT, false, responder::StationMemories{"chatter", 7, {}},
                                                  std::make_shared<ChatterNoSettings>());
    // Without the fixture the constructor ends here and ambient stays null, which is why the tests
    // assert it before anything else.
    if (!loaded) return;
    responder = std::move(*loaded);
    AmbientParts parts;
    parts.responder = responder;
    parts.voice = voice;
    // A fixed seed, so that the drawn waits do not change from one run of the tests to the next.
    parts.seed = 42;
    parts.real_traffic = picture;
    parts.real_traffic_on = [] { return true; };
    // Read each time it is asked, so a test can set the level after the rig is built. It captures
    // this, so the rig must stay where it was built.
    parts.traffic_setting = [this] { return traffic; };
    parts.live_traffic = std::move(live);
    parts.executor = io.get_executor();
    ambient = std::make_unique<Ambient>(std::move(parts));
  }

  // A parked aircraft at the given zulu time. The time may run past midnight, as the remainder by
  // a day is taken: 86,500 gives 100 s.
  static ipc::SimState parked(double zulu, std::int32_t com1_hz) {
    ipc::SimState s;
    s.zulu_time_sec = static_cast<float>(std::fmod(zulu, 86'400.0));
    // Local time is three hours behind zulu. A day is added before the remainder because fmod
    // keeps the sign: 01:00Z would otherwise give minus two hours, not 22:00.
    s.local_time_sec = static_cast<float>(std::fmod(zulu + 86'400.0 - 10'800.0, 86'400.0));
    s.position.latitude_deg = kChatterP1Lat;
    s.position.longitude_deg = kChatterP1Lon;
    s.position.elevation_m = 3.0;
    s.position.heading_true_deg = 222.0F;
    s.position.heading_mag_deg = 230.0F;
    s.aircraft.tail_number = "LV-ABC";
    s.aircraft.icao_type = "C172";
    s.aircraft.on_ground = true;
    s.phase = ipc::FlightPhase::parked;
    s.radios.com1_hz = com1_hz;
    s.weather.qnh_pa = 101'300.0F;
    s.weather.wind_direction_deg = 230.0F;
    s.weather.wind_speed_kt = 8.0F;
    s.weather.visibility_sm = 10.0F;
    return s;
  }

  // The sample worker's order, then whatever the tick started, to its end.
  void sample(const ipc::SimState& s) {
    // Taken before the tick, so that growth afterwards means this very sample had an exchange
    // said.
    const std::size_t before = voice->exchanges.size();
    responder::follow_sim_state(*responder, voice::flight_snapshot_of(samples::flight_picture(s)));
    tick(*ambient, s);
    // An io_context that has run out of work stays stopped, and run would return at once without
    // restart. Running it to the end here finishes what the tick started before the next sample,
    // so a fetch begun in one sample can be used in the next.
    io.restart();
    io.run();
    // Stamped with the running clock and not with the time of day, so the stamps keep rising past
    // midnight and can be subtracted from each other.
    if (voice->exchanges.size() > before) exchange_at.push_back(ambient->clock().now());
  }
  // One sample a second from `from` (zulu, may pass midnight) for `seconds`.
  void run(double from, double seconds, std::int32_t com1_hz = kChatterTowerHz,
           const std::function<void(ipc::SimState&)>& change = {}) {
    // The end is not included: 400 s from 50,000 gives samples up to 50,399, so a run that follows
    // on without a gap starts at 50,400.
    for (double t = 0.0; t < seconds; t += 1.0) {
      ipc::SimState s = parked(from + t, com1_hz);
      // Applied last, so that a test's change overrides what parked filled in.
      if (change) change(s);
      sample(s);
    }
  }

  // Runs fn on the aerodrome's watch with Ambient's core locked. The result is returned by value,
  // so nothing refers into the watch once the lock is gone. The watch has to exist, so the tests
  // run at least one sample before they look.
  template <class F>
  auto with_watch(F&& fn) {
    auto guard = audio::nonreentrant::lock(ambient->state().core);
    EXPECT_TRUE(guard && (*guard)->loop && (*guard)->loop->watch);
    return fn(*(*guard)->loop->watch);
  }
  // The running clock's time of the next exchange. It is empty until the generator has first been
  // asked.
  std::optional<double> next_due() {
    return with_watch([](AerodromeWatch& w) { return w.traffic.next_due; });
  }
  // The level as a number: 0 is quiet, 1 normal, 2 busy and 3 very busy.
  std::uint8_t generator_level() {
    return with_watch([](AerodromeWatch& w) { return w.traffic.chatter_level; });
  }
  std::vector<std::string> heard() {
    return with_watch([](AerodromeWatch& w) {
      std::vector<std::string> out;
      for (const auto& h : w.traffic.heard) out.push_back(h.callsign_text);
      return out;
    });
  }
  // Stamps the picture with the manual clock, so the samples' time has no part in its age.
  void put(std::vector<rt::RealAircraft> aircraft) {
    std::lock_guard hold(picture->snapshot()->lock);
    picture->snapshot()->store(rt::TrafficSnapshot{clock.now(), std::move(aircraft)});
  }
};

// 35 aircraft within 30 NM, one of them on final 2 NM out.
std::vector<rt::RealAircraft> busy_sky() {
  // The 34 aircraft raise the count but lend no callsign: they carry no flight and are too far and
  // too high to be heard. The one on final is both counted and heard; its flight ends in a blank,
  // which the expected callsign does not have.
  std::vector<rt::RealAircraft> out;
  for (int i = 0; i < 34; ++i) out.push_back(real_at("e" + std::to_string(i), i * 10.0, 20.0, 9000, 0.0, false, {}));
  out.push_back(real_at("e06442", 225.0, 2.0, 700, -600.0, false, "ARG1302 ", "LV-GKO"));
  return out;
}

TEST(ChatterTick, TrafficOffAsksNothingYetTellsTheGeneratorTheSituation) {
  ChatterRig rig;
  ASSERT_TRUE(rig.ambient) << "no San Fernando fixture";
  rig.traffic = "off";
  // Long enough for several exchanges: at the busy level one comes at most 105 s after the last.
  rig.run(50'000.0, 400.0);
  EXPECT_TRUE(rig.voice->exchanges.empty());
  EXPECT_EQ(rig.next_due(), std::nullopt) << "the generator was never asked";
  // The conditions, the wind and the registrations are kept up even with the traffic off.
  rig.with_watch([](AerodromeWatch& w) {
    EXPECT_EQ(w.traffic.conditions.situation, 1);
    EXPECT_EQ(w.traffic.conditions.qnh_hpa, std::optional<std::uint16_t>(1013));
    EXPECT_EQ(w.traffic.wind_direction_deg, 240) << "230 true, 8 degrees west: 238 magnetic";
  });
  EXPECT_FALSE(rig.with_watch([](AerodromeWatch& w) { return w.traffic.registrations.empty(); }));
  EXPECT_EQ(rig.responder->traffic_callsigns,
            rig.with_watch([](AerodromeWatch& w) { return w.traffic.registrations; }))
      << "the controller knows the simulated callsigns";
}

TEST(ChatterTick, QuietUnderABusySkyIsVeryBusyUntilThePictureIs91SecondsOld) {
  ChatterRig rig;
  ASSERT_TRUE(rig.ambient);
  rig.traffic = "quiet";
  rig.put(busy_sky());
  rig.run(50'000.0, 2.0);
  EXPECT_EQ(rig.generator_level(), 3);
  EXPECT_EQ(rig.heard(), std::vector<std::string>{"ARG1302"}) << "the aircraft on final lends its flight number";

  // Moves the picture's age alone, past its 90 s. The samples go on one second later, as if
  // nothing had happened.
  rig.clock.advance(91s);
  rig.run(50'002.0, 1.0);
  EXPECT_EQ(rig.generator_level(), 0) << "the setting's level again";
  EXPECT_TRUE(rig.heard().empty());
  // Emptied once: a list the picture did not make is left alone after that.
  rig.with_watch([](AerodromeWatch& w) { w.traffic.heard.push_back({true, "LV-XYZ", "k", "LV-XYZ", true}); });
  rig.run(50'003.0, 1.0);
  EXPECT_EQ(rig.heard(), std::vector<std::string>{"LV-XYZ"});
  // A new snapshot is taken in at once; an unchanged one is not taken again.
  rig.put(busy_sky());
  rig.run(50'004.0, 1.0);
  EXPECT_EQ(rig.heard(), std::vector<std::string>{"ARG1302"});
  // Emptied by hand: if the tick took in the same snapshot again, the flight on final would be
  // back after the next sample.
  rig.with_watch([](AerodromeWatch& w) { w.traffic.heard.clear(); });
  rig.run(50'005.0, 1.0);
  EXPECT_TRUE(rig.heard().empty());
}

TEST(ChatterTick, TheLiveDensityIsFetchedOncePer900SecondsAndItsLevelUsed) {
  test::StandIn& standin = test::shared_standin();
  standin.reset();
  auto live = world::livetraffic::new_client(common::secret::SecretString("fr24-chatter"), {standin.base(), true});
  ASSERT_TRUE(live);
  ChatterRig rig(live);
  ASSERT_TRUE(rig.ambient);
  rig.traffic = "busy";
  rig.put(busy_sky());  // ignored with a live client
  auto fetches = [&] {
    std::size_t n = 0;
    for (const auto& r : nlohmann::json::parse(standin.requests())) {
      n += r.value("path", "").starts_with("/api/live/flight-positions/light") ? 1U : 0U;
    }
    return n;
  };
  // The tick starts the fetch, but the answer arrives while the io_context runs after it. This
  // sample therefore still has the setting's level, 2, and the next one sees the cell's.
  rig.run(50'000.0, 1.0);
  EXPECT_EQ(fetches(), 1U);
  EXPECT_EQ(rig.generator_level(), 2) << "the setting's level while the cell had none";
  // The samples end at 50,899, an age of 899 s for the stamp of 50,000. The single sample after
  // that is the first at 900 s.
  rig.run(50'001.0, 899.0);
  EXPECT_EQ(fetches(), 1U) << "none again before 900 s";
  EXPECT_EQ(rig.generator_level(), 1) << "the stand-in's five flights: Normal";
  rig.run(50'900.0, 1.0);
  EXPECT_EQ(fetches(), 2U) << "900 s after the stamp";

  standin.reset();
  ChatterRig off(live);
  ASSERT_TRUE(off.ambient);
  off.traffic = "off";
  off.run(50'000.0, 5.0);
  EXPECT_EQ(fetches(), 0U) << "no density fetch without chatter";
}

TEST(ChatterTick, BusyChatterIsSaidWithCom1OnTheAerodromeAndGoesOnAcrossMidnight) {
  ChatterRig rig;
  ASSERT_TRUE(rig.ambient);
  rig.traffic = "busy";
  const double start = 86'400.0 - 600.0;  // 23:50Z
  rig.run(start, 1200.0);                 // to 00:10Z
  ASSERT_GE(rig.exchange_at.size(), 4U);
  EXPECT_GE(rig.exchange_at.front() - start, 45.0) << "the first draw has its 45 s floor";
  EXPECT_GT(rig.exchange_at.back(), 86'400.0 + 60.0) << "still talking after midnight";
  for (std::size_t i = 1; i < rig.exchange_at.size(); ++i) {
    const double gap = rig.exchange_at[i] - rig.exchange_at[i - 1];
    // The wait at this level is 75 s, give or take 40 per cent: 45 to 105 s. The second allowed
    // either way is for the samples, which come one a second.
    EXPECT_GE(gap, 75.0 * 0.6 - 1.0) << i;
    EXPECT_LE(gap, 75.0 * 1.4 + 1.0) << i;
  }
  for (const auto& ex : rig.voice->exchanges) {
    ASSERT_GE(ex.size(), 2U);
    EXPECT_FALSE(ex.front().template_id.empty());
    bool controller = false;
    // It is enough that one of the lines is the controller's, wherever it stands in the exchange.
    for (const auto& l : ex) controller = controller || l.controller;
    EXPECT_TRUE(controller) << ex.front().template_id;
  }

  // With COM1 away from the aerodrome the generator runs on, but nothing is said.
  ChatterRig away;
  ASSERT_TRUE(away.ambient);
  away.run(50'000.0, 600.0, kChatterElsewhereHz);
  EXPECT_TRUE(away.voice->exchanges.empty());
  EXPECT_TRUE(away.next_due().has_value());
}

TEST(ChatterTick, LinedUpOnTheRunwayTheExchangesWait15SecondsAtATime) {
  ChatterRig rig;
  ASSERT_TRUE(rig.ambient);
  // On runway 23's centre line, half way down.
  auto lined_up = [](ipc::SimState& s) {
    // On the centre line, and still on the ground as parked set it, so the aircraft occupies the
    // runway while it is not flying.
    s.position.latitude_deg = -34.4532;
    s.position.longitude_deg = -58.5896;
    s.phase = ipc::FlightPhase::taxi;
  };
  rig.run(50'000.0, 1.0, kChatterTowerHz, lined_up);
  const double first_due = rig.next_due().value_or(0.0);
  ASSERT_GT(first_due, 50'000.0);
  std::vector<double> moved_by;  // each postponement, from the sample that made it
  double due = first_due;
  // Goes on for 60 s past the first due time. With a postponement every 15 s, at least three fall
  // within that.
  for (double t = 1.0; t < first_due - 50'000.0 + 60.0; t += 1.0) {
    ipc::SimState s = ChatterRig::parked(50'000.0 + t, kChatterTowerHz);
    lined_up(s);
    rig.sample(s);
    const double now_due = rig.next_due().value_or(0.0);
    // Measured from the sample that made the change and not from the old due time, which may lie
    // up to a second before it.
    if (now_due != due) moved_by.push_back(now_due - rig.ambient->clock().now());
    due = now_due;
  }
  EXPECT_TRUE(rig.voice->exchanges.empty());
  ASSERT_GE(moved_by.size(), 3U);
  for (const double m : moved_by) EXPECT_NEAR(m, 15.0, 1e-6);
}

// The simulator's clock set 13 hours on, or 5 hours back: the next exchange
// keeps the wait it had left (the generator would take a due 13 hours behind
// as not yet come, and one 5 hours ahead as 5 hours away).
TEST(ChatterTick, TheClockSetForwardOrBackKeepsTheNextExchangesWait) {
  // The times of day before and after the clock is set, in seconds. The two rows cover the two
  // directions.
  struct Case {
    std::string what;
    double from, to;
  };
  for (const Case& c : std::vector<Case>{{"01:00Z set to 14:00Z", 3'600.0, 50'400.0},
                                         {"14:00Z set back to 09:00Z", 50'400.0, 32'400.0}}) {
    ChatterRig rig;
    ASSERT_TRUE(rig.ambient);
    rig.traffic = "busy";
    rig.run(c.from, 2.0);
    ASSERT_TRUE(rig.next_due().has_value()) << c.what;
    // What is compared is the wait and not the due time itself, since the running clock may read
    // quite differently once the time of day has jumped.
    const double left = *rig.next_due() - rig.ambient->clock().now();
    rig.run(c.to, 1.0);  // the sample that shows the clock set: no time flown
    EXPECT_NEAR(rig.next_due().value_or(0.0) - rig.ambient->clock().now(), left, 1e-6) << c.what;
    // 150 s is more than the longest wait of 105 s, so the exchange must be said within this run.
    rig.run(c.to + 1.0, 150.0);
    EXPECT_FALSE(rig.exchange_at.empty()) << c.what;
  }
}

TEST(ChatterTick, TheInstructorsTransmissionAndAnEmergencyHoldTheChatter) {
  ChatterRig rig;
  ASSERT_TRUE(rig.ambient);
  rig.run(50'000.0, 1.0);
  const double due = rig.next_due().value_or(0.0);
  ASSERT_GT(due, 50'000.0);
  // The instructor speaks 5 s before the exchange was due: it waits until 20 s after.
  rig.run(50'001.0, due - 50'000.0 - 6.0);
  hold_chatter(*rig.ambient, due - 5.0);
  // The hold runs 20 s from the transmission: due - 5 + 20 is due + 15, later than the exchange
  // was due, so it moves there.
  EXPECT_DOUBLE_EQ(rig.next_due().value_or(0.0), due + 15.0);
  // The samples reach due + 13, still inside the hold. The three that follow go from due + 14 to
  // due + 16, and one exchange falls among them; the next is at least 45 s away.
  rig.run(due - 5.0, 19.0);
  EXPECT_TRUE(rig.voice->exchanges.empty());
  rig.run(due + 14.0, 3.0);
  EXPECT_EQ(rig.voice->exchanges.size(), 1U);

  // The controller acknowledges an emergency: nothing for 900 s, then the chatter again.
  const double heard_at = due + 17.0;
  note_controller_transmission(rig.ambient->state(), "emergency-acknowledge");
  // Cleared so that the first entry below is the first exchange after the emergency.
  rig.exchange_at.clear();
  rig.run(heard_at, 1200.0);
  ASSERT_FALSE(rig.exchange_at.empty());
  // The period counts from the last sample flown, a second before heard_at; the slack covers that
  // second and the rounding of the sample's time.
  EXPECT_GE(rig.exchange_at.front(), heard_at + 900.0 - 1.5);
}

// The emergency's quiet period (900 s) and the hold after the instructor's
// transmission (20 s) last their length of time flown when the pilot sets the
// simulator's clock in the middle of them: 3 hours back, 3 hours on, or 14
// hours back (which the running clock reads as 10 hours on, past a midnight).
TEST(ChatterTick, AClockSetNeitherStretchesNorEndsTheQuietPeriodOrTheHold) {
  struct Case {
    std::string what;
    bool emergency;  // else the instructor's transmission
    double set_by;   // seconds added to the time of day
    double before;   // seconds flown between the hold and the clock set
    double lasts;    // the hold's length
    double put_off;  // how much later than the hold's end the due exchange may come
  };
  // After an emergency's quiet period the exchange that fell due is put off
  // 15 s at a time, so it comes up to 15 s after the end, never at it.
  const std::vector<Case> cases{
      {"emergency, 3 h back", true, -10'800.0, 300.0, 900.0, 15.0},
      {"emergency, 3 h on", true, 10'800.0, 300.0, 900.0, 15.0},
      {"emergency, 14 h back", true, -50'400.0, 300.0, 900.0, 15.0},
      {"instructor, 3 h back", false, -10'800.0, 5.0, 20.0, 0.0},
      {"instructor, 3 h on", false, 10'800.0, 5.0, 20.0, 0.0},
      {"instructor, 14 h back", false, -50'400.0, 5.0, 20.0, 0.0},
  };
  // From 20:00 the jumps lead to 17:00, to 23:00 and, 14 hours back, to 06:00, which lies ahead
  // only on the following day.
  const double start = 72'000.0;  // 20:00Z
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChatterRig rig;
    ASSERT_TRUE(rig.ambient);
    rig.run(start, 1.0);
    // The instructor speaks shortly before the exchange is due, so the
    // exchange waits for the hold's end; the emergency is heard at once.
    const double due = rig.next_due().value_or(0.0);
    ASSERT_GT(due, start + 10.0);
    // The instructor's hold is put on a whole second some 5 s before the exchange. If it is due
    // 62.4 s after the start, the hold begins at 57 and ends at 77, past the due time, so it is
    // the hold that decides when the exchange comes.
    const double held_at = c.emergency ? start : start + std::floor(due - start) - 5.0;
    // Runs up to and including held_at. For an emergency held_at is the start, so this adds no
    // samples.
    rig.run(start + 1.0, held_at - start);
    if (c.emergency) {
      note_controller_transmission(rig.ambient->state(), "emergency-acknowledge");
    } else {
      hold_chatter(*rig.ambient, held_at);
    }
    rig.run(held_at + 1.0, c.before);
    ASSERT_TRUE(rig.exchange_at.empty());
    // The sample that shows the clock set adds no time flown.
    const double set_at = held_at + c.before + 1.0 + c.set_by;
    rig.run(set_at, 1.0);
    // Read after the jump, because the running clock need not equal the time of day passed in. The
    // time flown from here on is measured against it.
    const double seen = rig.ambient->clock().now();
    rig.run(set_at + 1.0, c.lasts + 150.0);
    // Recorded as a failure and passed over, so that the remaining cases still run and front is
    // not called on an empty list.
    if (rig.exchange_at.empty()) {
      ADD_FAILURE() << "the hold never ended";
      continue;
    }
    // The seconds before the jump and those after it, with the jump itself in neither part.
    // Comparing the clock's readings across it would be out by hours.
    const double flown = c.before + (rig.exchange_at.front() - seen);
    EXPECT_GE(flown, c.lasts - 0.5);
    EXPECT_LE(flown, c.lasts + c.put_off + 1.5);
    if (c.emergency) {
      EXPECT_GT(flown, c.lasts + 0.5);
    }
  }
}

// The live density's level stays in use, and its next fetch waits its 900 s
// of time flown, whichever way the clock is set between.
TEST(ChatterTick, TheLiveDensityKeepsItsLevelAndItsRefreshThroughAClockSet) {
  test::StandIn& standin = test::shared_standin();
  auto live = world::livetraffic::new_client(common::secret::SecretString("fr24-chatter"), {standin.base(), true});
  ASSERT_TRUE(live);
  auto fetches = [&] {
    std::size_t n = 0;
    for (const auto& r : nlohmann::json::parse(standin.requests())) {
      n += r.value("path", "").starts_with("/api/live/flight-positions/light") ? 1U : 0U;
    }
    return n;
  };
  // Each direction would mislead a plain comparison of times in its own way: set back, the stamp
  // lies ahead of now and the cell would not count; set on, it looks hours old and would be
  // fetched again.
  for (const double set_by : {-10'800.0, 10'800.0}) {
    SCOPED_TRACE(set_by);
    standin.reset();
    ChatterRig rig(live);
    ASSERT_TRUE(rig.ambient);
    rig.traffic = "busy";
    rig.run(50'000.0, 300.0);  // stamped at 50,000; 299 s flown
    ASSERT_EQ(fetches(), 1U);
    ASSERT_EQ(rig.generator_level(), 1) << "the stand-in's five flights: Normal";
    const double set_at = 50'300.0 + set_by;
    // 299 s were flown before the clock was set. The first of these 601 samples shows the new time
    // and the other 600 add a second each.
    rig.run(set_at, 601.0);  // the set sample adds nothing: 899 s flown
    EXPECT_EQ(fetches(), 1U) << "no fetch before 900 s flown";
    EXPECT_EQ(rig.generator_level(), 1) << "the cell's level is still fresh";
    rig.run(set_at + 601.0, 1.0);
    EXPECT_EQ(fetches(), 2U) << "900 s flown after the stamp";
  }
}

}  // namespace
}  // namespace avrel::core::ambient
