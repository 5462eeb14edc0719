#include <avrel/navdata/geodesy.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "../support/linux_peer.hpp"

namespace {

using namespace avrel::navdata;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Geodesy, DistancesAndBearingsOfKnownCases) {
  struct Case {
    double lat1, lon1, lat2, lon2, metres, bearing;
  };
  const std::vector<Case> cases = {
      {0, 0, 0, 0, 0.0, 0.0},          // identical points
      {0, 0, 1, 0, 111195.08, 0.0},    // one degree along a meridian
      {0, 0, 0, 1, 111195.08, 90.0},   // due east on the equator
      {1, 0, 0, 0, 111195.08, 180.0},  // due south
      {0, 1, 0, 0, 111195.08, 270.0},  // due west
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} -> {} {}", c.lat1, c.lon1, c.lat2, c.lon2));
    EXPECT_NEAR(distance_m(c.lat1, c.lon1, c.lat2, c.lon2), c.metres, 0.01);
    EXPECT_DOUBLE_EQ(distance_m(c.lat1, c.lon1, c.lat2, c.lon2), distance_m(c.lat2, c.lon2, c.lat1, c.lon1));
    EXPECT_NEAR(initial_bearing_deg(c.lat1, c.lon1, c.lat2, c.lon2), c.bearing, 1e-9);
  }
  EXPECT_NEAR(distance_nm(0, 0, 1, 0), 60.04, 0.005);
  // A bearing just west of north stays below 360.
  const double b = initial_bearing_deg(0, 0, 1, -1e-12);
  EXPECT_LT(b, 360.0);
  EXPECT_GE(b, 0.0);
}

// The pair a nearby aid's radial and inbound course come from: each the
// single bearing to the last bit, across the antimeridian, at the poles, for
// one point and for a longitude difference past half a turn.
TEST(Geodesy, BothBearingsAtOnceEqualEachBearingAlone) {
  const std::vector<std::array<double, 4>> cases = {
      {-34.8222, -58.5358, -34.5592, -58.4156}, {51.47, -0.46, 40.64, -73.78}, {0, 179.9, 0.1, -179.9},
      {89.999, 10, 89.998, -170},               {-90, 0, -89.5, 45},          {12.5, 3.25, 12.5, 3.25},
      {-10, -170, 20, 170},                     {0.0001, 0, -0.0001, 0},      {47.25, 8.5, -47.25, -171.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} <-> {} {}", c[0], c[1], c[2], c[3]));
    const BearingPoint a = bearing_point(c[0], c[1]);
    const BearingPoint b = bearing_point(c[2], c[3]);
    const BearingPair both = bearings_both_ways(a, b);
    EXPECT_EQ(both.there, initial_bearing_deg(a, b));
    EXPECT_EQ(both.back, initial_bearing_deg(b, a));
    EXPECT_EQ(both.there, initial_bearing_deg(c[0], c[1], c[2], c[3]));
  }
}

TEST(Geodesy, NearlyAntipodalPointsGiveHalfTheCircumferenceNotNaN) {
  // Rounding pushes the haversine term just above 1 for these.
  const std::vector<std::array<double, 4>> cases = {
      {0, 0, 0, 180}, {45, 10, -45, -170}, {-33.1, 151.2, 33.1, -28.8}, {89.9999999, 0, -89.9999999, 180}};
  for (const auto& c : cases) {
    const double d = distance_m(c[0], c[1], c[2], c[3]);
    EXPECT_FALSE(std::isnan(d));
    EXPECT_NEAR(d, EARTH_DIAMETER_M * std::acos(-1.0) / 2.0, 50.0);
  }
}

TEST(Geodesy, DestinationPoint) {
  const auto north = destination_point(0, 0, 0, 60);
  ASSERT_TRUE(north);
  EXPECT_NEAR(north->lat, 0.99932, 1e-5);
  EXPECT_NEAR(north->lon, 0.0, 1e-12);
  // Across the antimeridian the longitude comes out on the other side.
  const auto east = destination_point(0, 179.9, 90, 0.2 * 111195.08 / 1852.0);
  ASSERT_TRUE(east);
  EXPECT_NEAR(east->lon, -179.9, 1e-6);

  for (const auto& [lat, lon, bearing, nm] : std::vector<std::array<double, 4>>{
           {0, 0, kNaN, 1}, {0, 0, 0, kInf}, {0, 0, kInf, 1}, {kNaN, 0, 0, 1}, {0, kInf, 0, 1}}) {
    EXPECT_FALSE(destination_point(lat, lon, bearing, nm)) << lat << " " << lon << " " << bearing << " " << nm;
  }
}

