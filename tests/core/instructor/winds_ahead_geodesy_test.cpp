// The real-world winds 60 NM ahead against GeographicLib: a held GFS grid
// with a column at the point the oracle finds 60 NM along the true heading
// (on the forecast's sphere of 3,440.065 NM) and four others a mile around
// it; the forecast for the aircraft must take its "ahead" level from the one
// in the middle. Across the antimeridian, over the pole and at 39.9 / 40 kt.
// Skipped when GeodSolve is not installed.

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <fmt/format.h>

#include <avrel/core/instructor/state.hpp>
#include <avrel/world/gfs.hpp>
#include <avrel/world/windsaloft_real.hpp>

#include "../../support/geodsolve.hpp"

namespace avrel::core::real_winds {
namespace {

constexpr double kSphereM = 3440.065 * 1852.0;

struct HeldGrid final : world::gfs::GfsSource {
  world::WindGrid grid;
  explicit HeldGrid(world::WindGrid g) : grid(std::move(g)) {}
  asio::awaitable<std::expected<world::WindGrid, world::WorldError>> fetch_grid(world::gfs::Candidates) override {
    co_return grid;
  }
};

world::WindColumn column_at(double lat, double lon, std::uint16_t direction) {
  double wrapped = std::fmod(lon + 540.0, 360.0);
  if (wrapped < 0.0) wrapped += 360.0;
  return {{{3000, 900, direction, 20, 8}}, lat, wrapped - 180.0};
}

TEST(InstructorWindsGeodesy, TheLevelSixtyMilesAheadOnTheSphere) {
  if (!test::have_geodsolve()) GTEST_SKIP() << "GeodSolve (Debian geographiclib-tools) is not installed.";
  struct Case {
    const char* name;
    double lat, lon, heading, ground_speed;
    bool ahead;
  };
  const std::vector<Case> cases = {
      {"Ezeiza, north-east", -34.8222, -58.5358, 45.0, 100.0, true},
      {"northern Norway, north", 70.0, 20.0, 0.0, 120.0, true},
      {"over the pole", 89.5, 0.0, 0.0, 120.0, true},
      {"east over the antimeridian", 0.0, 179.5, 90.0, 150.0, true},
      {"south-west of the Pacific", -45.0, -170.0, 225.0, 40.0, true},
      {"just under 40 kt", -45.0, -170.0, 225.0, 39.9, false},
  };
  std::vector<std::string> ahead_lines;
  for (const auto& c : cases) {
    ahead_lines.push_back(fmt::format("{:.10f} {:.10f} {:.10f} {:.6f}", c.lat, c.lon, c.heading, 60.0 * 1852.0));
  }
  const auto ahead = test::geodsolve("", kSphereM, ahead_lines);
  ASSERT_EQ(ahead.size(), cases.size());
  std::vector<std::string> around_lines;
  for (const auto& p : ahead) {
    for (const double azimuth : {0.0, 90.0, 180.0, 270.0}) {
      around_lines.push_back(fmt::format("{:.10f} {:.10f} {:.10f} {:.6f}", p.at(0), p.at(1), azimuth, 1852.0));
    }
  }
  const auto around = test::geodsolve("", kSphereM, around_lines);
  ASSERT_EQ(around.size(), 4 * cases.size());

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    asio::io_context io;
    constexpr std::uint64_t now = 1'714'586'400;
    world::WindGrid grid;
    grid.columns.push_back(column_at(c.lat, c.lon, 10));
    grid.columns.push_back(column_at(ahead[i].at(0), ahead[i].at(1), 111));
    for (std::size_t k = 0; k < 4; ++k) {
      grid.columns.push_back(column_at(around[4 * i + k].at(0), around[4 * i + k].at(1), 222));
    }
    grid.run_unix_s = now - 21'600;
    grid.valid_unix_s = now;
    grid.south = -90.0;
    grid.north = 90.0;
    grid.west = -180.0;
    grid.east = 180.0;
    auto holder = world::RealWinds::create(io.get_executor(), std::make_shared<HeldGrid>(grid));
    holder->winds_for_position(true, c.lat, c.lon, now);
    io.run();
    const auto w = forecast_for_aircraft(*holder, c.lat, c.lon, 3000.0, c.heading, c.ground_speed, now);
    ASSERT_TRUE(w) << w.error();
    ASSERT_TRUE(w->here);
    EXPECT_EQ(w->here->direction_deg, 10);
    EXPECT_EQ(w->distance, 0);
    ASSERT_EQ(w->ahead.has_value(), c.ahead);
    if (c.ahead) {
      EXPECT_EQ(w->ahead->first, 60);
      EXPECT_EQ(w->ahead->second.direction_deg, 111);
    }
  }
}

}  // namespace
}  // namespace avrel::core::real_winds
