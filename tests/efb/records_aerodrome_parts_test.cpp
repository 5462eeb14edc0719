// The records nested in the aerodrome card, each read on its own: the
// frequencies with their aliases and TMA list, navaids, runways and their
// ends, taxiways, contacts and fuel; and the key matchers.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "avrel/efb/records_aerodrome.hpp"
#include "records_test_support.hpp"

namespace efb = avrel::efb;
namespace json = avrel::common::json;
using efb_test::Case;

namespace {

// Turns a record table into a plain function that `run_cases` can take as its tree reader. The
// table is a template argument, so the function carries no state. R and N come first because the
// type of Table depends on them: N must equal the table's field count, such as 11 for the
// frequencies, or the call does not compile.
template <class R, std::size_t N, const json::RecordTable<R, N>& Table>
json::Result<R> tree_reader(const json::Value& v) {
  return json::record_from_value(v, Table);
}

// Builds `depth` opening brackets followed by as many closing ones, so 200 gives 400 characters of
// well-formed JSON. The tests use it to reach the nesting limit.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(AerodromeParts, Frequencies) {
  // An empty frequencies record still writes all eleven keys. Here `tma` is null, which differs
  // from the empty list `[]` written when the input holds an empty list.
  constexpr std::string_view nulls =
      R"({"gnd":null,"twr":null,"aux":null,"emergency":null,"atis":null,"tma":null,"tma1":null,"tma2":null,"tma3":null,"tma4":null,"tma5":null})";
  // Numbers become text from their value, so 118.30 turns into "118.3". An alias and its main key
  // share one field, so `gnd` beside `ground` is a duplicate in both forms; `gnd` twice fails only
  // from text, since the tree keeps the last. Of the seven `tma` elements four stay: a text, a
  // number and an array longer than three fields are left out, but an object with a null frequency
  // is kept with empty texts.
  const std::vector<Case> cases = {
      {"empty", "{}", std::string(nulls)},
      {"aliases written under main keys", R"({"ground":"121.7","tower":"118.3","approach":"120.0"})",
       R"({"gnd":"121.7","twr":"118.3","aux":"120.0","emergency":null,"atis":null,"tma":null,"tma1":null,"tma2":null,"tma3":null,"tma4":null,"tma5":null})"},
      {"numbers as text, others none", R"({"twr":118.30,"aux":120,"atis":true,"emergency":null})",
       R"({"gnd":null,"twr":"118.3","aux":"120","emergency":null,"atis":null,"tma":null,"tma1":null,"tma2":null,"tma3":null,"tma4":null,"tma5":null})"},
      {"alias after main key", R"({"gnd":"1","ground":"2"})", "duplicate field `gnd` at line 1 column 20",
       "duplicate field `gnd`"},
      {"alias before main key", R"({"ground":"2","gnd":"1"})", "duplicate field `gnd` at line 1 column 20",
       "duplicate field `gnd`"},
      {"first value dropped still counts", R"({"gnd":true,"gnd":"1"})", "duplicate field `gnd` at line 1 column 18",
       R"({"gnd":"1","twr":null,"aux":null,"emergency":null,"atis":null,"tma":null,"tma1":null,"tma2":null,"tma3":null,"tma4":null,"tma5":null})"},
      {"tma text", R"({"tma":"x"})", std::string(nulls)},
      {"tma object", R"({"tma":{"id":"1"}})", std::string(nulls)},
      {"tma empty", R"({"tma":[]})",
       R"({"gnd":null,"twr":null,"aux":null,"emergency":null,"atis":null,"tma":[],"tma1":null,"tma2":null,"tma3":null,"tma4":null,"tma5":null})"},
      {"tma elements kept and left out",
       R"({"tma":[{"id":"a","name":"Info","frequency":119.9},"bare",{"frequency":null},7,["b","c","d","e"],{"id":1,"name":null},["x"]]})",
       R"({"gnd":null,"twr":null,"aux":null,"emergency":null,"atis":null,"tma":[{"id":"a","name":"Info","frequency":"119.9"},{"id":"","name":"","frequency":""},{"id":"1","name":"","frequency":""},{"id":"x","name":"","frequency":""}],"tma1":null,"tma2":null,"tma3":null,"tma4":null,"tma5":null})"},
      {"flat fields stay flat", R"({"tma1":"118.0"})",
       R"({"gnd":null,"twr":null,"aux":null,"emergency":null,"atis":null,"tma":null,"tma1":"118.0","tma2":null,"tma3":null,"tma4":null,"tma5":null})"},
      {"positional, tma sixth", R"(["1","2",null,null,null,[["t","n","f"]],"a"])",
       R"({"gnd":"1","twr":"2","aux":null,"emergency":null,"atis":null,"tma":[{"id":"t","name":"n","frequency":"f"}],"tma1":"a","tma2":null,"tma3":null,"tma4":null,"tma5":null})"},
      {"out of range number", R"({"gnd":1e400})", "number out of range at line 1 column 12",
       "number out of range at line 1 column 12"},
      {"lenient field keeps the nesting limit", R"({"gnd":)" + nested(200) + "}",
       "recursion limit exceeded at line 1 column 134", "recursion limit exceeded at line 1 column 134"},
      {"not a record", R"("118.3")", "invalid type: string \"118.3\", expected struct Frequencies at line 1 column 7"},
  };
  // Errors of the JSON itself, such as 1e400 or too deep nesting, are not forgiven by a lenient
  // field. In the nested case the brackets start at column 8 and the 127th, at column 134, fails;
  // with the enclosing object that is the 128th level. Both forms report the same column because
  // the tree fails while it is being parsed.
  efb_test::run_cases<efb::Frequencies>(cases, efb::read_frequencies,
                                        tree_reader<efb::Frequencies, 11, efb::frequencies_table>,
                                        efb::write_frequencies);
}

