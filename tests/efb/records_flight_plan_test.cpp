// Flight plans: both reading forms, the cache's written form, the seven
// aliases, the item-19 block, the route rule, the page cursor and a whole
// page read from the tree with one bad plan left out.

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "avrel/common/log.hpp"
#include "avrel/efb/records_flight_plan.hpp"
#include "records_test_support.hpp"

namespace efb = avrel::efb;
namespace json = avrel::common::json;
namespace logging = avrel::common::logging;
using efb_test::Case;

namespace {

// Feeds flight plan JSON through two independent paths, the streaming reader over the text and the
// reader over a parsed value tree, and requires both to give the same record. What was read is
// then written back, and that text is compared with a spelled-out form and, for the full document,
// read once more. The remaining tests take the helpers under those paths alone: trimming, the
// cursor, the key lookup. The page test joins them: an envelope keeps its records as trees, so a
// single bad plan is left out without failing the page.
constexpr std::string_view full_plan = R"({
  "id": "fp-1", "title": "Toussus to Deauville", "callsign": "FGABC", "flightRules": "V",
  "flightType": "G", "aircraftType": "C172", "wakeTurbulenceCategory": "L", "equipment": "SDFGY",
  "surveillance": "S", "departure": "LFPN", "eobt": "0930", "departureDate": "2026-05-01",
  "cruisingSpeed": "N0110", "cruisingLevel": "A035", "routeOverride": null,
  "route": [{"designator": " PON ", "airway": ""}, {"designator": "ROU", "airway": " UN871 ", "x": 1}],
  "destination": "LFRG", "eet": "0105", "alternate": "LFRK", "secondAlternate": "LFOH",
  "supplementary": {"endurance": "0400", "personsOnBoard": "2", "pilotInCommand": "Dupont \u00e9",
                    "aircraftColourAndMarkings": "white/red", "remarks": "x"},
  "status": "filed", "updatedAt": "2026-04-30T12:00:00Z", "unknown": {"nested": [1, {"a": null}]}
})";

TEST(FlightPlanRecord, FullDocumentReadsAlikeFromTextAndTreeAndRoundTrips) {
  auto from_text = efb_test::from_text<efb::FlightPlan>(efb::read_flight_plan, full_plan);
  ASSERT_TRUE(from_text) << from_text.error().text();
  auto tree = json::parse(full_plan);
  ASSERT_TRUE(tree);
  auto from_tree = efb::flight_plan_from_value(*tree);
  ASSERT_TRUE(from_tree) << from_tree.error().text();
  // Equality shows only that the two readers agree; a field both of them dropped would still pass.
  // The named checks below close that gap for the aliased keys, such as "eobt" arriving as
  // departure_time.
  EXPECT_EQ(*from_text, *from_tree);

  const efb::FlightPlan& p = *from_text;
  EXPECT_EQ(p.aircraft_identification, "FGABC");
  EXPECT_EQ(p.departure_aerodrome, "LFPN");
  EXPECT_EQ(p.departure_time, "0930");
  EXPECT_EQ(p.total_eet, "0105");
  EXPECT_EQ(p.second_alternate_aerodrome, "LFOH");
  // Designators and airways are trimmed, and an airway that is empty becomes no value rather than
  // an empty text. The extra key "x" in the second element is passed over.
  EXPECT_EQ(p.route, (std::vector<efb::RouteElement>{{"PON", std::nullopt}, {"ROU", "UN871"}}));
  ASSERT_TRUE(p.supplementary);
  EXPECT_EQ(p.supplementary->pilot_in_command, "Dupont \xc3\xa9");

  const std::string out = efb_test::written(efb::write_flight_plan, p);
  // The table lists main keys, so this also shows that a plan read from aliases is written under
  // the main names.
  EXPECT_EQ(efb_test::keys_of(out), efb_test::main_keys(efb::flight_plan_table));
  auto back = efb_test::from_text<efb::FlightPlan>(efb::read_flight_plan, out);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, p);
  auto back_tree = json::parse(out);
  ASSERT_TRUE(back_tree);
  EXPECT_EQ(efb::flight_plan_from_value(*back_tree), p);
}

