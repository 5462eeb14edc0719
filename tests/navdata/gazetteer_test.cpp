// The world gazetteer: loading the three tables, lookups by ident and code,
// the nearest search, the name search, and the shipped data files.

#include <avrel/navdata/gazetteer.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "fake_xplane_root.hpp"

namespace {

using namespace avrel::navdata;
using namespace avrel::navdata::gazetteer;
namespace fs = std::filesystem;

Gazetteer fixture() { return Gazetteer::load(test::fixture_path("gazetteer")); }

std::vector<std::string> idents(const std::vector<const GazetteerAirport*>& list) {
  std::vector<std::string> out;
  for (const auto* a : list) {
    out.push_back(a->ident);
  }
  return out;
}

TEST(Gazetteer, LoadsRowsThatMeetTheirRules) {
  const Gazetteer g = fixture();
  // The header, the 9-column row and the row whose latitude is no number are dropped.
  ASSERT_EQ(g.airports.size(), 4U);
  EXPECT_EQ(g.airports[0].elevation_ft, -12);
  EXPECT_FALSE(g.airports[1].elevation_ft);
  EXPECT_TRUE(g.airports[1].has_position);
  EXPECT_EQ(g.airports[2].ident, "CCCC");
  EXPECT_FALSE(g.airports[2].has_position);
  EXPECT_EQ(g.airports[0].column_2, "small");
  EXPECT_EQ(g.airports[0].column_7, "XX-1");
  ASSERT_EQ(g.runways.size(), 4U);
  EXPECT_EQ(g.runways[0].length, 1200U);
  EXPECT_TRUE(g.runways[0].lighted);
  EXPECT_FALSE(g.runways[2].length);
  EXPECT_FALSE(g.runways[2].lighted);  // "yes" is not "1"
  EXPECT_TRUE(g.runways[2].closed);
  ASSERT_EQ(g.frequencies.size(), 2U);
  EXPECT_EQ(g.frequencies[0].mhz, 118.1);
  EXPECT_TRUE(Gazetteer::load(test::fixture_path("no-such-folder")).airports.empty());
}

TEST(Gazetteer, LookupsByIdentAndCode) {
  const Gazetteer g = fixture();
  ASSERT_TRUE(g.airport("  bbbb "));
  EXPECT_EQ(g.airport("  bbbb ")->ident, "BBBB");
  EXPECT_FALSE(g.airport("BBB"));
  EXPECT_EQ(g.runways_of("bbbb").size(), 3U);
  EXPECT_EQ(g.runways_of("BBBB")[2]->runway, "18/36");
  EXPECT_TRUE(g.runways_of("CCCC").empty());
  EXPECT_TRUE(g.runways_of("ZZZZ").empty());
  EXPECT_EQ(g.frequencies_of("BBBB").size(), 2U);
  // Two airports share AAA: the later in file order wins.
  ASSERT_TRUE(g.airport_by_code(" aaa"));
  EXPECT_EQ(g.airport_by_code(" aaa")->ident, "FFFF");
  EXPECT_FALSE(g.airport_by_code("bbx"));  // codes are matched in upper case; the file has it lower
  EXPECT_FALSE(g.airport_by_code(""));
}

TEST(Gazetteer, NearestAndFindByName) {
  const Gazetteer g = fixture();
  const auto close_by = g.nearest(10.0, 10.0, 13.0);
  ASSERT_EQ(close_by.size(), 3U);  // CCCC (latitude 95) has no position
  EXPECT_EQ(close_by[0].airport->ident, "AAAA");
  EXPECT_EQ(close_by[1].airport->ident, "BBBB");
  EXPECT_NEAR(close_by[1].distance_nm, 6.0, 0.01);
  EXPECT_EQ(g.nearest(10.0, 10.0, 7.0).size(), 2U);

  struct Case {
    const char* query;
    std::optional<std::pair<double, double>> position;
    std::size_t limit;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"bbbb", std::nullopt, 5, {"BBBB"}},
      {"BBX", std::nullopt, 5, {"BBBB"}},                       // secondary code, case ignored
      {"alphaville", std::nullopt, 5, {"AAAA"}},                // municipality equal
      {"bravo", std::nullopt, 5, {"BBBB", "FFFF"}},             // prefix before a whole word
      {"o", std::nullopt, 5, {"BBBB", "FFFF"}},                 // one letter: contained (ident order)
      {"bravo", std::pair{10.2, 10.0}, 5, {"BBBB", "FFFF"}},    // score first, then distance
      {"field", std::nullopt, 5, {"AAAA"}},
      {"bravo", std::nullopt, 1, {"BBBB"}},
      {"bravo", std::nullopt, 0, {}},
      {"", std::nullopt, 5, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(idents(g.find_by_name(c.query, c.position, c.limit)), c.expected) << c.query;
  }
}

fs::path shipped_folder() {
  const char* source = std::getenv("AVREL_SOURCE_DIR");
  return fs::path(source != nullptr ? source : ".") / "data" / "assets" / "gazetteer";
}

bool shipped_present() {
  std::error_code ec;
  return fs::is_regular_file(shipped_folder() / "airports.tsv", ec);
}

TEST(Gazetteer, ShippedFilesLoadSortedAndFindKnownAerodromes) {
  if (!shipped_present()) {
    GTEST_SKIP() << "data/assets/gazetteer was not found (set AVREL_SOURCE_DIR to the source tree); skipped.";
  }
  const fs::path folder = shipped_folder();
  const Gazetteer g = Gazetteer::load(folder);
  ASSERT_GT(g.airports.size(), 5000U);
  EXPECT_TRUE(std::is_sorted(g.airports.begin(), g.airports.end(),
                             [](const auto& a, const auto& b) { return a.ident < b.ident; }));
  for (const char* ident : {"SAEZ", "SABE", "KJFK", "EGLL", "LOWW"}) {
    const auto* a = g.airport(ident);
    ASSERT_TRUE(a) << ident;
    EXPECT_TRUE(a->has_position) << ident;
  }
  EXPECT_EQ(g.airport_by_code("eze")->ident, "SAEZ");
  const auto pistarini = g.find_by_name("pistarini", std::nullopt, 1);
  ASSERT_EQ(pistarini.size(), 1U);
  EXPECT_EQ(pistarini[0]->ident, "SAEZ");
  // Its municipality is written "Buenos Aires (Ezeiza)": the word is "(ezeiza)",
  // so the place alone does not find it (the built-in names cover Ezeiza).
  EXPECT_TRUE(g.find_by_name("ezeiza", std::nullopt, 1).empty());
  const auto close_by = g.nearest(-34.8222, -58.5358, 60);
  ASSERT_FALSE(close_by.empty());
  EXPECT_EQ(close_by[0].airport->ident, "SAEZ");
}

// The generator must write only rows the loader keeps, in the order the
// lookups binary-search, and for aerodromes the airport table holds.
TEST(Gazetteer, ShippedTablesKeepEveryRowInLookupOrder) {
  if (!shipped_present()) {
    GTEST_SKIP() << "data/assets/gazetteer was not found (set AVREL_SOURCE_DIR to the source tree); skipped.";
  }
  const fs::path folder = shipped_folder();
  const Gazetteer g = Gazetteer::load(folder);
  // Header lines: airports and frequencies have one, runways none.
  EXPECT_EQ(g.airports.size() + 1, read_tsv_lines(folder / "airports.tsv").size());
  EXPECT_EQ(g.runways.size(), read_tsv_lines(folder / "runways.tsv").size());
  EXPECT_EQ(g.frequencies.size() + 1, read_tsv_lines(folder / "frequencies.tsv").size());
  ASSERT_FALSE(g.runways.empty());
  ASSERT_FALSE(g.frequencies.empty());

  EXPECT_EQ(std::adjacent_find(g.airports.begin(), g.airports.end(),
                               [](const auto& a, const auto& b) { return !(a.ident < b.ident); }),
            g.airports.end())
      << "airport idents must be unique and ascending";
  const auto by_airport = [](const auto& a, const auto& b) { return a.airport < b.airport; };
  EXPECT_TRUE(std::is_sorted(g.runways.begin(), g.runways.end(), by_airport));
  EXPECT_TRUE(std::is_sorted(g.frequencies.begin(), g.frequencies.end(), by_airport));
  for (const auto& r : g.runways) {
    EXPECT_TRUE(g.airport(r.airport)) << "runway of unknown aerodrome " << r.airport;
    EXPECT_FALSE(r.runway.empty()) << r.airport;
  }
  for (const auto& f : g.frequencies) {
    EXPECT_TRUE(g.airport(f.airport)) << "frequency of unknown aerodrome " << f.airport;
    EXPECT_GT(f.mhz, 0.0) << f.airport;
  }
}

TEST(Gazetteer, ShippedRunwaysAndFrequenciesOfKnownAerodromes) {
  if (!shipped_present()) {
    GTEST_SKIP() << "data/assets/gazetteer was not found (set AVREL_SOURCE_DIR to the source tree); skipped.";
  }
  const Gazetteer g = Gazetteer::load(shipped_folder());

  // Lengths and widths in feet, checked against the published aerodrome data
  // (SAEZ 11/29 is 3,300 m by 60 m; 17/35 is 3,105 m by 45 m).
  struct RunwayCase {
    const char* airport;
    const char* runway;
    std::uint32_t length;
    std::uint32_t width;
    const char* surface;
  };
  const RunwayCase runways[] = {
      {"SAEZ", "11/29", 10827, 197, "Asphalt"},
      {"SAEZ", "17/35", 10187, 148, "Asphalt"},
      {"SABE", "13/31", 7710, 148, "Concrete"},
      {"EGLL", "09L/27R", 12799, 164, "Asphalt"},
      {"KJFK", "13R/31L", 14511, 200, "Concrete"},
  };
  for (const RunwayCase& c : runways) {
    const auto rows = g.runways_of(c.airport);
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const auto* r) { return r->runway == c.runway; });
    ASSERT_NE(it, rows.end()) << c.airport << " " << c.runway;
    EXPECT_EQ((*it)->length, c.length) << c.airport << " " << c.runway;
    EXPECT_EQ((*it)->width, c.width) << c.airport << " " << c.runway;
    EXPECT_EQ((*it)->surface, c.surface) << c.airport << " " << c.runway;
    EXPECT_TRUE((*it)->lighted) << c.airport << " " << c.runway;
    EXPECT_FALSE((*it)->closed) << c.airport << " " << c.runway;
  }
  std::vector<std::string> saez;
  for (const auto* r : g.runways_of(" saez ")) {
    saez.push_back(r->runway);
  }
  EXPECT_EQ(saez, (std::vector<std::string>{"11/29", "17/35"}));
  EXPECT_EQ(g.runways_of("KJFK").size(), 4U);

  struct FrequencyCase {
    const char* airport;
    const char* type;
    const char* description;
    double mhz;
  };
  const FrequencyCase frequencies[] = {
      {"SAEZ", "Tower", "EZEIZA TWR", 118.6},
      {"SAEZ", "ATIS", "ATIS", 127.8},
      {"SAEZ", "Approach", "EZEIZA APP", 119.9},
      {"SABE", "Tower", "TWR", 118.85},
      {"SABE", "ATIS", "ATIS", 127.6},
      {"EGLL", "Tower", "Heathrow Tower", 118.5},
  };
  for (const FrequencyCase& c : frequencies) {
    const auto rows = g.frequencies_of(c.airport);
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const auto* f) {
      return f->type == c.type && f->description == c.description && f->mhz == c.mhz;
    });
    EXPECT_NE(it, rows.end()) << c.airport << " " << c.type << " " << c.mhz;
  }
  // The ATIS picks rows by their type "atis" in any case: SAEZ has one.
  const auto saez_frequencies = g.frequencies_of("SAEZ");
  EXPECT_EQ(std::count_if(saez_frequencies.begin(), saez_frequencies.end(),
                          [](const auto* f) { return f->type == "ATIS"; }),
            1);
  EXPECT_EQ(saez_frequencies.size(), 5U);
}

}  // namespace
