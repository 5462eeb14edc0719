// The aerodrome knowledge text rules, as tables.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "avrel/core/efb_knowledge.hpp"

namespace {

namespace text = avrel::core::text;
namespace ek = avrel::core::efb_knowledge;
using ek::FrequencyKind;

// Checks the text helpers behind the aerodrome knowledge with tables of input and expected output.
// The helpers keep no state, so rows can be added or moved freely, and a failing row prints its
// input.
TEST(KnowledgeText, CleanText) {
  struct Row {
    const char* in;
    const char* out;
  };
  // The literal is split after \xAB because a hex escape takes in every hex digit that follows,
  // and the "c" of "cita" is one.
  const Row rows[] = {{"  a \t b\n\nc  ", "a b c"}, {"\xC2\xAB" "cita" "\xC2\xBB", "\"cita\""}, {"", ""}, {"   ", ""},
                      {"ñandú  sur", "ñandú sur"}};
  for (const auto& r : rows) EXPECT_EQ(text::clean_text(r.in), r.out) << r.in;
}

TEST(KnowledgeText, TruncateWithEllipsis) {
  struct Row {
    std::string in;
    std::size_t max;
    std::string out;
  };
  // The ellipsis counts towards the limit: 24 leaves 23 characters and "…". A cut moves back to
  // the last space only if that lies past index 12, half of 24. A limit of 0 still gives the
  // ellipsis.
  const std::vector<Row> rows = {
      {"short", 10, "short"},
      {"exactly", 7, "exactly"},
      {"abcdefghij", 0, "…"},
      {"abcdefghijklmnopqrstuvwxyz0123", 24, "abcdefghijklmnopqrstuvw…"},  // 30 characters, no space
      {"abcdefghijklm opqrstuvwxyz0123", 24, "abcdefghijklm…"},             // the space at index 13, above 12
      {"abcdefghijkl nopqrstuvwxyz0123", 24, "abcdefghijkl nopqrstuvw…"},   // the space at index 12: not above 12
      {"ñññññññññññññññññññññññññññññ", 5, "ññññ…"},                       // characters, not bytes
  };
  for (const auto& r : rows) EXPECT_EQ(text::truncate_with_ellipsis(r.in, r.max), r.out) << r.in << " " << r.max;
}

TEST(KnowledgeText, IsoDatePrefix) {
  struct Row {
    const char* in;
    std::optional<std::string> out;
  };
  // The first ten characters decide, and what follows them is ignored.
  const Row rows[] = {{"2024-03-01T10:00:00Z", "2024-03-01"}, {"2024-03-01", "2024-03-01"}, {"2024-03", std::nullopt},
                      {"2024/03/01", std::nullopt},           {"20a4-03-01", std::nullopt}, {"", std::nullopt}};
  for (const auto& r : rows) EXPECT_EQ(text::iso_date_prefix(r.in), r.out) << r.in;
}

TEST(KnowledgeText, CodesInText) {
  struct Row {
    const char* in;
    std::vector<std::string> out;
  };
  // Single characters are joined and also give their three-character parts, hence SAE and AEZ
  // beside SAEZ. Whole words count when they have only letters, so "sa12" gives nothing while the
  // spelled "s a 1 z" gives SA1Z. These are candidates, not known codes: "open" and "what" pass
  // too. A repeated code comes once.
  const std::vector<Row> rows = {
      {"is s a e z open", {"SAEZ", "SAE", "AEZ", "OPEN"}},
      {"what about SA12", {"WHAT"}},
      {"sa12", {}},
      {"saez or saez?", {"SAEZ"}},
      {"s a 1 z", {"SA1Z", "SA1", "A1Z"}},
      {"1 a b", {}},
      {"", {}},
  };
  for (const auto& r : rows) EXPECT_EQ(ek::codes_in_text(r.in), r.out) << r.in;
}

TEST(KnowledgeText, FrequencyKindAndIdentMatch) {
  struct Row {
    const char* in;
    std::optional<FrequencyKind> kind;
  };
  // Case and outer spaces do not matter, but the whole name has to match: "Tower 1" has no kind.
  const Row rows[] = {{"Ground", FrequencyKind::ground}, {" gnd ", FrequencyKind::ground}, {"Tower 1", std::nullopt},
                      {"torre", FrequencyKind::tower},   {"A/G", FrequencyKind::unicom},  {"ctr", FrequencyKind::approach},
                      {"atis", FrequencyKind::atis},     {"clnc", FrequencyKind::delivery}, {"Departure", FrequencyKind::departure},
                      {"", std::nullopt}};
  for (const auto& r : rows) EXPECT_EQ(ek::frequency_kind_of(r.in), r.kind) << r.in;
  EXPECT_TRUE(ek::ident_matches(" saez", "SAEZ", std::nullopt));
  EXPECT_TRUE(ek::ident_matches("SAEZ", "EZE", std::string("saez")));
  // The first argument is looked for in the other two; that those two agree with each other is not
  // enough.
  EXPECT_FALSE(ek::ident_matches("SABE", "SAEZ", std::string("SAEZ")));
}

}  // namespace
