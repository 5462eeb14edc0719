// METAR decoding: the groups one by one, whole reports, files of reports, the
// simulator's real-weather folder, and the real report corpus.

#include <avrel/navdata/metar.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fake_xplane_root.hpp"

namespace {

using namespace avrel::navdata;
namespace fs = std::filesystem;

// A minimal valid report with `groups` after the station and time.
DecodedMetar decode_groups(const std::string& groups) {
  // The fixed station and time put the groups under test where a report's body starts. EXPECT_TRUE
  // is used because the fatal ASSERT macros cannot be used in a function that returns a value.
  // After a failed decode the caller gets a default report, so its field checks fail instead of
  // reading an empty optional.
  auto m = decode_metar("SAEZ 121200Z " + groups);
  EXPECT_TRUE(m.has_value()) << groups;
  return m.value_or(DecodedMetar{});
}

TEST(MetarDecode, WholeReportsGiveEveryField) {
  // The spaces at both ends and the newline are part of the test: raw must come back without them,
  // but with the header words METAR COR still in place.
  const auto a = decode_metar("  METAR COR SAEZ 121200Z 36010KT 9999 FEW030 25/18 Q1013 NOSIG \n");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->station, "SAEZ");
  // 121200Z splits into day 12, hour 12, minute 0.
  EXPECT_EQ(a->observed, (MetarTime{12, 12, 0}));
  ASSERT_TRUE(a->wind);
  // North is written 360 in a report but stored as 0, so code that compares directions must not
  // expect 360.
  EXPECT_EQ(a->wind->direction_deg, 0);
  EXPECT_EQ(a->wind->speed_kt, 10);
  EXPECT_EQ(a->visibility_m, 9999U);
  ASSERT_EQ(a->clouds.size(), 1U);
  // Cloud heights are coded in hundreds of feet: 030 becomes 3000.
  EXPECT_EQ(a->clouds[0], (MetarCloudLayer{CloudCover::Few, 3000, std::nullopt}));
  EXPECT_EQ(a->temperature_c, 25);
  EXPECT_EQ(a->dew_point_c, 18);
  EXPECT_EQ(a->qnh_hpa, 1013.0);
  EXPECT_FALSE(a->pressure_from_altimeter);
  EXPECT_EQ(a->trend, "NOSIG");
  EXPECT_FALSE(a->remarks);
  EXPECT_EQ(a->raw, "METAR COR SAEZ 121200Z 36010KT 9999 FEW030 25/18 Q1013 NOSIG");

  const auto b = decode_metar("KJFK 121251Z 31008KT 10SM FEW250 M02/M18 A3029 RMK AO2 SLP258");
  ASSERT_TRUE(b);
  // The two visibility fields keep the unit of the report. Statute miles leave visibility_m empty,
  // and only visibility_in_metres() converts: 10 x 1609.344 = 16093.44.
  EXPECT_EQ(b->visibility_sm, 10.0);
  EXPECT_FALSE(b->visibility_m);
  EXPECT_DOUBLE_EQ(*b->visibility_in_metres(), 16093.44);
  EXPECT_EQ(b->temperature_c, -2);
  EXPECT_EQ(b->dew_point_c, -18);
  // A3029 means 30.29 inches of mercury, and 30.29 x 33.8639 is about 1025.74 hPa. The flag
  // checked next tells such a converted value from a reported Q group.
  EXPECT_NEAR(*b->qnh_hpa, 1025.74, 0.01);
  EXPECT_TRUE(b->pressure_from_altimeter);
  EXPECT_EQ(b->remarks, "AO2 SLP258");
  EXPECT_FALSE(b->automated);
  EXPECT_TRUE(decode_groups("AUTO 00000KT").automated);
}