// These records are stricter than the frequencies: a navaid frequency of 116.5 is an error here,
// not the text "116.5". The runway case with 200 nested arrays under an unknown key shows another
// difference between the forms: the text reader passes over the value and still reads `id`, while
// building the tree stops at the nesting limit.
TEST(AerodromeParts, NavaidRunwayTaxiwayContacts) {
  // Navaid.
  efb_test::run_cases<efb::Navaid>(
      {
          {"empty", "{}", R"({"ident":null,"frequency":null})"},
          {"positional two", R"(["RBT","114.7"])", R"({"ident":"RBT","frequency":"114.7"})"},
          {"positional one", R"(["RBT"])", R"({"ident":"RBT","frequency":null})"},
          {"positional three", R"(["a","b","c"])", "trailing characters at line 1 column 10",
           "invalid length 3, expected fewer elements in array"},
          {"frequency null", R"({"frequency":null,"ident":"X"})", R"({"ident":"X","frequency":null})"},
          {"frequency number", R"({"frequency":116.5})",
           "invalid type: floating point `116.5`, expected a string at line 1 column 18"},
          {"a text", R"("VOR")", "invalid type: string \"VOR\", expected struct Navaid at line 1 column 5"},
      },
      efb::read_navaid, tree_reader<efb::Navaid, 2, efb::navaid_table>, efb::write_navaid);
  // Runway and its ends.
  efb_test::run_cases<efb::Runway>(
      {
          {"empty", "{}",
           R"({"id":"","designator":"","ends":[],"lengthM":null,"widthM":null,"surface":null,"lighted":null})"},
          {"length number", R"({"designator":"09","lengthM":1200,"ends":[{"designator":"09","magneticDeg":87}]})",
           R"({"id":"","designator":"09","ends":[{"designator":"09","magneticDeg":87.0,"derived":null}],"lengthM":1200.0,"widthM":null,"surface":null,"lighted":null})"},
          {"id null", R"({"id":null})", "invalid type: unit value, expected a string at line 1 column 10"},
          {"length text", R"({"lengthM":"1200"})", "invalid type: string \"1200\", expected f64 at line 1 column 17"},
          {"ends null", R"({"ends":null})", "invalid type: unit value, expected a sequence at line 1 column 12"},
          {"end bearing text", R"({"ends":[{"magneticDeg":"90"}]})",
           "invalid type: string \"90\", expected f64 at line 1 column 28"},
          {"end derived text", R"({"ends":[{"derived":"true"}]})",
           "invalid type: string \"true\", expected a boolean at line 1 column 26"},
          {"end derived number", R"({"ends":[{"derived":1}]})",
           "invalid type: integer `1`, expected a boolean at line 1 column 21"},
          {"end designator number", R"({"ends":[{"designator":9}]})",
           "invalid type: integer `9`, expected a string at line 1 column 24"},
          {"unknown key deeply nested is passed over", R"({"x":)" + nested(200) + R"(,"id":"r"})",
           R"({"id":"r","designator":"","ends":[],"lengthM":null,"widthM":null,"surface":null,"lighted":null})",
           "recursion limit exceeded at line 1 column 132"},
      },
      efb::read_runway, tree_reader<efb::Runway, 7, efb::runway_table>, efb::write_runway);
  // The array form follows the table order, so the three values land in designator, bearing and
  // derived flag.
  efb_test::run_cases<efb::RunwayEnd>(
      {{"empty", "{}", R"({"designator":"","magneticDeg":null,"derived":null})"},
       {"positional", R"(["27",271.5,true])", R"({"designator":"27","magneticDeg":271.5,"derived":true})"}},
      efb::read_runway_end, tree_reader<efb::RunwayEnd, 3, efb::runway_end_table>, efb::write_runway_end);
  // A whole width of 10 is written as 10.0, because the field holds a floating-point number.
  // Inside the raw string, `\n` is the two-character JSON escape, so the case also checks that a
  // line break is escaped again on writing.
  efb_test::run_cases<efb::Taxiway>(
      {{"empty", "{}",
        R"({"id":"","designator":"","surface":null,"widthM":null,"lighted":null,"notes":null})"},
       {"full", R"({"id":"t","designator":"A","surface":"grass","widthM":10,"lighted":false,"notes":"x\n"})",
        R"({"id":"t","designator":"A","surface":"grass","widthM":10.0,"lighted":false,"notes":"x\n"})"},
       {"designator null", R"({"designator":null})",
        "invalid type: unit value, expected a string at line 1 column 18"}},
      efb::read_taxiway, tree_reader<efb::Taxiway, 6, efb::taxiway_table>, efb::write_taxiway);
  // The key `other` is not a short form of `otherPhone`: it is unknown and passed over, and
  // `otherPhone` stays null. Phone numbers must be texts, so 331 is refused.
  efb_test::run_cases<efb::Contacts>(
      {{"empty", "{}",
        R"({"aroAisPhone":null,"aroAisEmail":null,"aroAisHours":null,"securityPhone":null,"airportPhone":null,"metPhone":null,"fuelPhone":null,"otherPhone":null})"},
       {"unknown key beside", R"({"metPhone":"+33","other":"x"})",
        R"({"aroAisPhone":null,"aroAisEmail":null,"aroAisHours":null,"securityPhone":null,"airportPhone":null,"metPhone":"+33","fuelPhone":null,"otherPhone":null})"},
       {"phone number", R"({"metPhone":331})", "invalid type: integer `331`, expected a string at line 1 column 15"}},
      efb::read_contacts, tree_reader<efb::Contacts, 8, efb::contacts_table>, efb::write_contacts);
}

