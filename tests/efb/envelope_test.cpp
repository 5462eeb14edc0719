// The answer wrappers, the refusal count, the credentials answer and the
// messages answer: edge cases as tables, exact texts, and the secret
// handling of provider keys.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "avrel/common/json/reader.hpp"
#include "avrel/efb/envelope.hpp"
#include "avrel/efb/records_messages.hpp"
#include "avrel/efb/refusals.hpp"
#include "avrel/efb/wire_credentials.hpp"

namespace {

namespace client = avrel::efb::client;
namespace queue = avrel::efb::queue;
namespace messages = avrel::efb::messages;
namespace json = avrel::common::json;

TEST(EfbEnvelope, UploadAnswers) {
  // A row with reads false must fail, and cursor then holds the part of the message to look for,
  // so it has to be set in such rows.
  struct Row {
    std::string_view body;
    bool reads;
    std::optional<client::Accepted> data;
    std::optional<std::string> cursor;  // or, for a failure, a part of its message
  };
  // Members left out of data become empty text or 0, so an empty object gives a default Accepted,
  // while null or a missing data gives none. Null is refused inside Accepted, for eventsStored as
  // for id. The counts are 32-bit: 4294967295 is read, 4294967296 is not, and 3.0 is refused
  // although its value is whole. Unknown members such as note are skipped, but a repeated known
  // one is an error.
  const std::vector<Row> rows = {
      {R"({"data":{"eventsStored":3}})", true, client::Accepted{"", "", "", 3, 0}, std::nullopt},
      {R"({"data":{"id":"s1","status":"stored","receivedAt":"r","eventsStored":4294967295,"eventsDropped":2,"note":[1,{"a":2}]}})",
       true, client::Accepted{"s1", "stored", "r", 4294967295U, 2}, std::nullopt},
      {R"({"data":null})", true, std::nullopt, std::nullopt},
      {R"({"page":{}})", true, std::nullopt, std::nullopt},
      {R"({"data":{},"page":{"nextCursor":"c2"}})", true, client::Accepted{}, "c2"},
      {R"({"data":{},"page":{"nextCursor":null}})", true, client::Accepted{}, std::nullopt},
      {R"({"data":{"eventsStored":-1}})", false, {}, "u32"},
      {R"({"data":{"eventsStored":3.0}})", false, {}, "u32"},
      {R"({"data":{"eventsStored":4294967296}})", false, {}, "u32"},
      {R"({"data":{"eventsStored":null}})", false, {}, "u32"},
      {R"({"data":{"id":null}})", false, {}, "a string"},
      {R"({"data":{"id":"a","id":"b"}})", false, {}, "duplicate field `id`"},
      {R"({"data":{},"data":{}})", false, {}, "duplicate field `data`"},
      {R"({"data":[]})", false, {}, "struct Accepted"},
      {R"([{}])", false, {}, "struct Envelope"},
      {R"({"data":{}} x)", false, {}, "trailing characters"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.body);
    auto got = client::read_envelope(row.body);
    ASSERT_EQ(got.has_value(), row.reads) << (got ? "" : got.error().text());
    if (!row.reads) {
      EXPECT_NE(got.error().message.find(*row.cursor), std::string::npos) << got.error().message;
      continue;
    }
    EXPECT_EQ(got->data, row.data);
    // A missing page, an empty page and a null nextCursor all end up as no cursor.
    EXPECT_EQ(got->page ? got->page->next_cursor : std::nullopt, row.cursor);
  }
  EXPECT_EQ(client::read_accepted(R"({"id":"x","id":"y"})").error().message.substr(0, 23), "duplicate field `id`");
}

TEST(EfbEnvelope, ErrorBodiesAndTheirTexts) {
  struct Row {
    std::string_view body;
    bool reads;
    std::optional<std::string> message;  // refusal_message
    std::optional<std::string> detail;   // refusal_detail
  };
  // refusal_message prefers the message and falls back to the code; refusal_detail does the
  // reverse. Both trim first, so a code of two spaces counts as absent and m is used for both. The
  // code forbidden with a message gives the message for one and forbidden for the other. A plain
  // string under error serves as both. A body that does not read gives none from both.
  const std::vector<Row> rows = {
      {R"({"error":{"code":" plan_limit "}})", true, "plan_limit", "plan_limit"},
      {R"({"error":{"code":"forbidden","message":"  Your plan does not allow this. "}})", true,
       "Your plan does not allow this.", "forbidden"},
      {R"({"error":{"code":"  ","message":"m"}})", true, "m", "m"},
      {R"({"error":"  flat text\n"})", true, "flat text", "flat text"},
      {R"({"error":null})", true, std::nullopt, std::nullopt},
      {R"({"error":{}})", true, std::nullopt, std::nullopt},
      {R"({})", true, std::nullopt, std::nullopt},
      {R"({"error":{"message":"x"},"note":[1,{"a":2}]})", true, "x", "x"},
      {R"({"error":42})", false, std::nullopt, std::nullopt},
      {R"({"error":{"message":5}})", false, std::nullopt, std::nullopt},
      {R"({"error":{"code":"a","code":"b"}})", false, std::nullopt, std::nullopt},
      {R"({"error":"a","error":"b"})", false, std::nullopt, std::nullopt},
      {"not json", false, std::nullopt, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.body);
    EXPECT_EQ(client::read_error_envelope(row.body).has_value(), row.reads);
    EXPECT_EQ(client::refusal_message(row.body), row.message);
    EXPECT_EQ(client::refusal_detail(row.body), row.detail);
  }
  auto body = client::read_api_error_body(R"({"code":"c"})");
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(std::get<client::ApiError>(*body), (client::ApiError{"c", ""}));
  // Null is refused as an error body itself, although the envelope above accepts null under error
  // as no error.
  EXPECT_FALSE(client::read_api_error_body("null").has_value());
  auto parsed = json::parse(R"({"code":"a","code":"b"})");
  ASSERT_TRUE(parsed.has_value());
  // The parser keeps both code members in its tree, so the repetition is noticed only when the
  // tree is read as an ApiError.
  EXPECT_EQ(client::api_error_from_content(*parsed).error().message, "duplicate field `code`");
  EXPECT_EQ(client::string_from_content(json::Value(std::string("t"))).value(), "t");
  EXPECT_FALSE(client::string_from_content(json::Value::u64(1)).has_value());
}

TEST(EfbRefusals, ReadWriteAndCount) {
  struct Row {
    std::string_view text;
    std::optional<queue::Refusals> expected;
    std::string_view error_part;
  };
  // With both fields missing, count is the one named. The order of the keys does not matter and
  // extra is skipped. Rows with an empty error_part check only that the read fails, since an empty
  // text is found in every message.
  const std::vector<Row> rows = {
      {R"({"count":2,"reason":"too large"})", queue::Refusals{2, "too large"}, ""},
      {R"({"reason":"x","count":4294967295,"extra":{"a":[]}})", queue::Refusals{4294967295U, "x"}, ""},
      {R"({"count":2})", std::nullopt, "missing field `reason`"},
      {R"({"reason":"x"})", std::nullopt, "missing field `count`"},
      {R"({})", std::nullopt, "missing field `count`"},
      {R"({"count":-1,"reason":"x"})", std::nullopt, ""},
      {R"({"count":1,"count":1,"reason":"x"})", std::nullopt, "duplicate field `count`"},
      {R"([1,"x"])", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    auto got = queue::read_refusals(row.text);
    if (!row.expected) {
      ASSERT_FALSE(got.has_value());
      EXPECT_NE(got.error().message.find(row.error_part), std::string::npos) << got.error().message;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(*got, *row.expected);
  }

  std::string out;
  queue::write_refusals(queue::Refusals{3, "say \"no\"\n"}, out);
  // The exact bytes are fixed: count before reason, no spaces, and the quotes and line break in
  // the reason written as escapes.
  EXPECT_EQ(out, R"({"count":3,"reason":"say \"no\"\n"})");

  // 500 characters of two bytes each: the first 400 characters are kept.
  std::string long_reason;
  for (int i = 0; i < 500; ++i) long_reason += "\xC3\xA9";
  auto first = queue::after_refusal(std::nullopt, long_reason);
  EXPECT_EQ(first.count, 1U);
  // 400 characters of two bytes make 800 bytes. A limit counted in bytes would give another size.
  EXPECT_EQ(first.reason.size(), 800U);
  // The count goes up by one and the newest reason replaces the old.
  EXPECT_EQ(queue::after_refusal(queue::Refusals{1, "a"}, "b"), (queue::Refusals{2, "b"}));
  // The count stays at the 32-bit maximum instead of wrapping to 0.
  EXPECT_EQ(queue::after_refusal(queue::Refusals{4294967295U, "a"}, "b").count, 4294967295U);
  // A broken byte becomes U+FFFD, so the file is still valid JSON.
  std::string written;
  queue::write_refusals(queue::after_refusal(std::nullopt, "a\xFF"), written);
  EXPECT_EQ(written, "{\"count\":1,\"reason\":\"a\xEF\xBF\xBD\"}");
  EXPECT_TRUE(queue::read_refusals(written).has_value());
}

TEST(EfbCredentials, AnswersAndKeptKeys) {
  struct Row {
    std::string body;
    std::optional<std::string> error;
    std::vector<std::pair<std::string, std::string>> keys;
    std::optional<std::string> updated_at;
  };
  // Credentials inside a data object win over those outside, but data that is not an object is
  // passed over. Keys are trimmed and blank ones dropped, so openai gives sk-1 and windy nothing.
  // The names OpenAI and other are dropped, and so is a key that is not text, without failing the
  // answer. The later of two openaip keys is kept. Credentials that are null fail, while a null
  // updatedAt counts as absent.
  const std::vector<Row> rows = {
      {R"({})", std::nullopt, {}, std::nullopt},
      {R"({"credentials":null})", "the credentials answer does not have the documented shape", {}, std::nullopt},
      {R"({"credentials":"sk-secret"})", "the credentials answer does not have the documented shape", {}, std::nullopt},
      {R"({"credentials":{"openai":5}})", std::nullopt, {}, std::nullopt},
      {R"({"credentials":{"openai":" sk-1 ","OpenAI":"sk-2","other":"sk-3","windy":"   ","xai":"x1"},"updatedAt":"u"})",
       std::nullopt, {{"openai", "sk-1"}, {"xai", "x1"}}, "u"},
      {R"({"data":{"credentials":{"tavily":"tv","anthropic":"an"}},"credentials":{"openai":"outer"}})", std::nullopt,
       {{"tavily", "tv"}, {"anthropic", "an"}}, std::nullopt},
      {R"({"data":"x","credentials":{"openrouter":"or"}})", std::nullopt, {{"openrouter", "or"}}, std::nullopt},
      {R"({"credentials":{"openaip":"a","openaip":"b"},"updatedAt":null,"note":[1,{"a":2}]})", std::nullopt,
       {{"openaip", "b"}}, std::nullopt},
      {R"({"updatedAt":7})", "the credentials answer does not have the documented shape", {}, std::nullopt},
      {R"([])", "the credentials answer does not have the documented shape", {}, std::nullopt},
      {R"({"credentials":)", "the credentials answer is not JSON", {}, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.body);
    // The call overwrites the text it is given, so it works on a copy of the constant row.
    std::string body = row.body;
    auto got = client::credentials_from_body(body);
    // No byte other than zero may be left, which also holds for an emptied string. The check comes
    // before the branch on error, so a failed read has to wipe the body too.
    EXPECT_EQ(body.find_first_not_of('\0'), std::string::npos) << "the body is wiped";
    if (row.error) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), *row.error);
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error();
    std::vector<std::pair<std::string, std::string>> keys;
    for (const auto& k : got->keys) keys.emplace_back(k.provider, std::string(k.key.view()));
    EXPECT_EQ(keys, row.keys);
    EXPECT_EQ(got->updated_at, row.updated_at);
  }
}

