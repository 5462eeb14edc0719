/*
 * Checks three functions on snapshot data against tables of inputs and results: wind at an
 * altitude, fuel per side and the lowest finite number of a list. An empty optional in a row means
 * the function must give no answer. Layer altitudes are metres while the altitude asked is feet,
 * so the wind rows use ft() to land on a layer or between two. A separate sweep over neighbouring
 * doubles reaches a rounding case next to 360 degrees.
 */
#include <avrel/ipc/simstate.hpp>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace avrel::ipc {
namespace {

using simstate::fuel_left_right_totals;
using simstate::lowest_finite_value;
using simstate::wind_at_altitude;
using Wind = std::optional<std::pair<double, double>>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Feet per metre. At a shared altitude the first layer is expected and above it the last, so a
// factor differing from the function's even in late digits could pick the wrong one.
constexpr double kFt = 3.280839895;

// Feet of a layer altitude given in metres, as the function converts it.
double ft(float metres) { return static_cast<double>(metres) * kFt; }

struct WindCase {
  const char* what;
  std::vector<WindLayer> layers;
  double altitude_ft;
  Wind expected;  // direction compared on the circle
};

TEST(WindAtAltitude, Cases) {
  const std::vector<WindLayer> one = {{1000.0F, 370.0F, 12.0F}};
  // The short way from 350 to 10 is +20 degrees through north: a quarter of the way is 355 at 12.5
  // kt, halfway is 0 at 15 kt. Averaging the plain numbers would give 180.
  const std::vector<WindLayer> across_north = {{1000.0F, 350.0F, 10.0F}, {2000.0F, 10.0F, 20.0F}};
  const std::vector<WindLayer> shuffled = {{3000.0F, 90.0F, 30.0F}, {1000.0F, 350.0F, 10.0F}, {2000.0F, 10.0F, 20.0F}};
  const std::vector<WindLayer> shared_altitude = {
      {1500.0F, 100.0F, 5.0F}, {1500.0F, 200.0F, 6.0F}, {1500.0F, 300.0F, 7.0F}};
  // These altitudes compare equal with <, so a stable sort on that alone would keep the list
  // order. The rows want -0.0 first although it is listed second.
  const std::vector<WindLayer> signed_zeros = {{0.0F, 10.0F, 5.0F}, {-0.0F, 20.0F, 6.0F}};
  const double mid = (ft(1000.0F) + ft(2000.0F)) / 2;

  const WindCase cases[] = {
      {"no layers", {}, 5000.0, std::nullopt},
      {"only NaN altitudes", {{kNaN, 90.0F, 10.0F}, {kNaN, 180.0F, 5.0F}}, 5000.0, std::nullopt},
      {"only negative or NaN speeds", {{1000.0F, 90.0F, -1.0F}, {2000.0F, 180.0F, kNaN}}, 5000.0, std::nullopt},
      {"one layer, below", one, 0.0, Wind({370.0, 12.0})},  // the layer's direction as sent
      {"one layer, at it", one, ft(1000.0F), Wind({370.0, 12.0})},
      {"one layer, above", one, 40000.0, Wind({370.0, 12.0})},
      {"across north, halfway", across_north, mid, Wind({0.0, 15.0})},
      {"across north, a quarter", across_north, ft(1000.0F) + (ft(2000.0F) - ft(1000.0F)) / 4, Wind({355.0, 12.5})},
      {"across north, downwards", {{1000.0F, 10.0F, 20.0F}, {2000.0F, 350.0F, 10.0F}}, mid, Wind({0.0, 15.0})},
      {"opposite directions turn by -180", {{1000.0F, 90.0F, 10.0F}, {2000.0F, 270.0F, 10.0F}}, mid, Wind({0.0, 10.0})},
      {"exactly at an upper layer", across_north, ft(2000.0F), Wind({10.0, 20.0})},
      {"out of order, between", shuffled, (ft(2000.0F) + ft(3000.0F)) / 2, Wind({50.0, 25.0})},
      {"out of order, above", shuffled, 20000.0, Wind({90.0, 30.0})},
      {"out of order, below", shuffled, 10.0, Wind({350.0, 10.0})},
      {"infinite altitude skipped", {{1000.0F, 100.0F, 10.0F}, {kInf, 200.0F, 50.0F}}, 40000.0, Wind({100.0, 10.0})},
      {"unusable layer skipped between",
       {{1000.0F, 100.0F, 10.0F}, {1500.0F, 300.0F, -5.0F}, {2000.0F, 120.0F, 20.0F}},
       mid,
       Wind({110.0, 15.0})},
      {"shared altitude, at it: first", shared_altitude, ft(1500.0F), Wind({100.0, 5.0})},
      {"shared altitude, below: first", shared_altitude, 0.0, Wind({100.0, 5.0})},
      {"shared altitude, above: last", shared_altitude, 10000.0, Wind({300.0, 7.0})},
      {"-0.0 sorts before +0.0, below", signed_zeros, -1.0, Wind({20.0, 6.0})},
      {"-0.0 sorts before +0.0, above", signed_zeros, 1.0, Wind({10.0, 5.0})},
      {"NaN altitude asked", across_north, std::numeric_limits<double>::quiet_NaN(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Wind got = wind_at_altitude(c.layers, c.altitude_ft);
    EXPECT_EQ(got.has_value(), c.expected.has_value());
    if (!got || !c.expected) {
      continue;
    }
    // Interpolated directions lie in [0, 360); end-layer ones are passed through.
    const double turn = std::remainder(got->first - c.expected->first, 360.0);
    // The remainder is the signed shortest turn, so 359.9999999999 against an expected 0 is off by
    // 1e-10, not by 360.
    EXPECT_NEAR(turn, 0.0, 1e-9) << got->first;
    EXPECT_NEAR(got->second, c.expected->second, 1e-9);
  }
}

TEST(WindAtAltitude, InterpolatedDirectionStaysBelow360) {
  // From 10 down to 350: just past halfway the sum is a hair below zero, and
  // adding 360 to it rounds to 360 itself, which must come out as 0.
  const std::vector<WindLayer> layers = {{0.0F, 10.0F, 10.0F}, {1000.0F, 350.0F, 10.0F}};
  double x = ft(1000.0F) / 2;
  // Each step is one double upwards, about 2.3e-13 ft. All 64 turn the wind by roughly 9e-14
  // degrees, more than the 5.7e-14 gap between doubles just below 360, so the sweep meets sums
  // that round to 360 and sums that stay under it.
  for (int i = 0; i < 64; ++i, x = std::nextafter(x, 1e9)) {
    const Wind w = wind_at_altitude(layers, x);
    ASSERT_TRUE(w);
    EXPECT_GE(w->first, 0.0) << i;
    EXPECT_LT(w->first, 360.0) << i;
  }
}

// expected is {left, right} in kilograms; Wind serves only as the pair type. Negative arms are
// left, positive ones right.
struct FuelCase {
  const char* what;
  std::vector<FuelTank> tanks;
  Wind expected;
};

TEST(FuelLeftRightTotals, Cases) {
  // Without a usable tank on both sides there is no result, but an empty tank is usable. A side
  // starts at an arm of 0.5 inclusive. 16777216 is 2^24, where a float sum would lose the added 1.
  const FuelCase cases[] = {
      {"one tank each side", {{100.0F, -3.0F}, {80.0F, 3.0F}}, Wind({100.0, 80.0})},
      {"sides summed in 64 bits", {{16777216.0F, -3.0F}, {1.0F, -2.0F}, {1.0F, 1.0F}}, Wind({16777217.0, 1.0})},
      {"centre tank counts for neither", {{100.0F, -3.0F}, {60.0F, 0.2F}}, std::nullopt},
      {"arms of exactly 0.5", {{10.0F, -0.5F}, {20.0F, 0.5F}, {40.0F, 0.49F}}, Wind({10.0, 20.0})},
      {"empty tank still counts", {{0.0F, -3.0F}, {80.0F, 3.0F}}, Wind({0.0, 80.0})},
      {"negative zero is kept", {{-0.0F, -3.0F}, {80.0F, 3.0F}}, Wind({0.0, 80.0})},
      {"bad quantities skipped",
       {{-1.0F, -3.0F}, {kNaN, -3.0F}, {kInf, -3.0F}, {5.0F, -3.0F}, {80.0F, 3.0F}},
       Wind({5.0, 80.0})},
      {"bad arms skipped", {{5.0F, kNaN}, {6.0F, -kInf}, {7.0F, -1.0F}, {8.0F, 1.0F}}, Wind({7.0, 8.0})},
      {"only the left side", {{100.0F, -3.0F}, {50.0F, -1.0F}}, std::nullopt},
      {"right side only skipped tanks", {{100.0F, -3.0F}, {-1.0F, 3.0F}}, std::nullopt},
      {"no tanks", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Systems s;
    s.fuel_tanks = c.tanks;
    // -0.0 == 0.0, so the negative zero row checks that the tank is not skipped as negative,
    // whatever the sign of the sum.
    EXPECT_EQ(fuel_left_right_totals(s), c.expected);
  }
}

struct LowestCase {
  const char* what;
  std::vector<float> values;
  std::optional<double> expected;
};

TEST(LowestFiniteValue, Cases) {
  // 0.7F widened to double is about 0.699999988, so a plain 0.7 would not compare equal.
  const LowestCase cases[] = {
      {"skips NaN and infinity", {0.9F, kNaN, 0.7F, kInf}, static_cast<double>(0.7F)},
      {"nothing finite", {kNaN, -kInf}, std::nullopt},
      {"empty", {}, std::nullopt},
      {"negative can win", {0.2F, -0.5F, 0.1F}, -0.5},
      {"first finite after non-finite", {-kInf, 0.25F}, 0.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(lowest_finite_value(c.values), c.expected);
  }
}

}  // namespace
}  // namespace avrel::ipc
