// ATC units from atc.dat: the block reader, frequency finishing, polygons and
// the controller's lookups.

#include <avrel/navdata/atc_units.hpp>

#include <gtest/gtest.h>

#include "fake_xplane_root.hpp"

namespace {

using namespace avrel::navdata;

struct Read {
  std::vector<AtcUnit> units;
  AtcReadResult result;
};

Read read_fixture() {
  Read r;
  const std::string text = test::read_file(test::fixture_path("atc/atc.dat"));
  MemoryReader reader(text);
  auto result = cifp::read_atc_dat(reader, r.units);
  EXPECT_TRUE(result);
  r.result = result.value_or(AtcReadResult{});
  return r;
}

TEST(AtcUnits, BlocksKeptSkippedAndLost) {
  const Read r = read_fixture();
  // LOST UNIT (no CONTROLLER_END) and OPEN AT END count nowhere; the app role
  // and the unit without a name are skipped.
  EXPECT_EQ(r.result.kept, 4U);
  EXPECT_EQ(r.result.skipped, 2U);
  EXPECT_EQ(r.result.lines, 63U);  // every line of the file
  ASSERT_EQ(r.units.size(), 4U);
  const AtcUnit& ctr = r.units[0];
  EXPECT_EQ(ctr.name, "BUENOS AIRES CONTROL");
  EXPECT_EQ(ctr.role, AtcRole::Ctr);
  EXPECT_EQ(ctr.facility_id, "SAVF");
  EXPECT_FALSE(ctr.icao);
  // 13700 kept, 13701 and 118000 (kHz in a FREQ line) out of band, 11802 (118025)
  // gives way to the channel 118030.
  EXPECT_EQ(ctr.frequencies_khz, (std::vector<std::uint32_t>{118030, 136000, 137000}));
  EXPECT_EQ(ctr.transition_altitude_ft, 3000);
  ASSERT_EQ(ctr.polygons.size(), 1U);  // the two-point polygon is discarded
  EXPECT_EQ(ctr.polygons[0].floor_ft, 0);
  EXPECT_EQ(ctr.polygons[0].ceiling_ft, 60000);
  EXPECT_EQ(r.units[1].icao, "SAEZ");
  EXPECT_EQ(r.units[3].polygons[0].ceiling_ft, 24000);
}

TEST(AtcUnits, ContainmentAndTransitionAltitudeLookups) {
  const Read r = read_fixture();
  const AtcUnit& ctr = r.units[0];
  EXPECT_TRUE(ctr.contains({-34.5, -58.5}));
  EXPECT_FALSE(ctr.contains({-33.9, -58.5}));
  EXPECT_TRUE(r.units[3].contains_at({-34.7, -58.5}, 24000.0));
  EXPECT_FALSE(r.units[3].contains_at({-34.7, -58.5}, 24000.5));

  struct Case {
    const char* name;
    std::optional<LatLon> position;
    std::optional<std::int32_t> expected;
  };
  const Case cases[] = {
      {"  ezeiza tower ", std::nullopt, 3000},  // the tower with 0 is passed over
      {"ezeiza  tower", std::nullopt, std::nullopt},
      {"BAIRES APPROACH", std::nullopt, 3000},
      {"BUENOS AIRES CONTROL", std::nullopt, std::nullopt},  // centres are not asked by name
      {"nowhere", LatLon{-34.7, -58.5}, 3000},
      {"nowhere", LatLon{-10.0, -58.5}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_atc_unit(r.units, c.name, c.position), c.expected) << c.name;
  }
  EXPECT_EQ(unit_transition_altitude(r.units, "BUENOS AIRES CONTROL", AtcRole::Ctr), 3000);
}

TEST(AtcUnits, PlaceNames) {
  struct Case {
    const char* name;
    const char* place;
  };
  for (const Case& c : {Case{"EZEIZA TWR", "Ezeiza"}, Case{"BUENOS AIRES CONTROL", "Buenos Aires"},
                        Case{"tower approach Fir", ""}, Case{"CÓRDOBA  centre", "Córdoba"},
                        Case{"ßETA app", "SSeta"}, Case{"", ""}}) {
    EXPECT_EQ(unit_place_name(c.name), c.place) << c.name;
  }
}

TEST(AtcUnits, InvalidUtf8StopsTheReaderKeepingEarlierUnits) {
  std::vector<AtcUnit> units;
  MemoryReader reader(
      "CONTROLLER\nNAME A TOWER\nROLE twr\nCONTROLLER_END\nCONTROLLER\nNAME B\xff TOWER\nROLE twr\nCONTROLLER_END\n");
  const auto result = cifp::read_atc_dat(reader, units);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "atc.dat line 6 is not valid UTF-8.");
  ASSERT_EQ(units.size(), 1U);
  EXPECT_EQ(units[0].name, "A TOWER");
}

}  // namespace
