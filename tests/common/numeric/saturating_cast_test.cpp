/*
 * Checks that saturating_cast cuts a double towards zero, clamps what lies outside the target type
 * to the nearer limit and turns NaN into 0. The cases sit on and next to the limits of types from
 * 8 to 64 bits, where a plain cast would be undefined. The static_asserts at the end need the
 * function to work at compile time too.
 */
#include <avrel/common/saturating_cast.hpp>

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace {

using avrel::common::saturating_cast;
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

template <class Int>
struct Case {
  double in;
  Int out;
};

TEST(SaturatingCast, SignedThirtyTwo) {
  // A NaN with its sign bit set must also give 0 and not the lower limit.
  const Case<std::int32_t> cases[] = {
      {nan, 0},
      {-nan, 0},
      {inf, INT32_MAX},
      {-inf, INT32_MIN},
      {2147483647.0, INT32_MAX},
      {2147483647.9, INT32_MAX},
      {2147483648.0, INT32_MAX},
      {-2147483648.0, INT32_MIN},
      {-2147483648.9, INT32_MIN},
      {-2147483649.0, INT32_MIN},
      {1e300, INT32_MAX},
      {-1e300, INT32_MIN},
      {-1.9, -1},
      {1.9, 1},
      {-0.0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(saturating_cast<std::int32_t>(c.in), c.out) << c.in;
  }
}

TEST(SaturatingCast, UnsignedAndSixtyFourBit) {
  EXPECT_EQ(saturating_cast<std::uint8_t>(-1.0), 0);
  EXPECT_EQ(saturating_cast<std::uint8_t>(255.5), 255);
  EXPECT_EQ(saturating_cast<std::uint8_t>(256.0), 255);
  EXPECT_EQ(saturating_cast<std::uint8_t>(nan), 0);
  EXPECT_EQ(saturating_cast<std::uint32_t>(4294967295.0), UINT32_MAX);
  EXPECT_EQ(saturating_cast<std::uint32_t>(-inf), 0u);
  // 2^63 is the first double above INT64_MAX; the largest double below it is exact.
  EXPECT_EQ(saturating_cast<std::int64_t>(9223372036854775808.0), INT64_MAX);
  // Doubles just below 2^63 are 1024 apart. This one is 2^63 - 1024 and must come through
  // unclamped.
  EXPECT_EQ(saturating_cast<std::int64_t>(9223372036854774784.0), 9223372036854774784LL);
  EXPECT_EQ(saturating_cast<std::int64_t>(-9223372036854775808.0), INT64_MIN);
  EXPECT_EQ(saturating_cast<std::int64_t>(-inf), INT64_MIN);
  // This is 2^64, one more than UINT64_MAX, which has no exact double.
  EXPECT_EQ(saturating_cast<std::uint64_t>(18446744073709551616.0), UINT64_MAX);
  EXPECT_EQ(saturating_cast<std::uint64_t>(inf), UINT64_MAX);
  EXPECT_EQ(saturating_cast<std::int16_t>(-32768.5), INT16_MIN);
}

static_assert(saturating_cast<std::int32_t>(3.7) == 3);
static_assert(saturating_cast<std::int8_t>(-200.0) == -128);

}  // namespace
