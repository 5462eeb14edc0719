// The aerodrome card and its nested records: both reading forms, the cache's
// written form, aliases, lenient fields, the fuel and TMA rules.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "avrel/efb/records_aerodrome.hpp"
#include "records_test_support.hpp"

namespace efb = avrel::efb;
namespace json = avrel::common::json;
using efb_test::Case;

namespace {

// The document mixes values that a lenient field converts (119.3, 124, 98), values it drops
// ("junk", true, "yes"), nulls, aliases, array forms and unknown keys, so one reading crosses most
// of the rules. Strict fields hold values of their own type, because a single wrong one would fail
// the whole card.
constexpr std::string_view full_aerodrome = R"({
  "id": "ad-1", "icao": "LFPN", "name": "Toussus-le-Noble", "elevationFt": 538,
  "frequencies": {"ground": "121.700", "tower": 119.3, "approach": null, "emergency": "121.5",
                  "atis": "128.450", "tma": [{"id": "t1", "name": "Paris Info", "frequency": 120.85},
                  ["t2", "Orly App"], "junk"], "tma1": "118.0", "tma5": 124},
  "contacts": {"aroAisPhone": "+33 1 00", "aroAisEmail": "ais@x.fr", "metPhone": null, "other": 3},
  "runways": [{"id": "r1", "designator": "07L/25R", "lengthM": 1100, "widthM": 30.5,
               "surface": "asphalt", "lighted": true,
               "ends": [{"designator": "07L", "magneticDeg": 67.2, "derived": false}, ["25R", 247]]}],
  "taxiways": [{"id": "tw1", "designator": "A", "surface": "grass", "widthM": 10, "lighted": false,
                "notes": "closed at night"}],
  "vor": {"ident": "RBT", "frequency": "114.7"}, "dme": null,
  "lat": 48.7519, "lon": 2.1061, "notes": "PPR", "notam": null, "madhel": "x",
  "use": 3, "controlled": "yes",
  "fuel": {"grades": ["100LL", 100, null, "UL91"], "otherGrades": 98, "products": [], "phones": "x",
           "hours": 24, "notes": true, "checkedOn": "2026-01-02", "price": {"a": 1}},
  "updatedAt": "2026-03-01T10:00:00Z", "unknown": [[{"deep": 1}]]
})";

TEST(AerodromeRecord, FullDocumentReadsAlikeFromTextAndTreeAndRoundTrips) {
  auto from_text = efb_test::from_text<efb::Aerodrome>(efb::read_aerodrome, full_aerodrome);
  ASSERT_TRUE(from_text) << from_text.error().text();
  auto tree = json::parse(full_aerodrome);
  ASSERT_TRUE(tree);
  auto from_tree = efb::aerodrome_from_value(*tree);
  ASSERT_TRUE(from_tree) << from_tree.error().text();
  // The text reader skips unknown keys as it goes, while the tree already holds them; the records
  // must still be equal.
  EXPECT_EQ(*from_text, *from_tree);

  const efb::Aerodrome& a = *from_text;
  // The document says `icao`, an alias of `code`, and the value lands in the same field.
  EXPECT_EQ(a.code, "LFPN");
  // A text keeps its digits as given, trailing zeros included, while the number given for `tower`
  // is rendered from its value as "119.3".
  EXPECT_EQ(a.frequencies.gnd, "121.700");
  EXPECT_EQ(a.frequencies.twr, "119.3");
  EXPECT_EQ(a.frequencies.aux, std::nullopt);
  EXPECT_EQ(a.frequencies.tma5, "124");
  ASSERT_TRUE(a.frequencies.tma);
  // The second element is an array of two values, so its frequency stays empty. The text "junk"
  // cannot be an entry and is left out without failing the list.
  EXPECT_EQ(*a.frequencies.tma, (std::vector<efb::TmaFrequency>{{"t1", "Paris Info", "120.85"},
                                                                 {"t2", "Orly App", ""}}));
  ASSERT_EQ(a.runways.size(), 1U);
  // The array form stops after the bearing, which leaves the derived flag absent, not false.
  EXPECT_EQ(a.runways[0].ends, (std::vector<efb::RunwayEnd>{{"07L", 67.2, false}, {"25R", 247.0, std::nullopt}}));
  EXPECT_EQ(a.use, "3");
  // Only a real boolean sets this flag; the text "yes" is dropped.
  EXPECT_EQ(a.controlled, std::nullopt);
  ASSERT_TRUE(a.fuel);
  // The null element disappears and the number 100 becomes a text, so four inputs give three
  // grades.
  EXPECT_EQ(a.fuel->grades, (std::vector<std::string>{"100LL", "100", "UL91"}));
  EXPECT_EQ(a.fuel->other_grades, "98");
  // A text where a list is expected gives an empty list, not a list with one element.
  EXPECT_TRUE(a.fuel->phones.empty());
  EXPECT_EQ(a.fuel->hours, "24");
  EXPECT_EQ(a.fuel->notes, std::nullopt);
  ASSERT_TRUE(a.contacts);
  EXPECT_EQ(a.contacts->aro_ais_email, "ais@x.fr");
  EXPECT_FALSE(a.dme);

  const std::string out = efb_test::written(efb::write_aerodrome, a);
  // The writer uses the main keys in table order, whichever alias was read: `icao` comes back as
  // `code`, and unknown keys are gone.
  EXPECT_EQ(efb_test::keys_of(out), efb_test::main_keys(efb::aerodrome_table));
  auto back = efb_test::from_text<efb::Aerodrome>(efb::read_aerodrome, out);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, a);
  // Writing the record that was read back must give the same characters, so repeated saving does
  // not change the stored form.
  EXPECT_EQ(efb_test::written(efb::write_aerodrome, *back), out);
}