TEST(Geodesy, SegmentDistanceClampsToTheEnds) {
  // A segment 0.01° east along the equator (about 1112 m).
  const double east_end = 0.01;
  struct Case {
    double lat, lon, expected, fraction;
  };
  const double m = FLAT_METRES_PER_DEGREE;
  const std::vector<Case> cases = {
      {0.001, 0.005, 0.001 * m, 0.5},                                  // beside the middle
      {0.0, -0.002, 0.002 * m, 0.0},                                   // before the start: to the start
      {0.003, 0.014, std::hypot(0.003 * m, 0.004 * m), 1.0},           // beyond the end: to the end
  };
  for (const Case& c : cases) {
    const auto p = project_on_segment(c.lat, c.lon, 0, 0, 0, east_end);
    EXPECT_NEAR(p.distance_m, c.expected, 1e-6);
    EXPECT_NEAR(p.fraction, c.fraction, 1e-12);
    EXPECT_DOUBLE_EQ(segment_distance_m(c.lat, c.lon, 0, 0, 0, east_end), p.distance_m);
  }
  // A segment that is a point: the flat distance to that point.
  const auto point = project_on_segment(-34.001, -58.0, -34.0, -58.0, -34.0, -58.0);
  EXPECT_EQ(point.fraction, 0.0);
  EXPECT_NEAR(point.distance_m, 0.001 * m, 1e-6);
}

TEST(Geodesy, PositionAndAirbandChecks) {
  EXPECT_TRUE(checked_position(90, -180));
  EXPECT_TRUE(checked_position(-90, 180));
  EXPECT_FALSE(checked_position(90.0000001, 0));
  EXPECT_FALSE(checked_position(0, 180.0000001));
  EXPECT_FALSE(checked_position(kNaN, 0));
  EXPECT_FALSE(checked_position(0, -kInf));
  EXPECT_TRUE(in_airband(118000));
  EXPECT_TRUE(in_airband(136990));
  EXPECT_FALSE(in_airband(117999));
  EXPECT_FALSE(in_airband(136991));
  EXPECT_FALSE(in_airband(0));
}

// GeographicLib on a sphere of the same radius is the oracle: inverse problem
// for distance and initial bearing, direct problem for the destination point.
std::vector<std::vector<double>> geodsolve(const std::string& args, const std::vector<std::string>& lines) {
  const std::string input_path = ::testing::TempDir() + "geodsolve-input.txt";
  {
    std::FILE* f = std::fopen(input_path.c_str(), "w");
    for (const auto& l : lines) {
      std::fputs((l + "\n").c_str(), f);
    }
    std::fclose(f);
  }
  const std::string command = fmt::format("GeodSolve {} -e {} 0 -p 9 < '{}'", args, EARTH_MEAN_RADIUS_M, input_path);
  std::vector<std::vector<double>> out;
  std::FILE* pipe = avrel::test::open_peer(command);
  if (pipe == nullptr) {
    return out;
  }
  char buf[512];
  while (std::fgets(buf, sizeof buf, pipe) != nullptr) {
    std::vector<double> row;
    char* p = buf;
    char* end = nullptr;
    while (true) {
      const double v = std::strtod(p, &end);
      if (end == p) {
        break;
      }
      row.push_back(v);
      p = end;
    }
    out.push_back(row);
  }
  avrel::test::close_peer(pipe);
  return out;
}

bool have_geodsolve() { return avrel::test::run_peer("GeodSolve --version > /dev/null 2>&1") == 0; }

