// The small rules a new transit run and its tower transmissions lean on.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <avrel/scenarios/transit_text.hpp>

namespace {

namespace tt = avrel::scenarios::transit;
using avrel::efb::transit_plan::ReportKind;

// Expected values from a plain FNV-1a over the plan id and the start time's
// eight little-endian bytes, worked out apart from this code.
TEST(TransitRunIdentity, SeedAndIdAtOneInstant) {
  struct Row {
    const char* plan;
    std::uint64_t seed;
    const char* id;
  };
  for (const Row& row : {Row{"tp-sadf-novice", 2083642254840560807ULL, "tr-1700000000000-fca7"},
                         Row{"plan-1", 14005410922035152028ULL, "tr-1700000000000-049c"},
                         Row{"", 7560280790320290769ULL, "tr-1700000000000-1bd1"}}) {
    const std::uint64_t seed = tt::run_seed(row.plan, 1700000000000ULL);
    EXPECT_EQ(seed, row.seed) << row.plan;
    EXPECT_EQ(tt::run_id(1700000000000ULL, seed), row.id) << row.plan;
  }
  // Four digits even when the low bits are small.
  EXPECT_EQ(tt::run_id(1700000000000ULL, 0xAF), "tr-1700000000000-00af");
}

TEST(TransitPartTexts, LaterPartsDropTheCallsignTheyRepeat) {
  struct Row {
    std::vector<std::string> parts;
    const char* joined;
  };
  const std::vector<Row> rows = {
      {{}, ""},
      {{" Alpha Bravo Charlie, turn left heading 270 "}, "Alpha Bravo Charlie, turn left heading 270"},
      {{"Alpha Bravo Charlie, turn left heading 270", "Alpha Bravo Charlie, climb 3000"},
       "Alpha Bravo Charlie, turn left heading 270 Climb 3000"},
      // A part that is only the callsign adds one blank.
      {{"Alpha Bravo Charlie, report", "Alpha Bravo Charlie"}, "Alpha Bravo Charlie, report "},
      // Another callsign is kept whole; the first letter upper-cased by Unicode's rule.
      {{"LV-ABC, cleared", "écho, taxi"}, "LV-ABC, cleared Écho, taxi"},
      {{"LV-ABC, cleared", "LV-ABC,  , ñandú"}, "LV-ABC, cleared Ñandú"},
  };
  for (const Row& row : rows) EXPECT_EQ(tt::join_part_texts(row.parts), row.joined);
}

TEST(TransitCompletions, NamesAndApproachCategories) {
  EXPECT_EQ(tt::completion_from_name("complete"), ReportKind::complete);
  EXPECT_EQ(tt::completion_from_name("lapsComplete"), ReportKind::lapsComplete);
  EXPECT_EQ(tt::completion_from_name("holdEntered"), ReportKind::holdEntered);
  for (const char* other : {"Complete", "downwind", "position", ""}) {
    EXPECT_FALSE(tt::completion_from_name(other).has_value()) << other;
  }
  struct Row {
    std::optional<double> stall;
    std::optional<std::uint8_t> category;
  };
  // 1.3 × stall, rounded: below 91 A, to 120 B, to 140 C, to 165 D, above E.
  for (const Row& row : {Row{69.6, 0}, Row{69.7, 1}, Row{92.3, 1}, Row{92.7, 2}, Row{107.7, 2}, Row{108.1, 3},
                         Row{126.9, 3}, Row{127.4, 4}, Row{0.0, std::nullopt}, Row{std::nullopt, std::nullopt},
                         Row{std::numeric_limits<double>::quiet_NaN(), std::nullopt}}) {
    EXPECT_EQ(tt::approach_category(row.stall), row.category) << row.stall.value_or(-1);
  }
}

}  // namespace
