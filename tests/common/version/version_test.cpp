/*
 * Checks how version texts are read and ranked, with tables of inputs and expected results. The
 * ordering tests go through parse_version first and hand its results to compare or is_newer, so
 * their texts must be ones the parser accepts. Build metadata is dropped in parsing and thus has
 * no say in the order, while pre-release identifiers are kept as texts and weighed later.
 */
#include "avrel/common/version.hpp"

#include <gtest/gtest.h>

namespace avrel::common::version {
namespace {

struct ParseCase {
  const char* text;
  // No value means that the text must be refused.
  std::optional<ReleaseVersion> expected;
};

TEST(ParseVersion, ReadsOurFormAndRefusesOthers) {
  // Rows show the order of the cuts: "2.42.0-rc.1+build.7" loses its end from "+", splits at the
  // first "-" and then at the dots, which leaves 2, 42, 0 and {"rc", "1"}. Outer white space and
  // any number of leading "v" are dropped, but white space inside is refused, as is an empty
  // identifier. The largest number taken is 2^64 - 1.
  const ParseCase cases[] = {
      {"2.41.0-beta", ReleaseVersion{2, 41, 0, {"beta"}}},
      {"2.42.0", ReleaseVersion{2, 42, 0, {}}},
      {"v2.42.0", ReleaseVersion{2, 42, 0, {}}},
      {"vvv2.42.0", ReleaseVersion{2, 42, 0, {}}},
      {" 2.42.0 ", ReleaseVersion{2, 42, 0, {}}},
      {"\t v2.42.0\n", ReleaseVersion{2, 42, 0, {}}},
      {"2.42.0+build.7", ReleaseVersion{2, 42, 0, {}}},
      {"2.42.0-rc.1+build.7", ReleaseVersion{2, 42, 0, {"rc", "1"}}},
      {"2.41.0-beta.2", ReleaseVersion{2, 41, 0, {"beta", "2"}}},
      {"0.0.0", ReleaseVersion{0, 0, 0, {}}},
      {"18446744073709551615.0.1", ReleaseVersion{18446744073709551615ULL, 0, 1, {}}},
      {"2.41.0-beta-2", ReleaseVersion{2, 41, 0, {"beta-2"}}},  // only the first "-" splits
      {"2.42", std::nullopt},
      {"2.42.0.1", std::nullopt},
      {"2..0", std::nullopt},
      {"2.42.", std::nullopt},
      {"", std::nullopt},
      {"v", std::nullopt},
      {"V2.42.0", std::nullopt},
      {"2.42.x", std::nullopt},
      {"2.-1.0", std::nullopt},
      {"2. 1.0", std::nullopt},
      {"18446744073709551616.0.0", std::nullopt},  // overflow
      {"2.41.0-", std::nullopt},
      {"2.41.0-beta..1", std::nullopt},
      {"2.41.0-beta.", std::nullopt},
      {"+2.41.0", std::nullopt},  // cut at "+" leaves nothing
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_version(c.text), c.expected) << '"' << c.text << '"';
  }
}

struct OrderCase {
  const char* a;
  const char* b;
  // The order of a relative to b: greater means that a is the later version.
  std::strong_ordering expected;
};

TEST(CompareVersions, PrecedenceRules) {
  // The three numbers decide first, and the pre-release matters only when they tie: 2.41.1-alpha
  // is above 2.41.0. Identifiers are then compared from left to right, as numbers if both fit 64
  // bits. Twenty nines do not fit, so they count as a text and rank above the number 2.
  const OrderCase cases[] = {
      {"2.41.0", "2.41.0-beta", std::strong_ordering::greater},  // release outranks its pre-release
      {"2.41.0-beta", "2.41.0-beta", std::strong_ordering::equal},
      {"2.41.0-alpha", "2.41.0-beta", std::strong_ordering::less},
      {"2.41.0-beta.2", "2.41.0-beta", std::strong_ordering::greater},  // more identifiers
      {"2.41.0-rc", "2.41.0-beta", std::strong_ordering::greater},
      {"2.41.0-beta.10", "2.41.0-beta.9", std::strong_ordering::greater},  // numbers, not texts
      {"2.41.0-beta.09", "2.41.0-beta.9", std::strong_ordering::equal},
      {"2.41.0-1", "2.41.0-alpha", std::strong_ordering::less},  // numeric below non-numeric
      {"2.41.0-alpha", "2.41.0-1", std::strong_ordering::greater},
      {"2.41.0-Beta", "2.41.0-beta", std::strong_ordering::less},  // bytes: "B" < "b"
      {"2.41.0-be", "2.41.0-beta", std::strong_ordering::less},    // prefix is lower
      {"2.41.0-99999999999999999999", "2.41.0-2", std::strong_ordering::greater},  // too big: a text
      {"2.42.0", "2.41.9", std::strong_ordering::greater},
      {"3.0.0", "2.99.99", std::strong_ordering::greater},
      {"2.41.1-alpha", "2.41.0", std::strong_ordering::greater},
      {"2.10.0", "2.9.0", std::strong_ordering::greater},
      {"v2.42.0", "2.42.0", std::strong_ordering::equal},
      {"2.42.0+a", "2.42.0+b", std::strong_ordering::equal},
  };
  for (const auto& c : cases) {
    const auto a = parse_version(c.a);
    const auto b = parse_version(c.b);
    // Both results are dereferenced below, so a text that fails to parse must end the test here.
    ASSERT_TRUE(a && b) << c.a << " / " << c.b;
    // The swapped call after this one expects the mirrored result: 0 <=> (less <=> 0) gives
    // greater, and equal stays equal.
    EXPECT_EQ(compare(*a, *b), c.expected) << c.a << " vs " << c.b;
    // The order is antisymmetric.
    EXPECT_EQ(compare(*b, *a), 0 <=> (c.expected <=> 0)) << c.b << " vs " << c.a;
  }
}

TEST(CompareVersions, NewerThanRunningCore) {
  const auto running = parse_version("2.41.0-beta");
  ASSERT_TRUE(running);
  // Newer is strict: the running version itself gives false, while the release 2.41.0 gives true
  // because it outranks its own beta.
  const std::pair<const char*, bool> cases[] = {
      {"2.41.0", true}, {"2.41.0-beta", false}, {"2.41.0-alpha", false},
      {"2.41.0-beta.2", true}, {"2.41.0-rc", true}, {"2.40.9", false},
  };
  for (const auto& [text, newer] : cases) {
    EXPECT_EQ(is_newer(*parse_version(text), *running), newer) << text;
  }
}

}  // namespace
}  // namespace avrel::common::version