TEST(Geodesy, AgreesWithGeographicLibOnASphere) {
  AVREL_NEEDS_LINUX_PEER("GeodSolve (geographiclib-tools)");
  if (!have_geodsolve()) {
    GTEST_SKIP() << "GeodSolve (Debian package geographiclib-tools) is not installed; the oracle check is skipped.";
  }
  const std::vector<std::array<double, 4>> pairs = {
      {-34.8222, -58.5358, -34.5592, -58.4156},  // SAEZ - SABE
      {-34.8222, -58.5358, 40.6398, -73.7789},   // SAEZ - KJFK
      {51.4700, -0.4543, 50.0379, 8.5622},       // EGLL - EDDF
      {-54.8433, -68.2958, -22.9100, -43.1631},  // SAWH - SBRJ
      {47.4490, -122.3093, 37.6189, -122.3750},  // KSEA - KSFO
      {0.0, 179.5, 0.5, -179.5},                 // across the antimeridian
      {89.0, 0.0, 89.0, 180.0},                  // over the pole
      {-10.0, 20.0, -10.0, 20.0001},             // a few metres
      {12.0, -3.0, -11.9, 176.9},                // nearly antipodal
  };
  std::vector<std::string> lines;
  for (const auto& p : pairs) {
    lines.push_back(fmt::format("{:.10f} {:.10f} {:.10f} {:.10f}", p[0], p[1], p[2], p[3]));
  }
  const auto inverse = geodsolve("-i", lines);
  ASSERT_EQ(inverse.size(), pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const auto& p = pairs[i];
    SCOPED_TRACE(lines[i]);
    ASSERT_EQ(inverse[i].size(), 3U);
    const double metres = inverse[i][2];
    EXPECT_NEAR(distance_m(p[0], p[1], p[2], p[3]), metres, std::max(1e-3, metres * 1e-9));
    if (metres > 1.0 && metres < 19'000'000.0) {
      const double azi = std::fmod(inverse[i][0] + 360.0, 360.0);
      const double diff = std::remainder(initial_bearing_deg(p[0], p[1], p[2], p[3]) - azi, 360.0);
      EXPECT_NEAR(diff, 0.0, 1e-6);
    }
  }

  const std::vector<std::array<double, 4>> directs = {
      {-34.8222, -58.5358, 45.0, 100.0}, {0.0, 179.9, 90.0, 30.0}, {60.0, 10.0, 315.0, 2500.0},
      {-54.8, -68.3, 180.0, 600.0},      {10.0, -20.0, 0.0, 0.0},
  };
  lines.clear();
  for (const auto& d : directs) {
    lines.push_back(fmt::format("{:.10f} {:.10f} {:.10f} {:.6f}", d[0], d[1], d[2], d[3] * METRES_PER_NM));
  }
  const auto direct = geodsolve("", lines);
  ASSERT_EQ(direct.size(), directs.size());
  for (std::size_t i = 0; i < directs.size(); ++i) {
    const auto& d = directs[i];
    SCOPED_TRACE(lines[i]);
    const auto ours = destination_point(d[0], d[1], d[2], d[3]);
    ASSERT_TRUE(ours);
    ASSERT_GE(direct[i].size(), 2U);
    EXPECT_NEAR(ours->lat, direct[i][0], 1e-8);
    EXPECT_NEAR(std::remainder(ours->lon - direct[i][1], 360.0), 0.0, 1e-8);
  }
}

