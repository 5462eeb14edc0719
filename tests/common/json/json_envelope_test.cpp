// Envelopes with their data and page, and the tolerant reading of a page's
// elements.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "avrel/common/json.hpp"

namespace json = avrel::common::json;

namespace {

using ValuesEnvelope = json::Envelope<json::ValueList>;

// Flattens a read into one line so a table row can compare it: the error text on failure,
// otherwise the value count, whether a page came, and the cursor. Absent data prints "no data",
// distinct from "0 values" for an empty list; `{"data":null}` reads the same as a missing field.
std::string outcome(std::string_view text) {
  auto e = json::read_envelope<json::ValueList>(text);
  if (!e) return e.error().text();
  std::string s = e->data ? std::to_string(e->data->size()) + " values" : "no data";
  s += e->page ? ", page" : ", no page";
  // Runs even when there is no page: next_cursor then yields nothing and no suffix is added.
  if (auto c = json::next_cursor(e->page)) s += ", next " + *c;
  return s;
}

TEST(Envelope, ReadsDataAndPageByTheRecordRules) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // 125 nested arrays. Inside the envelope object and its data array they reach level 127; one
  // more array makes 128, and the error column is that of the last opening bracket: 10 characters
  // before deep, plus 125, gives 135.
  const std::string deep = std::string(125, '[') + std::string(125, ']');
  // A repeated known field fails at the colon after its second key, while a repeated unknown one
  // is ignored. An array is read by position, data then page, so a third element counts as
  // trailing characters.
  const std::vector<Case> cases = {
      {R"({"data":[],"page":{"nextCursor":""}})", "0 values, page"},
      {R"({"data":[1,{"a":2}],"page":{"nextCursor":"c2"}})", "2 values, page, next c2"},
      {R"({"data":null})", "no data, no page"},
      {"{}", "no data, no page"},
      {R"({"page":{"nextCursor":"x"},"more":[[[]]],"data":[{}]})", "1 values, page, next x"},
      {R"({"data":[],"data":[]})", "duplicate field `data` at line 1 column 18"},
      {R"({"page":{"nextCursor":"a","nextCursor":"b"}})", "duplicate field `nextCursor` at line 1 column 39"},
      {R"({"x":1,"x":2,"data":[]})", "0 values, no page"},
      {R"({"page":{"nextCursor":5}})", "invalid type: integer `5`, expected a string at line 1 column 23"},
      {R"([[{"id":"a"}],{"nextCursor":"n"}])", "1 values, page, next n"},
      {R"([[],null,3])", "trailing characters at line 1 column 10"},
      {R"({"data":{}})", "invalid type: map, expected a sequence at line 1 column 9"},
      {R"({"data":[]} more)", "trailing characters at line 1 column 13"},
      {"{\"data\":[]}\n\n", "0 values, no page"},
      {"7", "invalid type: integer `7`, expected struct Envelope at line 1 column 1"},
      // The envelope is the first level: 127 read, 128 fail.
      {R"({"data":[)" + deep + "]}", "1 values, no page"},
      {R"({"data":[[)" + deep + "]]}", "recursion limit exceeded at line 1 column 135"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(c.input), c.expected) << c.input;
  }
}

struct Item {
  std::string id;
  std::optional<std::string> title;
};
// id must be a string, so null fails; title may be missing.
inline constexpr auto item_table = json::record<Item>("struct Item", json::field<&Item::id, json::PlainText>("id"),
                                                      json::field<&Item::title, json::OptText>("title"));

TEST(Envelope, PageElementsThatFailAreLeftOutAndReported) {
  auto page = json::read_envelope<json::ValueList>(
      R"({"data":[{"id":"a","title":"t","title":"u"},"x",null,{"id":"b"},{"id":null}]})");
  ASSERT_TRUE(page.has_value());
  std::vector<std::string> skipped;
  // The callback gets the element's index in the input, not in the result: 0 and 3 are kept, 1, 2
  // and 4 reported. These errors carry no line or column, since they come from parsed values.
  auto items = json::records_from_values(*page->data, item_table, [&](std::size_t i, const json::Error& e) {
    skipped.push_back(std::to_string(i) + ": " + e.text());
  });
  ASSERT_EQ(items.size(), 2U);
  EXPECT_EQ(items[0].title, "u");  // the tree kept the last title
  EXPECT_EQ(items[1].id, "b");
  EXPECT_EQ(skipped, (std::vector<std::string>{"1: invalid type: string \"x\", expected struct Item",
                                               "2: invalid type: unit value, expected struct Item",
                                               "4: invalid type: unit value, expected a string"}));
}

}  // namespace
