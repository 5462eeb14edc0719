// The reference search's request body, its answer and the cached passages.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "avrel/world/records_search.hpp"

namespace world = avrel::world;
namespace json = avrel::common::json;

namespace {

// Cuts the position off a parse error so the rows need not state line and column. The search runs
// from the end, so the same words inside a quoted value earlier in the message survive. A message
// without a position comes back unchanged.
std::string without_place(std::string s) {
  const auto at = s.rfind(" at line ");
  if (at != std::string::npos) s.erase(at);
  return s;
}

TEST(SearchRecords, RequestHoldsEveryKeyInOrder) {
  // The second query holds quotes, a backslash, a control character and a newline. It only comes
  // back equal below if the writer escapes each of them.
  for (std::string_view query : {std::string_view("ILS approach minima"), std::string_view("say \"again\" \\ \x01\n")}) {
    SCOPED_TRACE(query);
    const std::string body = world::write_search_request(world::SearchRequest{.query = query});
    // The ordered document keeps the keys as written; the plain nlohmann type would sort them and
    // hide a change of order.
    const auto doc = nlohmann::ordered_json::parse(body);
    std::vector<std::string> keys;
    for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"query", "search_depth", "max_results", "include_domains",
                                              "include_domains_mode", "include_answer", "include_raw_content",
                                              "include_images"}));
    EXPECT_EQ(doc["query"], std::string(query));
    EXPECT_EQ(doc["search_depth"], "basic");
    EXPECT_EQ(doc["max_results"], 4);
    // Must stop the test on a wrong size, since the last entry is read by index just below.
    ASSERT_EQ(doc["include_domains"].size(), 20U);
    EXPECT_EQ(doc["include_domains"][0], "anac.gob.ar");
    EXPECT_EQ(doc["include_domains"][19], "seguridadaerea.gob.es");
    EXPECT_EQ(doc["include_domains_mode"], "filter");
    EXPECT_EQ(doc["include_answer"], false);
    EXPECT_EQ(doc["include_raw_content"], false);
    EXPECT_EQ(doc["include_images"], false);
    // The search starts after the query, which has spaces of its own; from there on, no space may
    // appear.
    EXPECT_EQ(body.find(' ', body.find("\"search_depth\"")), std::string::npos);  // compact
  }
}

TEST(SearchRecords, AnswerReadsOnlyResults) {
  struct Probe {
    std::string_view what;
    std::string body;
    std::string failure;  // empty: reads
    std::size_t results = 0;
  };
  // An absent key and a null differ: no "results" reads as an empty list, but a null there is an
  // error, and the same holds for "content". Unknown keys are skipped with whatever they contain.
  // A repeated field is refused even when both values are equal.
  const std::vector<Probe> probes = {
      {"empty object", "{}", "", 0},
      {"other keys skipped", R"({"answer":null,"images":[{"a":1}],"query":"q","results":[]})", "", 0},
      {"results null", R"({"results":null})", "invalid type: unit value, expected a sequence"},
      {"result without content", R"({"results":[{"title":"t","url":"u","score":0.9,"raw":{"x":[]}}]})", "", 1},
      {"content null", R"({"results":[{"title":"t","content":null}]})", "invalid type: unit value, expected a string"},
      {"title number", R"({"results":[{"title":1}]})", "invalid type: integer `1`, expected a string"},
      {"field twice", R"({"results":[{"url":"a","url":"a"}]})", "duplicate field `url`"},
      {"not an object", R"("results")", "invalid type: string \"results\", expected struct SearchResponse"},
      {"malformed", R"({"results":[)", "EOF while parsing a list"},
  };
  for (const auto& p : probes) {
    SCOPED_TRACE(std::string(p.what) + ": " + p.body);
    auto got = world::read_search_response(p.body);
    if (p.failure.empty()) {
      ASSERT_TRUE(got) << got.error().text();
      EXPECT_EQ(got->results.size(), p.results);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(without_place(got.error().text()), p.failure);
    }
  }
  auto got = world::read_search_response(R"({"results":[{"title":"t","url":"u"}]})");
  ASSERT_TRUE(got);
  // A missing content reads as an empty string.
  EXPECT_EQ(got->results[0], (world::SearchResult{"t", "u", ""}));
}

TEST(SearchRecords, PassagesAreStrictAndRoundTrip) {
  // Unlike a search result, a passage needs all its fields. The first row lacks both domain and
  // excerpt, and the error names the earlier one. An array is accepted as a form of the record but
  // must have exactly four elements; two and five give different errors.
  const std::vector<std::pair<std::string, std::string>> failures = {
      {R"({"title":"t","url":"u"})", "missing field `domain`"},
      {R"({"title":"t","domain":"d","url":"u","excerpt":null})", "invalid type: unit value, expected a string"},
      {R"({"title":"t","domain":"d","url":"u","excerpt":3})", "invalid type: integer `3`, expected a string"},
      {R"(["t","d"])", "invalid length 2, expected struct Passage with 4 elements"},
      {R"(["t","d","u","e","x"])", "trailing characters"},
      {"null", "invalid type: unit value, expected struct Passage"},
  };
  for (const auto& [text, failure] : failures) {
    auto got = world::read_passage(std::string_view(text));
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(without_place(got.error().text()), failure) << text;
  }
  // Quotes, a line break and letters outside ASCII must all survive writing and reading back.
  const world::Passage p{"Título \"AIP\"", "anac.gob.ar", "https://anac.gob.ar/x?a=1&b=2", "línea\nsegunda"};
  json::Writer w;
  world::write_passage(w, p);
  // These nine characters are the opening brace and the first key, so title must be written first
  // and without spaces.
  EXPECT_EQ(w.text().substr(0, 9), R"({"title":)");
  auto back = world::read_passage(std::string_view(w.text()));
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, p);
}

}  // namespace
