// Aircraft profiles of the fleet: both reading forms, the cache's written
// form, the `type` alias, the strict and lenient fields and the count rule.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "avrel/common/log.hpp"
#include "avrel/efb/records_aircraft.hpp"
#include "records_test_support.hpp"

namespace efb = avrel::efb;
namespace json = avrel::common::json;
namespace logging = avrel::common::logging;
using efb_test::Case;

namespace {

// Besides plain values, this holds the alias `type`, a whole number written as 1e3, unknown keys
// at two levels, and lenient fields with both convertible and unusable values. Strict fields get
// fitting types, because one misfit would fail the whole profile.
constexpr std::string_view full_aircraft = R"({
  "id": "ac-1", "registration": "F-GABC", "type": "C172", "nickname": "Skyhawk", "manufacturer": "Cessna",
  "model": "172S", "wakeTurbulence": "L", "cruiseTas": 122, "serviceCeiling": 14000, "climbRate": 730.5,
  "descentRate": 500, "glideRatio": 9.1, "usableFuel": 53, "cruiseFuelBurn": 8.5, "volumeUnit": "gal",
  "speeds": {"vr": 55, "vx": 62, "vy": 74, "vg": 68, "v1": null, "demonstratedCrosswindKt": 15,
             "ratedCrosswindKt": 20},
  "engineCount": 1, "flapRetractionHeightFt": 300, "turnbackMinimumAglFt": 1000.0,
  "maxFuelImbalanceKg": 20, "fuelReserveMinutes": 45, "fuelGrade": 100, "weightUnit": "kg",
  "takeoffDistance": 350, "takeoffDistanceUnit": "m", "takeoffDistanceWeight": "1100",
  "landingDistance": 1e3, "landingDistanceUnit": 1, "landingDistanceWeight": [1],
  "updatedAt": "2026-02-01", "Extra": {"x": [1, 2]}
})";

TEST(AircraftRecord, FullDocumentReadsAlikeFromTextAndTreeAndRoundTrips) {
  auto from_text = efb_test::from_text<efb::Aircraft>(efb::read_aircraft, full_aircraft);
  ASSERT_TRUE(from_text) << from_text.error().text();
  auto tree = json::parse(full_aircraft);
  ASSERT_TRUE(tree);
  auto from_tree = efb::aircraft_from_value(*tree);
  ASSERT_TRUE(from_tree) << from_tree.error().text();
  EXPECT_EQ(*from_text, *from_tree);

  const efb::Aircraft& a = *from_text;
  EXPECT_EQ(a.icao_type, "C172");
  EXPECT_EQ(a.engine_count, 1U);
  EXPECT_EQ(a.fuel_grade, "100");
  EXPECT_EQ(a.landing_distance_unit, "1");
  // The lenient distance fields take numbers only: 350 is kept, but the weight given as the text
  // "1100" is dropped, not converted.
  EXPECT_EQ(a.takeoff_distance, 350.0);
  EXPECT_EQ(a.takeoff_distance_weight, std::nullopt);
  EXPECT_EQ(a.landing_distance, 1000.0);
  EXPECT_EQ(a.landing_distance_weight, std::nullopt);
  ASSERT_TRUE(a.speeds);
  // The values stand in table order, with `v1` absent. The sixth is the demonstrated crosswind of
  // 15; the unknown `ratedCrosswindKt` of 20 must not take its place.
  EXPECT_EQ(*a.speeds, (efb::AircraftSpeeds{55.0, 62.0, 74.0, 68.0, std::nullopt, 15.0}));

  const std::string out = efb_test::written(efb::write_aircraft, a);
  EXPECT_EQ(efb_test::keys_of(out), efb_test::main_keys(efb::aircraft_table));
  // A floating-point field is written with a fraction even when whole, so 122 becomes 122.0.
  EXPECT_NE(out.find(R"("cruiseTas":122.0,)"), std::string::npos) << out;
  // The engine count is an unsigned integer and has no fraction. The comma in the searched text
  // matters: without it 10 or 1.0 would match as well.
  EXPECT_NE(out.find(R"("engineCount":1,)"), std::string::npos) << out;
  auto back = efb_test::from_text<efb::Aircraft>(efb::read_aircraft, out);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, a);
}

// The written form of a profile: every key in table order, the named ones
// with the JSON given, the others as absent.
std::string profile(std::vector<std::pair<std::string_view, std::string_view>> set) {
  // The text starts with the brace alone, and the comma test further down relies on that length of
  // one.
  std::string out = "{";
  // Walking the table gives the writer's key order. A name in `set` that matches no main key has
  // no effect, so cases must say `icaoType`, not `type`.
  for (const auto& f : efb::aircraft_table.fields) {
    // The three identifying texts are written as empty strings when absent, the other fields as
    // null.
    std::string_view raw = (f.key == "id" || f.key == "registration" || f.key == "icaoType") ? "\"\"" : "null";
    // The value is inserted as raw JSON, so a text needs its own quotes; if a name is given twice,
    // the last one counts.
    for (const auto& [k, v] : set) {
      if (k == f.key) raw = v;
    }
    // Only the first key finds a length of one and goes without a comma.
    if (out.size() > 1) out += ',';
    out += '"' + std::string(f.key) + "\":" + std::string(raw);
  }
  return out + "}";
}

