// The EFB client's rules that need no server: error texts, the base-address
// override, ids, query strings, error bodies, Retry-After and the answer
// mapping, and the capped buffer.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "avrel/efb/client.hpp"

namespace efb = avrel::efb;
namespace client = avrel::efb::client;
using efb::EfbError;
using efb::EfbErrorKind;

namespace {

// Compares whole sentences, so a changed word, status number or position of the inserted detail
// fails. Note the argument order of too_large: actual size first, limit second.
TEST(EfbErrorText, EveryKindHasItsFixedText) {
  struct Row {
    EfbError error;
    std::string text;
  };
  const std::vector<Row> rows = {
      {EfbError::unreachable("connection refused"), "the Orvane EFB could not be reached: connection refused"},
      {EfbError::key_rejected(), "the Orvane EFB did not accept the key (HTTP 401) \u2014 it may have been rotated"},
      {EfbError::account_refused("suspended"), "the Orvane EFB refused this account (HTTP 403): suspended"},
      {EfbError::not_found(), "the Orvane EFB has no such record (HTTP 404)"},
      {EfbError::gone(), "the pilot deleted this session in the Orvane EFB (HTTP 410)"},
      {EfbError::request_refused("bad limit"), "the Orvane EFB refused the request (HTTP 400): bad limit"},
      {EfbError::too_large(512001, 512000), "the snapshot is 512001 bytes, over the 512000 byte limit"},
      {EfbError::unsupported_media_type(), "the Orvane EFB expects application/json (HTTP 415)"},
      {EfbError::rate_limited(120), "the Orvane EFB rate limit was reached (HTTP 429); not before 120 s"},
      {EfbError::http(503), "the Orvane EFB answered HTTP 503"},
      {EfbError::unreadable("the response carried no data"),
       "the Orvane EFB answered something this client could not read: the response carried no data"},
      {EfbError::bad_session_id("x"),
       "\"x\" is not a session id: 3 to 128 characters of [A-Za-z0-9._-], starting with a letter or a digit"},
      {EfbError::client_not_built("no TLS"), "the Orvane EFB client could not be built: no TLS"},
      {EfbError::queue_not_written("disk full"), "the Orvane EFB queue could not be written: disk full"},
  };
  for (const auto& row : rows) EXPECT_EQ(efb::describe_error(row.error), row.text) << efb::kind_name(row.error.kind);
}

// An absent or blank value means the built-in address, without any text. An accepted one returns
// the cleaned URL and a warning, and a refused one returns no URL but the reason.
TEST(EfbBaseUrl, OverrideIsAcceptedOnlyForTheTwoLocalHosts) {
  using O = client::BaseUrlCheck::Outcome;
  const std::string local_warning =
      "AVREL_EFB_API_URL points the Orvane EFB client at a local server; nothing will reach the pilot's real account";
  struct Row {
    std::optional<std::string> value;
    O outcome;
    std::string url;
    std::string text;
  };
  const std::vector<Row> rows = {
      {std::nullopt, O::UseBuiltIn, "", ""},
      {"", O::UseBuiltIn, "", ""},
      {" \t\u3000 ", O::UseBuiltIn, "", ""},
      {"http://127.0.0.1:8080/", O::Accept, "http://127.0.0.1:8080", local_warning},
      {"  http://localhost:9/api//  ", O::Accept, "http://localhost:9/api", local_warning},
      {"https://LOCALHOST:9", O::Accept, "https://LOCALHOST:9", local_warning},
      {"HTTP://127.0.0.1:8080", O::Refuse, "", "AVREL_EFB_API_URL is not an http or https URL"},
      {"127.0.0.1:8080", O::Refuse, "", "AVREL_EFB_API_URL is not an http or https URL"},
      {"ftp://127.0.0.1", O::Refuse, "", "AVREL_EFB_API_URL is not an http or https URL"},
      {"http:///v1", O::Refuse, "", "AVREL_EFB_API_URL is not an http or https URL"},
      {"http://user@127.0.0.1:8080", O::Refuse, "",
       "AVREL_EFB_API_URL carries user information before an @, which hides the real host"},
      {"http://[::1]:8080", O::Refuse, "", "AVREL_EFB_API_URL names [, which is not the Orvane EFB"},
      {"http://127.0.0.2:8080", O::Refuse, "", "AVREL_EFB_API_URL names 127.0.0.2, which is not the Orvane EFB"},
      {"https://evil.example/v1", O::Refuse, "", "AVREL_EFB_API_URL names evil.example, which is not the Orvane EFB"},
      {"https://localhost.evil.example", O::Refuse, "",
       "AVREL_EFB_API_URL names localhost.evil.example, which is not the Orvane EFB"},
      {"http://api.orvane-efb.app", O::Refuse, "", "AVREL_EFB_API_URL names the product host over http, not https"},
      {"https://API.Orvane-EFB.app/v1", O::Refuse, "",
       "AVREL_EFB_API_URL adds a path to the product host; the API is rooted at /v1"},
      {"https://api.orvane-efb.app?x=1", O::Refuse, "",
       "AVREL_EFB_API_URL adds a path to the product host; the API is rooted at /v1"},
      {"https://api.orvane-efb.app:8443/", O::UseBuiltIn, "", ""},
  };
  for (const auto& row : rows) {
    // Keeps an unset variable apart from an empty one on the way in, although both rows expect the
    // same outcome. The view points into row, which outlives the call.
    std::optional<std::string_view> value;
    if (row.value) value = *row.value;
    const auto got = client::check_base_url(value);
    EXPECT_EQ(got, (client::BaseUrlCheck{row.outcome, row.url, row.text})) << (row.value ? *row.value : "(unset)");
  }
}

TEST(EfbBaseUrl, SplitGivesSchemeAuthorityAndRest) {
  EXPECT_EQ(client::split_http_url("https://h:1/a?b#c"), (client::UrlParts{"https", "h:1", "/a?b#c"}));
  EXPECT_EQ(client::split_http_url("http://h?q"), (client::UrlParts{"http", "h", "?q"}));
  EXPECT_EQ(client::split_http_url("http://h"), (client::UrlParts{"http", "h", ""}));
  EXPECT_EQ(client::split_http_url("Https://h"), std::nullopt);
  EXPECT_EQ(client::split_http_url("https://"), std::nullopt);
  EXPECT_EQ(client::split_http_url("https:/h"), std::nullopt);
}

TEST(EfbRecordId, SameRuleAsSessionIds) {
  const std::vector<std::pair<std::string, bool>> rows = {
      {"abc", true},  {"run-2026.01_x", true}, {std::string(128, 'a'), true}, {"ab", false},
      {".ab", false}, {"-ab", false},          {"a/b", false},               {std::string(129, 'a'), false},
      {".", false},   {"..", false},           {"a b", false},               {"\u00e9ab", false},
  };
  for (const auto& [id, ok] : rows) {
    const auto got = client::check_record_id(id);
    EXPECT_EQ(got.has_value(), ok) << id;
    if (ok) {
      EXPECT_EQ(*got, id);
    } else {
      // The refusal repeats the id in its text and uses the kind of an HTTP 400 answer, although
      // nothing has been sent.
      EXPECT_EQ(got.error(), EfbError::request_refused(id + " is not a record id"));
    }
  }
}

TEST(EfbQuery, PairsArePercentEncodedInOrder) {
  EXPECT_EQ(client::query_string({}), "");
  EXPECT_EQ(client::query_string({{"limit", "200"}, {"cursor", "a b"}}), "?limit=200&cursor=a%20b");
  EXPECT_EQ(client::query_string({{"q", "\u00e9+&=/?"}}), "?q=%C3%A9%2B%26%3D%2F%3F");
  // percent_encode appends to its output; the leading x shows that earlier content is kept.
  std::string out = "x";
  client::percent_encode("AZaz09-._~ \x01\xff", out);
  EXPECT_EQ(out, "xAZaz09-._~%20%01%FF");
}

// The two readers differ in what they prefer: api_error_message takes the message and falls back
// to the code, api_error_detail takes the code and falls back to the message.
TEST(EfbErrorBody, MessageAndDetailTexts) {
  struct Row {
    std::string body;
    std::optional<std::string> message;
    std::optional<std::string> detail;
  };
  // An array is read by position as code, then message, so ["c1","m1"] gives "m1" as message and
  // "c1" as detail, while a third element makes it unreadable. A blank message counts as missing.
  // Bodies that give neither text leave the caller to use the status phrase, as the "403
  // Forbidden" row of the mapping test shows.
  const std::vector<Row> rows = {
      {R"({"error":{"code":"suspended","message":"  "}})", "suspended", "suspended"},
      {R"({"error":{"code":"suspended","message":" Account suspended "}})", "Account suspended", "suspended"},
      {R"({"error":{"message":"only a message"}})", "only a message", "only a message"},
      {R"({"error":["c1","m1"]})", "m1", "c1"},
      {R"({"error":["c1"]})", "c1", "c1"},
      {R"({"error":["c1","m1","x"]})", std::nullopt, std::nullopt},
      {R"({"error":"  plain text  "})", "plain text", "plain text"},
      {R"({"error":"   "})", std::nullopt, std::nullopt},
      {R"({"other":1})", std::nullopt, std::nullopt},
      {"<html>busy</html>", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(client::api_error_message(row.body), row.message) << row.body;
    EXPECT_EQ(client::api_error_detail(row.body), row.detail) << row.body;
  }
}

// Blanks around the number and one leading plus are allowed, but at least one digit is needed. The
// largest 64-bit value is kept and the next one up is absent rather than wrapped round to 0. A
// date is absent too, and the answer mapping then waits 60 seconds.
TEST(EfbRetryAfter, DigitsOnlyElseAbsent) {
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::uint64_t>>> rows = {
      {"120", 120},
      {"  120\t", 120},
      {"+5", 5},
      {"0", 0},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"Wed, 21 Oct 2026 07:28:00 GMT", std::nullopt},
      {"-5", std::nullopt},
      {"2.5", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"1 2", std::nullopt},
      {"12\x7f", std::nullopt},
      {"\xc3\xa9", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [value, seconds] : rows) {
    std::optional<std::string_view> v;
    if (value) v = *value;
    EXPECT_EQ(client::parse_retry_after(v), seconds) << (value ? *value : "(none)");
  }
}

// The same coded body runs through several statuses to show which of them read it: 400 takes the
// message, 403 takes the code, and 401, 404 and 500 ignore it.
TEST(EfbAnswerMapping, EveryStatusRow) {
  struct Row {
    std::uint16_t status;
    std::optional<std::string> retry_after;
    std::string body;
    EfbError expected;
  };
  const std::string coded = R"({"error":{"code":"plan_locked","message":"The plan is locked"}})";
  // The comparison includes http_status, so the expected errors get the status of their row. The
  // http() rows already name it as their argument.
  auto with_status = [](EfbError e, std::uint16_t s) {
    e.http_status = s;
    return e;
  };
  // Statuses without a kind of their own, such as 301, 102 and 599, keep their number in an
  // HttpStatus error.
  const std::vector<Row> rows = {
      {400, {}, "", with_status(EfbError::request_refused("400 Bad Request"), 400)},
      {400, {}, coded, with_status(EfbError::request_refused("The plan is locked"), 400)},
      {401, {}, coded, with_status(EfbError::key_rejected(), 401)},
      {403, {}, coded, with_status(EfbError::account_refused("plan_locked"), 403)},
      {403, {}, "not json", with_status(EfbError::account_refused("403 Forbidden"), 403)},
      {404, {}, coded, with_status(EfbError::not_found(), 404)},
      {410, {}, "", with_status(EfbError::gone(), 410)},
      {413, {}, "", with_status(EfbError::too_large(0, 0), 413)},
      {415, {}, "", with_status(EfbError::unsupported_media_type(), 415)},
      {429, " 120 ", "", with_status(EfbError::rate_limited(120), 429)},
      {429, "+5", "", with_status(EfbError::rate_limited(5), 429)},
      {429, "Wed, 21 Oct 2026 07:28:00 GMT", "", with_status(EfbError::rate_limited(60), 429)},
      {429, {}, "", with_status(EfbError::rate_limited(60), 429)},
      {301, {}, "", EfbError::http(301)},
      {102, {}, "", EfbError::http(102)},
      {500, {}, coded, EfbError::http(500)},
      {599, {}, "", EfbError::http(599)},
  };
  for (const auto& row : rows) {
    std::optional<std::string_view> wait;
    if (row.retry_after) wait = *row.retry_after;
    EXPECT_EQ(client::error_for_answer(row.status, wait, row.body, 0, 0), row.expected) << row.status << " " << row.body;
  }
  // The sizes a caller passes reach TooLarge; a status without a phrase says so.
  EXPECT_EQ(client::error_for_answer(413, {}, "", 600000, 512000).size, 600000U);
  EXPECT_EQ(client::error_for_answer(400, {}, "", 0, 0).text, "400 Bad Request");
  // 499 lies in the 4xx range but has no kind and no phrase, so it ends up with the plain HTTP
  // statuses.
  EXPECT_EQ(client::error_for_answer(499, {}, "", 0, 0).kind, EfbErrorKind::HttpStatus);
  EXPECT_EQ(client::reason_phrase(499), std::nullopt);
}

// The cap is inclusive: 600 and 400 bytes fill it exactly, and the next single byte is refused.
TEST(EfbAnswerCap, ExactlyTheCapIsKeptOneMoreIsRefused) {
  std::string buffer;
  ASSERT_TRUE(client::append_capped(buffer, std::string(600, 'a'), 1000));
  ASSERT_TRUE(client::append_capped(buffer, std::string(400, 'b'), 1000));
  EXPECT_EQ(buffer.size(), 1000U);
  const auto refused = client::append_capped(buffer, "c", 1000);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), EfbError::unreadable("the answer is larger than 1000 bytes"));
  // A refused piece leaves the buffer as it was, with no part of it appended.
  EXPECT_EQ(buffer.size(), 1000U);
}

TEST(EfbUserAgent, NamesProductVersionAndSite) {
  // The same text is spelled out in client_standin_test.cpp, so a version change has to be made in
  // both places.
  EXPECT_EQ(client::user_agent(), "AvrelATC/2.41.0-beta (+avrelatc.app)");
}

}  // namespace