// Fuel is the most lenient record: a value of the wrong type is dropped or emptied, and only
// malformed JSON makes the reading fail.
TEST(AerodromeParts, FuelFromTheTreeAndFromText) {
  struct FuelCase {
    std::string input;
    std::string expected;  // written fuel, or "none"
  };
  // Only an object counts as fuel. Unlike the other records here it has no positional form, so an
  // array gives "none" just as a text or null does. Within an object, a list field that is not a
  // list becomes empty, list elements that are null are left out, and the numbers 100 and 24
  // become texts. The unknown `price` is passed over.
  const std::vector<FuelCase> cases = {
      {"{}", R"({"grades":[],"otherGrades":null,"products":[],"phones":[],"hours":null,"notes":null,"checkedOn":null})"},
      {R"({"grades":["100LL","UL91",100],"hours":24,"notes":true,"price":{"p":1.9}})",
       R"({"grades":["100LL","UL91","100"],"otherGrades":null,"products":[],"phones":[],"hours":"24","notes":null,"checkedOn":null})"},
      {R"({"grades":"100LL","checkedOn":"2026-01-02","phones":["+33",null]})",
       R"({"grades":[],"otherGrades":null,"products":[],"phones":["+33"],"hours":null,"notes":null,"checkedOn":"2026-01-02"})"},
      {R"("AVGAS")", "none"},
      {R"([["100LL"]])", "none"},
      {"null", "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    json::Reader r(c.input);
    // The result has two layers: the outer one tells whether reading succeeded, the inner one
    // whether there is any fuel.
    auto fuel = efb::opt_fuel_from_json(r);
    ASSERT_TRUE(fuel) << fuel.error().text();
    // The first star opens the result and the second the optional, which is opened only when it
    // holds a value.
    EXPECT_EQ(*fuel ? efb_test::written(efb::write_fuel, **fuel) : "none", c.expected);
  }
  // The comma before the closing bracket is a syntax error, so the outer result fails instead of
  // giving "none".
  json::Reader bad(R"({"grades":[1,]})");
  EXPECT_FALSE(efb::opt_fuel_from_json(bad));

  // The written form reads back to the same record.
  const efb::AirfieldFuel full{{"100LL"}, "JET A-1", {"oil"}, {"+33 1"}, "H24", "self \"service\"", "2026-01-02"};
  // Every field is filled, so one lost or swapped by the writer or the reader would show in the
  // comparison. The quotes in the notes check that escaping and unescaping cancel out.
  auto tree = json::parse(efb_test::written(efb::write_fuel, full));
  ASSERT_TRUE(tree);
  auto back = efb::airfield_fuel_from_value(*tree);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, full);
}