TEST(AircraftRecord, EdgeCasesOfTheProfile) {
  // Strict and lenient fields sit side by side: the text "110" fails `cruiseTas`, while "350" in
  // `takeoffDistance` just leaves it absent. The engine count takes 0 to 4294967295; 2.0 is
  // refused as floating point although whole, and -1 and 4294967296 are integers out of range,
  // hence "invalid value" instead of "invalid type". In the case of 31 values, the 60 blanks count
  // towards the column: the surplus value, after 30 fields, starts at column 206. Keys that differ
  // in case are unknown, so the 5 under `IcaoType` does no harm.
  const std::vector<Case> cases = {
      {"empty object", "{}", profile({})},
      {"empty array", "[]", profile({})},
      {"type alias", R"({"type":"C172"})", profile({{"icaoType", "\"C172\""}})},
      {"type beside icaoType", R"({"icaoType":"C172","type":"C152"})",
       "duplicate field `icaoType` at line 1 column 26", "duplicate field `icaoType`"},
      {"registration null", R"({"registration":null})",
       "invalid type: unit value, expected a string at line 1 column 20"},
      {"cruiseTas text", R"({"cruiseTas":"110"})", "invalid type: string \"110\", expected f64 at line 1 column 18"},
      {"takeoffDistance text and number", R"({"takeoffDistance":"350","landingDistance":350})",
       profile({{"landingDistance", "350.0"}})},
      {"fuelGrade number", R"({"fuelGrade":100})", profile({{"fuelGrade", "\"100\""}})},
      {"fuelGrade true and null", R"({"fuelGrade":true,"weightUnit":null})", profile({})},
      {"nickname number", R"({"nickname":7})", "invalid type: integer `7`, expected a string at line 1 column 13"},
      {"engineCount 2", R"({"engineCount":2})", profile({{"engineCount", "2"}})},
      {"engineCount largest, positional", R"(["","","",null,null,null,null,null,null,null,null,null,null,null,null,null,4294967295])",
       profile({{"engineCount", "4294967295"}})},
      {"engineCount 0", R"({"engineCount":0})", profile({{"engineCount", "0"}})},
      {"engineCount 2.0", R"({"engineCount":2.0})",
       "invalid type: floating point `2.0`, expected u32 at line 1 column 18"},
      {"engineCount -1", R"({"engineCount":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 17"},
      {"engineCount 2^32", R"({"engineCount":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 25"},
      {"engineCount text", R"({"engineCount":"2"})", "invalid type: string \"2\", expected u32 at line 1 column 18"},
      {"speeds null", R"({"speeds":null})", profile({})},
      {"speeds empty", R"({"speeds":{}})",
       profile({{"speeds", R"({"vr":null,"vx":null,"vy":null,"vg":null,"v1":null,"demonstratedCrosswindKt":null})"}})},
      {"speeds positional", R"({"speeds":[55,null,74]})",
       profile({{"speeds", R"({"vr":55.0,"vx":null,"vy":74.0,"vg":null,"v1":null,"demonstratedCrosswindKt":null})"}})},
      {"speeds unknown key only", R"({"speeds":{"ratedCrosswindKt":20}})",
       profile({{"speeds", R"({"vr":null,"vx":null,"vy":null,"vg":null,"v1":null,"demonstratedCrosswindKt":null})"}})},
      {"speeds text", R"({"speeds":"fast"})",
       "invalid type: string \"fast\", expected struct AircraftSpeeds at line 1 column 16"},
      {"keys differing in case", R"({"ID":"x","IcaoType":5})", profile({})},
      {"31 values", "[" + std::string(60, ' ') + R"("","","",null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null])",
       "trailing characters at line 1 column 206", "invalid length 31, expected fewer elements in array"},
      {"not a record", "12", "invalid type: integer `12`, expected struct Aircraft at line 1 column 2"},
  };
  efb_test::run_cases<efb::Aircraft>(cases, efb::read_aircraft, efb::aircraft_from_value, efb::write_aircraft);
}

TEST(AircraftRecord, FleetElementThatFailsIsLeftOutWithAWarning) {
  // The capture must exist before the calls below, so that their log events are recorded.
  logging::Capture capture;
  auto good = json::parse(R"({"id":"a","type":"C172"})");
  auto bad = json::parse(R"({"id":"b","registration":null})");
  // Both texts are well-formed JSON; the second fails only when it is read as a record, because
  // `registration` does not accept null.
  ASSERT_TRUE(good && bad);
  auto kept = efb::aircraft_or_skip(*good);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->icao_type, "C172");
  // A readable element must not log a warning. This is checked before the failing call, which adds
  // one.
  EXPECT_EQ(capture.count(logging::Level::warn, "skipped one record"), 0U);
  EXPECT_FALSE(efb::aircraft_or_skip(*bad));
  // An assertion that stops the test, since the lines below take the last event and need at least
  // one to be there.
  ASSERT_EQ(capture.count(logging::Level::warn, "skipped one record of an Orvane EFB list that could not be read"), 1U);
  const auto events = capture.events();
  EXPECT_EQ(events.back().target, "avrel_efb::client");
  // The warning carries the reading error in its fields, so the log tells why the element was left
  // out.
  EXPECT_NE(events.back().fields.find("expected a string"), std::string::npos) << events.back().fields;
}

TEST(AircraftRecord, KeyMatcher) {
  // The alias gives the same position as its main key, which is how the reader notices both in one
  // object. Positions count from 0, so 29 is the last of the thirty fields, and "Type" with a
  // capital finds nothing.
  EXPECT_EQ(efb::aircraft_field_index("icaoType"), 2U);
  EXPECT_EQ(efb::aircraft_field_index("type"), 2U);
  EXPECT_EQ(efb::aircraft_field_index("engineCount"), 16U);
  EXPECT_EQ(efb::aircraft_field_index("updatedAt"), 29U);
  EXPECT_EQ(efb::aircraft_field_index("Type"), std::nullopt);
}

}  // namespace