TEST(MetarDecode, WindGroups) {
  struct Case {
    const char* groups;
    bool wind;
    std::optional<std::uint16_t> direction;
    bool variable;
    std::uint16_t speed;
    std::optional<std::uint16_t> gust;
  };
  // Speeds are stored in whole knots: 5 m/s is 9.72 kt and becomes 10, a gust of 8 m/s is 15.55 kt
  // and becomes 16. A calm 00000KT has a wind but no direction, and is not variable. An empty or
  // slashed gust costs only the gust, while a one-digit speed, a missing speed or a direction
  // above 360 costs the whole group.
  const Case cases[] = {
      {"00000KT", true, std::nullopt, false, 0, std::nullopt},
      {"VRB03KT", true, std::nullopt, true, 3, std::nullopt},
      {"VRB3KT", false, {}, false, 0, {}},
      {"27015G25KT", true, 270, false, 15, 25},
      {"27015GKT", true, 270, false, 15, std::nullopt},
      {"27015G//KT", true, 270, false, 15, std::nullopt},
      {"270G15KT", false, {}, false, 0, {}},
      {"36005MPS", true, 0, false, 10, std::nullopt},
      {"19005G08MPS", true, 190, false, 10, 16},
      {"361010KT", false, {}, false, 0, {}},
      {"ABC10KT", false, {}, false, 0, {}},
      {"27099999KT", false, {}, false, 0, {}},
      {"340009KT", true, 340, false, 9, std::nullopt},
      {"/////KT", false, {}, false, 0, {}},
      // A later wind group replaces the earlier one whole.
      {"27015G25KT 250V310 09005KT", true, 90, false, 5, std::nullopt},
  };
  for (const Case& c : cases) {
    const DecodedMetar m = decode_groups(c.groups);
    ASSERT_EQ(m.wind.has_value(), c.wind) << c.groups;
    // A refused group leaves no wind to look into, so the field checks below would read an empty
    // optional.
    if (!c.wind) {
      continue;
    }
    EXPECT_EQ(m.wind->direction_deg, c.direction) << c.groups;
    EXPECT_EQ(m.wind->variable, c.variable) << c.groups;
    EXPECT_EQ(m.wind->speed_kt, c.speed) << c.groups;
    EXPECT_EQ(m.wind->gust_kt, c.gust) << c.groups;
    // This matters for the last case, where 250V310 belongs to the first wind: the second wind
    // must not inherit its sector.
    EXPECT_FALSE(m.wind->variable_from_deg) << c.groups;
  }
}

TEST(MetarDecode, VariableSectorNeedsAWindBefore) {
  // A sector alone must not create a wind. In the next report it comes before the wind, and must
  // not be held back and attached to it later.
  EXPECT_FALSE(decode_groups("250V310").wind);
  const DecodedMetar m = decode_groups("250V310 27010KT 9999");
  EXPECT_FALSE(m.wind->variable_from_deg);
  EXPECT_EQ(m.visibility_m, 9999U);  // the sector was taken, not mistaken for something else
  const DecodedMetar n = decode_groups("27010KT 250V310");
  EXPECT_EQ(n.wind->variable_from_deg, 250);
  EXPECT_EQ(n.wind->variable_to_deg, 310);
}

