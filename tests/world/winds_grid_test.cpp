// Winds aloft without the network: the GFS run choice and address, the grid
// built from decoded fields, the nearest column and level, and the reading
// of a Windy answer.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "avrel/world/gfs.hpp"
#include "avrel/world/point_forecast.hpp"
#include "avrel/world/windsaloft.hpp"
#include "grib2_message_test.hpp"

namespace avrel::world {
namespace {

using namespace test::grib;

// Reads the recorded answer in binary mode, so that no byte is changed by line-end translation. A
// file that does not open gives an empty string, which the decoder refuses as holding no field.
std::string gfs44() {
  std::ifstream in(grib2_fixtures() / "gfs44.grib2", std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(WindsRuns, CandidatesFollowTheCyclesAndTheBox) {
  // One position and time with both expected runs, each with its forecast hour, and the box the
  // two runs share.
  struct Case {
    const char* name;
    double lat, lon;
    std::uint64_t now;
    std::uint64_t run1;
    std::uint32_t hour1;
    std::uint64_t run2;
    std::uint32_t hour2;
    double south, north, west, east;
  };
  // The first run is the latest six-hour cycle at least five hours old, the second the cycle
  // before it, and both hours point at the same time. At midnight, 1700006400 - 18000 = 1699988400
  // falls back to the cycle at 1699984800, which gives hour 6, and the run before it gives hour
  // 12. At 17999 the five hours cannot be taken off, so both runs stay at 0. The box is the
  // nearest quarter degree plus and minus two: -0.125 rounds to -0.25, giving -2.25 to 1.75. Near
  // a pole the latitude stops at 90, so 89.9 gives 88 to 90.
  const Case cases[] = {
      // 00:00 UTC: 5 hours back falls before the 00 UTC cycle.
      {"midnight", -34.56, -58.42, 1700006400, 1699984800, 6, 1699963200, 12, -36.5, -32.5, -60.5, -56.5},
      {"05:00 UTC publishes 00 UTC", 0.1, 0.1, 1700024400, 1700006400, 5, 1699984800, 11, -2.0, 2.0, -2.0, 2.0},
      {"before the first cycle", 10.0, 20.0, 17999, 0, 5, 0, 5, 8.0, 12.0, 18.0, 22.0},
      {"halves away from zero", -0.125, 0.125, 21600 + 18000, 21600, 5, 0, 11, -2.25, 1.75, -1.75, 2.25},
      {"north pole", 89.9, 10.0, 1700006400, 1699984800, 6, 1699963200, 12, 88.0, 90.0, 8.0, 12.0},
      {"south pole", -89.9, 10.0, 1700006400, 1699984800, 6, 1699963200, 12, -90.0, -88.0, 8.0, 12.0},
  };
  for (const auto& c : cases) {
    const auto got = gfs::run_candidates(c.lat, c.lon, c.now);
    EXPECT_EQ(got[0].run_unix_s, c.run1) << c.name;
    EXPECT_EQ(got[0].forecast_hour, c.hour1) << c.name;
    EXPECT_EQ(got[1].run_unix_s, c.run2) << c.name;
    EXPECT_EQ(got[1].forecast_hour, c.hour2) << c.name;
    for (const auto& g : got) {
      // Exact comparison works because quarter degrees have an exact binary form.
      EXPECT_EQ(g.south, c.south) << c.name;
      EXPECT_EQ(g.north, c.north) << c.name;
      EXPECT_EQ(g.west, c.west) << c.name;
      EXPECT_EQ(g.east, c.east) << c.name;
    }
  }
}

TEST(WindsRuns, FilterAddressNamesRunHourLevelsAndBox) {
  // This run is the 18 UTC cycle of the day before, so the cycle appears in both the file name and
  // the directory, and the date in the directory follows the run and not the current time.
  const auto c = gfs::run_candidates(-34.56, -58.42, 1700006400)[0];
  EXPECT_EQ(gfs::filter_path("http://127.0.0.1:9", c),
            "http://127.0.0.1:9/cgi-bin/filter_gfs_0p25.pl?file=gfs.t18z.pgrb2.0p25.f006&var_HGT=on&var_TMP=on"
            "&var_UGRD=on&var_VGRD=on&lev_950_mb=on&lev_900_mb=on&lev_850_mb=on&lev_800_mb=on&lev_700_mb=on"
            "&lev_600_mb=on&lev_500_mb=on&lev_400_mb=on&lev_300_mb=on&lev_250_mb=on&lev_200_mb=on&subregion="
            "&leftlon=-60.50&rightlon=-56.50&toplat=-32.50&bottomlat=-36.50&dir=%2Fgfs.20231114%2F18%2Fatmos");
  // The run time left at its default is the epoch, which checks zero padding of the cycle (t00z)
  // and a forecast hour that already fills its three digits (f120, against f006 above).
  gfs::RunCandidate epoch;
  epoch.forecast_hour = 120;
  EXPECT_NE(gfs::filter_path("", epoch).find("file=gfs.t00z.pgrb2.0p25.f120&"), std::string::npos);
  EXPECT_NE(gfs::filter_path("", epoch).find("dir=%2Fgfs.19700101%2F00%2Fatmos"), std::string::npos);
}

gfs::RunCandidate box() { return gfs::run_candidates(-34.5, -58.5, 1714586400)[0]; }

TEST(WindsGrid, GfsAnswerBuildsElevenLevelsPerColumn) {
  auto grid = gfs::decode_response(gfs44(), box());
  ASSERT_TRUE(grid.has_value()) << grid.error().text();
  ASSERT_EQ(grid->columns.size(), 289U);
  EXPECT_EQ(grid->run_unix_s, 1714564800);
  // Valid time is the run plus the forecast hours: 1714564800 + 21600 = 1714586400.
  EXPECT_EQ(grid->valid_unix_s, 1714564800 + 6 * 3600);
  EXPECT_EQ(grid->south, -36.5);
  EXPECT_EQ(grid->east, -56.5);
  // Columns start in the north-west corner and run west to east, then southwards, 17 to a row.
  // Index 18 is therefore the second point of the second row, a quarter degree further south and
  // east.
  const WindColumn& first = grid->columns[0];
  EXPECT_EQ(first.latitude_deg, -32.5);
  EXPECT_EQ(first.longitude_deg, -60.5);  // 299.5 east
  EXPECT_EQ(grid->columns[18].latitude_deg, -32.75);
  EXPECT_EQ(grid->columns[18].longitude_deg, -60.25);
  ASSERT_EQ(first.levels.size(), 11U);
  // Levels must rise strictly in altitude, lowest first.
  for (std::size_t k = 1; k < first.levels.size(); ++k) {
    EXPECT_LT(first.levels[k - 1].altitude_ft, first.levels[k].altitude_ft);
  }
  // 850 hPa at the first point: u 8, v -2 m/s, 278.66 K, 1460 m.
  EXPECT_EQ(first.levels[2], (ColumnLevel{4790, 850, 284, 16, 6}));
}

// Unsigned millis of a signed value (the tests' values are offset by R).
std::string level_message(std::uint32_t pressure_pa, std::vector<std::int64_t> u, std::vector<std::int64_t> v,
                          std::vector<std::int64_t> t, std::vector<std::int64_t> h, bool heights = true,
                          std::uint8_t flags = 0, std::uint32_t hours = 6) {
  // Builds one GRIB2 message for a grid of two points, so each product vector needs two values.
  // The fields share the identification and grid sections at the front.
  std::vector<Bytes> sections{sec1(), sec3(2, 1, 0, 0, 0, 72, flags)};
  // Appends one product as its sections 4, 5 and 7, in that order; c and n are the parameter
  // category and number that tell wind, temperature and height apart.
  auto add = [&](std::uint8_t c, std::uint8_t n, const std::vector<std::int64_t>& xs) {
    // R = -100000 (in thousandths) keeps every packed value unsigned.
    Bytes s4 = sec4(1, 0, c, n, pressure_pa, hours);
    // With a decimal scale of 3 a value decodes as (R + packed) / 1000. A u of -10000 is packed as
    // 90000 and reads back as (-100000 + 90000) / 1000 = -10 m/s.
    Bytes s5 = sec5(static_cast<std::uint32_t>(xs.size()), 32, -100000.0F, 3);
    std::vector<std::uint32_t> packed;
    // Input must be at least -100000, otherwise the cast to unsigned wraps round to a huge value.
    for (auto x : xs) packed.push_back(static_cast<std::uint32_t>(x + 100000));
    sections.push_back(s4);
    sections.push_back(s5);
    sections.push_back(sec7(packed, 32));
  };
  add(2, 2, u);
  add(2, 3, v);
  add(0, 0, t);
  // Without heights the level is incomplete, and h is not read, so callers pass an empty list.
  if (heights) add(3, 5, h);
  return message(sections);
}

TEST(WindsGrid, LevelsFollowTheConversionAndItsLimits) {
  // Point 0: wind from the north at 10 m/s; point 1: from the east.
  auto one = gfs::decode_response(level_message(85000, {0, -10000}, {-10000, 0}, {288150, 288150}, {1500000, -100000}),
                                  box());
  ASSERT_TRUE(one.has_value()) << one.error().text();
  ASSERT_EQ(one->columns.size(), 2U);
  ASSERT_EQ(one->columns[0].levels.size(), 1U);
  // 1500 m is 4921 ft, 10 m/s is 19 kt and 288.15 K is 15 °C.
  EXPECT_EQ(one->columns[0].levels[0], (ColumnLevel{4921, 850, 0, 19, 15}));
  EXPECT_EQ(one->columns[1].levels[0], (ColumnLevel{0, 850, 90, 19, 15}));  // -100 m is altitude 0

  // 120 K at one point leaves it out of its column.
  auto cold = gfs::decode_response(level_message(85000, {1000, 1000}, {1000, 1000}, {120000, 250000}, {1500000, 1500000}),
                                   box());
  ASSERT_TRUE(cold.has_value());
  // The column stays in the grid with no levels, and the other point keeps its own level: one bad
  // value does not reject the answer.
  EXPECT_TRUE(cold->columns[0].levels.empty());
  EXPECT_EQ(cold->columns[1].levels.size(), 1U);

  // Messages are simply joined end to end, and a later one that disagrees with the first refuses
  // the whole answer instead of being dropped. The third case adds a grid of three points to one
  // of two; the fourth adds hour 9 to hour 6. The flag 0x08 marks winds given relative to the
  // grid, whose direction could not be read as a compass bearing. The last case is one byte over
  // the cap and is refused for its size.
  const std::pair<std::string, std::string> refusals[] = {
      {level_message(85000, {0, 0}, {0, 0}, {280000, 280000}, {}, false),
       "could not read the source: GFS response had no complete level"},
      {level_message(85000, {0, 0}, {0, 0}, {280000, 280000}, {1000, 1000}, true, 0x08),
       "could not read the source: GFS response mixed grids or grid-relative winds"},
      {level_message(85000, {0, 0}, {0, 0}, {280000, 280000}, {1000, 1000}) +
           message({sec1(), sec3(3, 1), sec4(), sec5(3, 0), sec7({}, 0)}),
       "could not read the source: GFS response mixed grids or grid-relative winds"},
      {level_message(85000, {0, 0}, {0, 0}, {280000, 280000}, {1000, 1000}) +
           message({sec1(), sec3(2, 1), sec4(1, 0, 2, 2, 85000, 9), sec5(2, 0), sec7({}, 0)}),
       "could not read the source: GFS response mixed valid times"},
      {"", "could not read the source: GFS response held no field"},
      {"GRIX", "could not read the source: GFS response: not a GRIB2 message at byte 0"},
      {std::string(gfs::ANSWER_CAP_BYTES + 1, ' '),
       "could not read the source: GFS response of 2097153 bytes is larger than any box we ask for"},
  };
  for (const auto& [bytes, text] : refusals) {
    auto got = gfs::decode_response(bytes, box());
    ASSERT_FALSE(got.has_value()) << text;
    EXPECT_EQ(got.error().kind, WorldError::Kind::ReadFailed);
    EXPECT_EQ(got.error().text(), text);
  }
}

TEST(WindsGrid, OnlyLevelsWithAllFourProductsCount) {
  // 850 hPa complete, 500 hPa without heights: one level per column.
  std::string both = level_message(85000, {0, 0}, {-5000, -5000}, {280000, 280000}, {1500000, 1500000});
  // The incomplete 500 hPa level is passed over without an error because 850 hPa is complete; an
  // answer is refused only when no level is.
  both += level_message(50000, {0, 0}, {-5000, -5000}, {250000, 250000}, {}, false);
  auto grid = gfs::decode_response(both, box());
  ASSERT_TRUE(grid.has_value()) << grid.error().text();
  for (const auto& c : grid->columns) {
    ASSERT_EQ(c.levels.size(), 1U);
    EXPECT_EQ(c.levels[0].pressure_hpa, 850);
  }
}

TEST(WindsNearest, ColumnWithinFifteenMilesAndNearestLevel) {
  WindGrid grid;
  const ColumnLevel low{1000, 950, 10, 5, 20}, high{5000, 850, 20, 15, 10};
  // The first and third columns share a position but differ in their number of levels, so the
  // level count tells which one was picked. The second has no levels at all.
  grid.columns = {{{low, high}, -34.5, -58.5}, {{}, -34.0, -58.5}, {{high}, -34.5, -58.5}};
  // 15.5 NM north of the first column (one minute of latitude is 1.0007 NM here).
  const double lat_15_5 = -34.5 + 15.5 / (windsaloft::EARTH_RADIUS_NM * 3.14159265358979323846 / 180.0);
  EXPECT_FALSE(windsaloft::nearest_column(grid, lat_15_5, -58.5).has_value());
  // Radius times pi / 180 is the length of one degree of latitude in nautical miles, so dividing
  // by it turns a distance into degrees. At this point the first column is 14.9 NM away and the
  // empty one about 15.1 NM.
  const double lat_14_9 = -34.5 + 14.9 / (windsaloft::EARTH_RADIUS_NM * 3.14159265358979323846 / 180.0);
  auto close_by = windsaloft::nearest_column(grid, lat_14_9, -58.5);
  ASSERT_TRUE(close_by.has_value());
  EXPECT_NEAR(close_by->distance_nm, 14.9, 1e-6);
  EXPECT_EQ(close_by->levels.size(), 2U);  // the first of the two equal columns
  // The nearest column has no level: none, even with another one close by.
  EXPECT_FALSE(windsaloft::nearest_column(grid, -34.0, -58.5).has_value());
  // A grid without columns gives no result, not an error.
  EXPECT_FALSE(windsaloft::nearest_column(WindGrid{}, 0, 0).has_value());

  // At 3000 ft both levels are 2000 ft away and the earlier one is kept; at 3001 ft the distances
  // are 2001 and 1999, so the upper one wins.
  EXPECT_EQ(windsaloft::nearest_level(std::vector<ColumnLevel>{low, high}, 3000), low);  // a tie: the first
  EXPECT_EQ(windsaloft::nearest_level(std::vector<ColumnLevel>{low, high}, 3001), high);
  EXPECT_FALSE(windsaloft::nearest_level(std::vector<ColumnLevel>{}, 3000).has_value());
  // The same search also works on the levels of a point forecast: 4000 ft is 1000 ft from the
  // second level and 4000 ft from the first.
  const std::vector<Level> levels{{0, 0, 0, 15}, {5000, 10, 20, 5}};
  EXPECT_EQ(windsaloft::nearest_level(levels, 4000)->altitude_ft, 5000U);
}

TEST(WindsWindy, AnswerLevelsInTableOrder) {
  struct Case {
    const char* name;
    const char* answer;
    std::vector<Level> levels;
  };
  // Output follows the client's level table and not the order of the JSON keys, and the first
  // element of each array is the one used. A missing or non-numeric temperature becomes 15 °C at
  // any altitude, as at 5000 and 10000 ft here, but a missing or non-numeric wind component drops
  // the level. A u of -10 comes from the east, 90 degrees at 19 kt; a v of 5 comes from the south,
  // 180 degrees at 10 kt.
  const Case cases[] = {
      {"850h without temperature", R"({"wind_u-850h":[0],"wind_v-850h":[-10.0]})", {{5000, 0, 19, 15}}},
      {"surface and 300h, out of order, with temperatures",
       R"({"temp-300h":[230.15],"wind_u-300h":[-10,1],"wind_v-300h":[0],"wind_u-surface":[1.5],"wind_v-surface":[0],
           "temp-surface":[293.4]})",
       {{0, 270, 3, 20}, {30000, 90, 19, -43}}},
      {"a component that is not a number is missing",
       R"({"wind_u-900h":["3"],"wind_v-900h":[1],"wind_u-950h":[0],"wind_v-950h":[null],"wind_u-700h":[0],"wind_v-700h":[5],
           "temp-700h":["x"]})",
       {{10000, 180, 10, 15}}},
  };
  for (const auto& c : cases) {
    auto got = windsaloft::parse_windy_answer(c.answer, "ecmwf");
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().text();
    EXPECT_EQ(got->levels, c.levels) << c.name;
    // The model name is the one the caller passed; the answers do not contain it.
    EXPECT_EQ(got->model, "ecmwf");
  }
  // A temperature without wind, a wrong JSON type, text that is not JSON and an empty wind array
  // all end in the same error, so callers have one case to handle.
  for (const char* bad : {R"({"temp-850h":[280]})", "[]", "not json", R"({"wind_u-850h":[],"wind_v-850h":[1]})"}) {
    auto got = windsaloft::parse_windy_answer(bad, "ecmwf");
    ASSERT_FALSE(got.has_value()) << bad;
    EXPECT_EQ(got.error().text(), "could not read the source: windy returned no usable level");
  }
}