// The floor skips exact distances in the traffic and runway filters, so it
// must never claim a point is farther than distance_m says, anywhere on the
// sphere (poles, the antimeridian, longitudes written past 180), and it must
// stay close enough below it to skip anything.
TEST(Geodesy, DistanceFloorStaysJustBelowTheDistance) {
  const std::vector<std::array<double, 2>> origins = {
      {0, 0}, {47.45, -122.31}, {-34.56, -58.42}, {89.99, 10}, {-90, 0}, {0.5, 179.999}, {-12, -359.5}, {60, 200}};
  const std::vector<double> steps = {0, 1e-9, 1e-5, 0.003, 0.05, 0.2, 1, 7, 45, 90, 179.9, 300};
  for (const auto& o : origins) {
    const DistanceFloor floor(o[0], o[1]);
    for (double dlat : steps) {
      for (double dlon : steps) {
        for (const auto& sign : std::vector<std::array<double, 2>>{{1, 1}, {-1, 1}, {1, -1}, {-1, -1}}) {
          const double lat = o[0] + sign[0] * dlat;
          const double lon = o[1] + sign[1] * dlon;
          if (std::fabs(lat) > 90.0) continue;
          SCOPED_TRACE(fmt::format("{} {} -> {} {}", o[0], o[1], lat, lon));
          const double d = distance_m(o[0], o[1], lat, lon);
          EXPECT_FALSE(floor.surely_beyond(lat, lon, d));
          EXPECT_FALSE(floor.surely_beyond(lat, lon, d * (1.0 + 1e-12)));
          // The ceiling, the other side: never within a distance below d.
          EXPECT_FALSE(floor.surely_within(lat, lon, d));
          EXPECT_FALSE(floor.surely_within(lat, lon, d * (1.0 - 1e-12)));
          if (d > 1.0 && d < 20'000.0 && dlon <= 1.0 && std::fabs(lon) <= 360.0 && std::fabs(o[0]) < 80.0) {
            EXPECT_TRUE(floor.surely_within(lat, lon, d * 1.01));
          }
          // At the traffic filters' ranges (20 km, a degree of longitude)
          // the floor is within a few parts in a thousand.
          if (d > 1.0 && d < 20'000.0 && dlon <= 1.0 && std::fabs(lon) <= 360.0) {
            EXPECT_TRUE(floor.surely_beyond(lat, lon, d * 0.995));
          }
        }
      }
    }
  }
  // Points the floor cannot bound reach the exact rule.
  const DistanceFloor floor(10, 10);
  for (const auto& p : std::vector<std::array<double, 2>>{{kNaN, 10}, {10, kNaN}, {kInf, 10}, {91, 10}, {10, 400}}) {
    EXPECT_EQ(floor.term(p[0], p[1]), 0.0) << p[0] << " " << p[1];
  }
  for (const auto& p : std::vector<std::array<double, 2>>{{kNaN, 10}, {10, kNaN}, {kInf, 10}, {91, 10}, {10, 400}}) {
    EXPECT_FALSE(floor.surely_within(p[0], p[1], EARTH_DIAMETER_M)) << p[0] << " " << p[1];
  }
  EXPECT_FALSE(DistanceFloor(kNaN, 0).surely_within(10, 10, EARTH_DIAMETER_M));
  for (double metres : {0.0, -5.0, kNaN, EARTH_DIAMETER_M * 2.0}) {
    EXPECT_FALSE(floor.surely_within(10, 10, metres)) << metres;
  }
  EXPECT_EQ(DistanceFloor(kNaN, 0).term(10, 10), 0.0);
  EXPECT_EQ(DistanceFloor(95, 0).term(10, 10), 0.0);
  EXPECT_FALSE(floor.surely_beyond(-10, -170, EARTH_DIAMETER_M * 2.0));
  EXPECT_FALSE(floor.surely_beyond(-10, -170, kNaN));
}