TEST(MetarDecode, CloudLayersAndCeiling) {
  using L = MetarCloudLayer;
  struct Case {
    const char* groups;
    std::vector<L> layers;
    std::optional<std::uint32_t> ceiling;
  };
  // The ceiling is the lowest known height among broken, overcast and vertical visibility layers,
  // whatever their order: BKN030 OVC020 gives 2000. Few and scattered layers do not count, and a
  // layer of unknown height gives no ceiling. The sky-clear words each add a layer without a
  // height. FEWO46, with a letter O for the zero, keeps its cover and loses its height, while
  // //////CB adds no layer at all.
  const Case cases[] = {
      {"BKN/// OVC VV///", {{CloudCover::Broken, {}, {}}, {CloudCover::Overcast, {}, {}}, {CloudCover::VerticalVisibility, {}, {}}}, {}},
      {"FEW020CB SCT025TCU", {{CloudCover::Few, 2000, "CB"}, {CloudCover::Scattered, 2500, "TCU"}}, {}},
      {"VV001", {{CloudCover::VerticalVisibility, 100, {}}}, 100},
      {"FEW010 BKN030 OVC020", {{CloudCover::Few, 1000, {}}, {CloudCover::Broken, 3000, {}}, {CloudCover::Overcast, 2000, {}}}, 2000},
      {"FEW010 SCT020", {{CloudCover::Few, 1000, {}}, {CloudCover::Scattered, 2000, {}}}, {}},
      {"CAVOK", {{CloudCover::None, {}, {}}}, {}},
      {"NSC NCD CLR SKC", {{}, {}, {}, {}}, {}},
      {"FEW000", {{CloudCover::Few, 0, {}}}, {}},
      // Automatic stations add "///" for a type they cannot tell; the height stays known.
      {"BKN015/// OVC027///", {{CloudCover::Broken, 1500, {}}, {CloudCover::Overcast, 2700, {}}}, 1500},
      {"FEWO46 //////CB", {{CloudCover::Few, {}, {}}}, {}},
  };
  for (const Case& c : cases) {
    const DecodedMetar m = decode_groups(c.groups);
    EXPECT_EQ(m.clouds, c.layers) << c.groups;
    EXPECT_EQ(m.ceiling_ft(), c.ceiling) << c.groups;
  }
}

TEST(MetarDecode, Visibility) {
  struct Case {
    const char* groups;
    std::optional<std::uint32_t> metres;
    std::optional<double> miles;
  };
  // A whole number and the fraction after it are one value: 1 5/8SM is 1 + 0.625 = 1.625. The M of
  // M1/4SM is dropped and 0.25 kept, but P6SM gives no value. A zero denominator must give nothing
  // rather than infinity. After 10SM the group 3004 must not be taken as metres, and a visibility
  // behind TEMPO belongs to the trend.
  const Case cases[] = {
      {"M1/4SM", {}, 0.25},
      {"1 1/2SM", {}, 1.5},
      {"1 5/8SM", {}, 1.625},
      {"P6SM", {}, {}},
      {"1/0SM", {}, {}},
      {"1200NDV", 1200, {}},
      {"0000", 0, {}},
      {"CAVOK", 9999, {}},
      {"4000NE", {}, {}},
      // The second four-digit group is the minimum visibility, not a new prevailing one.
      {"9000 2300", 9000, {}},
      {"10SM SCT070 31/10 3004", {}, 10.0},
      {"9999 TEMPO 4000 RA", 9999, {}},
  };
  for (const Case& c : cases) {
    const DecodedMetar m = decode_groups(c.groups);
    EXPECT_EQ(m.visibility_m, c.metres) << c.groups;
    EXPECT_EQ(m.visibility_sm, c.miles) << c.groups;
  }
  EXPECT_FALSE(decode_groups("27010KT").visibility_in_metres());
}

TEST(MetarDecode, TemperatureAndPressure) {
  struct Case {
    const char* groups;
    std::optional<std::int16_t> t;
    std::optional<std::int16_t> d;
    std::optional<double> qnh;
    bool from_altimeter;
  };
  // M marks a negative value, and M00 is plain 0. Q0500 and A9999 (about 3386 hPa) are well formed
  // but give no pressure. When both kinds are present the Q group wins and the altimeter flag
  // stays false, as in A2992 Q1020. A missing dew point, written 12/ or 37///, does not cost the
  // temperature.
  const Case cases[] = {
      {"M00/M01 Q0980", 0, -1, 980.0, false},
      {"12/ Q0500", 12, {}, {}, false},
      {"37/// A2992", 37, {}, 1013.21, true},
      {"1/2 A9999", {}, {}, {}, false},
      {"A2992 Q1020", {}, {}, 1020.0, false},
      {"Q////", {}, {}, {}, false},
      {"12/10 Q1100 Q1101", 12, 10, 1100.0, false},
  };
  for (const Case& c : cases) {
    const DecodedMetar m = decode_groups(c.groups);
    EXPECT_EQ(m.temperature_c, c.t) << c.groups;
    EXPECT_EQ(m.dew_point_c, c.d) << c.groups;
    // This has to be fatal: the comparison below reads m.qnh_hpa whenever the case expects a
    // value.
    ASSERT_EQ(m.qnh_hpa.has_value(), c.qnh.has_value()) << c.groups;
    if (c.qnh) {
      EXPECT_NEAR(*m.qnh_hpa, *c.qnh, 0.005) << c.groups;
    }
    EXPECT_EQ(m.pressure_from_altimeter, c.from_altimeter) << c.groups;
  }
}