TEST(WindsWindy, ClientNeedsAKeyAndSendsItsSixMembers) {
  // No key, or a key of white space only, gives a null client and not an error, so callers must
  // test the pointer.
  EXPECT_EQ(windsaloft::new_windy_client(std::nullopt, "ecmwf"), nullptr);
  EXPECT_EQ(windsaloft::new_windy_client(common::secret::SecretString(" \t "), "ecmwf"), nullptr);
  // The blank check does not trim: the key goes out with its spaces, and its quote is escaped in
  // the JSON. A blank model name falls back to ecmwf.
  auto client = windsaloft::new_windy_client(common::secret::SecretString(" k\"1 "), "  ");
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->model(), "ecmwf");
  // Position is rounded to two decimals, -58.4167 to -58.42. The text can be compared whole
  // because the JSON object keeps its keys in alphabetical order.
  EXPECT_EQ(client->request_body(-34.5612, -58.4167),
            R"({"key":" k\"1 ","lat":-34.56,"levels":["surface","950h","900h","850h","800h","700h","600h","500h",)"
            R"("400h","300h"],"lon":-58.42,"model":"ecmwf","parameters":["wind","temp"]})");
  // JSON has no NaN, so the library writes null in its place.
  EXPECT_NE(client->request_body(std::nan(""), 1.005).find(R"("lat":null)"), std::string::npos);
}

}  // namespace
}  // namespace avrel::world
