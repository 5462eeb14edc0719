// Records read and written through tables: the shared key rules, the array
// form, the strict and lenient field rules, nested, optional and listed
// records, from text and from value trees.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "avrel/common/json.hpp"

namespace json = avrel::common::json;

namespace {

// Two optional numbers, each with its own state of absence: a missing key or a null leaves
// nullopt, which is written back as null. The record serves both as a single nested value and as
// the element of a list.
struct Speeds {
  std::optional<double> vr;
  std::optional<double> vy;
};
// The name given first is what failure texts show, as in "expected struct Speeds". The order of
// the fields is the order in which they are written, and also the order in which an array is read:
// [1] sets vr and leaves vy empty.
inline constexpr auto speeds_table = json::record<Speeds>(
    "struct Speeds", json::field<&Speeds::vr, json::OptNumber>("vr"),
    json::field<&Speeds::vy, json::OptNumber>("vy"));

// Has a member for each kind of field rule under test. The member types alone do not show which
// rule applies: icao_type and colour are both optional strings, but a number fails for the first
// and is turned into text for the second.
struct Plane {
  std::string id;
  std::optional<std::string> icao_type;
  std::optional<std::uint32_t> engines;
  std::optional<bool> retractable;
  std::optional<std::string> colour;  // lenient
  std::string remarks;                // text or empty
  std::optional<double> mtow;         // lenient number
  std::vector<std::string> fuels;     // text list
  std::optional<Speeds> speeds;
  std::vector<Speeds> history;
};
// Binds each member to its rule and its JSON key. The order matters twice: records are written in
// it, and the array form is read by position. Where a field has several names, the first is the
// one that is written and that failures mention; the others are accepted only when reading. A
// record with "type" is therefore written back with "icaoType".
inline constexpr auto plane_table = json::record<Plane>(
    "struct Plane", json::field<&Plane::id, json::PlainText>("id"),
    json::field<&Plane::icao_type, json::OptText>("icaoType", "type", "typeCode"),
    json::field<&Plane::engines, json::OptCount>("engineCount"),
    json::field<&Plane::retractable, json::OptBool>("retractable"),
    json::field<&Plane::colour, json::LenientText>("colour"),
    json::field<&Plane::remarks, json::TextOrEmpty>("remarks"),
    json::field<&Plane::mtow, json::LenientNumber>("mtow"),
    json::field<&Plane::fuels, json::TextList>("fuels"),
    json::field<&Plane::speeds, json::OptRecord<speeds_table>>("speeds"),
    json::field<&Plane::history, json::ListOf<speeds_table>>("history"));

// Reads straight from the text, without building a tree, and returns either the record written
// back or the failure text with its line and column.
std::string text_outcome(std::string_view text) {
  auto p = json::read_record_text(text, plane_table);
  return p ? json::write_record_text(plane_table, *p) : p.error().text();
}

// Goes through a value tree instead. The prefix keeps a typing error in a test's JSON apart from a
// failure of the record rules. A tree does not keep places, so the failure texts of
// record_from_value have no line or column.
std::string value_outcome(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return "bad test input: " + v.error().text();
  auto p = json::record_from_value(*v, plane_table);
  return p ? json::write_record_text(plane_table, *p) : p.error().text();
}

// What is written when no field was read: every key still appears, with null for the optional
// members, "" for the required texts and [] for the lists.
constexpr std::string_view empty_plane =
    R"({"id":"","icaoType":null,"engineCount":null,"retractable":null,"colour":null,"remarks":"","mtow":null,"fuels":[],"speeds":null,"history":[]})";

// No field is required, so {} and [] both give the empty record. A repeated field is refused
// before its value is read: in {"id":"a","id":"b"} the column, 15, is that of the colon after the
// second key. An array may be shorter than the table but not longer; with ten fields the eleventh
// value fails where it starts, at column 45.
TEST(RecordTable, ReadsFromTextByTheSharedRules) {
  struct Case {
    std::string input;
    std::string expected;  // the record written back, or the failure text
  };
  const std::vector<Case> cases = {
      {"{}", std::string(empty_plane)},
      {"[]", std::string(empty_plane)},
      {R"( {"id":"a","type":"C172","engineCount":1,"retractable":false,"speeds":{"vr":55,"vy":74.5},"history":[[1],{"vy":2}]} )",
       R"({"id":"a","icaoType":"C172","engineCount":1,"retractable":false,"colour":null,"remarks":"","mtow":null,"fuels":[],"speeds":{"vr":55.0,"vy":74.5},"history":[{"vr":1.0,"vy":null},{"vr":null,"vy":2.0}]})"},
      // Unknown keys are skipped whatever they hold, and may repeat.
      {R"({"x":[[[{"deep":[1,2,{"a":null}]}]]],"x":1,"id":"b"})",
       R"({"id":"b","icaoType":null,"engineCount":null,"retractable":null,"colour":null,"remarks":"","mtow":null,"fuels":[],"speeds":null,"history":[]})"},
      // Repeats: a key twice, an alias beside its main key, two aliases.
      {R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 15"},
      {R"({"icaoType":"C172","type":"C152"})", "duplicate field `icaoType` at line 1 column 26"},
      {R"({"type":"C172","typeCode":"C152"})", "duplicate field `icaoType` at line 1 column 26"},
      // Strict rules refuse other kinds.
      {R"({"id":null})", "invalid type: unit value, expected a string at line 1 column 10"},
      {R"({"icaoType":5})", "invalid type: integer `5`, expected a string at line 1 column 13"},
      {R"({"engineCount":2.5})", "invalid type: floating point `2.5`, expected u32 at line 1 column 18"},
      {R"({"engineCount":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 17"},
      {R"({"engineCount":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 25"},
      {R"({"retractable":"true"})", "invalid type: string \"true\", expected a boolean at line 1 column 21"},
      {R"({"speeds":{"vr":"55"}})", "invalid type: string \"55\", expected f64 at line 1 column 20"},
      {R"({"speeds":true})", "invalid type: boolean `true`, expected struct Speeds at line 1 column 14"},
      {R"({"speeds":nul})", "expected ident at line 1 column 14"},
      {R"({"history":null})", "invalid type: unit value, expected a sequence at line 1 column 15"},
      {R"({"history":[{},5]})", "invalid type: integer `5`, expected struct Speeds at line 1 column 16"},
      // The optional rules: null and their largest values pass, other kinds and bad literals fail.
      {R"({"icaoType":null,"engineCount":4294967295,"retractable":null,"speeds":{"vr":null,"vy":-0.5}})",
       R"({"id":"","icaoType":null,"engineCount":4294967295,"retractable":null,"colour":null,"remarks":"","mtow":null,"fuels":[],"speeds":{"vr":null,"vy":-0.5},"history":[]})"},
      {R"({"engineCount":"1"})", "invalid type: string \"1\", expected u32 at line 1 column 18"},
      {R"({"engineCount":1e0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 18"},
      {R"({"engineCount":nul})", "expected ident at line 1 column 19"},
      {R"({"icaoType":nope})", "expected ident at line 1 column 14"},
      {R"({"retractable":0})", "invalid type: integer `0`, expected a boolean at line 1 column 16"},
      {R"({"retractable":nulL})", "expected ident at line 1 column 19"},
      {R"({"speeds":{"vy":nul}})", "expected ident at line 1 column 20"},
      {R"({"speeds":{"vr":-}})", "invalid number at line 1 column 18"},
      {R"({"speeds":{"vr":[1]}})", "invalid type: sequence, expected f64 at line 1 column 17"},
      // Lenient rules take what they can and never fail on a kind.
      {R"({"colour":118.30,"remarks":42,"mtow":"1100","fuels":["100LL",5,null,true,{},[1]]})",
       R"({"id":"","icaoType":null,"engineCount":null,"retractable":null,"colour":"118.3","remarks":"42","mtow":null,"fuels":["100LL","5"],"speeds":null,"history":[]})"},
      {R"({"colour":[1],"remarks":true,"mtow":-2,"fuels":"100LL"})",
       R"({"id":"","icaoType":null,"engineCount":null,"retractable":null,"colour":null,"remarks":"","mtow":-2.0,"fuels":[],"speeds":null,"history":[]})"},
      {R"({"colour":[1,})", "expected value at line 1 column 14"},
      // Array form: table order, aliases play no part, one value too many fails.
      {R"(["a","C172",2])",
       R"({"id":"a","icaoType":"C172","engineCount":2,"retractable":null,"colour":null,"remarks":"","mtow":null,"fuels":[],"speeds":null,"history":[]})"},
      {R"(["a",null,null,null,null,"",null,[],null,[],"extra"])", "trailing characters at line 1 column 45"},
      {"5", "invalid type: integer `5`, expected struct Plane at line 1 column 1"},
      {R"({"id":"a"} {})", "trailing characters at line 1 column 12"},
  };
  for (const auto& c : cases) {
    // On success this compares the whole record as written, so a value that landed in the wrong
    // field, or a default that changed, is caught too.
    EXPECT_EQ(text_outcome(c.input), c.expected) << c.input;
  }
}

// The same rules as for text, with two differences. Failures have no place, and an array that is
// too long is refused by its length, "invalid length 11", because a tree knows the number of its
// elements; the text reader only notices the extra value when it gets there.
TEST(RecordTable, ReadsFromValueTrees) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      // The tree kept the last of a repeated key, so only an alias can repeat.
      {R"({"id":"a","id":"b"})",
       R"({"id":"b","icaoType":null,"engineCount":null,"retractable":null,"colour":null,"remarks":"","mtow":null,"fuels":[],"speeds":null,"history":[]})"},
      {R"({"type":"C152","icaoType":"C172"})", "duplicate field `icaoType`"},
      {R"({"id":null})", "invalid type: unit value, expected a string"},
      {R"({"speeds":[1,2,3]})", "invalid length 3, expected fewer elements in array"},
      {R"(["a",null,null,null,null,"",null,[],null,[],"extra"])", "invalid length 11, expected fewer elements in array"},
      {"true", "invalid type: boolean `true`, expected struct Plane"},
      // The optional rules from a tree: null gives none, other kinds fail.
      {R"({"icaoType":null,"engineCount":null,"retractable":null,"speeds":{"vr":null,"vy":2}})",
       R"({"id":"","icaoType":null,"engineCount":null,"retractable":null,"colour":null,"remarks":"","mtow":null,"fuels":[],"speeds":{"vr":null,"vy":2.0},"history":[]})"},
      {R"({"icaoType":"C172","engineCount":4294967295,"retractable":false,"speeds":{"vr":1e2}})",
       R"({"id":"","icaoType":"C172","engineCount":4294967295,"retractable":false,"colour":null,"remarks":"","mtow":null,"fuels":[],"speeds":{"vr":100.0,"vy":null},"history":[]})"},
      {R"({"icaoType":5})", "invalid type: integer `5`, expected a string"},
      {R"({"engineCount":2.5})", "invalid type: floating point `2.5`, expected u32"},
      {R"({"engineCount":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"engineCount":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"engineCount":"1"})", "invalid type: string \"1\", expected u32"},
      {R"({"retractable":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"speeds":{"vr":true}})", "invalid type: boolean `true`, expected f64"},
      {R"({"colour":7,"speeds":[55]})",
       R"({"id":"","icaoType":null,"engineCount":null,"retractable":null,"colour":"7","remarks":"","mtow":null,"fuels":[],"speeds":{"vr":55.0,"vy":null},"history":[]})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(value_outcome(c.input), c.expected) << c.input;
  }
}

// Where an object holds several faults, a tree reports the one met first in
// key order, whatever order the text gave, whether the values are read or
// taken over, and whether the object is small (held in the text's order) or
// padded past 32 entries with unknown keys (held in key order).
TEST(RecordTable, TreesReportTheFaultMetFirstInKeyOrder) {
  // Reads the tree either as a const value or as one that is given up with std::move, to cover
  // both ways into record_from_value. The text is parsed again on each call, so a tree whose
  // contents were taken is not used a second time.
  const auto outcome = [](std::string_view text, bool take) {
    auto v = json::parse(text);
    if (!v) return "bad test input: " + v.error().text();
    auto p = take ? json::record_from_value(std::move(*v), plane_table) : json::record_from_value(*v, plane_table);
    return p ? json::write_record_text(plane_table, *p) : p.error().text();
  };
  // Drops the closing brace and adds 33 entries, enough on their own to pass 32. The text must end
  // in a brace and hold at least one entry, since a comma follows directly. Keys that start with
  // "zz" sort after all names in the table, so the padding cannot change which fault comes first.
  const auto padded = [](std::string_view text) {
    std::string out(text.substr(0, text.size() - 1));
    for (int i = 0; i < 33; ++i) out += ",\"zz" + std::to_string(i) + "\":" + (i % 2 ? "[1,{}]" : "null");
    return out + "}";
  };
  struct Case {
    std::string input;
    std::string expected;
  };
  // Take {"typeCode":5,"type":"c"}. In key order "type" comes first and fills the field;
  // "typeCode" is then a repeat and is refused before its 5 is looked at. With "icaoType":true
  // added, that key is met before both, and its wrong kind is what gets reported. In the case with
  // "id":5, "icaoType" passes, "id" fails, and the repeat under "type" is never reached.
  const std::vector<Case> cases = {
      {R"({"retractable":1,"id":null})", "invalid type: unit value, expected a string"},
      {R"({"id":null,"retractable":1})", "invalid type: unit value, expected a string"},
      // A rule's fault before a repeat in key order, and a repeat before one.
      {R"({"type":"b","id":5,"icaoType":"c"})", "invalid type: integer `5`, expected a string"},
      {R"({"typeCode":"b","engineCount":-1,"type":"c"})", "invalid value: integer `-1`, expected u32"},
      {R"({"typeCode":5,"type":"c"})", "duplicate field `icaoType`"},
      {R"({"typeCode":5,"type":"c","icaoType":true})", "invalid type: boolean `true`, expected a string"},
      {R"({"type":5,"typeCode":"c"})", "invalid type: integer `5`, expected a string"},
      {R"({"typeCode":"a","type":"b","icaoType":"c","id":"x"})", "duplicate field `icaoType`"},
      {R"({"remarks":"r","typeCode":"a","speeds":{"vr":1},"type":"b"})", "duplicate field `icaoType`"},
      // Nested records and the elements of a list, each in the same way.
      {R"({"speeds":{"vy":true,"vr":"x"}})", "invalid type: string \"x\", expected f64"},
      {R"({"history":[{"vy":1,"vr":null},{"vy":"a","vr":[]}],"engineCount":1.5})",
       "invalid type: floating point `1.5`, expected u32"},
      {R"({"retractable":2,"history":[{"vy":1,"vr":null},{"vy":"a","vr":[]}]})",
       "invalid type: sequence, expected f64"},
      // Without a fault the order plays no part.
      {R"({"speeds":{"vy":2,"vr":1},"retractable":true,"type":"C172","id":"x","fuels":["100LL"],"colour":5})",
       R"({"id":"x","icaoType":"C172","engineCount":null,"retractable":true,"colour":"5","remarks":"","mtow":null,"fuels":["100LL"],"speeds":{"vr":1.0,"vy":2.0},"history":[]})"},
  };
  for (const auto& c : cases) {
    // Each case runs four times, read and taken, small and padded, and all four must give the same
    // text. The suffix in the message tells which run failed.
    for (const bool take : {false, true}) {
      EXPECT_EQ(outcome(c.input, take), c.expected) << c.input << (take ? " taken" : " read");
      EXPECT_EQ(outcome(padded(c.input), take), c.expected) << padded(c.input) << (take ? " taken" : " read");
    }
  }
}

// A round trip with each field set to something other than its default. The quotes in the id and
// the newline in the remarks need escapes, and the "é" has to pass as raw bytes.
TEST(RecordTable, WritesWhatItReads) {
  Plane p;
  p.id = "LV-\"X\"";
  p.icao_type = "C172";
  p.engines = 1;
  p.retractable = true;
  p.colour = "red";
  p.remarks = "é\n";
  p.mtow = 1111.5;
  p.fuels = {"100LL", "UL91"};
  // A missing number inside a record that is present must come back as missing, and not make the
  // whole of speeds disappear.
  p.speeds = Speeds{55.0, std::nullopt};
  p.history = {Speeds{1.0, 2.0}};
  const std::string text = json::write_record_text(plane_table, p);
  auto back = json::read_record_text(text, plane_table);
  ASSERT_TRUE(back.has_value()) << back.error().text();
  // Plane has no equality operator, so the records are compared through their written text.
  EXPECT_EQ(json::write_record_text(plane_table, *back), text);
  auto tree = json::parse(text);
  ASSERT_TRUE(tree.has_value());
  // The same text must also survive the way through a tree, which ties the two readers to each
  // other.
  auto from_tree = json::record_from_value(*tree, plane_table);
  ASSERT_TRUE(from_tree.has_value());
  EXPECT_EQ(json::write_record_text(plane_table, *from_tree), text);
}

TEST(RecordTable, NestingCountsAcrossRecordsButNotSkippedValues) {
  // Records nested through `history` and `speeds` count like any container.
  std::string skipped = R"({"x":)" + std::string(500, '[') + std::string(500, ']') + "}";
  // "x" is not in the table, so its 500 levels are skipped and do not count towards the limit of
  // 127.
  EXPECT_TRUE(json::read_record_text(skipped, plane_table).has_value());
  // colour is in the table, so its value is read and its levels count even though the lenient rule
  // would drop an array. The record's own brace is one level, and with 127 brackets that makes
  // 128.
  std::string deep_lenient = R"({"colour":)" + std::string(127, '[') + std::string(127, ']') + "}";
  EXPECT_EQ(json::read_record_text(deep_lenient, plane_table).error().message, "recursion limit exceeded");
  // One bracket fewer gives 1 + 126 = 127 levels, which still passes.
  std::string within = R"({"colour":)" + std::string(126, '[') + std::string(126, ']') + "}";
  EXPECT_TRUE(json::read_record_text(within, plane_table).has_value());
}

TEST(LenientReaders, FollowTheirRulesOnValues) {
  // Expects a text that parses; the result is dereferenced without a check.
  const auto v = [](std::string_view t) { return *json::parse(t); };
  // Spaces at the ends of a text are kept.
  EXPECT_EQ(json::opt_text_from_value(v(R"(" a b ")")), " a b ");
  // A number becomes text by the record rule, not by its spelling in the input: 1e21 gains a plus
  // sign, and 0.000001 turns into 1e-6.
  EXPECT_EQ(json::opt_text_from_value(v("1e21")), "1e+21");
  EXPECT_EQ(json::opt_text_from_value(v("0.000001")), "1e-6");
  EXPECT_EQ(json::opt_text_from_value(v("-0.0")), "-0.0");
  EXPECT_EQ(json::opt_text_from_value(v("-3")), "-3");
  EXPECT_EQ(json::opt_text_from_value(v("true")), std::nullopt);
  EXPECT_EQ(json::text_or_empty_from_value(v("{}")), "");
  // This integer is 2^53 + 1, which a double cannot hold; it is rounded to the even neighbour,
  // 2^53, and not refused.
  EXPECT_EQ(json::opt_number_from_value(v("9007199254740993")), 9007199254740992.0);
  EXPECT_EQ(json::opt_number_from_value(v(R"("5")")), std::nullopt);
  EXPECT_EQ(json::opt_bool_from_value(v("false")), false);
  // Lenient does not mean converting between kinds at will: 0 is not taken for false, just as the
  // string "5" above is not taken for a number.
  EXPECT_EQ(json::opt_bool_from_value(v("0")), std::nullopt);
  // The list reader is the exception here: where the others return an empty result for a wrong
  // kind, it returns a failure.
  EXPECT_EQ(json::list_from_value(v("{}")).error().message, "invalid type: map, expected a sequence");
}

}  // namespace