TEST(MetarDecode, PresentWeatherAndSkippedGroups) {
  // VCSH stands last on purpose: it shows that decoding goes on past the groups that are skipped,
  // NIL among them. The kept groups stay in report order with their sign or VC prefix.
  const DecodedMetar m =
      decode_groups("-SHRA +TSRA VCTS FZFG BCFG RA5 VC XX R24/P2000N RERA NSW WS NIL VCSH");
  EXPECT_EQ(m.weather, (std::vector<std::string>{"-SHRA", "+TSRA", "VCTS", "FZFG", "BCFG", "VCSH"}));
}

TEST(MetarDecode, RemarksTrendAndStation) {
  // After RMK everything is free text, so 9999 must not become a visibility.
  const DecodedMetar r = decode_groups("RMK 9999");
  EXPECT_FALSE(r.visibility_m);
  EXPECT_EQ(r.remarks, "9999");
  const DecodedMetar t = decode_groups("BECMG 4000 RA");
  // The trend keeps its opening word, whereas remarks are stored without RMK. Its RA must not show
  // up as present weather.
  EXPECT_EQ(t.trend, "BECMG 4000 RA");
  EXPECT_TRUE(t.weather.empty());

  // A station is exactly four capital ASCII letters or digits. Header words alone leave no
  // station, and the last two entries check that bytes outside ASCII are refused.
  for (const char* bad : {"", "   ", "METAR SPECI COR", "SAE 121200Z", "saez 121200Z", "SAEZZ 121200Z",
                          "SA-Z 121200Z", "SAÉZ 121200Z", "\xff\xfe 121200Z"}) {
    EXPECT_FALSE(decode_metar(bad)) << bad;
  }
  // Header words may come in any of these orders, and a station is enough for a report, even
  // without a time group.
  EXPECT_EQ(decode_metar("SPECI COR METAR 9A0B")->station, "9A0B");
}

// Bulletins close each report with "="; it must not cost the last group.
TEST(MetarDecode, EndOfReportMarker) {
  // The marker is glued to the last group, so it has to come off before Q0999 is read, while raw
  // still keeps it.
  const auto m = decode_metar("METAR EGPO 092050Z 23016KT 9000 SHRA BKN026 11/10 Q0999=");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->qnh_hpa, 999.0);
  EXPECT_EQ(m->raw, "METAR EGPO 092050Z 23016KT 9000 SHRA BKN026 11/10 Q0999=");
  const auto r = decode_metar("KFAT 111553Z 10005KT 1/8SM A3005 RMK AO2 SLP174=");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->remarks, "AO2 SLP174");
  EXPECT_EQ(r->visibility_sm, 0.125);
}

TEST(MetarText, LinesStationsAndDateLines) {
  // The text mixes both line endings, and its last line has none. The result is keyed by station,
  // so four reports give three entries: the 1300 report of SAEZ replaces the 1200 one.
  const auto all = decode_metar_text(
      "2024/05/01 12:00\r\n"
      "SAEZ 011200Z 36010KT 9999 Q1013\r\n"
      "not a report\n"
      "\n"
      "   \n"
      "KJFK 011151Z 31008KT 10SM A3029\n"
      "SAEZ 011300Z 09005KT 8000 Q1015\r\n"
      "SABE 011200Z 18005KT CAVOK");
  ASSERT_EQ(all.size(), 3U);
  EXPECT_EQ(all.at("SAEZ").qnh_hpa, 1015.0);
  EXPECT_EQ(all.at("SAEZ").raw, "SAEZ 011300Z 09005KT 8000 Q1015");
  EXPECT_TRUE(all.contains("KJFK"));
  EXPECT_EQ(all.at("SABE").visibility_m, 9999U);
  EXPECT_TRUE(decode_metar_text("").empty());
}

