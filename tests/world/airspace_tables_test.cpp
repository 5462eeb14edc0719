// openAIP airspace without the network: reading a page (items, skips, the
// next page), the limit and class tables, the cache key and the conversion
// into the controller's volumes.

#include <avrel/world/airspace.hpp>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace avrel::world::airspace {
namespace {

using LimitKind = VerticalLimit::Kind;
using ClassKind = AirspaceClass::Kind;

// Points are longitude first, as in GeoJSON. The text closes the geometry object but not the item
// around it; `item` adds that last brace.
constexpr std::string_view RING = R"("geometry":{"type":"Polygon","coordinates":[[[-58.5,-34.6],[-58.3,-34.6],[-58.3,-34.4],[-58.5,-34.6]]]})";

// `members` must not end in a comma, since one is added before the ring.
std::string item(std::string_view members) {
  return std::string("{") + std::string(members) + "," + std::string(RING) + "}";
}

// `tail` goes between the end of the items array and the closing brace, so it has to bring its own
// leading comma, as in `,"nextPage":2`.
std::string page_of(const std::vector<std::string>& items, std::string_view tail = "") {
  std::string out = R"({"items":[)";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
  return out + "]" + std::string(tail) + "}";
}

// An unusable item costs only itself: the page still parses and simply holds no volume for it.
TEST(ParsePage, ItemsConvertOrAreSkippedOneByOne) {
  struct Case {
    const char* what;
    std::string item;
    std::optional<std::string> name;  // none: skipped
  };
  // Names are trimmed, and one that is blank after that drops the item. The type must be a JSON
  // integer from 0 to 255, so 256, -1 and even 4.0 are refused. A ring needs three readable
  // points: in the last ring, `[3]`, `"x"` and `[5,"6"]` are skipped, which leaves two of five.
  const std::vector<Case> cases = {
      {"plain", item(R"("name":" AEROPARQUE CTR ","type":4,"icaoClass":3)"), "AEROPARQUE CTR"},
      {"blank name", item(R"("name":"  ","type":4)"), std::nullopt},
      {"name not text", item(R"("name":7,"type":4)"), std::nullopt},
      {"no type", item(R"("name":"X")"), std::nullopt},
      {"type 256", item(R"("name":"X","type":256)"), std::nullopt},
      {"type negative", item(R"("name":"X","type":-1)"), std::nullopt},
      {"type float", item(R"("name":"X","type":4.0)"), std::nullopt},
      {"no geometry", R"({"name":"X","type":4})", std::nullopt},
      {"geometry without coordinates", R"({"name":"X","type":4,"geometry":{}})", std::nullopt},
      {"empty coordinates", R"({"name":"X","type":4,"geometry":{"coordinates":[]}})", std::nullopt},
      {"ring not an array", R"({"name":"X","type":4,"geometry":{"coordinates":[5]}})", std::nullopt},
      {"two points", R"({"name":"X","type":4,"geometry":{"coordinates":[[[1,2],[3,4]]]}})", std::nullopt},
      {"bad points skipped to two", R"({"name":"X","type":4,"geometry":{"coordinates":[[[1,2],[3],"x",[5,"6"],[7,8]]]}})",
       std::nullopt},
      {"not an object", "[1,2]", std::nullopt},
  };
  for (const auto& c : cases) {
    auto page = parse_page_text(page_of({c.item}));
    ASSERT_TRUE(page.has_value()) << c.what;
    if (!c.name) {
      EXPECT_TRUE(page->volumes.empty()) << c.what;
    } else {
      ASSERT_EQ(page->volumes.size(), 1U) << c.what;
      EXPECT_EQ(page->volumes[0].name, *c.name) << c.what;
    }
  }
}

TEST(ParsePage, AVolumeKeepsTheRingLatitudeFirstAndItsCodes) {
  // The ring mixes what has to be tolerated: a third number in a point is ignored, and `"junk"` is
  // skipped without losing its neighbours. The second ring is not read at all, though it has three
  // good points.
  auto page = parse_page_text(page_of({R"({"name":"TMA","type":7,"icaoClass":9,
      "geometry":{"coordinates":[[[-58.5,-34.6,120],[-58,-34],"junk",[-57.5,-34.25]],[[0,0],[1,1],[2,2]]]},
      "lowerLimit":{"value":1500,"unit":0,"referenceDatum":1},"upperLimit":{"value":95,"unit":6,"referenceDatum":2}})"}));
  ASSERT_TRUE(page.has_value());
  ASSERT_EQ(page->volumes.size(), 1U);
  const Volume& v = page->volumes[0];
  EXPECT_EQ(v.kind, 7);
  EXPECT_EQ(v.icao_class, std::optional<std::uint8_t>(9));
  // Each pair is swapped on reading: `[-58.5,-34.6]` becomes latitude -34.6, longitude -58.5.
  EXPECT_EQ(v.boundary, (std::vector<Point>{{-34.6, -58.5}, {-34.0, -58.0}, {-34.25, -57.5}}));
  // Limits stay in the service's own value, unit and datum codes here; `to_limit` does the
  // conversion later.
  EXPECT_EQ(v.lower, (Limit{1500, 0, 1}));
  EXPECT_EQ(v.upper, (Limit{95, 6, 2}));
}

TEST(ParsePage, LimitsThatDoNotReadTakeTheSurfaceFloorAndUnlimitedCeiling) {
  // `to_limit` turns these defaults into ground and unlimited.
  const Limit floor{0, 1, 0}, ceiling{100000, 1, 1};
  struct Case {
    const char* limits;
    Limit lower;
    Limit upper;
  };
  // A limit is read whole or not at all: without its datum, even a good value and unit give way to
  // the default. Codes from 0 to 255 are kept even if unknown, as with unit 7 and datum 255.
  // 9223372036854775808 is 2^63, one more than a signed 64-bit value can hold, while -2^63 just
  // fits. Lower and upper fall back independently.
  const std::vector<Case> cases = {
      {"", floor, ceiling},
      {R"("lowerLimit":{"value":-300,"unit":7,"referenceDatum":255},)", {-300, 7, 255}, ceiling},
      {R"("lowerLimit":{"value":1.5,"unit":1,"referenceDatum":1},)", floor, ceiling},
      {R"("lowerLimit":{"value":9223372036854775808,"unit":1,"referenceDatum":1},)", floor, ceiling},
      {R"("lowerLimit":{"value":-9223372036854775808,"unit":1,"referenceDatum":1},)",
       {std::numeric_limits<std::int64_t>::min(), 1, 1}, ceiling},
      {R"("lowerLimit":{"value":1,"unit":256,"referenceDatum":1},)", floor, ceiling},
      {R"("lowerLimit":{"value":1,"unit":1},)", floor, ceiling},
      {R"("lowerLimit":null,"upperLimit":"FL245",)", floor, ceiling},
      {R"("upperLimit":{"value":3500,"unit":1,"referenceDatum":2},)", floor, {3500, 1, 2}},
  };
  for (const auto& c : cases) {
    // The limits text ends in its own comma when it is not empty, so it can stand directly before
    // the name.
    auto page = parse_page_text(page_of({item(std::string(c.limits) + R"("name":"X","type":4)")}));
    ASSERT_TRUE(page.has_value()) << c.limits;
    ASSERT_EQ(page->volumes.size(), 1U) << c.limits;
    EXPECT_EQ(page->volumes[0].lower, c.lower) << c.limits;
    EXPECT_EQ(page->volumes[0].upper, c.upper) << c.limits;
  }
}

TEST(ParsePage, TheNextPageIsANonNegativeThirtyTwoBitInteger) {
  struct Case {
    const char* tail;
    std::optional<std::uint32_t> next;
  };
  // 4294967295 is the largest 32-bit value; one more gives no next page instead of wrapping to 0.
  // Zero is accepted here, and it is the fetch that declines to follow it. A value that does not
  // read leaves the page itself valid.
  const std::vector<Case> cases = {
      {R"(,"nextPage":2)", 2},          {R"(,"nextPage":0)", 0},         {R"(,"nextPage":4294967295)", 4294967295U},
      {R"(,"nextPage":4294967296)", std::nullopt}, {R"(,"nextPage":-1)", std::nullopt},
      {R"(,"nextPage":2.0)", std::nullopt},        {R"(,"nextPage":"2")", std::nullopt},
      {R"(,"nextPage":null)", std::nullopt},       {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto page = parse_page_text(page_of({}, c.tail));
    ASSERT_TRUE(page.has_value()) << c.tail;
    EXPECT_EQ(page->next_page, c.next) << c.tail;
  }
}

TEST(ParsePage, AnAnswerWithoutAnItemsArrayFails) {
  // Unlike a bad item, a missing `items` array fails the whole page, so it cannot pass for an
  // empty area. A top level that is not an object gives the same message.
  for (const char* body : {R"({"data":[]})", R"({"items":{}})", "[]", "null", R"({"items":null})"}) {
    auto page = parse_page_text(body);
    ASSERT_FALSE(page.has_value()) << body;
    EXPECT_EQ(page.error().text(), "could not read the source: no items in the answer") << body;
  }
  // Cut-off JSON has to come back as an error value, not as an exception.
  auto broken = parse_page_text(R"({"items":[)");
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().kind, WorldError::Kind::ReadFailed);
}

TEST(ToLimit, UnitsAndDatumsBecomeTheControllersLimits) {
  const VerticalLimit surface = VerticalLimit::ground(), unlimited = VerticalLimit::unlimited();
  // The number a kind does not use stays 0, so that whole limits can be compared.
  const auto msl = [](std::int32_t ft) { return VerticalLimit{LimitKind::Msl, ft, 0}; };
  const auto agl = [](std::int32_t ft) { return VerticalLimit{LimitKind::Agl, ft, 0}; };
  const auto fl = [](std::uint16_t level) { return VerticalLimit{LimitKind::FlightLevel, 0, level}; };
  constexpr std::int64_t i64_min = std::numeric_limits<std::int64_t>::min();
  struct Case {
    Limit in;
    VerticalLimit out;
  };
  // The flight level unit is checked first and overrides the datum. Levels 0 to 699 are kept,
  // others become unlimited. Feet on standard pressure are divided by 100 and cut towards zero:
  // 3599 gives 35 and -99 gives 0, but -100 gives -1 and so unlimited. Above ground, zero or less
  // is the surface. From 100,000 ft up a limit is unlimited, and 30480 m is exactly that. Values
  // below the 32-bit range become 0 ft, and the 64-bit extremes must not overflow when metres are
  // converted.
  const std::vector<Case> cases = {
      {{1500, 0, 1}, msl(4921)},       // metres above mean sea level
      {{95, 6, 1}, fl(95)},            // a flight level, whatever the datum
      {{95, 6, 0}, fl(95)},
      {{0, 6, 2}, fl(0)},
      {{699, 6, 2}, fl(699)},
      {{700, 6, 2}, unlimited},
      {{-1, 6, 2}, unlimited},
      {{3500, 1, 2}, fl(35)},          // feet on standard pressure
      {{3599, 1, 2}, fl(35)},
      {{-99, 1, 2}, fl(0)},
      {{-100, 1, 2}, unlimited},
      {{69999, 1, 2}, fl(699)},
      {{70000, 1, 2}, unlimited},
      {{1067, 0, 2}, fl(35)},          // 3500.7 ft
      {{0, 1, 0}, surface},
      {{-50, 1, 0}, surface},
      {{1000, 1, 0}, agl(1000)},
      {{300, 0, 0}, agl(984)},
      {{99999, 1, 0}, agl(99999)},
      {{100000, 1, 0}, unlimited},
      {{100000, 1, 1}, unlimited},
      {{30480, 0, 1}, unlimited},      // 100,000 ft in metres
      {{2500, 1, 1}, msl(2500)},
      {{2500, 7, 9}, msl(2500)},       // unknown codes read as feet above mean sea level
      {{-1000, 1, 1}, msl(-1000)},
      {{-3000000000, 1, 1}, msl(0)},   // below the 32-bit range
      {{i64_min, 1, 1}, msl(0)},
      {{i64_min, 0, 1}, msl(0)},
      {{std::numeric_limits<std::int64_t>::max(), 0, 1}, unlimited},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_limit(c.in), c.out) << c.in.value << " unit " << int(c.in.unit) << " datum " << int(c.in.datum);
  }
}

TEST(ClassOf, TypeAndIcaoClassChooseTheKindFirstMatchWins) {
  // Only the kind `Class` carries a letter and only `Other` carries a text; the rest leave both
  // empty.
  const auto cls = [](char letter) { return AirspaceClass{ClassKind::Class, letter, {}}; };
  const auto kind = [](ClassKind k) { return AirspaceClass{k, 0, {}}; };
  const auto other = [](const char* text) { return AirspaceClass{ClassKind::Other, 0, text}; };
  struct Case {
    std::uint8_t type;
    std::optional<std::uint8_t> icao;
    AirspaceClass out;
  };
  // The order of the checks shows where type and ICAO class disagree. Restricted, danger and MOA
  // types win over a class: type 1 with class 3 stays restricted. Next come classes 0 to 6 as
  // letters, 'A' + 3 being 'D', ahead of the control zones and the named types, so type 13 with
  // class 3 is D and not ATZ. Type 21 is a MOA only when no class applies: with class 4 it is E.
  // Class 7 and above give no letter, and the type decides.
  const std::vector<Case> cases = {
      {4, 3, cls('D')},
      {1, 3, kind(ClassKind::Restricted)},
      {0, std::nullopt, other("OTHER")},
      {0, 0, cls('A')},
      {0, 6, cls('G')},
      {0, 7, other("OTHER")},
      {3, std::nullopt, kind(ClassKind::Prohibited)},
      {2, 1, kind(ClassKind::Danger)},
      {17, std::nullopt, kind(ClassKind::Danger)},
      {18, std::nullopt, kind(ClassKind::Danger)},
      {19, std::nullopt, kind(ClassKind::Danger)},
      {14, 2, kind(ClassKind::Moa)},
      {16, std::nullopt, kind(ClassKind::Moa)},
      {25, std::nullopt, kind(ClassKind::Moa)},
      {21, std::nullopt, kind(ClassKind::Moa)},
      {21, 4, cls('E')},
      {4, std::nullopt, kind(ClassKind::ControlZone)},
      {7, 8, kind(ClassKind::ControlZone)},
      {26, std::nullopt, kind(ClassKind::ControlZone)},
      {27, std::nullopt, kind(ClassKind::ControlZone)},
      {36, std::nullopt, kind(ClassKind::ControlZone)},
      {13, 3, cls('D')},
      {5, std::nullopt, other("TMZ")},
      {6, std::nullopt, other("RMZ")},
      {8, std::nullopt, other("TRA")},
      {9, std::nullopt, other("TSA")},
      {10, std::nullopt, other("FIR")},
      {11, std::nullopt, other("UIR")},
      {12, std::nullopt, other("ADIZ")},
      {13, std::nullopt, other("ATZ")},
      {15, std::nullopt, other("AWY")},
      {20, std::nullopt, other("HTZ")},
      {22, std::nullopt, other("TRP")},
      {23, std::nullopt, other("TIZ")},
      {24, std::nullopt, other("TIA")},
      {28, std::nullopt, other("SPORT")},
      {29, std::nullopt, other("LOR")},
      {30, std::nullopt, other("MRT")},
      {31, std::nullopt, other("TFR")},
      {32, std::nullopt, other("VFR")},
      {33, std::nullopt, other("FIS")},
      {34, std::nullopt, other("LTA")},
      {35, std::nullopt, other("UTA")},
      {37, std::nullopt, other("OTHER")},
      {255, std::nullopt, other("OTHER")},
  };
  // The type is an eight-bit number, which a stream would print as a character without the cast.
  for (const auto& c : cases) EXPECT_EQ(class_of(c.type, c.icao), c.out) << int(c.type);
}

TEST(CacheKey, TwoDecimalsEachAndTheDistance) {
  // Coordinates are rounded, not cut: -34.55987 gives -34.56. Positions that round alike share one
  // cache entry, and the distance keeps searches of different size apart.
  EXPECT_EQ(cache_key(-34.55987, -58.41609, SEARCH_DISTANCE_M), "-34.56_-58.42_150000");
  EXPECT_EQ(cache_key(51.4775, -0.4614, SEARCH_DISTANCE_M), "51.48_-0.46_150000");
  // Zeros are padded, so whole degrees also have two decimals.
  EXPECT_EQ(cache_key(0, 180, 5), "0.00_180.00_5");
}

TEST(ToAirspace, UnusablePointsAreDroppedAndTheBoxCoversTheRest) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  // Of seven points, four go: one has a NaN latitude, one an infinite longitude, and 91 and 181
  // are out of range. The limits themselves are allowed, so (-90, 180) stays. The three left are
  // just enough for a volume.
  Volume kept{"CTR", 4, 3, {0, 1, 0}, {2500, 1, 1},
              {{-34.6, -58.5}, {nan, -58.0}, {91.0, 0.0}, {-34.0, 181.0}, {-34.2, inf}, {-34.0, -58.0}, {-90.0, 180.0}}};
  // Starts with four points but keeps only two after the NaN and the latitude of 95 are dropped.
  // The minimum of three is checked after that, so the whole volume goes.
  Volume short_ring{"FEW", 1, std::nullopt, {0, 1, 0}, {1, 1, 1}, {{1, 1}, {2, 2}, {nan, 3}, {95, 3}}};
  Volume danger{"D-1", 2, std::nullopt, {95, 6, 2}, {700, 6, 2}, {{10, 10}, {11, 10}, {11, 11}}};
  auto out = to_airspace({kept, short_ring, danger});
  // The survivors keep their order and close the gap, so "D-1" moves from third place to second.
  ASSERT_EQ(out.size(), 2U);
  EXPECT_EQ(out[0].name, "CTR");
  EXPECT_EQ(out[0].airspace_class, (AirspaceClass{ClassKind::Class, 'D', {}}));
  EXPECT_EQ(out[0].points, (std::vector<navdata::LatLon>{{-34.6, -58.5}, {-34.0, -58.0}, {-90.0, 180.0}}));
  EXPECT_EQ(out[0].lower, VerticalLimit::ground());
  EXPECT_EQ(out[0].upper, (VerticalLimit{LimitKind::Msl, 2500, 0}));
  // The box comes from the kept points only: the dropped latitude 91 and longitude 181 must not
  // widen it, and a NaN must not spoil the minimum or maximum.
  EXPECT_DOUBLE_EQ(out[0].min_latitude, -90.0);
  EXPECT_DOUBLE_EQ(out[0].max_latitude, -34.0);
  EXPECT_DOUBLE_EQ(out[0].min_longitude, -58.5);
  EXPECT_DOUBLE_EQ(out[0].max_longitude, 180.0);
  EXPECT_EQ(out[1].name, "D-1");
  EXPECT_EQ(out[1].airspace_class.kind, ClassKind::Danger);
  EXPECT_EQ(out[1].lower, (VerticalLimit{LimitKind::FlightLevel, 0, 95}));
  // Level 700 is one above the highest level kept, so it becomes unlimited.
  EXPECT_EQ(out[1].upper, VerticalLimit::unlimited());
}

}  // namespace
}  // namespace avrel::world::airspace
