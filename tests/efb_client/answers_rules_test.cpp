// The readers of the EFB's answers that need no server: route elements,
// speakable message texts and the mark-read path, provider keys, the cache's
// names and folders, and the envelope step.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "../support/scoped_env.hpp"
#include "avrel/common/json/reader.hpp"
#include "avrel/efb/answers.hpp"
#include "avrel/efb/credentials_answer.hpp"
#include "avrel/efb/efb_cache.hpp"
#include "avrel/efb/messages_speech.hpp"
#include "avrel/efb/route_elements.hpp"

namespace efb = avrel::efb;
namespace cjson = avrel::common::json;
using efb::EfbError;
using efb::EfbErrorKind;

namespace {

// A bad literal in a test throws, and GoogleTest reports that as a failure of the running test, so
// callers can use the value without checking it.
cjson::Value parse(std::string_view text) {
  auto v = cjson::parse(text);
  if (!v) throw std::runtime_error(v.error().text());
  return std::move(*v);
}

TEST(EfbRouteElement, LenientReadingOfOneElement) {
  struct Row {
    std::string element;
    std::optional<efb::RouteElement> expected;
  };
  const std::vector<Row> rows = {
      {R"({"designator":"  ROSAS\u00a0","airway":" W8 "})", efb::RouteElement{"ROSAS", "W8"}},
      {R"({"designator":"SADF","other":1})", efb::RouteElement{"SADF", std::nullopt}},
      {R"({"designator":"SADF","airway":"   "})", efb::RouteElement{"SADF", std::nullopt}},
      {R"({"designator":"SADF","airway":7})", efb::RouteElement{"SADF", std::nullopt}},
      {R"({"designator":"SADF","airway":null})", efb::RouteElement{"SADF", std::nullopt}},
      {R"({"designator":12})", std::nullopt},
      {R"({"designator":null})", std::nullopt},
      {R"({"designator":" \t\u2003"})", std::nullopt},
      {R"({"airway":"W8"})", std::nullopt},
      {R"({})", std::nullopt},
      {R"(["SADF"])", std::nullopt},
      {R"("SADF")", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(efb::model::read_route_element(parse(row.element)), row.expected) << row.element;

  // A broken middle element costs only itself.
  const auto route = parse(R"([{"designator":"A"},{"airway":"W1"},{"designator":"C"}])");
  std::vector<std::string> kept;
  for (const auto& e : route.as_array()) {
    if (auto r = efb::model::read_route_element(e)) kept.push_back(r->designator);
  }
  EXPECT_EQ(kept, (std::vector<std::string>{"A", "C"}));
}

TEST(EfbMessageSpeech, LinksBecomeOneWordAndLongTextsAreCut) {
  struct Row {
    std::string text;
    // The limit counts characters, not bytes, and includes the ellipsis that marks a cut.
    std::size_t max;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"See https://example.invalid/brief.", 480, "See link."},
      {"WWW.Example.invalid, call me", 480, "link, call me"},
      {"http://a.invalid https://b.invalid", 480, "link"},
      {"http://a.invalid. https://b.invalid", 480, "link. link"},
      {"hello , world", 480, "hello, world"},
      {"Read the link https://x.invalid", 480, "Read the link"},
      {"(<\"https://x.invalid\">) now", 480, "link) now"},
      {"\"hTTps://x.invalid!?", 480, "link!?"},
      {"wwwx.invalid", 480, "wwwx.invalid"},
      {"  spaced\t\u00a0out\u2028words\x01here  ", 480, "spaced out words here"},
      {std::string(100, 'a'), 60, std::string(59, 'a') + "\u2026"},
      {"aaa bbb, ccc", 11, "aaa bbb\u2026"},
      {"aaa bbb ccc", 11, "aaa bbb ccc"},
      {"\u00e9\u00e9\u00e9\u00e9", 3, "\u00e9\u00e9\u2026"},
      {"", 60, ""},
      {"abc", 0, ""},
  };
  for (const auto& row : rows) {
    // A cut leaves room for the ellipsis, so 100 letters with a limit of 60 give 59 and the mark.
    // It falls back to a word boundary if there is one: "aaa bbb, ccc" is 12 characters against
    // 11, so it ends after "bbb" and the comma is dropped as well. A text of exactly 11 is left
    // whole.
    EXPECT_EQ(efb::messages::speakable_text(row.text, "link", row.max), row.expected) << row.text;
  }
}

TEST(EfbMessageSpeech, MarkReadPathEncodesTheIdOrRefusesIt) {
  // The slash must be encoded, or the id would split into two path segments. The letter ü becomes
  // its two UTF-8 bytes, %C3%BC.
  EXPECT_EQ(efb::messages::mark_read_path("a b/\u00fc"), "/v1/plugin/messages/a%20b%2F%C3%BC/read");
  EXPECT_EQ(efb::messages::mark_read_path("abc-1.2_x~"), "/v1/plugin/messages/abc-1.2_x~/read");
  // Blank, empty and overlong ids and those with a control character are refused instead of being
  // encoded. 201 letters are too many, and the check after the loop shows that 200 still pass.
  for (const std::string& id : std::vector<std::string>{"   ", "a\tb", std::string(201, 'a'), ""}) {
    EXPECT_EQ(efb::messages::mark_read_path(id), std::unexpected(EfbError::request_refused("not a message id"))) << id;
  }
  EXPECT_TRUE(efb::messages::mark_read_path(std::string(200, 'a')));
}

TEST(EfbMessageAnswer, FailuresAreUnreadableAnswers) {
  EXPECT_EQ(efb::messages::read_messages_answer("<html>"),
            std::unexpected(EfbError::unreadable("the messages answer is not JSON")));
  EXPECT_EQ(efb::messages::read_messages_answer(R"({"data":{}})"),
            std::unexpected(EfbError::unreadable("the messages answer's data is not a list")));
  // A null list is accepted and the unread count is still read, whereas an object in its place is
  // an error.
  auto got = efb::messages::read_messages_answer(R"({"data":null,"unread":3})");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->unread, 3U);
}

TEST(EfbCredentials, OnlyKnownProvidersWithUsableTextKeys) {
  struct Row {
    std::string body;
    std::map<std::string, std::string> keys;
    std::optional<std::string> updated_at;
  };
  // The credentials may sit under "data" or at the top level, and a "data" that is not an object
  // falls back to the top level. Provider names must match exactly, so "OpenAI" is dropped. A key
  // that is blank, not text or holds a control character is left out whole, not repaired, and the
  // other keys still count.
  const std::vector<Row> rows = {
      {R"({"data":{"credentials":{"openai":"  sk-1  "},"updatedAt":"2026-01-02"}})", {{"openai", "sk-1"}}, "2026-01-02"},
      {R"({"credentials":{"openai":"  sk-1  "},"updatedAt":"2026-01-02"})", {{"openai", "sk-1"}}, "2026-01-02"},
      {R"({"credentials":{"OpenAI":"k","mistral":"k","xai":"x-1"}})", {{"xai", "x-1"}}, std::nullopt},
      {R"({"credentials":{"windy":5,"tavily":null,"anthropic":"   "}})", {}, std::nullopt},
      {R"({"credentials":{"openai":"sk-\r\nX: 1","windy":"w\u0085x","openrouter":"or\u007f","xai":"ok"}})",
       {{"xai", "ok"}},
       std::nullopt},
      {R"({"credentials":{}})", {}, std::nullopt},
      {R"({})", {}, std::nullopt},
      {R"({"data":"text","credentials":{"windy":"w-1"}})", {{"windy", "w-1"}}, std::nullopt},
      {R"([{"tavily":"t-1"},"2026"])", {{"tavily", "t-1"}}, "2026"},
      {R"({"credentials":{"xai":"b","anthropic":"a"}})", {{"anthropic", "a"}, {"xai", "b"}}, std::nullopt},
  };
  for (const auto& row : rows) {
    // The parser overwrites the text it is given, so each row is copied first and the original
    // stays available for the failure messages.
    std::string body = row.body;
    auto got = efb::client::parse_credentials(body);
    ASSERT_TRUE(got) << row.body << ": " << efb::describe_error(got.error());
    // The keys are copied into a sorted map, so the comparison does not depend on the order in
    // which the parser returns them.
    std::map<std::string, std::string> keys;
    for (const auto& [name, key] : got->keys) keys.emplace(name, std::string(key.view()));
    EXPECT_EQ(keys, row.keys) << row.body;
    EXPECT_EQ(got->updated_at, row.updated_at) << row.body;
    // This holds when the buffer contains only zero bytes and also when it is empty.
    EXPECT_EQ(body.find_first_not_of('\0'), std::string::npos) << "the body is wiped";
  }
}

TEST(EfbCredentials, UnreadableAnswersKeepTheStoredCopies) {
  const std::string shape = "the credentials answer does not have the documented shape";
  // An empty credentials object is a valid answer without keys, but null or a list is an error, so
  // a caller can tell "no keys" from "not understood". Text after a complete JSON value makes the
  // whole answer unreadable, and the array form allows two elements, not three.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"<html>login</html>", "the credentials answer is not JSON"},
      {R"({"credentials":{}} x)", "the credentials answer is not JSON"},
      {R"({"credentials":null})", shape},
      {R"({"credentials":["sk-1"]})", shape},
      {R"({"credentials":{},"updatedAt":5})", shape},
      {R"([{},null,3])", shape},
      {R"("text")", shape},
  };
  for (const auto& [text, message] : rows) {
    std::string body = text;
    auto got = efb::client::parse_credentials(body);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error(), EfbError::unreadable(message)) << text;
  }
}