TEST(RealWeatherFile, NewestMetarFileByName) {
  test::FakeXPlaneRoot root;
  auto none = newest_real_weather_file(root.root());
  // The result has two levels: the outer one tells whether the search worked, the inner one
  // whether a file was found. A missing folder is a success without a file.
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  // Neither name fits: the prefix is lower case and the ending is .txt in full.
  root.write("Output/real weather/METAR-x.txt", "");
  root.write("Output/real weather/metar-.tx", "");
  EXPECT_FALSE(*newest_real_weather_file(root.root()));

  root.write("Output/real weather/metar-2024-05-01-12.00.txt", "");
  root.write("Output/real weather/metar-2024-05-01-13.00.txt", "");
  // This name sorts after every metar- name, so it would win if only the ending were checked.
  root.write("Output/real weather/notes.txt", "");
  root.make_folder("Output/real weather/metar-0000.txt.d");
  const auto newest = newest_real_weather_file(root.root());
  ASSERT_TRUE(newest && *newest);
  EXPECT_EQ((*newest)->filename(), "metar-2024-05-01-13.00.txt");

  // A root that is a file: listing fails for another reason than not-found.
  const fs::path file = root.write("plain-file", "x");
  // A path below a plain file may be reported as an error or as not found, depending on the
  // platform. Both are accepted, but an error must carry a message and a success must hold no
  // file.
  const auto error = newest_real_weather_file(file / "sub");
  if (!error) {
    EXPECT_FALSE(error.error().message.empty());
  } else {
    EXPECT_FALSE(*error);
  }
}

std::optional<fs::path> realdata_metar_file() {
  const auto xplane = test::realdata_xplane_root();
  if (!xplane) {
    return std::nullopt;
  }
  // The corpus lies in a metar folder beside the simulator root, not inside it. The error_code
  // overload keeps a failed lookup from throwing, so the callers can skip.
  const fs::path p = xplane->parent_path() / "metar" / "metar.txt";
  std::error_code ec;
  return fs::is_regular_file(p, ec) ? std::optional<fs::path>(p) : std::nullopt;
}