// The latitude check, and the box that adds the longitude to it, pass over
// points before their term is worked out, so they must never pass over one
// whose term is within the limit (the pole, the antimeridian, unboundable
// points, every range up to where they give up), and at the traffic ranges
// they must pass over the points well outside in latitude, or in longitude.
TEST(Geodesy, LatitudeCheckNeverPassesOverAPointTheTermKeeps) {
  const std::vector<std::array<double, 2>> origins = {{0, 0}, {-34.82, -58.54}, {89.99, 10}, {-90, 0}, {0.5, 179.999}};
  const std::vector<double> steps = {0, 1e-6, 0.01, 0.049, 0.05, 0.051, 0.3, 2, 30, 90, 179.9};
  for (const double metres : {0.0, 1.0, 5556.0, 9260.0, 18520.0, 2e5, 2e6, 6e6, 1.2e7, 2e7, kNaN}) {
    const double max_term = DistanceFloor::term_beyond(metres);
    const double gap = DistanceFloor::latitude_gap_beyond(max_term);
    for (const auto& o : origins) {
      const DistanceFloor floor(o[0], o[1]);
      const double gap_lon = floor.longitude_gap_beyond(max_term, gap);
      for (double dlat : steps) {
        for (double dlon : steps) {
          for (const auto& sign : std::vector<std::array<double, 2>>{{1, 1}, {-1, -1}, {1, -1}, {-1, 1}}) {
            const double lat = o[0] + sign[0] * dlat;
            const double lon = o[1] + sign[1] * dlon;
            const bool by_latitude = floor.beyond_by_latitude(lat, lon, gap);
            const bool by_box = floor.beyond_by_box(lat, lon, gap, gap_lon);
            if (by_latitude || by_box) {
              SCOPED_TRACE(fmt::format("{} m: {} {} -> {} {}", metres, o[0], o[1], lat, lon));
              EXPECT_GT(floor.term(lat, lon), max_term);
              EXPECT_TRUE(by_box);  // the box takes in the latitude check
            }
          }
        }
      }
    }
  }
  // At 3 NM, a tenth of a degree of latitude away is passed over; the points
  // the term cannot bound never are, whatever the gap.
  const double gap = DistanceFloor::latitude_gap_beyond(DistanceFloor::term_beyond(5556.0));
  const DistanceFloor floor(-34.82, -58.54);
  EXPECT_TRUE(floor.beyond_by_latitude(-34.72, -58.54, gap));
  EXPECT_FALSE(floor.beyond_by_latitude(-34.81, -58.54, gap));
  for (const auto& p : std::vector<std::array<double, 2>>{{kNaN, 10}, {10, kNaN}, {kInf, 10}, {91, 10}, {10, 400}}) {
    EXPECT_FALSE(floor.beyond_by_latitude(p[0], p[1], gap)) << p[0] << " " << p[1];
  }
  EXPECT_FALSE(DistanceFloor(kNaN, 0).beyond_by_latitude(10, 10, gap));
  // The box: a tenth of a degree of longitude away at 3 NM, either way round
  // and across the antimeridian, where the latitude alone keeps the point.
  const double gap_lon = floor.longitude_gap_beyond(DistanceFloor::term_beyond(5556.0), gap);
  EXPECT_TRUE(floor.beyond_by_box(-34.82, -58.44, gap, gap_lon));
  EXPECT_TRUE(floor.beyond_by_box(-34.82, -58.64, gap, gap_lon));
  EXPECT_FALSE(floor.beyond_by_box(-34.81, -58.53, gap, gap_lon));
  const DistanceFloor dateline(0.0, 179.99);
  const double gap_at_dateline = dateline.longitude_gap_beyond(DistanceFloor::term_beyond(5556.0), gap);
  EXPECT_FALSE(dateline.beyond_by_box(0.0, -179.98, gap, gap_at_dateline));
  EXPECT_TRUE(dateline.beyond_by_box(0.0, -179.8, gap, gap_at_dateline));
  for (const auto& p : std::vector<std::array<double, 2>>{{kNaN, 10}, {10, kNaN}, {kInf, 10}, {91, 10}, {10, 400}}) {
    EXPECT_FALSE(floor.beyond_by_box(p[0], p[1], gap, gap_lon)) << p[0] << " " << p[1];
  }
  EXPECT_EQ(DistanceFloor(kNaN, 0).longitude_gap_beyond(DistanceFloor::term_beyond(5556.0), gap), kInf);
  EXPECT_EQ(floor.longitude_gap_beyond(kNaN, gap), kInf);
  EXPECT_EQ(floor.longitude_gap_beyond(DistanceFloor::term_beyond(5556.0), kInf), kInf);
  EXPECT_EQ(DistanceFloor::latitude_gap_beyond(kInf), kInf);
  EXPECT_EQ(DistanceFloor::latitude_gap_beyond(kNaN), kInf);
}

// The thresholds without trigonometry stand in for the exact ones where they
// are needed anew for every point of a sample: they must never settle what the
// exact ones would not, and settle nearly all they do at the traffic ranges.
TEST(Geodesy, QuickThresholdsNeverSettleMoreThanTheExactOnes) {
  for (const double metres : {-5.0, 0.0, 1e-9, 1e-3, 1.0, 926.0, 927.0, 1852.0, 2e4, 2e5, 2e6, 6e6, 1.2e7, 1.3e7, 2e7,
                              kInf, -kInf, kNaN}) {
    SCOPED_TRACE(metres);
    const double beyond = DistanceFloor::term_beyond(metres);
    const double within = DistanceFloor::term_within(metres);
    const double beyond_quick = DistanceFloor::term_beyond_quick(metres);
    const double within_quick = DistanceFloor::term_within_quick(metres);
    EXPECT_TRUE(beyond_quick >= beyond);
    EXPECT_TRUE(within_quick <= within);
    // A threshold that is not a number would settle nothing by accident only.
    EXPECT_FALSE(std::isnan(beyond_quick));
    EXPECT_FALSE(std::isnan(within_quick));
    if (metres >= 1.0 && metres <= 2e4) {
      EXPECT_LT(beyond_quick, beyond * (1.0 + 1e-5));
      EXPECT_GT(within_quick, within * (1.0 - 1e-5));
    }
  }
}

}  // namespace