// The card writes this object even when its input had no frequencies at all.
constexpr std::string_view freq_nulls =
    R"({"gnd":null,"twr":null,"aux":null,"emergency":null,"atis":null,"tma":null,"tma1":null,"tma2":null,"tma3":null,"tma4":null,"tma5":null})";

// Builds the exact written card. `id` and `code` are put between quotes without escaping, so they
// must not hold quotes or backslashes; the other arguments are raw JSON. Replacing
// `rest_after_freqs` or `tail` replaces the whole group, so the caller must repeat all ten or all
// four of its keys in table order. `name` and `elevationFt` are fixed to null, which is why the
// elevation case below spells out its full text.
std::string aerodrome_with(std::string_view id, std::string_view code, std::string_view freqs,
                           std::string_view rest_after_freqs = R"("contacts":null,"runways":[],"taxiways":[],"vor":null,"dme":null,"lat":null,"lon":null,"notes":null,"notam":null,"madhel":null)",
                           std::string_view tail = R"("use":null,"controlled":null,"fuel":null,"updatedAt":null)") {
  return std::string(R"({"id":")") + std::string(id) + R"(","code":")" + std::string(code) +
         R"(","name":null,"elevationFt":null,"frequencies":)" + std::string(freqs) + "," +
         std::string(rest_after_freqs) + "," + std::string(tail) + "}";
}

