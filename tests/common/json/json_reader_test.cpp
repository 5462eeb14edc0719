// The text reader: value trees, number forms, exact failure texts with their
// places, the nesting limit and the skipping of unknown values.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "avrel/common/json.hpp"

namespace json = avrel::common::json;

namespace {

struct TextCase {
  std::string input;
  std::string expected;  // the compact rewrite, or the failure text
};

// Folds both outcomes of a parse into one string, so that a single table can mix accepted and
// refused texts. A failure text includes its line and column, which means the tables pin the place
// as well as the wording.
std::string reader_outcome(std::string_view text) {
  auto v = json::parse(text);
  return v ? json::write(*v) : v.error().text();
}

TEST(JsonReader, ReadsValuesAndReportsFailuresWithTheirPlace) {
  const std::vector<TextCase> cases = {
      {R"({"b":1,"a":2,"b":3})", R"({"a":2,"b":3})"},  // key order, last duplicate wins
      {R"( {"a":[1,{"b":null}],"c":true} )", R"({"a":[1,{"b":null}],"c":true})"},
      {R"("\uD834\uDD1E\u00e9\/")", "\"\xF0\x9D\x84\x9E\xC3\xA9/\""},
      {R"(["\u0000"])", R"(["\u0000"])"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  ", "EOF while parsing a value at line 1 column 2"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"[tru]", "expected ident at line 1 column 5"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
      {R"(["a)", "EOF while parsing a string at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"[\n1,\n]", "trailing comma at line 3 column 1"},
      {"[,]", "expected value at line 1 column 2"},
      {"[.5]", "expected value at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"[-a]", "invalid number at line 1 column 3"},
      {"[1.]", "invalid number at line 1 column 4"},
      {"[01]", "invalid number at line 1 column 3"},
      {"[1e]", "invalid number at line 1 column 4"},
      {"[1e+]", "invalid number at line 1 column 5"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {"{1:1}", "key must be a string at line 1 column 2"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {R"({"a":1 "b"})", "expected `,` or `}` at line 1 column 8"},
      {"[]]", "trailing characters at line 1 column 3"},
      {R"({"a":1} x)", "trailing characters at line 1 column 9"},
      {R"(["\x"])", "invalid escape at line 1 column 4"},
      {R"(["\uDFAA"])", "lone leading surrogate in hex escape at line 1 column 8"},
      {R"(["\uD888\u1234"])", "lone leading surrogate in hex escape at line 1 column 14"},
      {R"(["\uDADA"])", "unexpected end of hex escape at line 1 column 9"},
      {"[\"\x01\"]", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      // Raw bytes that are not UTF-8: a lone continuation byte, an overlong
      // form, an encoded surrogate, a cut sequence, a byte above F4.
      {"[\"\x80\"]", "invalid unicode code point at line 1 column 3"},
      {"[\"\xC0\xAF\"]", "invalid unicode code point at line 1 column 3"},
      {"[\"\xED\xA0\x80\"]", "invalid unicode code point at line 1 column 3"},
      {"[\"\xE6\x97\"]", "invalid unicode code point at line 1 column 3"},
      {"[\"\xF5\x80\x80\x80\"]", "invalid unicode code point at line 1 column 3"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reader_outcome(c.input), c.expected) << c.input;
  }
}

// The form follows from how the number is written and whether it fits, not from its value. Plain
// digits give u64, a minus sign gives i64, and a fraction or an exponent gives f64 even for a
// whole value such as 1E2. Integers outside the 64-bit ranges fall back to f64, and so does "-0",
// whose sign an integer could not hold.
TEST(JsonReader, TellsNumbersApartByTheirLexicalForm) {
  using Form = json::Number::Form;
  struct NumberCase {
    std::string input;
    Form form;
    double value;  // as a 64-bit float
  };
  const std::vector<NumberCase> cases = {
      {"0", Form::u64, 0.0},
      {"18446744073709551615", Form::u64, 18446744073709551615.0},
      {"18446744073709551616", Form::f64, 18446744073709551616.0},  // u64 max + 1
      {"-1", Form::i64, -1.0},
      {"-9223372036854775808", Form::i64, -9223372036854775808.0},
      {"-9223372036854775809", Form::f64, -9223372036854775809.0},
      {"-0", Form::f64, -0.0},
      {"3500.0", Form::f64, 3500.0},
      {"1E2", Form::f64, 100.0},
      {"5e-324", Form::f64, 5e-324},
      {"123e-10000000", Form::f64, 0.0},  // underflow is zero, not a failure
      {"-1e-400", Form::f64, -0.0},
      {"0.0000e99999999999999999999", Form::f64, 0.0},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.input);
    // The streamed part is evaluated only when the assertion fails, so error() is not called on a
    // successful parse.
    ASSERT_TRUE(v.has_value()) << c.input << ": " << v.error().text();
    ASSERT_TRUE(v->is_number()) << c.input;
    EXPECT_EQ(v->as_number().form, c.form) << c.input;
    EXPECT_EQ(v->as_number().as_f64(), c.value) << c.input;
    // -0.0 and 0.0 compare equal, so the check above cannot tell them apart; the sign bit can.
    EXPECT_EQ(std::signbit(v->as_number().as_f64()), std::signbit(c.value)) << c.input;
  }
  // A number too large for a double is a failure, unlike one too small, which becomes zero. The
  // last input has an exponent with leading zeros and more digits than a 64-bit integer holds, and
  // it must still be reported as out of range.
  for (const std::string overflow : {"1e400", "-1e400", "[1.5e+9999]", "123123e100000", "0.4e0066999999999999999999"}) {
    auto v = json::parse(overflow);
    ASSERT_FALSE(v.has_value()) << overflow;
    EXPECT_EQ(v.error().message, "number out of range") << overflow;
  }
  // The column is that of the last digit of the number: the bracket and the five bytes of 1e400
  // make 6.
  EXPECT_EQ(reader_outcome("[1e400]"), "number out of range at line 1 column 6");
}

TEST(JsonReader, AllowsOneHundredTwentySevenLevels) {
  // Wraps `inner` in `depth` containers; a depth of 2 with braces around 1 gives {"a":{"a":1}}.
  // Containers inside `inner` come on top of `depth`.
  const auto nested = [](std::size_t depth, char open, char close, std::string_view inner) {
    std::string s;
    for (std::size_t i = 0; i < depth; ++i) s += open == '{' ? std::string("{\"a\":") : std::string(1, open);
    s += inner;
    for (std::size_t i = 0; i < depth; ++i) s += close;
    return s;
  };
  EXPECT_TRUE(json::parse(nested(127, '[', ']', "1")).has_value());
  // The failure comes at the 128th opening bracket itself, before anything inside it is read,
  // hence column 128.
  EXPECT_EQ(reader_outcome(nested(128, '[', ']', "1")), "recursion limit exceeded at line 1 column 128");
  // The innermost {} is a level too, so 126 around it make 127. In the next check 127 objects
  // around an empty array make 128, which shows that an empty container also counts.
  EXPECT_TRUE(json::parse(nested(126, '{', '}', "{}")).has_value());
  EXPECT_EQ(json::parse(nested(127, '{', '}', "[]")).error().message, "recursion limit exceeded");
  // Mixed: 127 levels counted across arrays and objects.
  EXPECT_TRUE(json::parse(nested(63, '{', '}', nested(64, '[', ']', "null"))).has_value());
  // 64 objects and 64 arrays make 128 levels, one too many, although neither kind alone reaches
  // the limit.
  EXPECT_FALSE(json::parse(nested(64, '{', '}', nested(64, '[', ']', "null"))).has_value());
}

TEST(JsonReader, SkipsDeepValuesWithoutCountingOrRecursing) {
  // A skipped value is only checked for being well-formed: a million levels
  // cost a bit each, not a stack frame.
  std::string deep(1'000'000, '[');
  deep += std::string(1'000'000, ']');
  json::Reader r(deep);
  ASSERT_TRUE(r.skip().has_value());
  EXPECT_TRUE(r.finish().has_value());

  // Each text goes to two fresh readers, because reading moves a reader forward. Skipping must
  // give the same failure text and place as reading the value would, so a malformed value is
  // reported alike whether or not its key is known.
  for (const std::string bad : {"[[1,]]", "{\"a\" 1}", "[[[", "[1 2]", "{\"a\":tru}", "[\"\x80\"]"}) {
    json::Reader broken(bad);
    json::Reader reference(bad);
    auto skipped = broken.skip();
    ASSERT_FALSE(skipped.has_value()) << bad;
    EXPECT_EQ(skipped.error().text(), reference.value().error().text()) << bad;
  }
}

// A second parser acts as the judge. It reads both our rewrite and the original text, and the two
// trees are compared, so the order of keys and the spelling of numbers (1e10 against
// 10000000000.0) do not matter, only the values.
TEST(JsonReader, AgreesWithNlohmannOnWellFormedDocuments) {
  const std::vector<std::string> docs = {
      R"({"z":[1,-2,3.25,{"y":"\u00e9\n"}],"a":{"b":[true,false,null]},"m":""})",
      R"([[],{},[[]],{"":0}])",
      R"({"n":[1e10,-0.5,123456789012,0.001]})",
  };
  for (const auto& d : docs) {
    auto ours = json::parse(d);
    ASSERT_TRUE(ours.has_value()) << d;
    EXPECT_EQ(nlohmann::json::parse(json::write(*ours)), nlohmann::json::parse(d)) << d;
  }
}

// Objects hold their keys in byte order, a repeated key with its last value
// and noted once, however the text orders them: keys that share their first
// eight bytes or differ past them, bytes beyond ASCII, objects of more than 32
// keys, and sibling and nested objects read one after the other (each holds
// only its own entries).
TEST(JsonReader, ObjectsHoldTheirKeysInByteOrderWithTheLastOfARepeatedKey) {
  // 40 different keys in falling order, k39 to k0, with k7 given again at the end. That is past
  // the 32 entries up to which an object keeps the order of its text, so this case covers the
  // large form.
  std::string many_in = "{";
  std::string many_out = "{";
  for (int i = 39; i >= 0; --i) {
    many_in += (i == 39 ? "\"k" : ",\"k") + std::to_string(i) + "\":" + std::to_string(i);
  }
  many_in += ",\"k7\":\"last\"}";
  std::vector<std::string> keys;
  for (int i = 0; i < 40; ++i) keys.push_back("k" + std::to_string(i));
  // Byte order is not numeric order: k10 to k19 come between k1 and k2.
  std::sort(keys.begin(), keys.end());
  for (const auto& k : keys) {
    // Each value is the number in its key, so k12 holds 12; only k7 has the value of its repeat. A
    // size above 1 means that an entry already follows the opening brace and a comma is needed.
    many_out += (many_out.size() > 1 ? ",\"" : "\"") + k + "\":" + (k == "k7" ? "\"last\"" : k.substr(1));
  }
  many_out += "}";
  // 32 keys (the most kept in the text's order) that agree in their first
  // eight bytes and their length, the first and the last given again at the end.
  std::string alike_in = "{";
  std::string alike_out = "{";
  // 30 different keys and the two repeats added below make exactly 32 entries.
  for (int i = 0; i < 30; ++i) {
    const std::string key = fmt::format("\"sameprefix_{:02}\"", i);
    alike_in += key + ":" + std::to_string(i) + ",";
    // The expected values of the first and last key are those of their repeats, 30 and 31. With
    // two digits in each number, counting order is also byte order, so this text needs no sorting.
    alike_out += key + ":" + (i == 0 ? "30" : i == 29 ? "31" : std::to_string(i)) + (i < 29 ? "," : "}");
  }
  alike_in += R"("sameprefix_00":30,"sameprefix_29":31})";
  struct Case {
    std::string input;
    std::string expected;
    std::vector<std::string> repeated;  // of the outer object
  };
  // In the aircraft cases a key that is the start of another sorts before it ("aircraf", then
  // "aircraft"), and capitals sort before small letters, which puts "aircraftColour" ahead of
  // "aircraftType". The "é" key sorts after "z" because its first byte, C3, is compared as
  // unsigned; as a signed char it would come first.
  const std::vector<Case> cases = {
      {R"({"a":1,"b":2,"c":3})", R"({"a":1,"b":2,"c":3})", {}},
      {R"({"c":3,"b":2,"a":1})", R"({"a":1,"b":2,"c":3})", {}},
      {R"({"b":1,"a":2,"b":3,"a":4,"b":5})", R"({"a":4,"b":5})", {"a", "b"}},
      {R"({"aircraftType":1,"aircraft":2,"aircraftColour":3,"aircraftT":4,"aircraf":5})",
       R"({"aircraf":5,"aircraft":2,"aircraftColour":3,"aircraftT":4,"aircraftType":1})",
       {}},
      {R"({"aircraftType":1,"aircraftTypes":2,"aircraftType":3})", R"({"aircraftType":3,"aircraftTypes":2})",
       {"aircraftType"}},
      {"{\"\u00e9\":1,\"z\":2,\"\":3,\"Z\":4}", "{\"\":3,\"Z\":4,\"z\":2,\"\u00e9\":1}", {}},
      {R"([{"b":1,"a":2},{"d":3,"c":4},{}])", R"([{"a":2,"b":1},{"c":4,"d":3},{}])", {}},
      {R"({"y":{"b":{"d":1,"c":2},"a":3},"x":{"f":4,"e":5},"y":{"h":6,"g":7}})", R"({"x":{"e":5,"f":4},"y":{"g":7,"h":6}})",
       {"y"}},
      {many_in, many_out, {"k7"}},
      {alike_in, alike_out, {"sameprefix_00", "sameprefix_29"}},
  };
  for (const Case& c : cases) {
    auto v = json::parse(c.input);
    ASSERT_TRUE(v) << c.input;
    EXPECT_EQ(json::write(*v), c.expected) << c.input;
    // One case has an array at the top, and repeated keys are asked only of objects.
    if (v->is_object()) {
      // The repeated keys also come in byte order, each named once: "b" given three times and "a"
      // twice yield "a", "b".
      EXPECT_EQ(v->repeated_keys(), c.repeated) << c.input;
    }
  }
  // Built directly, the same rules hold.
  json::Object entries;
  entries.emplace_back("b", json::Value::u64(1));
  entries.emplace_back("a", json::Value::u64(2));
  entries.emplace_back("b", json::Value::u64(3));
  // The list of entries may hold a key twice; building the object settles it. The list is handed
  // over here and not used again.
  const json::Value built = json::Value::object(std::move(entries));
  EXPECT_EQ(json::write(built), R"({"a":2,"b":3})");
  EXPECT_EQ(built.repeated_keys(), std::vector<std::string>{"b"});
  ASSERT_NE(built.find("b"), nullptr);
  EXPECT_EQ(*built.find("b"), json::Value::u64(3));
}

// However an object came to hold its keys (the text's order, a change, a
// growth past 32 keys), it compares, finds and walks by key.
TEST(JsonValue, ObjectsCompareFindAndWalkByKeyWhateverOrderTheyHold) {
  // The texts in this test are literals that are known to parse, so the results are dereferenced
  // without a check.
  const json::Value a = *json::parse(R"({"b":1,"a":{"y":2,"x":3}})");
  EXPECT_EQ(a, *json::parse(R"({"a":{"x":3,"y":2},"b":1})"));
  EXPECT_NE(a, *json::parse(R"({"a":{"x":3,"y":2},"b":2})"));
  EXPECT_NE(a, *json::parse(R"({"a":{"x":3,"y":2},"c":1})"));
  EXPECT_NE(a, *json::parse(R"({"a":{"x":3,"y":2}})"));
  std::string walked;
  // The text gave "b" first, yet the walk must visit "a" first.
  for (const auto& [k, e] : a.as_object()) walked += k;
  EXPECT_EQ(walked, "ab");

  // Starts with two entries, k5 and k1, since the repeated k5 counts once and keeps the 5.
  json::Value grown = *json::parse(R"({"k5":"five","k1":1,"k5":5})");
  std::string expected = "{";
  // Each set either adds a key or replaces the value of one already there (k5 and k1). The object
  // holds 43 - i entries until k5 is reached, so it passes 32 with its 33rd entry at i = 10, in
  // the middle of the loop.
  for (int i = 40; i >= 0; --i) {
    grown.set("k" + std::to_string(i), json::Value::u64(static_cast<std::uint64_t>(i)));
    // k1 has been there from the start, so looking it up on every round shows that no addition,
    // nor the growth past 32, loses an older entry.
    ASSERT_NE(grown.find("k1"), nullptr) << i;
    EXPECT_EQ(*grown.find("k" + std::to_string(i)), json::Value::u64(static_cast<std::uint64_t>(i)));
  }
  // erase tells whether the key was there: the second call finds nothing to remove.
  EXPECT_TRUE(grown.erase("k7"));
  EXPECT_FALSE(grown.erase("k7"));
  EXPECT_EQ(grown.find("k7"), nullptr);
  std::vector<std::string> keys;
  for (int i = 0; i <= 40; ++i) {
    if (i != 7) keys.push_back("k" + std::to_string(i));
  }
  std::sort(keys.begin(), keys.end());
  // k7 is missing from the list because it was erased; the other 40 keys must come out in byte
  // order, each with its own number.
  for (const auto& k : keys) expected += (expected.size() > 1 ? ",\"" : "\"") + k + "\":" + k.substr(1);
  EXPECT_EQ(json::write(grown), expected + "}");

  // The same changes on an object that stays small: a key added between two others, a value
  // replaced, and the first key removed.
  json::Value small = *json::parse(R"({"c":3,"a":1})");
  small.set("b", json::Value::u64(2));
  small.set("c", json::Value::u64(4));
  EXPECT_TRUE(small.erase("a"));
  EXPECT_EQ(json::write(small), R"({"b":2,"c":4})");
  EXPECT_EQ(small, *json::parse(R"({"c":4,"b":2})"));
}

// A scalar is read in full before it is refused, so the column is its last byte (4 for null). An
// array or an object is refused at its opening byte, without a look at what it holds.
TEST(JsonReader, DescribesFoundValuesInInvalidTypeTexts) {
  struct DescribeCase {
    std::string input;
    std::string expected;
  };
  const std::vector<DescribeCase> cases = {
      {"null", "invalid type: unit value, expected a string at line 1 column 4"},
      {"true", "invalid type: boolean `true`, expected a string at line 1 column 4"},
      {"12", "invalid type: integer `12`, expected a string at line 1 column 2"},
      {"-3", "invalid type: integer `-3`, expected a string at line 1 column 2"},
      {"1.5", "invalid type: floating point `1.5`, expected a string at line 1 column 3"},
      {"[1]", "invalid type: sequence, expected a string at line 1 column 1"},
      {"{}", "invalid type: map, expected a string at line 1 column 1"},
  };
  for (const auto& c : cases) {
    json::Reader r(c.input);
    auto s = r.string();
    ASSERT_FALSE(s.has_value()) << c.input;
    EXPECT_EQ(s.error().text(), c.expected);
  }
  json::Reader r(R"(  "x")");
  // Leading spaces count towards the column: two spaces and three bytes of string make 5.
  EXPECT_EQ(r.boolean().error().text(), "invalid type: string \"x\", expected a boolean at line 1 column 5");
  // A huge text of the wrong type is quoted by its start and its length (64
  // bytes, not inside the two-byte "é"), whatever its size.
  for (const std::size_t size : {std::size_t{65}, std::size_t{64} << 20}) {
    // The text before the string's content is 16 bytes long. With 63 letters and the two bytes of
    // "é" the content is 65 bytes, so the first size adds no padding and the second fills up with
    // "b". A cut after 64 bytes would split the "é", so the quote has to stop after the 63
    // letters.
    std::string huge = "{\"retractable\":\"" + std::string(63, 'a') + "\u00e9";
    huge.resize(size + 16, 'b');
    huge += "\"}";
    // Skips the brace, the key and the colon, 15 bytes, so that the reader starts at the opening
    // quote of the value.
    json::Reader big(std::string_view(huge).substr(15));
    const auto b = big.boolean();
    ASSERT_FALSE(b.has_value());
    const std::string expected_start = "invalid type: string \"" + std::string(63, 'a') + "…\" (";
    EXPECT_EQ(b.error().text().substr(0, expected_start.size()), expected_start);
    // The same bound holds for both sizes, so the length of the failure text does not grow with
    // the input.
    EXPECT_LT(b.error().text().size(), 200U);
  }
}

TEST(JsonWriter, EscapesOnlyQuotesBackslashesAndControlCharacters) {
  // Inside an object each value is preceded by its key, and each begin is closed by its own end.
  // The writer puts in the commas and colons itself.
  json::Writer w;
  w.begin_object();
  w.key("t\"x");
  w.string("a\\b/\x01\x1f\b\f\n\r\t\xC3\xA9\x7F");
  w.key("n");
  w.begin_array();
  w.f64(1e21);
  // JSON has no text for infinity, so null is written in its place.
  w.f64(std::numeric_limits<double>::infinity());
  w.i64(-5);
  w.u64(7);
  w.end_array();
  w.end_object();
  EXPECT_EQ(w.text(), "{\"t\\\"x\":\"a\\\\b/\\u0001\\u001f\\b\\f\\n\\r\\t\xC3\xA9\x7F\",\"n\":[1e+21,null,-5,7]}");
  auto back = json::parse(w.text());
  ASSERT_TRUE(back.has_value());
  // The key is looked up in its plain form, which shows that reading undoes the escapes in keys as
  // well as in values.
  EXPECT_EQ(back->find("t\"x")->as_string(), "a\\b/\x01\x1f\b\f\n\r\t\xC3\xA9\x7F");
}

}  // namespace
