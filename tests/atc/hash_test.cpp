// The generators behind every choice: published vectors, and the squawk
// codes a callsign can never be given.
#include <avrel/atc/hash.hpp>
#include <avrel/atc/traffic.hpp>

#include <gtest/gtest.h>

#include <string>

namespace avrel::atc {
namespace {

TEST(SplitMix64, StateZeroGivesThePublishedSequence) {
  SplitMix64 g(0);
  for (const std::uint64_t want : {0xe220a8397b1dcdafULL, 0x6e789e6aa1b965f4ULL, 0x06c45d188009454fULL,
                                   0xf88bb8a8724c81ecULL, 0x1b39896a51a8749bULL}) {
    EXPECT_EQ(g.next(), want);
  }
}

TEST(Fnv1a, PublishedVectorsAndTheSixteenBitFold) {
  struct Case {
    std::string_view bytes;
    std::uint32_t hash;
  };
  for (const Case& c : {Case{"", 0x811c9dc5U}, Case{"a", 0xe40c292cU}, Case{"foobar", 0xbf9cf968U}}) {
    EXPECT_EQ(fnv1a32(c.bytes), c.hash) << c.bytes;
    // The 16-bit form is the 32-bit hash modulo 2^16.
    EXPECT_EQ(fnv1a16(c.bytes), c.hash & 0xffffU) << c.bytes;
  }
}

TEST(SquawkForCallsign, ReservedCodesBecome4321) {
  struct Case {
    std::string_view callsign;
    unsigned raw;  // the four octal digits before the reserved check
  };
  for (const Case& c : {Case{"N12CAJ", 0}, Case{"N12DYV", 1200}, Case{"N12BSK", 2000}, Case{"LV-CCQ", 7000},
                        Case{"N12BXY", 7500}, Case{"LV-AXB", 7600}, Case{"LV-DRQ", 7700}}) {
    const std::uint16_t h = fnv1a16(c.callsign);
    EXPECT_EQ((h & 7U) * 1000U + ((h >> 3U) & 7U) * 100U + ((h >> 6U) & 7U) * 10U + ((h >> 9U) & 7U), c.raw);
    EXPECT_EQ(traffic::squawk_for_callsign(c.callsign), 4321) << c.callsign;
  }
  EXPECT_EQ(traffic::squawk_for_callsign("LV-ABC"), 2713);
  EXPECT_EQ(traffic::squawk_for_callsign(""), 5076);  // h = 40389
  // Case is kept: another spelling is another code.
  EXPECT_NE(traffic::squawk_for_callsign("lv-abc"), traffic::squawk_for_callsign("LV-ABC"));
}

TEST(SquawkForCallsign, EveryDigitIsOctalAndNoReservedCodeEverComesOut) {
  for (int i = 0; i < 20000; ++i) {
    const std::string callsign = "N" + std::to_string(i);
    const unsigned code = traffic::squawk_for_callsign(callsign);
    for (unsigned v = code; v > 0; v /= 10) {
      ASSERT_LE(v % 10, 7U) << callsign;
    }
    for (const unsigned reserved : {0U, 1200U, 2000U, 7000U, 7500U, 7600U, 7700U}) {
      ASSERT_NE(code, reserved) << callsign;
    }
  }
}

}  // namespace
}  // namespace avrel::atc