TEST(AerodromeRecord, EdgeCasesOfTheCard) {
  // Serves both alias cases: whichever key brings the code, the written card must be the same.
  const std::string only_code = aerodrome_with("", "EGLL", freq_nulls);
  // A null is accepted for the optional parts but refused for `frequencies`, `id` and `runways`.
  // Two different aliases of `code` clash in the tree too, since they are separate keys there,
  // whereas `code` twice leaves the tree only "B". With twenty values for nineteen fields the tree
  // checks the length first, while text reads in order: 1 fails as `id` at column 2, and only the
  // list with fitting types gets as far as column 87, where the twentieth value starts. A skipped
  // value must still be well-formed JSON.
  const std::vector<Case> cases = {
      {"only icao", R"({"icao":"EGLL"})", only_code},
      {"ident alias", R"({"ident":"EGLL"})", only_code},
      {"positional two texts", R"(["ad","EGLL"])", aerodrome_with("ad", "EGLL", freq_nulls)},
      {"icao beside ident", R"({"icao":"A","ident":"B"})", "duplicate field `code` at line 1 column 20",
       "duplicate field `code`"},
      {"code beside icao", R"({"code":"A","icao":"B"})", "duplicate field `code` at line 1 column 19",
       "duplicate field `code`"},
      {"code twice", R"({"code":"A","code":"B"})", "duplicate field `code` at line 1 column 19",
       aerodrome_with("", "B", freq_nulls)},
      {"frequencies null", R"({"frequencies":null})",
       "invalid type: unit value, expected struct Frequencies at line 1 column 19"},
      {"contacts vor dme fuel null", R"({"contacts":null,"vor":null,"dme":null,"fuel":null})",
       aerodrome_with("", "", freq_nulls)},
      {"use true, controlled text", R"({"use":true,"controlled":"yes"})", aerodrome_with("", "", freq_nulls)},
      {"use number, controlled flag", R"({"use":3,"controlled":false})",
       aerodrome_with("", "", freq_nulls, R"("contacts":null,"runways":[],"taxiways":[],"vor":null,"dme":null,"lat":null,"lon":null,"notes":null,"notam":null,"madhel":null)",
                      R"("use":"3","controlled":false,"fuel":null,"updatedAt":null)")},
      {"fuel list", R"({"fuel":[{"grades":[]}]})", aerodrome_with("", "", freq_nulls)},
      {"fuel text", R"({"fuel":"AVGAS"})", aerodrome_with("", "", freq_nulls)},
      {"fuel twice, the first dropped", R"({"fuel":"x","fuel":{}})", "duplicate field `fuel` at line 1 column 19",
       aerodrome_with("", "", freq_nulls, R"("contacts":null,"runways":[],"taxiways":[],"vor":null,"dme":null,"lat":null,"lon":null,"notes":null,"notam":null,"madhel":null)",
                      R"("use":null,"controlled":null,"fuel":{"grades":[],"otherGrades":null,"products":[],"phones":[],"hours":null,"notes":null,"checkedOn":null},"updatedAt":null)")},
      {"fuel empty object", R"({"fuel":{}})",
       aerodrome_with("", "", freq_nulls, R"("contacts":null,"runways":[],"taxiways":[],"vor":null,"dme":null,"lat":null,"lon":null,"notes":null,"notam":null,"madhel":null)",
                      R"("use":null,"controlled":null,"fuel":{"grades":[],"otherGrades":null,"products":[],"phones":[],"hours":null,"notes":null,"checkedOn":null},"updatedAt":null)")},
      {"elevation whole and fraction", R"({"elevationFt":25,"lat":25.5})",
       R"({"id":"","code":"","name":null,"elevationFt":25.0,"frequencies":)" + std::string(freq_nulls) +
           R"(,"contacts":null,"runways":[],"taxiways":[],"vor":null,"dme":null,"lat":25.5,"lon":null,"notes":null,"notam":null,"madhel":null,"use":null,"controlled":null,"fuel":null,"updatedAt":null})"},
      {"name number", R"({"name":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
      {"id null", R"({"id":null})", "invalid type: unit value, expected a string at line 1 column 10"},
      {"runways null", R"({"runways":null})", "invalid type: unit value, expected a sequence at line 1 column 15"},
      {"runway length text", R"({"runways":[{"lengthM":"1200"}]})",
       "invalid type: string \"1200\", expected f64 at line 1 column 29"},
      {"runway as text", R"({"runways":["09"]})", "invalid type: string \"09\", expected struct Runway at line 1 column 16"},
      {"navaid frequency number", R"({"vor":{"frequency":116.5}})",
       "invalid type: floating point `116.5`, expected a string at line 1 column 25"},
      {"navaid as text", R"({"dme":"DME"})", "invalid type: string \"DME\", expected struct Navaid at line 1 column 12"},
      {"twenty values", R"([1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20])",
       "invalid type: integer `1`, expected a string at line 1 column 2",
       "invalid length 20, expected fewer elements in array"},
      {"twenty strings", R"(["","",null,null,{},null,[],[],null,null,null,null,null,null,null,null,null,null,null,null])",
       "trailing characters at line 1 column 87", "invalid length 20, expected fewer elements in array"},
      {"not a record", "true", "invalid type: boolean `true`, expected struct Aerodrome at line 1 column 4"},
      {"malformed in skipped value", R"({"x":[1,}])", "expected value at line 1 column 9",
       "expected value at line 1 column 9"},
  };
  // Runs each case through both reading forms and compares a successful record by its written
  // text.
  efb_test::run_cases<efb::Aerodrome>(cases, efb::read_aerodrome, efb::aerodrome_from_value, efb::write_aerodrome);
}

}  // namespace