// The written form: every key in table order, the named ones with the JSON
// given, the others as absent.
std::string plan(std::vector<std::pair<std::string_view, std::string_view>> set) {
  std::string out = "{";
  for (const auto& f : efb::flight_plan_table.fields) {
    // The id and the route have no absent state: a missing id is written as an empty string and a
    // missing route as an empty list, where the other fields give null.
    std::string_view raw = f.key == "id" ? "\"\"" : f.key == "route" ? "[]" : "null";
    for (const auto& [k, v] : set) {
      // A name in the set that matches no table key is ignored, so a misspelt key in a test row
      // silently yields the default text.
      if (k == f.key) raw = v;
    }
    if (out.size() > 1) out += ',';
    out += '"' + std::string(f.key) + "\":" + std::string(raw);
  }
  return out + "}";
}

TEST(FlightPlanRecord, EdgeCasesOfThePlan) {
  // Two keys of one field clash in both readers, and the message names the main key even when the
  // alias came second. The same key twice fails only from text, because the tree has already kept
  // the last value. In the long route row the blank designator, the bare string, the empty object,
  // the lone airway and the numeric designator are dropped without an error, which leaves PON and
  // DVL. In the 24-value row the first 23 values end at column 113, so the surplus one starts at
  // column 115.
  const std::vector<Case> cases = {
      {"empty object", "{}", plan({})},
      {"empty array", "[]", plan({})},
      {"callsign alias", R"({"callsign":"FGABC"})", plan({{"aircraftIdentification", "\"FGABC\""}})},
      {"eet beside totalEet", R"({"eet":"0100","totalEet":"0105"})",
       "duplicate field `totalEet` at line 1 column 25", "duplicate field `totalEet`"},
      {"departure beside departureAerodrome", R"({"departureAerodrome":"A","departure":"B"})",
       "duplicate field `departureAerodrome` at line 1 column 38", "duplicate field `departureAerodrome`"},
      {"id repeated", R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 15",
       plan({{"id", "\"b\""}})},
      {"id null", R"({"id":null})", "invalid type: unit value, expected a string at line 1 column 10"},
      {"title number", R"({"title":1})", "invalid type: integer `1`, expected a string at line 1 column 10"},
      {"persons on board number", R"({"supplementary":{"personsOnBoard":2}})",
       "invalid type: integer `2`, expected a string at line 1 column 36"},
      {"persons on board text", R"({"supplementary":{"personsOnBoard":"2"}})",
       plan({{"supplementary",
              R"({"endurance":null,"personsOnBoard":"2","pilotInCommand":null,"aircraftColourAndMarkings":null})"}})},
      {"supplementary positional", R"({"supplementary":["0300"]})",
       plan({{"supplementary",
              R"({"endurance":"0300","personsOnBoard":null,"pilotInCommand":null,"aircraftColourAndMarkings":null})"}})},
      {"supplementary text", R"({"supplementary":"x"})",
       "invalid type: string \"x\", expected struct Supplementary at line 1 column 20"},
      {"route elements dropped and trimmed",
       "{\"route\":[{\"designator\":\" PON\\t\",\"airway\":\"\"},{\"designator\":\" \\u3000 \"},\"ROU\",{},"
       "{\"airway\":\"UN871\"},{\"designator\":\"\\u00a0DVL\",\"airway\":\" A1 \"},{\"designator\":5}]}",
       plan({{"route", R"([{"designator":"PON","airway":null},{"designator":"DVL","airway":"A1"}])"}})},
      {"route null", R"({"route":null})", plan({})},
      {"route text", R"({"route":"PON ROU"})", "invalid type: string \"PON ROU\", expected a sequence at line 1 column 18"},
      {"route malformed", R"({"route":[{"designator":"A",}]})", "trailing comma at line 1 column 29",
       "trailing comma at line 1 column 29"},
      {"keys differing in case", R"({"ID":"x","Callsign":"y"})", plan({})},
      {"24 values", R"(["",null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null])",
       "trailing characters at line 1 column 115", "invalid length 24, expected fewer elements in array"},
      {"not a record", "\"fp\"", "invalid type: string \"fp\", expected struct FlightPlan at line 1 column 4"},
  };
  // A row without a tree text expects the tree to fail with the same message minus its place,
  // since a value carries no line or column. The malformed route keeps its place in both, because
  // there the parser fails before a tree exists.
  efb_test::run_cases<efb::FlightPlan>(cases, efb::read_flight_plan, efb::flight_plan_from_value,
                                       efb::write_flight_plan);
}

