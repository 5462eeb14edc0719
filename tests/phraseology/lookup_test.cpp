/*
 * Checks how phrase entries are found, how one of an entry's wordings is drawn and how an airport
 * code maps to a region. The lookup and template-listing tests share one catalog, loaded from the
 * fixtures on first use. The draw tests build their entries in memory, so their weights and
 * conditions don't depend on the fixture files.
 */
#include <avrel/phraseology/catalog.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace avrel::phraseology {
namespace {

const std::filesystem::path kLookupFixtures = AVREL_PHRASE_FIXTURES;

// Built on the first call and kept until the program ends, so entry pointers taken from it can be
// compared across calls. EXPECT is used because ASSERT returns without a value, which a lambda
// returning a Catalog can't do.
const Catalog& good() {
  static const Catalog catalog = [] {
    Catalog c;
    EXPECT_TRUE(c.load_dir(kLookupFixtures / "good"));
    return c;
  }();
  return catalog;
}

TEST(Lookup, RegionFallbackAndExactKeys) {
  const Catalog& c = good();
  const Entry* base = c.lookup("say-again", "en", "ICAO", "_base");
  ASSERT_NE(base, nullptr);
  // Comparing pointers shows that the fallback yields the base entry itself, even for the unknown
  // region xx.
  for (const std::string_view region : {"ar", "us", "uy", "_base", "xx"}) {
    EXPECT_EQ(c.lookup("say-again", "en", "ICAO", region), base) << region;
  }
  const Entry* ar = c.lookup("taxi-clearance", "es", "ICAO", "ar");
  ASSERT_NE(ar, nullptr);
  EXPECT_EQ(ar->region, "ar");
  EXPECT_EQ(c.lookup("taxi-clearance", "es", "ICAO", "uy"), nullptr);  // no Spanish base entry in the fixture
  EXPECT_EQ(c.lookup("taxi-clearance", "en", "ICAO", "ar")->region, "_base");
  for (const std::string_view standard : {"icao", "ICAO", "Icao"}) {
    EXPECT_EQ(c.lookup("say-again", "en", standard, "ar"), base) << standard;
  }
  // Only the standard ignores case; phrase and language must match exactly, and FAA doesn't fall
  // back to ICAO.
  EXPECT_EQ(c.lookup("say-again", "EN", "ICAO", "_base"), nullptr);
  EXPECT_EQ(c.lookup("Say-Again", "en", "ICAO", "_base"), nullptr);
  EXPECT_EQ(c.lookup("say-again", "en", "FAA", "_base"), nullptr);
}

// Each variant's template text is its position, v0, v1 and so on, so the source of a pick tells
// which one was chosen.
Entry entry_with(std::vector<std::pair<float, std::vector<std::string>>> variants) {
  Entry e;
  e.compiled = *template_::parse("own");
  int n = 0;
  for (auto& [weight, when] : variants) {
    e.variants.push_back(Variant{*template_::parse("v" + std::to_string(n++)), std::move(when), weight});
  }
  return e;
}

TEST(PickVariant, WeightedDrawsAndConditions) {
  const Entry weighted = entry_with({{1.0F, {}}, {0.0F, {}}, {3.0F, {}}});
  const Entry zeros = entry_with({{0.0F, {"busy"}}, {0.0F, {}}, {-2.0F, {}}});
  const Entry conditional = entry_with({{1.0F, {"first-contact", "greeting"}}, {1.0F, {"established"}}});
  const Entry none = entry_with({});
  struct Case {
    const Entry* entry;
    float draw;
    std::vector<std::string> conditions;
    std::string expected;
  };
  // The draw is multiplied by the sum of the applicable weights, and the first variant whose
  // running sum exceeds that target wins. For weighted the running sums are 1, 1 and 4, so v1
  // can't win. A variant applies only when all its conditions are present, in any order.
  const std::vector<Case> cases = {
      {&weighted, 0.0F, {}, "v0"},
      {&weighted, 0.2F, {}, "v0"},   // target 0.8
      {&weighted, 0.25F, {}, "v2"},  // target 1.0: the first sum does not exceed it
      {&weighted, 0.99F, {}, "v2"},
      {&weighted, 1.0F, {}, "v2"},   // the last applicable variant
      {&weighted, 7.0F, {}, "v2"},
      {&weighted, -3.0F, {}, "v0"},
      {&weighted, std::numeric_limits<float>::quiet_NaN(), {}, "v0"},
      {&zeros, 0.5F, {}, "v1"},          // all weights 0: the first applicable, never the own template
      {&zeros, 0.5F, {"busy"}, "v0"},
      {&conditional, 0.5F, {}, "own"},   // nothing applies
      {&conditional, 0.0F, {"first-contact"}, "own"},
      {&conditional, 0.0F, {"greeting", "first-contact"}, "v0"},
      {&conditional, 0.9F, {"first-contact", "greeting", "established"}, "v1"},
      {&none, 0.5F, {"busy"}, "own"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.entry->pick_variant(c.draw, std::span<const std::string>(c.conditions)).source, c.expected)
        << c.draw << " " << c.expected;
  }
  // A draw of exactly 1 picks the last applicable variant even with weight 0.
  const Entry last_zero = entry_with({{2.0F, {}}, {0.0F, {}}});
  EXPECT_EQ(last_zero.pick_variant(1.0F).source, "v1");
  EXPECT_EQ(last_zero.pick_variant(0.999F).source, "v0");
}

TEST(PickVariant, CollectTemplatesListsEveryWording) {
  const Entry* e = good().lookup("taxi-clearance", "en", "ICAO", "_base");
  ASSERT_NE(e, nullptr);
  // The entry's own template comes first, then the variants in order. The list refers to the
  // entry's templates, so it must not outlive the entry.
  const auto all = e->collect_templates();
  ASSERT_EQ(all.size(), 3U);
  EXPECT_EQ(&all[0].get(), &e->compiled);
  EXPECT_EQ(&all[2].get(), &e->variants[1].compiled);
}

TEST(RegionForAirport, IndicatorPrefixes) {
  // Surrounding blanks, Unicode ones included, and letter case are ignored, but what remains must
  // be four characters long. K alone selects us, while S and M codes need their second letter.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {" saez ", "ar"}, {"SCEL", "cl"}, {"SEQM", "ec"}, {"SGAS", "py"}, {"SKBO", "co"}, {"SLLP", "bo"},
      {"SPJC", "pe"},   {"SUMU", "uy"}, {"SVMI", "ve"}, {"MDSD", "do"}, {"MMMX", "mx"}, {"MPTO", "pa"},
      {"MROC", "cr"},   {"GCLP", "es"}, {"lemd", "es"}, {"KJFK", "us"}, {"K123", "us"}, {"SBGR", "_base"},
      {"CYYZ", "_base"}, {"LEMD1", "_base"}, {"LE-M", "_base"}, {"", "_base"}, {"SAE", "_base"},
      {"\u00a0SAEZ\u2003", "ar"}, {"ÅAEZ", "_base"},
  };
  for (const auto& [code, region] : cases) {
    EXPECT_EQ(region_for_airport(code), region) << code;
  }
}

}  // namespace
}  // namespace avrel::phraseology