TEST(EfbCacheNames, KeysBecomeSafeFileNamesInTheirFolders) {
  // Each replaced character gives one underscore, so é gives one although it takes two bytes in
  // UTF-8. Dots and slashes are replaced too, which keeps "../x" from naming a parent folder, and
  // an empty key still gets a name.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"knowledge-EGLL", "knowledge-EGLL"}, {"a/b c", "a_b_c"}, {"\u00e9lan", "_lan"}, {"", "_"}, {"../x", "___x"},
  };
  for (const auto& [key, safe] : rows) EXPECT_EQ(efb::cache::sanitise_key(key), safe) << key;
  avrel::common::cache::EfbCache cache("/data/efb-cache");
  EXPECT_EQ(efb::cache::entry_path(cache, "knowledge-EGLL"), std::filesystem::path("/data/efb-cache/knowledge-EGLL.json"));
  EXPECT_EQ(efb::cache::knowledge_key("SADF"), "knowledge-SADF");

  // This has to be set before the three calls below, whose expected folders all lie under it. The
  // cache, the queue and the outbox each have a folder of their own.
  const avrel::test::ScopedEnv appdata("APPDATA", "/roaming");
  EXPECT_EQ(efb::cache::cache_dir(), std::filesystem::path("/roaming/AvrelATC/efb-cache"));
  EXPECT_EQ(efb::queue::queue_dir(), std::filesystem::path("/roaming/AvrelATC/efb-queue"));
  EXPECT_EQ(efb::transit_outbox::outbox_dir(), std::filesystem::path("/roaming/AvrelATC/efb-transit"));
}

TEST(EfbEnvelope, OneRecordNeedsItsData) {
  auto account = efb::record_from_body<efb::AccountRule>(R"({"data":{"userId":"u1","displayName":"P"}})");
  ASSERT_TRUE(account) << efb::describe_error(account.error());
  EXPECT_EQ(account->user_id, "u1");
  // A null "data" and a missing one give the same error.
  for (const std::string body : {R"({"data":null})", R"({"page":{}})"}) {
    EXPECT_EQ(efb::record_from_body<efb::AccountRule>(body),
              std::unexpected(EfbError::unreadable("the response carried no data")))
        << body;
  }
  // Here the data is present but has the wrong type inside, which counts as an unreadable answer
  // as well.
  auto broken = efb::record_from_body<efb::AccountRule>(R"({"data":{"userId":5}})");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, EfbErrorKind::UnreadableAnswer);
  // An aerodrome that carries only its ident is enough for the record to be read.
  auto nearby = efb::record_from_body<efb::NearbyRule>(R"({"data":{"radiusNm":25,"aerodromes":[{"ident":"SADF"}]}})");
  ASSERT_TRUE(nearby) << efb::describe_error(nearby.error());
  ASSERT_EQ(nearby->aerodromes.size(), 1U);
}

}  // namespace