TEST(FlightPlanRecord, RouteTrimsUnicodeWhiteSpaceOnly) {
  struct TrimCase {
    std::string_view in;
    std::string_view out;
  };
  // The literal before "A B" is split because a hex escape takes in all hex digits that follow,
  // and A would become part of \x85. The inner space of that row stays: trimming works at the two
  // ends.
  const std::vector<TrimCase> cases = {
      {"", ""},
      {" \t\n\r\v\f", ""},
      {"\xe2\x80\x83PON\xe3\x80\x80", "PON"},          // em space, ideographic space
      {"\xc2\x85" "A B\xe2\x80\xa8", "A B"},           // next line, line separator
      {"\xe2\x80\x8bZW", "\xe2\x80\x8bZW"},            // zero-width space is no white space
      {"\xc3\xa9", "\xc3\xa9"},                        // a letter of two bytes
      {"\xe2\x80", "\xe2\x80"},                        // a broken sequence is kept
      {" \xff ", "\xff"},
  };
  for (const auto& c : cases) EXPECT_EQ(efb::trim_unicode_space(c.in), c.out) << c.in;
}

TEST(FlightPlanRecord, PageOfPlansKeepsItsGoodPlans) {
  std::string page = R"({"data":[)";
  for (int i = 0; i < 200; ++i) {
    if (i > 0) page += ',';
    // The bad plan clashes through an alias on purpose. It is well-formed JSON with distinct keys,
    // so the envelope and tree parse accept it and the failure appears only when the record is
    // built.
    if (i == 77) {
      page += R"({"id":"bad","eet":"0100","totalEet":"0105"})";
    } else {
      // Doubled braces are fmt's escape for literal ones; the four single pairs take i.
      page += fmt::format(R"({{"id":"p{}","callsign":"F{}","route":[{{"designator":"WP{}"}}],"updatedAt":"{}"}})", i, i,
                          i, i);
    }
  }
  page += R"(],"page":{"nextCursor":"c2","more":true}})";

  auto envelope = json::read_envelope<json::ValueList>(page);
  ASSERT_TRUE(envelope) << envelope.error().text();
  ASSERT_TRUE(envelope->data);
  EXPECT_EQ(json::next_cursor(envelope->page), "c2");

  // The capture has to exist before the conversion, which is what logs the skipped record.
  logging::Capture capture;
  const auto plans = efb::flight_plans_from_values(*envelope->data);
  // Stops the test before the indexing below could run past a shorter list.
  ASSERT_EQ(plans.size(), 199U);
  EXPECT_EQ(plans[76].id, "p76");
  // The gap is closed rather than filled: after p76 at index 76 comes p78 at index 77.
  EXPECT_EQ(plans[77].id, "p78");
  EXPECT_EQ(plans.back().route.front().designator, "WP199");
  EXPECT_EQ(capture.count(logging::Level::warn, "skipped one record of an Orvane EFB list that could not be read"), 1U);
  const auto events = capture.events();
  ASSERT_FALSE(events.empty());
  EXPECT_NE(events.back().fields.find("duplicate field `totalEet`"), std::string::npos) << events.back().fields;
}

TEST(FlightPlanRecord, PageCursor) {
  struct PageCase {
    std::string_view input;
    std::optional<std::string> cursor;  // none also for a failure
    bool ok;
  };
  // A null cursor and a missing one both mean no next page, while a cursor of the wrong type is an
  // error and not an absent value.
  const std::vector<PageCase> cases = {
      {R"({"nextCursor":null})", std::nullopt, true},
      {"{}", std::nullopt, true},
      {R"({"nextCursor":"abc","limit":50,"x":{}})", "abc", true},
      {R"({"nextCursor":5})", std::nullopt, false},
  };
  for (const auto& c : cases) {
    json::Reader r(c.input);
    auto page = efb::read_page_core(r);
    ASSERT_EQ(page.has_value(), c.ok) << c.input;
    // Needed because the assertion above also passes when a failure was expected, and then there
    // is no page to look into.
    if (page) {
      EXPECT_EQ(page->next_cursor, c.cursor) << c.input;
    }
  }
}

TEST(FlightPlanRecord, KeyMatcher) {
  // An alias and its main key share one index, as callsign and aircraftIdentification share 2.
  // Matching is exact, so a change of case or an underscore form finds nothing.
  const std::vector<std::pair<std::string_view, std::optional<std::size_t>>> cases = {
      {"id", 0},           {"callsign", 2},  {"aircraftIdentification", 2}, {"eobt", 10},
      {"route", 15},       {"eet", 17},      {"secondAlternate", 19},       {"updatedAt", 22},
      {"Id", std::nullopt}, {"second_alternate", std::nullopt},
  };
  for (const auto& [key, field] : cases) EXPECT_EQ(efb::flight_plan_field_index(key), field) << key;
}

}  // namespace