TEST(AerodromeParts, KeyMatchers) {
  using Matcher = std::optional<std::size_t> (*)(std::string_view) noexcept;
  // One row pairs a matcher with a key and the position it must give; an empty position means that
  // the key is unknown.
  struct MatchCase {
    Matcher match;
    std::string_view key;
    std::optional<std::size_t> field;
  };
  // A position is the field's place in its table, counted from 0, so moving a field changes these
  // numbers as well as the positional form. The aliases `code`, `icao` and `ident` all give 1.
  // Matching is exact: "ICAO", "checked_on", the empty key and "tma6", one past the last flat
  // field, find nothing.
  const std::vector<MatchCase> cases = {
      {efb::aerodrome_field_index, "code", 1},      {efb::aerodrome_field_index, "icao", 1},
      {efb::aerodrome_field_index, "ident", 1},     {efb::aerodrome_field_index, "updatedAt", 18},
      {efb::aerodrome_field_index, "ICAO", {}},     {efb::aerodrome_field_index, "", {}},
      {efb::frequencies_field_index, "approach", 2}, {efb::frequencies_field_index, "tma", 5},
      {efb::frequencies_field_index, "tma6", {}},   {efb::runway_field_index, "ends", 2},
      {efb::runway_field_index, "length", {}},      {efb::contacts_field_index, "otherPhone", 7},
      {efb::fuel_field_index, "checkedOn", 6},      {efb::fuel_field_index, "checked_on", {}},
  };
  // The key is printed on failure, since one loop covers the matchers of several records.
  for (const auto& c : cases) EXPECT_EQ(c.match(c.key), c.field) << c.key;
}

}  // namespace