TEST(RealMetar, EveryReportDecodesAndHandCheckedReportsKeepTheirFields) {
  const auto path = realdata_metar_file();
  if (!path) {
    GTEST_SKIP() << "the real METAR corpus was not found (set AVREL_REALDATA to the realdata folder, or keep it at "
                    "../shared/realdata beside the source tree); these checks are skipped.";
  }
  std::ifstream in(*path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  // An empty or cut-off corpus would otherwise pass the count check below, as zero decoded equals
  // zero lines.
  ASSERT_GT(lines.size(), 9000U);
  std::size_t decoded = 0;
  for (const std::string& line : lines) {
    if (const auto m = decode_metar(line)) {
      ++decoded;
      EXPECT_EQ(m->station.size(), 4U);
    }
  }
  // Every line of the corpus starts with a valid station after its header words.
  EXPECT_EQ(decoded, lines.size());

  struct Case {
    std::size_t line;  // 1-based line of metar.txt
    std::optional<std::uint16_t> direction;
    std::uint16_t speed;
    std::optional<std::uint16_t> gust;
    // In metres whatever the report's unit, since it is compared with visibility_in_metres().
    std::optional<double> visibility_m;
    std::optional<std::uint32_t> ceiling;
    std::optional<std::int16_t> t;
    std::optional<std::int16_t> d;
    std::optional<double> qnh;
  };
  // Some values worked out: 3 m/s is 5.83 kt and gives 6, 1/8SM is 0.125 x 1609.344 = 201.168 m,
  // and A2923 is 29.23 x 33.8639 = 989.84 hPa. The cases depend on line numbers, so a change to
  // the corpus that moves lines breaks them.
  const Case cases[] = {
      // SASJ 180700Z 29004KT 9000 NSC 19/17 Q1015
      {1, 290, 4, {}, 9000, {}, 19, 17, 1015},
      // KMYV ... AUTO VRB03KT 10SM FEW037 23/12 A2994 RMK ...
      {3, {}, 3, {}, 16093.44, {}, 23, 12, 1013.88},
      // UKLU 180730Z 13003MPS 6000 OVC015 03/03 Q1016 10190065 NOSIG (runway state group skipped)
      {69, 130, 6, {}, 6000, 1500, 3, 3, 1016},
      // ENQC ... 9999NDV FEW016/// SCT018/// BKN057/// 07/05 Q0984 W///S5
      {163, 220, 25, {}, 9999, 5700, 7, 5, 984},
      // UWSS 180730Z 19005G08MPS 2000 BR OVC004 M07/M07 Q1017 ... TEMPO 0500 FZFG
      {179, 190, 10, 16, 2000, 400, -7, -7, 1017},
      // METAR KFAT 111553Z 10005KT 1/8SM R29R/1200FT FG VV002 08/07 A3005 RMK ...=
      {1613, 100, 5, {}, 201.168, 200, 8, 7, 1017.61},
      // METAR CYQR 140500Z 32050G//KT 1/8SM SN +BLSN VV006 M01/M02 A2923 RMK ...=
      {5667, 320, 50, {}, 201.168, 600, -1, -2, 989.84},
      // LFRO 231100Z AUTO 21007KT 170V230 9999 2800 +RA FEW023/// BKN054/// BKN064/// //////CB 14/12 Q0999
      {8566, 210, 7, {}, 9999, 5400, 14, 12, 999},
  };
  for (const Case& c : cases) {
    ASSERT_LE(c.line, lines.size());
    const auto m = decode_metar(lines[c.line - 1]);
    ASSERT_TRUE(m) << lines[c.line - 1];
    ASSERT_TRUE(m->wind) << lines[c.line - 1];
    EXPECT_EQ(m->wind->direction_deg, c.direction) << lines[c.line - 1];
    EXPECT_EQ(m->wind->speed_kt, c.speed) << lines[c.line - 1];
    EXPECT_EQ(m->wind->gust_kt, c.gust) << lines[c.line - 1];
    ASSERT_TRUE(m->visibility_in_metres()) << lines[c.line - 1];
    // Each case must give a visibility and a pressure, as both are read here without a check.
    EXPECT_NEAR(*m->visibility_in_metres(), *c.visibility_m, 0.01) << lines[c.line - 1];
    EXPECT_EQ(m->ceiling_ft(), c.ceiling) << lines[c.line - 1];
    EXPECT_EQ(m->temperature_c, c.t) << lines[c.line - 1];
    EXPECT_EQ(m->dew_point_c, c.d) << lines[c.line - 1];
    ASSERT_TRUE(m->qnh_hpa) << lines[c.line - 1];
    EXPECT_NEAR(*m->qnh_hpa, *c.qnh, 0.01) << lines[c.line - 1];
  }
}

TEST(RealMetar, ForecastFileDoesNotCrashTheDecoder) {
  const auto path = realdata_metar_file();
  if (!path) {
    GTEST_SKIP() << "the real METAR corpus was not found; skipped.";
  }
  std::ifstream in(path->parent_path() / "taf.txt");
  // The stream iterators copy every character, line ends included, which the decoder needs to
  // split the text. A file that cannot be opened yields an empty string, so it fails the test
  // below rather than skipping it.
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(all.empty());
  const auto decoded = decode_metar_text(all);
  EXPECT_FALSE(decoded.empty());  // "TAF" is no header word, so most lines are dropped
  EXPECT_LT(decoded.size(), 617U);
}

}  // namespace