TEST(EfbCredentials, ReadingWipesTheTreeAndNeverQuotesAKey) {
  auto v = json::parse(R"({"credentials":{"openai":"sk-live-123"},"other":["sk-live-456"]})");
  ASSERT_TRUE(v.has_value());
  // Reading changes v: the keys are handed over in wire and the texts in the tree are cleared.
  auto wire = client::read_credentials_wire(*v);
  ASSERT_TRUE(wire.has_value());
  ASSERT_TRUE(wire->credentials.at("openai").has_value());
  EXPECT_EQ(wire->credentials.at("openai")->view(), "sk-live-123");
  // Every text left in the tree (member names included) is wiped.
  for (const auto& [name, entry] : v->as_object()) {
    EXPECT_TRUE(name.empty());
    // The names are wiped, so the member other can no longer be found by name and is told apart by
    // being an array. Its text is not part of credentials and must be cleared all the same.
    if (entry.is_array()) {
      EXPECT_TRUE(entry.as_array().front().as_string().empty());
    }
  }

  auto bad = json::parse(R"({"credentials":"sk-live-789","updatedAt":"sk-live-000"})");
  ASSERT_TRUE(bad.has_value());
  // A type error in a command quotes the string it met; here the message must not, since that
  // string may be a key.
  auto err = client::read_credentials_wire(*bad);
  ASSERT_FALSE(err.has_value());
  EXPECT_EQ(err.error().message.find("sk-live"), std::string::npos) << err.error().message;
  auto bad_time = json::parse(R"({"updatedAt":["sk-live-000"]})");
  auto err2 = client::read_credentials_wire(*bad_time);
  ASSERT_FALSE(err2.has_value());
  EXPECT_EQ(err2.error().message.find("sk-live"), std::string::npos);
}

