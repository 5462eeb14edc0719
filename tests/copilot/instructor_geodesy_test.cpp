// The instructor's sphere geometry against GeographicLib (GeodSolve on a
// sphere of the same radius): the real-world aircraft moved on by dead
// reckoning and told by distance, bearing and o'clock, and the departure
// route toward a fix. The fixes and targets are placed with the oracle's own
// direct problem, so far and high-latitude cases check great circles, not
// flat-earth stand-ins. Skipped when GeodSolve is not installed.

#include <avrel/copilot/instructor.hpp>

#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <avrel/navdata/geodesy.hpp>

#include "../support/geodsolve.hpp"

namespace avrel::copilot::instructor {
namespace {

// The oracle must use the program's own radius, or distances would differ by more than the
// tolerance.
constexpr double R = navdata::EARTH_MEAN_RADIUS_M;
constexpr double M_PER_NM = navdata::METRES_PER_NM;

std::string direct_line(double lat, double lon, double azimuth, double nm) {
  // The oracle takes metres, so nautical miles are converted here. Ten decimals of a degree are
  // far finer than a millimetre on the ground.
  return fmt::format("{:.10f} {:.10f} {:.10f} {:.6f}", lat, lon, azimuth, nm * M_PER_NM);
}

std::string inverse_line(double lat1, double lon1, double lat2, double lon2) {
  return fmt::format("{:.10f} {:.10f} {:.10f} {:.10f}", lat1, lon1, lat2, lon2);
}

// fmod keeps the sign of its input, so -30 stays -30 and needs the added turn to become 330.
double full_circle(double degrees) {
  const double d = std::fmod(degrees, 360.0);
  return d < 0.0 ? d + 360.0 : d;
}

std::uint8_t oclock_of(double bearing, double heading) {
  // The extra 15 degrees centres each hour on its direction: 350 degrees off the nose gives 365 /
  // 30, hour 12, and 16 degrees gives 31 / 30, hour 1. Hour 0 is told as 12.
  const auto hour = static_cast<int>(std::floor((full_circle(bearing - heading) + 15.0) / 30.0)) % 12;
  return static_cast<std::uint8_t>(hour == 0 ? 12 : hour);
}

TEST(InstructorGeodesy, RealTrafficDeadReckonedDistanceBearingAndClock) {
  AVREL_NEEDS_LINUX_PEER("GeodSolve (geographiclib-tools)");
  if (!test::have_geodsolve()) GTEST_SKIP() << "GeodSolve (Debian geographiclib-tools) is not installed.";
  struct Case {
    const char* name;
    double lat, lon, heading;          // the aircraft
    double r_lat, r_lon, gs, track;    // the report
    double elapsed_s;
    bool on_ground;
  };
  const std::vector<Case> cases = {
      {"Ezeiza, south-west bound", -34.8222, -58.5358, 110.0, -34.70, -58.40, 140.0, 200.0, 30.0, false},
      {"Tromso, east bound", 69.68, 18.92, 350.0, 69.80, 19.30, 250.0, 95.0, 60.0, false},
      {"west over the antimeridian", -17.75, 179.95, 80.0, -17.70, -179.98, 300.0, 270.0, 45.0, false},
      {"a track just short of north", 47.449, -122.309, 200.0, 47.30, -122.25, 480.0, 359.9, 90.0, false},
      {"a minute and a half at 480 kt", 51.47, -0.4543, 270.0, 51.40, -0.10, 480.0, 315.0, 90.0, false},
      {"on the ground: not moved", -34.5592, -58.4156, 130.0, -34.60, -58.30, 20.0, 90.0, 60.0, true},
  };
  std::vector<std::string> moves;
  // Knots over seconds give nautical miles: 90 s at 480 kt is 12 NM. A report on the ground is
  // moved by 0, which leaves it where it was.
  for (const auto& c : cases) moves.push_back(direct_line(c.r_lat, c.r_lon, c.track, c.on_ground ? 0.0 : c.elapsed_s * c.gs / 3600.0));
  const auto moved = test::geodsolve("", R, moves);
  ASSERT_EQ(moved.size(), cases.size());
  std::vector<std::string> seen;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    seen.push_back(inverse_line(cases[i].lat, cases[i].lon, moved[i].at(0), moved[i].at(1)));
  }
  // The inverse problem answers with the azimuth at the first point, the azimuth at the second and
  // the distance in metres, which is why columns 0 and 2 are read below.
  const auto from_aircraft = test::geodsolve("-i", R, seen);
  ASSERT_EQ(from_aircraft.size(), cases.size());
  // Simulator targets 0.45 NM (the same aircraft) and 0.55 NM (another) from
  // where the report has moved to.
  std::vector<std::string> targets;
  for (const auto& m : moved) {
    // Two targets are added for each case, the near one first, so case i finds them at 2 * i and 2
    // * i + 1.
    targets.push_back(direct_line(m.at(0), m.at(1), 30.0, 0.45));
    targets.push_back(direct_line(m.at(0), m.at(1), 30.0, 0.55));
  }
  const auto beside = test::geodsolve("", R, targets);
  ASSERT_EQ(beside.size(), 2 * cases.size());

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    TrafficView view;
    view.elapsed_s = c.elapsed_s;
    view.lat = c.lat;
    view.lon = c.lon;
    view.heading_deg = c.heading;
    view.altitude_ft = 2500.0;
    TrafficReport r;
    r.hex = "e8042c";
    r.lat = c.r_lat;
    r.lon = c.r_lon;
    r.altitude_ft = 3000;
    r.ground_speed_kt = c.gs;
    r.track_deg = c.track;
    r.on_ground = c.on_ground;
    for (const std::size_t t : {0U, 1U}) {
      const auto& target = beside[2 * i + t];
      // The target shares the report's 3,000 ft, so the horizontal distance alone decides whether
      // it is the same aircraft.
      view.targets = {{target.at(0), target.at(1), 3000.0}};
      const auto fact = real_traffic_fact(view, r);
      ASSERT_TRUE(fact);
      const double nm = from_aircraft[i].at(2) / M_PER_NM;
      // The oracle gives azimuths from -180 to 180, while the clock and the bearing are compared
      // on a full circle.
      const double bearing = full_circle(from_aircraft[i].at(0));
      EXPECT_NEAR(fact->distance_nm, nm, 1e-6);
      // The remainder makes bearings on either side of north compare as close: 359.9999999 and
      // 0.0000001 differ by almost nothing, not by 360.
      EXPECT_NEAR(std::remainder(fact->bearing_deg - bearing, 360.0), 0.0, 1e-6);
      EXPECT_EQ(fact->oclock, oclock_of(bearing, c.heading));
      EXPECT_EQ(fact->in_simulator, t == 0) << "target " << t;
    }
  }
}

