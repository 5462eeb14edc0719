// Airspace from OpenAir records: the small parsers, the reader and the point test.

#include <avrel/common/log.hpp>
#include <avrel/navdata/airspace.hpp>

#include <gtest/gtest.h>

#include <cmath>

#include "fake_xplane_root.hpp"

namespace {

using namespace avrel::navdata;
using namespace avrel::navdata::airspace;
namespace logging = avrel::common::logging;
using CK = AirspaceClass::Kind;
using VK = VerticalLimit::Kind;

TEST(Airspace, ClassTexts) {
  struct Case {
    const char* text;
    AirspaceClass expected;
  };
  const Case cases[] = {
      {"R", {CK::Restricted, 0, {}}},   {" C ", {CK::Class, 'C', {}}},   {"GP", {CK::Prohibited, 0, {}}},
      {"P", {CK::Prohibited, 0, {}}},   {"Q", {CK::Danger, 0, {}}},      {"W", {CK::Moa, 0, {}}},
      {"MOA", {CK::Moa, 0, {}}},        {"TMA", {CK::ControlZone, 0, {}}}, {"BRDR", {CK::Border, 0, {}}},
      {"r", {CK::Other, 0, "r"}},       {"RMZ", {CK::Other, 0, "RMZ"}},  {"", {CK::Other, 0, ""}},
      {"H", {CK::Other, 0, "H"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_openair_class(c.text), c.expected) << c.text;
  }
}

TEST(Airspace, VerticalLimits) {
  struct Case {
    const char* text;
    std::optional<VerticalLimit> expected;
  };
  const Case cases[] = {
      {"1500 AGL", VerticalLimit{VK::Agl, 1500, 0}},
      {"1500 ft AGL", VerticalLimit{VK::Msl, 1500, 0}},
      {"1500ft", std::nullopt},
      {"FL95", VerticalLimit{VK::FlightLevel, 0, 95}},
      {"fl 95", VerticalLimit{VK::FlightLevel, 0, 95}},
      {"FLX", std::nullopt},
      {"unl", VerticalLimit::unlimited()},
      {"0", VerticalLimit::ground()},
      {" sfc ", VerticalLimit::ground()},
      {"00", VerticalLimit{VK::Msl, 0, 0}},
      {"2000 SFC", VerticalLimit{VK::Agl, 2000, 0}},
      {"-200 MSL", VerticalLimit{VK::Msl, -200, 0}},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_vertical_limit(c.text), c.expected) << c.text;
  }
}

TEST(Airspace, PointsAndDegrees) {
  const auto p = parse_openair_point("52:30:00 N 013:25:30 E");
  ASSERT_TRUE(p);
  EXPECT_DOUBLE_EQ(p->lat, 52.5);
  EXPECT_DOUBLE_EQ(p->lon, 13.425);
  EXPECT_FALSE(parse_openair_point("52:30:00N 013:25:30E"));
  EXPECT_FALSE(parse_openair_point("52:60:00 N 013:25:30 E"));
  EXPECT_FALSE(parse_openair_point("91:00:00 N 013:25:30 E"));
  EXPECT_TRUE(parse_openair_point("52:30:75 N 013:25:30 E"));
  const auto swapped = parse_openair_point("34:30 s 058:30 w extra");
  ASSERT_TRUE(swapped);
  EXPECT_DOUBLE_EQ(swapped->lat, -34.5);
  EXPECT_DOUBLE_EQ(swapped->lon, -58.5);
  EXPECT_EQ(parse_dms("10", "E"), 10.0);
  EXPECT_EQ(parse_dms("10:x:36", "N"), 10.01);
  EXPECT_FALSE(parse_dms("x", "N"));
  EXPECT_FALSE(parse_dms("10", "NE"));
}

TEST(Airspace, ReaderKeepsOnlyClosedPolygons) {
  const std::string text = test::read_file(test::fixture_path("airspace/airspace.txt"));
  std::vector<AirspaceVolume> volumes;
  MemoryReader reader(text);
  ASSERT_TRUE(read_openair_file(reader, volumes));
  ASSERT_EQ(volumes.size(), 2U);
  // The name and point given before the first class go into the first record.
  EXPECT_EQ(volumes[0].name, "BEFORE ANY CLASS");
  EXPECT_EQ(volumes[0].points.size(), 3U);
  EXPECT_EQ(volumes[0].airspace_class, (AirspaceClass{CK::Class, 'D', {}}));
  EXPECT_EQ(volumes[0].lower, (VerticalLimit{VK::Msl, 1500, 0}));
  EXPECT_EQ(volumes[0].upper, (VerticalLimit{VK::FlightLevel, 0, 95}));
  EXPECT_EQ(volumes[1].name, "SQUARE");
  EXPECT_EQ(volumes[1].airspace_class, (AirspaceClass{CK::Other, 0, "r"}));
  EXPECT_EQ(volumes[1].points.size(), 4U);
  EXPECT_EQ(volumes[1].upper, VerticalLimit::unlimited());

  std::vector<AirspaceVolume> none;
  MemoryReader no_classes("AN NOTHING\nDP 1:00 N 1:00 E\nDP 2:00 N 1:00 E\nDP 2:00 N 2:00 E\n");
  ASSERT_TRUE(read_openair_file(no_classes, none));
  EXPECT_TRUE(none.empty());
}

TEST(Airspace, PointTest) {
  const std::vector<LatLon> square{{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  const AirspaceVolume v =
      AirspaceVolume::make("SQ", {CK::Class, 'C', {}}, square, VerticalLimit::ground(), {VK::FlightLevel, 0, 100});
  EXPECT_EQ(v.contains(0.5, 0.5, 5000), Containment::Inside);
  EXPECT_EQ(v.contains(0.5, 0.5, 10000), Containment::Inside);
  EXPECT_EQ(v.contains(0.5, 0.5, 12000), Containment::Outside);
  EXPECT_EQ(v.contains(2, 0.5, 5000), Containment::Outside);
  EXPECT_EQ(v.contains(std::nan(""), 0.5, 5000), Containment::Outside);
  const AirspaceVolume agl =
      AirspaceVolume::make("SQ", {CK::Class, 'C', {}}, square, VerticalLimit::ground(), {VK::Agl, 3000, 0});
  EXPECT_EQ(agl.contains(0.5, 0.5, -100000), Containment::Unknown);
  EXPECT_EQ(agl.contains(2, 0.5, 0), Containment::Outside);
  const AirspaceVolume empty = AirspaceVolume::make("", {}, {}, VerticalLimit::ground(), VerticalLimit::unlimited());
  EXPECT_EQ(empty.contains(0, 0, 0), Containment::Outside);
  // A polygon meant across the 180th meridian is taken as written (plain
  // numbers, no wrapping): it spans the other way round the globe.
  const AirspaceVolume across = AirspaceVolume::make("X", {CK::Danger, 0, {}}, {{0, 179}, {0, -179}, {1, -179}, {1, 179}},
                                                     VerticalLimit::ground(), VerticalLimit::unlimited());
  EXPECT_EQ(across.contains(0.5, 179.5, 0), Containment::Outside);
  EXPECT_EQ(across.contains(0.5, 0.0, 0), Containment::Inside);
}

TEST(Airspace, LoaderWarnsWhenTheFileIsMissing) {
  test::FakeXPlaneRoot x;
  logging::Capture capture;
  EXPECT_TRUE(load_airspace(x.root()).empty());
  EXPECT_EQ(capture.count(logging::Level::warn, "no airspaces/airspace.txt — the instructor cannot name airspace"), 1U);
  x.copy_fixture("airspace/airspace.txt", "Resources/default data/airspaces/airspace.txt");
  EXPECT_EQ(load_airspace(x.root()).size(), 2U);
}

}  // namespace