TEST(EfbMessages, MessageRecordAndAnswer) {
  struct Row {
    std::string_view element;
    std::optional<messages::Message> expected;
  };
  // Only id is required; the other members default to empty text or false. A null subject is read
  // as none, whereas null for from, body or fromAdministrator fails the record.
  const std::vector<Row> rows = {
      {R"({"id":"m1"})", messages::Message{"m1", "", false, false, std::nullopt, "", ""}},
      {R"({"id":"m2","from":"Ops","fromAdministrator":true,"broadcast":true,"subject":"Hi","body":"B","sentAt":"t","x":[]})",
       messages::Message{"m2", "Ops", true, true, "Hi", "B", "t"}},
      {R"({"id":"m3","subject":null,"extra":{}})", messages::Message{"m3", "", false, false, std::nullopt, "", ""}},
      {R"({"id":"m","from":null})", std::nullopt},
      {R"({"id":"m","body":null})", std::nullopt},
      {R"({"id":"m","fromAdministrator":null})", std::nullopt},
      {R"({"id":"m","broadcast":1})", std::nullopt},
      {R"({"id":5})", std::nullopt},
      {R"({"from":"x"})", std::nullopt},
      {R"(["m"])", std::nullopt},
      {R"("m")", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.element);
    auto v = json::parse(row.element);
    ASSERT_TRUE(v.has_value());
    auto got = messages::read_message(*v);
    ASSERT_EQ(got.has_value(), row.expected.has_value());
    if (got) {
      EXPECT_EQ(*got, *row.expected);
    }
  }

  const std::string long_id(201, 'a');
  const std::string answer = R"({"unread":1,"data":[{"id":"a"},{"id":"   "},{"id":")" + long_id +
                             R"("},{"id":"t\tb"},{"id":"with space"},7,{"id":"c","body":null},{"id":"d"}]})";
  auto got = messages::parse_messages_answer(answer);
  ASSERT_TRUE(got.has_value());
  std::vector<std::string> ids;
  for (const auto& m : got->messages) ids.push_back(m.id);
  // Of eight elements three are kept. The blank id, the 201 letters, the tab, the bare 7 and the
  // null body each drop their own element and do not fail the answer.
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "with space", "d"}));
  // The answer says 1 unread but three messages were kept, and the larger number is given. In the
  // first row below it is the other way round: 7 against three messages gives 7.
  EXPECT_EQ(got->unread, 3U);

  struct AnswerRow {
    std::string_view body;
    std::optional<std::string> error;
    std::uint32_t unread;
  };
  // An unread number outside 32 bits is brought to the nearest end, 4294967295 or 0, and one
  // written as 2.0 counts as 0. Missing or null data is accepted, but an object or a string there
  // fails the whole answer.
  const std::vector<AnswerRow> answers = {
      {R"({"unread":7,"data":[{"id":"a"},{"id":"b"},{"id":"c"}]})", std::nullopt, 7},
      {R"({"unread":99999999999})", std::nullopt, 4294967295U},
      {R"({"unread":-3,"data":null})", std::nullopt, 0},
      {R"({"unread":2.0})", std::nullopt, 0},
      {R"({})", std::nullopt, 0},
      {R"({"data":{}})", "the messages answer's data is not a list", 0},
      {R"({"data":"x"})", "the messages answer's data is not a list", 0},
      {R"({"data":[)", "the messages answer is not JSON", 0},
  };
  for (const auto& row : answers) {
    SCOPED_TRACE(row.body);
    auto a = messages::parse_messages_answer(row.body);
    if (row.error) {
      ASSERT_FALSE(a.has_value());
      EXPECT_EQ(a.error(), *row.error);
    } else {
      ASSERT_TRUE(a.has_value());
      EXPECT_EQ(a->unread, row.unread);
    }
  }

  struct IdRow {
    std::string id;
    bool usable;
  };
  // Spaces around an id are allowed as long as something else is there. Control characters are
  // refused, including 7F and the two-byte C2 85, which is U+0085, while letters beyond ASCII are
  // accepted, as in the last row.
  const std::vector<IdRow> ids_table = {
      {"msg-1", true},         {std::string(200, 'x'), true}, {std::string(201, 'x'), false}, {"  ", false},
      {"", false},             {"a\tb", false},               {"a\x7F", false},               {"a\xC2\x85", false},
      {" padded ", true},      {"\xC3\xA9t\xC3\xA9", true},
  };
  for (const auto& row : ids_table) {
    EXPECT_EQ(messages::is_usable_message_id(row.id), row.usable) << row.id;
  }
}

}  // namespace