// The engine's list and map readers, with one element rule each, from text
// and (for maps) from a value tree.
TEST(ElementRules, ListsAndMapsHoldOnlyWhatTheirRulePasses) {
  // Joins the elements into one string, each followed by a semicolon, so that an empty list gives
  // "" and the order of the elements can be seen.
  const auto list_outcome = [](std::string_view text) {
    json::Reader r(text);
    // The target starts with an entry of its own. The empty list must give "", so reading has to
    // replace earlier contents and not add to them.
    std::vector<std::string> out = {"stale"};
    // The rule for the elements is passed in as a function: PlainText::text reads from a reader,
    // PlainText::value from a tree.
    auto s = json::read_list(r, out, json::PlainText::text);
    if (!s) return s.error().text();
    std::string seen;
    for (const auto& e : out) seen += e + ";";
    return seen;
  };
  // Runs the same input through either of the two map readers, again with a leftover entry in the
  // target that has to be gone afterwards.
  const auto map_outcome = [](std::string_view text, bool from_tree) {
    std::map<std::string, std::string> out = {{"stale", "x"}};
    json::Status s;
    if (from_tree) {
      auto tree = json::parse(text);
      if (!tree) return "bad test input: " + tree.error().text();
      // The tree lives only inside this block, but the map owns its strings, so it can still be
      // read after the block ends.
      s = json::read_map_value(*tree, out, json::PlainText::value);
    } else {
      json::Reader r(text);
      s = json::read_map(r, out, json::PlainText::text);
    }
    if (!s) return s.error().text();
    std::string seen;
    // std::map walks in key order, so "a" comes first even where the text gave "b" first.
    for (const auto& [k, v] : out) seen += k + "=" + v + ";";
    return seen;
  };
  struct Case {
    std::string input;
    std::string from_text;
    std::string from_tree;  // maps only
  };
  // The lists are read only from text; from_tree stays empty and is not looked at.
  const std::vector<Case> lists = {
      {R"([])", "", ""},
      {R"(["a","b"])", "a;b;", ""},
      {R"(["a",1])", "invalid type: integer `1`, expected a string at line 1 column 6", ""},
      {R"(null)", "invalid type: unit value, expected a sequence at line 1 column 4", ""},
      {R"({"a":"b"})", "invalid type: map, expected a sequence at line 1 column 1", ""},
  };
  for (const auto& c : lists) EXPECT_EQ(list_outcome(c.input), c.from_text) << c.input;
  // A repeated key is no fault in a map, unlike a repeated field in a record: the later value
  // replaces the earlier one, from text as from a tree. The two failure texts differ only in the
  // place, which the tree cannot give.
  const std::vector<Case> maps = {
      {R"({})", "", ""},
      {R"({"b":"2","a":"1"})", "a=1;b=2;", "a=1;b=2;"},
      {R"({"a":"1","a":"2"})", "a=2;", "a=2;"},  // the later of a repeated key
      {R"({"a":1})", "invalid type: integer `1`, expected a string at line 1 column 6",
       "invalid type: integer `1`, expected a string"},
      {R"(["a"])", "invalid type: sequence, expected a map at line 1 column 1",
       "invalid type: sequence, expected a map"},
      {R"("a")", "invalid type: string \"a\", expected a map at line 1 column 3",
       "invalid type: string \"a\", expected a map"},
  };
  for (const auto& c : maps) {
    EXPECT_EQ(map_outcome(c.input, false), c.from_text) << c.input;
    EXPECT_EQ(map_outcome(c.input, true), c.from_tree) << c.input;
  }
}