TEST(InstructorGeodesy, DepartureRouteTowardFixesPlacedOnTheSphere) {
  AVREL_NEEDS_LINUX_PEER("GeodSolve (geographiclib-tools)");
  if (!test::have_geodsolve()) GTEST_SKIP() << "GeodSolve (Debian geographiclib-tools) is not installed.";
  struct Case {
    const char* name;
    double lat, lon;         // the departure position
    double variation;        // true minus magnetic
    double runway_mag;       // the runway's magnetic heading
    double azimuth, nm;      // where the fix lies (true initial course, distance)
    briefing::DepartureRoute expected;
  };
  using briefing::FigureSource;
  using briefing::StraightOut;
  using briefing::Turn;
  // Side 1 is a right turn and 0 a left one. The heading is magnetic.
  const auto turn = [](double heading, std::uint8_t side) {
    return briefing::DepartureRoute(Turn{"FIX", heading, side, FigureSource::navigator});
  };
  const briefing::DepartureRoute straight = StraightOut{FigureSource::navigator};
  // Magnetic course is azimuth minus variation: 116.9 + 8 = 124.9, which is 14.9 degrees off
  // runway heading 110 and still straight out, while 117.1 gives 15.1 and a turn. Headings round
  // to the nearest 5, so 258 becomes 260 and 73 becomes 75. North is given as 360, not 0.
  const std::vector<Case> cases = {
      {"along the runway", -34.8192, -58.5534, -8.0, 110.0, 110.0, 30.0, straight},
      {"14.9 degrees right, far", -34.8192, -58.5534, -8.0, 110.0, 116.9, 150.0, straight},
      {"15.1 degrees right, far", -34.8192, -58.5534, -8.0, 110.0, 117.1, 150.0, turn(125.0, 1)},
      {"behind, a right turn", -34.8192, -58.5534, -8.0, 110.0, 250.0, 40.0, turn(260.0, 1)},
      {"358 magnetic gives 360", -34.8192, -58.5534, -8.0, 110.0, 350.0, 40.0, turn(360.0, 0)},
      {"179 degrees right", -34.8192, -58.5534, -8.0, 110.0, 281.0, 40.0, turn(290.0, 1)},
      {"181 degrees right is left", -34.8192, -58.5534, -8.0, 110.0, 283.0, 40.0, turn(290.0, 0)},
      {"high north, east variation", 69.683, 18.919, 7.0, 0.0, 80.0, 200.0, turn(75.0, 1)},
      {"across the antimeridian", -17.755, 177.443, 12.0, 20.0, 95.0, 300.0, turn(85.0, 1)},
      {"a fix 1.01 NM away", -34.8192, -58.5534, -8.0, 110.0, 200.0, 1.01, turn(210.0, 1)},
      {"a fix 0.99 NM away is none", -34.8192, -58.5534, -8.0, 110.0, 200.0, 0.99, briefing::DepartureUnknown{}},
  };
  std::vector<std::string> placed;
  // Placing the fix from its azimuth makes that the true initial course of the great circle, even
  // at 300 NM.
  for (const auto& c : cases) placed.push_back(direct_line(c.lat, c.lon, c.azimuth, c.nm));
  const auto fixes = test::geodsolve("", R, placed);
  ASSERT_EQ(fixes.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    BriefingInputs in;
    in.departure_position = navdata::LatLon{c.lat, c.lon};
    in.magnetic_variation_deg = c.variation;
    // The first entry lies at the departure position itself, so it must be passed over for the fix
    // beyond. The spaces around the name must be gone in the result, which expects FIX.
    in.navigator = {{"SAEZ", c.lat, c.lon, 1}, {" FIX ", fixes[i].at(0), fixes[i].at(1), 11}};
    // Compares the kind of route as well as its values, so a turn can't pass for a straight
    // departure.
    EXPECT_EQ(departure_route(in, true, c.runway_mag), c.expected);
  }
}

}  // namespace
}  // namespace avrel::copilot::instructor
