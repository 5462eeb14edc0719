// Aerodrome geometry: runway ends, circuit legs, the radial fixes and the
// per-flight choice; distances and bearings checked against GeographicLib.
#include <avrel/atc/common.hpp>
#include <avrel/navdata/geodesy.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "fixture.hpp"
#include "../support/linux_peer.hpp"

namespace avrel::atc {
namespace {

using testing::fixture_aerodrome;

// GeodSolve on the sphere of the system's geodesy, one line in, one line out.
std::optional<std::vector<double>> geodsolve(const std::string& args, const std::string& line) {
  // The flattening of 0 makes the peer's earth a sphere, so its answers can be compared with the
  // spherical formulas under test. With "-i" the three numbers are the bearing at the start, the
  // bearing at the end and the metres between; without it they are the latitude, longitude and
  // bearing of the point reached.
  const std::string cmd = fmt::format("echo '{}' | GeodSolve {} -e 6371008.8 0 -p 9 2>/dev/null", line, args);
  FILE* p = avrel::test::open_peer(cmd);
  if (p == nullptr) {
    return std::nullopt;
  }
  double a = 0;
  double b = 0;
  double c = 0;
  const int n = std::fscanf(p, "%lf %lf %lf", &a, &b, &c);
  // The pipe is closed first in the condition so that it is closed however many numbers were read.
  // Without the tool the shell still starts, and the failure shows up here as an exit status or a
  // short read.
  if (avrel::test::close_peer(p) != 0 || n != 3) {
    return std::nullopt;
  }
  return std::vector<double>{a, b, c};
}

// The inner fmod leaves a value between -360 and 360, the addition makes it positive, and the
// outer fmod takes off the turn that may be too many: -10 becomes 350, 370 becomes 10.
double wrap360(double a) { return std::fmod(std::fmod(a, 360.0) + 360.0, 360.0); }

TEST(Geometry, RunwayEndsAndRadialFixesAgreeWithGeodSolve) {
  AVREL_NEEDS_LINUX_PEER("GeodSolve (geographiclib-tools)");
  // A trial line finds out whether the tool is there, so that a machine without it skips the test
  // and does not fail at the first ASSERT below.
  if (!geodsolve("-i", "0 0 1 1")) {
    GTEST_SKIP() << "GeodSolve (geographiclib-tools) is not installed";
  }
  struct Ends {
    double lat1, lon1, lat2, lon2;
  };
  // Short runways, long legs, high latitude, across the antimeridian.
  for (const Ends& e : {Ends{-34.0, -58.01, -34.0, -57.99}, Ends{47.4502, -122.3088, 47.4313, -122.3080},
                        Ends{69.68, 18.9, 69.70, 18.95}, Ends{-16.9, 179.99, -16.91, -179.99},
                        Ends{0.0, 0.0, 0.3, 0.4}}) {
    navdata::AptAirport a;
    a.runways.push_back(navdata::AptRunway{{navdata::AptRunwayEnd{"A", e.lat1, e.lon1, 0.0},
                                            navdata::AptRunwayEnd{"B", e.lat2, e.lon2, 0.0}},
                                           30.0, 1});
    // Asking for end "A" makes the first point the threshold, so the heading runs from A to B, the
    // same way round as the line given to the peer.
    const auto g = common::runway_geometry(a, "A");
    ASSERT_TRUE(g);
    const auto want = geodsolve("-i", fmt::format("{} {} {} {}", e.lat1, e.lon1, e.lat2, e.lon2));
    ASSERT_TRUE(want);
    EXPECT_NEAR(g->heading_true, wrap360((*want)[0]), 1e-6);
    EXPECT_NEAR(g->length_m, (*want)[2], 1e-3);
  }
  // The radial fixes: the point 10 NM along the course (8 NM along the
  // reciprocal for arrivals), the VOR's bearing to it less the variation.
  const RadialSource vor{"TFD", "TESTFIELD VOR/DME", -33.95, -57.94, -8.0, 4.2, 113100, true};
  const std::vector<RadialSource> sources = {vor};
  // The last argument, true, asks for a fix outright, so the one-in-three choice by seed cannot
  // withhold it and every course has an answer to compare.
  for (const double course : {0.0, 90.0, 137.5, 222.0, 359.0}) {
    const auto dep = common::radial_between(sources, -34.0, -58.0, course, {}, 0, true);
    ASSERT_TRUE(dep);
    // 18520 m is 10 NM of 1852 m. The peer first places the fix point, then measures from the VOR
    // to it.
    const auto p = geodsolve("", fmt::format("-34 -58 {} 18520", course));
    ASSERT_TRUE(p);
    const auto s = geodsolve("-i", fmt::format("{} {} {} {}", vor.lat, vor.lon, (*p)[0], (*p)[1]));
    ASSERT_TRUE(s);
    // A variation of -8 adds 8 degrees to the true bearing, so a true bearing of 352 is radial
    // 360.
    double radial = std::round(wrap360((*s)[0] - vor.variation));
    // Rounding can give 0 or, from 359.6, 360. North is called 360 on a radial, so both end up as
    // 360.
    radial = std::fmod(radial, 360.0) == 0.0 ? 360.0 : std::fmod(radial, 360.0);
    EXPECT_EQ(dep->radial_deg, radial) << course;
    EXPECT_EQ(dep->dme_nm, std::round((*s)[2] / 1852.0)) << course;

    const auto arr = common::arrival_radial_fix(sources, -34.0, -58.0, course, -34.0, -57.5, {}, 0, true);
    ASSERT_TRUE(arr);
    // 14816 m is 8 NM. The arrival point lies on the reciprocal of the course: course 222 gives
    // 402, wrapped to 42.
    const auto q = geodsolve("", fmt::format("-34 -58 {} 14816", wrap360(course + 180.0)));
    ASSERT_TRUE(q);
    const auto t = geodsolve("-i", fmt::format("{} {} {} {}", vor.lat, vor.lon, (*q)[0], (*q)[1]));
    ASSERT_TRUE(t);
    radial = std::round(wrap360((*t)[0] - vor.variation));
    radial = std::fmod(radial, 360.0) == 0.0 ? 360.0 : std::fmod(radial, 360.0);
    EXPECT_EQ(arr->radial_deg, radial) << course;
    // An arrival is given a distance of at least 1, where a departure may be given 0; hence the
    // max here and none above.
    EXPECT_EQ(arr->dme_nm, std::max(1.0, std::round((*t)[2] / 1852.0))) << course;
  }
}

TEST(Geometry, RunwayGeometryMatchesDesignatorsExactly) {
  navdata::AptAirport a = fixture_aerodrome();
  a.runways.push_back(navdata::AptRunway{{navdata::AptRunwayEnd{"05L", 1.0, 1.0, 0.0},
                                          navdata::AptRunwayEnd{"23R", 1.01, 1.01, 0.0}},
                                         30.0, 1});
  const auto g = common::runway_geometry(a, "23R");
  ASSERT_TRUE(g);
  // The threshold is that of the end asked for, although 23R is stored second, and the heading
  // points from it towards 05L.
  EXPECT_EQ(g->threshold_lat, 1.01);
  EXPECT_NEAR(g->heading_true, navdata::initial_bearing_deg(1.01, 1.01, 1.0, 1.0), 1e-12);
  // The designator is compared letter for letter, so "23r" finds nothing. An aerodrome without
  // runways gives no geometry either.
  EXPECT_FALSE(common::runway_geometry(a, "23r"));
  EXPECT_FALSE(common::runway_geometry(navdata::AptAirport{}, "23R"));
}

// The bearing and length are kept between calls for the same runway: asked
// in turn for either end, or for a runway of the same name elsewhere or moved,
// each answer is the one its own ends give, to the bit.
TEST(Geometry, RunwayGeometryAskedInTurnAnswersForEachRunwayItself) {
  const auto runway = [](double lat, double lon, double dlat, double dlon) {
    navdata::AptAirport a;
    a.runways.push_back(navdata::AptRunway{
        {navdata::AptRunwayEnd{"05", lat, lon, 0.0}, navdata::AptRunwayEnd{"23", lat + dlat, lon + dlon, 0.0}}, 30.0, 1});
    return a;
  };
  // The first, third and fourth runways share both names and the position of end 05; the other end
  // alone tells them apart. A kept result matched by name or by one threshold would answer for the
  // wrong runway here.
  const std::vector<navdata::AptAirport> aerodromes = {runway(1.0, 1.0, 0.01, 0.01), runway(-34.8, -58.5, 0.02, -0.01),
                                                       runway(1.0, 1.0, 0.01, 0.02), runway(1.0, 1.0, -0.01, 0.01)};
  // The second round asks for the first runway again after the others have been asked for, so an
  // old answer returning is tried as well as a new one.
  for (int round = 0; round < 2; ++round) {
    for (const auto& a : aerodromes) {
      // This order takes in a change of end, a repeat of the same end and a change back.
      for (const char* end : {"05", "23", "23", "05"}) {
        const bool first = std::string_view(end) == "05";
        const auto& here = a.runways[0].ends[first ? 0 : 1];
        const auto& there = a.runways[0].ends[first ? 1 : 0];
        SCOPED_TRACE(fmt::format("{} {} {}", here.lat, here.lon, end));
        const auto g = common::runway_geometry(a, end);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->threshold_lat, here.lat);
        EXPECT_EQ(g->heading_true, navdata::initial_bearing_deg(here.lat, here.lon, there.lat, there.lon));
        // The length is compared exactly, and runs from the first stored end to the second
        // whichever end was asked for. Measuring the other way could differ in the last bit.
        EXPECT_EQ(g->length_m, navdata::distance_m(a.runways[0].ends[0].lat, a.runways[0].ends[0].lon,
                                                   a.runways[0].ends[1].lat, a.runways[0].ends[1].lon));
      }
    }
  }
}

TEST(CircuitLeg, LegsAroundRunway36) {
  // Runway 36 of the fixture: threshold at -33.996, heading 0, length ~1780 m.
  const auto g = common::runway_geometry(fixture_aerodrome(), "36");
  ASSERT_TRUE(g);
  const double nm = 1.0 / 60.0;  // a nautical mile of latitude, near enough
  // A degree of longitude shrinks with the cosine of the latitude, so one mile east or west takes
  // more degrees than one mile north: about 0.0201 against 0.0167.
  const double lon_nm = nm / std::cos(33.996 * navdata::DEG_TO_RAD);
  struct Case {
    std::string_view what;
    double north_nm, west_nm, track, height, vs;
    bool on_ground;
    atc::CircuitLeg want;
  };
  using L = atc::CircuitLeg;
  // Offsets are counted from the 36 threshold, north and west positive, so a final lies at
  // negative north and a left-hand downwind at positive west. Several rows sit close to a limit:
  // 0.199 NM past the threshold is still Final and 0.21 is Upwind. The runway is about 0.96 NM
  // long, which puts the crosswind row at 1.5 NM beyond its far end.
  for (const Case& c : {
           Case{"3 NM final, level", -3, 0, 2, 1000, 0, false, L::Final},
           Case{"3 NM final, climbing", -3, 0, 2, 1000, 500, false, L::NotInCircuit},
           Case{"0.2 NM past the threshold", 0.199, 0, 0, 500, 0, false, L::Final},
           Case{"0.21 NM past the threshold", 0.21, 0, 0, 500, 0, false, L::Upwind},
           Case{"downwind 0.3 NM to the left", -1, 0.3005, 180, 1000, 0, false, L::Downwind},
           Case{"downwind on the right of a left-hand circuit", -1, -0.5, 180, 1000, 0, false, L::NotInCircuit},
           Case{"base", -1.5, 1, 90, 800, -400, false, L::Base},
           Case{"crosswind beyond the far end", 1.5, 0.5, 270, 1000, 300, false, L::Crosswind},
           Case{"too high", -3, 0, 2, 2501, 0, false, L::NotInCircuit},
           Case{"on the ground", -3, 0, 2, 0, 0, true, L::NotInCircuit},
           Case{"6 NM and a bit", -6.01, 0, 0, 1000, 0, false, L::NotInCircuit},
           Case{"no track", -3, 0, NAN, 1000, 0, false, L::NotInCircuit},
       }) {
    const double lat = g->threshold_lat + c.north_nm * nm;
    // West is positive in the table but longitude grows eastwards, hence the minus.
    const double lon = g->threshold_lon - c.west_nm * lon_nm;
    EXPECT_EQ(common::circuit_leg(*g, lat, lon, c.track, c.height, c.on_ground, c.vs, false), c.want) << c.what;
  }
  // The same downwind on a right-hand circuit needs the other side.
  const double lat = g->threshold_lat - nm;
  // This is the position and track of the row refused above as on the right of a left-hand
  // circuit; the last argument alone makes it a downwind.
  EXPECT_EQ(common::circuit_leg(*g, lat, g->threshold_lon + 0.5 * lon_nm, 180, 1000, false, 0, true), L::Downwind);
}

TEST(FlightChoice, SameSeedSameAnswerAndAboutOneInThree) {
  const std::vector<RadialSource> sources = {{"TFD", "", -33.95, -57.94, -8.0, 4.2, 113100, false}};
  int offered = 0;
  for (std::uint64_t seed = 0; seed < 3000; ++seed) {
    // The last argument false leaves the offer to the seed. Asking twice shows that the answer
    // depends on the seed and not on an earlier call.
    const auto first = common::radial_between(sources, -34, -58, 0, {}, seed, false);
    const auto again = common::radial_between(sources, -34, -58, 0, {}, seed, false);
    ASSERT_EQ(first.has_value(), again.has_value());
    offered += first ? 1 : 0;
    ASSERT_TRUE(common::radial_between(sources, -34, -58, 0, {}, seed, true));
  }
  // A third of 3000 is 1000. The seeds are fixed, so the count is the same on every run; the
  // margin of 100 is about four standard deviations of an even one-in-three choice.
  EXPECT_NEAR(offered, 1000, 100);
  // Asking outright does not help without a source to name or a course to lay the fix on.
  EXPECT_FALSE(common::radial_between({}, -34, -58, 0, {}, 0, true));
  EXPECT_FALSE(common::radial_between(sources, -34, -58, NAN, {}, 0, true));
}

TEST(RadialFix, ReasonsKindsAndDme) {
  const RadialSource dme{"TFD", "", -33.95, -57.94, -8.0, 4.2, 113100, true};
  const RadialSource plain{"TFV", "", -33.95, -57.94, -8.0, 4.2, 113100, false};
  struct Reason {
    RadialReasonInputs in;
    RadialReason want;
  };
  // The inputs are the visibility in metres and the number of other aircraft. Traffic is looked at
  // first: 3000 m with two others is Traffic, and the same visibility with none is Weather. An
  // unknown visibility counts as no weather reason.
  for (const Reason& r : {Reason{{3000, 2}, RadialReason::Traffic}, Reason{{3000, 0}, RadialReason::Weather},
                          Reason{{std::nullopt, 0}, RadialReason::Airway}, Reason{{9999, 0}, RadialReason::Airway}}) {
    const std::vector<RadialSource> s = {dme};
    EXPECT_EQ(common::radial_between(s, -34, -58, 0, r.in, 0, true)->reason, r.want);
  }
  // Arrivals say sequencing with traffic, weather below 8 km, else by the hash's parity.
  const std::vector<RadialSource> s = {dme};
  EXPECT_EQ(common::arrival_radial_fix(s, -34, -58, 0, -34.1, -58, {9999, 1}, 0, true)->reason, RadialReason::Sequencing);
  EXPECT_EQ(common::arrival_radial_fix(s, -34, -58, 0, -34.1, -58, {5000, 0}, 0, true)->reason, RadialReason::Weather);
  // The expected reason is taken from the same hash and tag, so the test holds the link between
  // parity and reason, not the parity of a given seed.
  for (std::uint64_t seed : {1ULL, 2ULL, 3ULL, 4ULL}) {
    const bool even = common::flight_choice_hash(seed, "arrival") % 2 == 0;
    EXPECT_EQ(common::arrival_radial_fix(s, -34, -58, 0, -34.1, -58, {}, seed, true)->reason,
              even ? RadialReason::Sequencing : RadialReason::Traffic);
  }
  // The fix point for course 0 lies 8 NM south of the field, on the VOR's ~205 radial.
  // An aircraft near that radial flies it; one across the VOR reverses; one off to
  // the side at DME range flies the arc; without DME there is never an arc.
  const auto on_radial = common::arrival_radial_fix(s, -34, -58, 0, -34.2, -58.05, {}, 0, true);
  // Seen from the VOR the aircraft lies about 200 degrees true and the fix point about 195, near
  // enough to fly the radial inbound.
  EXPECT_EQ(on_radial->kind, RadialFixKind::ArrivalRadial);
  EXPECT_EQ(on_radial->direction, RadialDirection::Inbound);
  const auto across = common::arrival_radial_fix(s, -34, -58, 0, -33.80, -57.85, {}, 0, true);
  EXPECT_EQ(across->kind, RadialFixKind::DmeArc);  // 10 NM from the VOR, on the far side
  const std::vector<RadialSource> p = {plain};
  // Same place, but the source has no DME. Without a distance there is no arc to fly and none to
  // report, so the aircraft reverses course over the VOR.
  const auto across_plain = common::arrival_radial_fix(p, -34, -58, 0, -33.80, -57.85, {}, 0, true);
  EXPECT_EQ(across_plain->kind, RadialFixKind::CourseReversal);
  EXPECT_FALSE(across_plain->dme_nm);
  const auto far_across = common::arrival_radial_fix(s, -34, -58, 0, -33.5, -57.7, {}, 0, true);
  EXPECT_EQ(far_across->kind, RadialFixKind::CourseReversal);  // beyond 15 NM: no arc
  EXPECT_FALSE(far_across->arc_dme_nm);
}

TEST(RadialFix, DmeOfASourceBesideTheFixPoint) {
  // A source 0.4 NM from the fix point: 1 for an arrival, 0 for a departure.
  const auto dep_point = navdata::destination_point(-34, -58, 0.0, 10.0);
  const auto arr_point = navdata::destination_point(-34, -58, 180.0, 8.0);
  // The source is set 0.4 NM to the side of the point, a distance that rounds to 0. It shows the
  // two rules apart: the departure keeps the 0 and the arrival raises it to 1.
  const auto beside_dep = navdata::destination_point(dep_point->lat, dep_point->lon, 90.0, 0.4);
  const auto beside_arr = navdata::destination_point(arr_point->lat, arr_point->lon, 90.0, 0.4);
  const std::vector<RadialSource> d = {{"X", "", beside_dep->lat, beside_dep->lon, 0.0, 10.0, 110000, true}};
  const std::vector<RadialSource> a = {{"X", "", beside_arr->lat, beside_arr->lon, 0.0, 8.0, 110000, true}};
  EXPECT_EQ(common::radial_between(d, -34, -58, 0, {}, 0, true)->dme_nm, 0);
  EXPECT_EQ(common::arrival_radial_fix(a, -34, -58, 0, -34.5, -58, {}, 0, true)->dme_nm, 1);
}

TEST(RadialSources, PlainVorsWithVariationWithinRangeNearestFirst) {
  auto vor = [](std::string ident, double lat, std::uint16_t range, std::optional<double> var, std::string name) {
    navdata::EarthNavaid n;
    n.kind = navdata::NavaidKind::Vor;
    n.latitude = lat;
    n.longitude = -58.0;
    n.frequency_khz = 113000;
    n.range_nm = range;
    n.slaved_variation = var;
    n.ident = std::move(ident);
    n.name = std::move(name);
    return n;
  };
  // TAC and NOVAR are nearer than NEAR, so either would head the result if it were let through.
  // SHORT is inside the 25 NM but outside its own range of 5.
  std::vector<navdata::EarthNavaid> list = {
      vor("FAR", -34.3, 130, -8.0, "FAR VOR"),       // 18 NM
      vor("NEAR", -34.1, 130, -8.0, "NEAR VOR/DME"),  // 6 NM
      vor("OUT", -34.5, 130, -8.0, "OUT VOR"),       // 30 NM: beyond 25
      vor("SHORT", -34.2, 5, -8.0, "SHORT VOR"),     // 12 NM, range 5
      vor("NOVAR", -34.05, 130, std::nullopt, "NOVAR VOR"),
      vor("TAC", -34.05, 130, -8.0, "TEST VORTAC TACAN"),
  };
  list.push_back(list[1]);
  // Only the ident changes, which leaves an exact tie in distance with NEAR; the order of the two
  // then depends on the sort being stable.
  list.back().ident = "TWIN";
  const auto got = common::places_near_point(list, -34.0, -58.0);
  ASSERT_EQ(got.size(), 3U);
  EXPECT_EQ(got[0].ident, "NEAR");
  EXPECT_EQ(got[1].ident, "TWIN");  // same distance keeps list order
  EXPECT_EQ(got[2].ident, "FAR");
  // The stations here are all of kind Vor, so what sets NEAR apart from FAR is the "VOR/DME" in
  // its name.
  EXPECT_TRUE(got[0].has_dme);
  EXPECT_FALSE(got[2].has_dme);
}

TEST(NorthAmerican, IdentThenIcaoThenFaaThenCountry) {
  struct Case {
    std::string ident;
    std::optional<std::string> icao, faa, country;
    bool want;
  };
  // The first code that can decide does so. SAEZ is refused although its country says United
  // States, while X1 decides nothing and passes the question on to the ICAO code, the FAA code and
  // the country. A blank FAA code counts as none, and the country is compared without regard to
  // case or outer spaces.
  for (const Case& c : {Case{"KSEA", {}, {}, {}, true}, Case{"CYVR", {}, {}, {}, true}, Case{"PHNL", {}, {}, {}, true},
                        Case{"PKWA", {}, {}, {}, false}, Case{"TJSJ", {}, {}, {}, true},
                        Case{"SAEZ", {}, {}, "United States", false}, Case{"X1", {}, {}, " usa ", true},
                        Case{"X1", "KXYZ", {}, {}, true}, Case{"X1", {}, " ", {}, false}, Case{"X1", {}, "3W5", {}, true},
                        Case{"X1", {}, {}, "Canada", true}, Case{"X1", {}, {}, "Argentina", false}}) {
    navdata::AptAirport a;
    a.ident = c.ident;
    a.icao_code = c.icao;
    a.faa_code = c.faa;
    a.country = c.country;
    EXPECT_EQ(common::north_american_phraseology(a), c.want) << c.ident;
  }
}

TEST(ApproachIdents, KindAndRunway) {
  struct Case {
    std::string_view ident;
    std::string_view kind;
    std::optional<std::string> runway;
  };
  // The first letter gives the kind, with "ils" for an empty or unknown one. The runway has two
  // digits and perhaps a side letter: D25RZ gives 25R and drops the Z, while the three digits of
  // Z123 give no runway.
  for (const Case& c : {Case{"I07L", "ils", "07L"}, Case{"R25-Y", "rnav", "25"}, Case{"D25RZ", "vor", "25R"},
                        Case{"VDM-A", "vor", std::nullopt}, Case{"H12", "rnav", "12"}, Case{"ILS", "ils", std::nullopt},
                        Case{"", "ils", std::nullopt}, Case{"Z123", "ils", std::nullopt}, Case{"N18", "ndb", "18"}}) {
    EXPECT_EQ(common::approach_kind_of_ident(c.ident), c.kind) << c.ident;
    EXPECT_EQ(common::runway_of_approach_ident(c.ident), c.runway) << c.ident;
  }
  EXPECT_EQ(common::approach_kind_display("rnav"), "RNAV");
  // A kind without a display name of its own comes back unchanged.
  EXPECT_EQ(common::approach_kind_display("gls"), "gls");
  EXPECT_TRUE(common::approach_serves_runway("7L", "I07L"));
  EXPECT_FALSE(common::approach_serves_runway("07L", "I07L"));
}

}  // namespace
}  // namespace avrel::atc
