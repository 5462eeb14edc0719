// The reference search: the query, the site check, excerpts and passages as
// tables, then the search against the service stand-in with the gate on a
// manual clock (request body, cache week, spacing, back-off, pause) and the
// client that cannot be built.

#include <avrel/world/reference.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <avrel/common/clock.hpp>
#include <avrel/common/log.hpp>
#include <avrel/world/world_cache.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "standin_process.hpp"
#include "world_test_support.hpp"

namespace avrel::world::reference {
namespace {

namespace test = avrel::test;
namespace logging = common::logging;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using common::secret::SecretString;

// Both parts are trimmed first. A context that is blank after trimming leaves the parentheses out,
// and a blank question gives an empty query even when there is a context, which is what lets the
// search return without asking.
TEST(SearchQuery, TheTrimmedQuestionWithTheContextInParentheses) {
  struct Case {
    const char* question;
    const char* context;
    const char* query;
  };
  // Trimming covers Unicode spaces too: the fourth case has a no-break space (U+00A0) before the
  // context and an em space (U+2003) after it. The literal is split there because a hex escape
  // takes every hex digit that follows, so the C of C172 would be read as part of it.
  const std::vector<Case> cases = {
      {"  Vx speed?  ", "C172", "Vx speed? (C172)"},
      {"  Vx speed?  ", "", "Vx speed?"},
      {"Vx speed?", " \t ", "Vx speed?"},
      {"Vx speed?", "\xc2\xa0" "C172\xe2\x80\x83", "Vx speed? (C172)"},
      {"   ", "C172", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(search_query(c.question, c.context), c.query) << c.question;
}

TEST(DomainOf, TheHostMustBeAnAllowedSiteOrBelowOne) {
  struct Case {
    const char* url;
    std::optional<std::string_view> domain;
  };
  const std::vector<Case> cases = {
      {"https://faa.gov/x", "faa.gov"},
      {"https://www.faa.gov/air_traffic/", "faa.gov"},
      {"http://a.b.skybrary.aero", "skybrary.aero"},
      {"https://notfaa.gov/x", std::nullopt},
      {"https://faa.gov.evil.com/", std::nullopt},
      {"https://user:pw@www.icao.int:8443/doc", "icao.int"},
      {"https://faa.gov@evil.com/", std::nullopt},
      {"https://evil.com/?u=https://faa.gov", std::nullopt},
      {"https://evil.com#faa.gov", std::nullopt},
      {"https://WWW.FAA.GOV./x", "faa.gov"},
      {"https://faa.gov..", "faa.gov"},
      {"HTTPS://faa.gov/", std::nullopt},
      {"ftp://faa.gov/", std::nullopt},
      {"faa.gov", std::nullopt},
      {"//faa.gov", std::nullopt},
      {"https://", std::nullopt},
      {"https://.faa.gov", "faa.gov"},
      {"https://ais.anac.gob.ar/aip", "anac.gob.ar"},
      {"https://www.argentina.gob.ar/anac", "argentina.gob.ar"},
      {"https://aviationweather.gov/data", "aviationweather.gov"},
      {"https://forecast.weather.gov/", "weather.gov"},
      {"https://www.ecfr.gov/current/title-14", "ecfr.gov"},
      {"https://www.seguridadaerea.gob.es/", "seguridadaerea.gob.es"},
      {"https://anac.gov.br/", "anac.gov.br"},
  };
  for (const auto& c : cases) EXPECT_EQ(domain_of(c.url), c.domain) << c.url;
}

TEST(Excerpt, WhiteSpaceIsSqueezedAndLongTextsCutAtASpace) {
  const std::string ellipsis = "\xe2\x80\xa6";
  // Six characters a turn reach 300 after exactly 50 turns. The first 220 characters hold 36 whole
  // words and the piece "abcd", so the cut goes back to the space at index 215: 36 × 5 letters and
  // 35 spaces remain.
  std::string words;  // 300 characters of five-letter words
  while (words.size() < 300) words += "abcde ";
  words.resize(300);
  const std::string one_word(300, 'x');
  std::string accented;  // 230 two-byte characters: the cut counts characters, not bytes
  for (int i = 0; i < 230; ++i) accented += "\xc3\xb1";

  struct Case {
    std::string content;
    std::string excerpt;
  };
  // The limit is 220 characters before the ellipsis. A text of exactly 220 stays whole; 219
  // letters and " z" make 221, so the cut falls on the space and the z goes. Without a space to go
  // back to, as in the 300 x's, the word itself is cut at 220. The 230 accented characters keep
  // 440 bytes, which is 220 characters of two bytes.
  const std::vector<Case> cases = {
      {"  a \n\t b\xe2\x80\x83" "c  ", "a b c"},
      {" \n\t ", ""},
      {"", ""},
      {std::string(220, 'y'), std::string(220, 'y')},
      {std::string(219, 'y') + " z", std::string(219, 'y') + ellipsis},
      {std::string(220, 'y') + " z", std::string(220, 'y') + ellipsis},
      {one_word, std::string(220, 'x') + ellipsis},
      {words, words.substr(0, 215) + ellipsis},
      {accented, accented.substr(0, 440) + ellipsis},
  };
  for (const auto& c : cases) EXPECT_EQ(excerpt(c.content), c.excerpt) << c.content;
  EXPECT_LE(excerpt(words).size(), 221U + 2U);  // 221 characters, the last one three bytes
}

// A result needs both an allowed host and text that is not blank after squeezing. A missing title
// is no reason to drop it: the last case keeps an empty one. The URL is carried over unchanged,
// while the domain is the allowed site it matched.
TEST(PassageFromResult, OnlyResultsOnAnAllowedSiteWithTextBecomePassages) {
  struct Case {
    SearchResult result;
    std::optional<Passage> passage;
  };
  const std::vector<Case> cases = {
      {{"  AIM  ", "https://www.faa.gov/aim", " Vx  is\nthe best angle "},
       Passage{"AIM", "faa.gov", "https://www.faa.gov/aim", "Vx is the best angle"}},
      {{"AIM", "https://forum.example.com/aim", "text"}, std::nullopt},
      {{"AIM", "https://www.faa.gov/aim", " \n "}, std::nullopt},
      {{"", "https://ais.anac.gob.ar/aip", "ENR"}, Passage{"", "anac.gob.ar", "https://ais.anac.gob.ar/aip", "ENR"}},
  };
  for (const auto& c : cases) EXPECT_EQ(passage_from_result(c.result), c.passage) << c.result.url;
}

class SearchAgainstStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    ClientOptions options;
    options.base = standin_.base();
    options.allow_plain_http_to_loopback = true;
    options.clock = &clock_;
    // The hook is told of answered searches. The tests below show that a 429 does not raise the
    // count, while a 200 whose body cannot be read does.
    options.count_request = [this] { ++counted_; };
    client_ = new_client(SecretString("test-key"), dir_.path(), std::move(options));
    ASSERT_TRUE(client_);
  }

  std::expected<std::vector<Passage>, WorldError> search_now(std::string question, std::string context = "") {
    return test::run_coroutine(search(*client_, std::move(question), std::move(context), now_));
  }
  std::vector<nlohmann::json> requests() {
    std::vector<nlohmann::json> out;
    for (auto& e : nlohmann::json::parse(standin_.requests())) out.push_back(e);
    return out;
  }

  test::StandIn& standin_ = test::shared_standin();
  test::TempDir dir_;
  // Two times run independently: this clock drives the gate (spacing, back-off, pause), while now_
  // is the Unix time in seconds that dates cache entries. Moving one does not move the other, so a
  // test can age the cache without opening the gate.
  common::ManualClock clock_;
  std::uint64_t now_ = 1'800'000'000;
  int counted_ = 0;
  // Declared last so that it is destroyed first: the options given to the client point at clock_
  // and, through the counting hook, at this fixture.
  std::shared_ptr<ReferenceClient> client_;
};

TEST_F(SearchAgainstStandIn, AQuestionIsAskedOnceWithTheRequestBodyAndCachedPassages) {
  auto got = search_now("  Vx speed?  ", "C172");
  ASSERT_TRUE(got.has_value()) << got.error().text();

  const auto sent = requests();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0]["method"], "POST");
  EXPECT_EQ(sent[0]["path"], "/search");
  bool bearer = false;
  for (const auto& h : sent[0]["headers"]) bearer = bearer || (h[0] == "Authorization" && h[1] == "Bearer test-key");
  EXPECT_TRUE(bearer);
  // The ordered variant keeps the keys as they were sent. Plain nlohmann::json sorts them by name,
  // and the comparison of the key order below would then fail.
  const auto body = nlohmann::ordered_json::parse(avrel::test::base64_decode(sent[0]["body"].get<std::string>()));
  std::vector<std::string> keys;
  for (const auto& [k, v] : body.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"query", "search_depth", "max_results", "include_domains",
                                            "include_domains_mode", "include_answer", "include_raw_content",
                                            "include_images"}));
  EXPECT_EQ(body["query"], "Vx speed? (C172)");
  EXPECT_EQ(body["search_depth"], "basic");
  EXPECT_EQ(body["max_results"], 4);
  EXPECT_EQ(body["include_domains"].size(), 20U);
  EXPECT_EQ(body["include_domains"][0], "anac.gob.ar");
  EXPECT_EQ(body["include_domains_mode"], "filter");
  EXPECT_EQ(body["include_answer"], false);
  EXPECT_EQ(body["include_raw_content"], false);
  EXPECT_EQ(body["include_images"], false);

  // The forum result lies on no allowed site and is dropped.
  ASSERT_EQ(got->size(), 3U);
  EXPECT_EQ((*got)[0], (Passage{"Aeronautical Information Manual", "faa.gov",
                                "https://www.faa.gov/air_traffic/publications/atpubs/aim_html/",
                                "Vx is the speed that gives the greatest altitude in the shortest distance."}));
  EXPECT_EQ((*got)[1].domain, "anac.gob.ar");
  EXPECT_EQ((*got)[2].domain, "skybrary.aero");
  EXPECT_TRUE((*got)[2].excerpt.ends_with("\xe2\x80\xa6"));
  EXPECT_EQ(counted_, 1);

  // The cache key is the finished query, not the question as typed. That is why "Vx speed?"
  // without the outer spaces finds the same entry further down.
  const auto stored = world_cache::read_reference(client_->cache(), "Vx speed? (C172)");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->value, *got);
  EXPECT_EQ(stored->at_unix_s, now_);

  // Asked again within the week (and within the spacing): from the cache.
  standin_.reset();
  // One second short of 7 × 86'400 = 604'800. The manual clock stays where it is, so a request
  // would still be refused for its spacing; an answer here means that the cache is consulted
  // before the gate.
  now_ += 604'799;
  auto again = search_now("Vx speed?", "C172");
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *got);
  EXPECT_TRUE(requests().empty());
}

TEST_F(SearchAgainstStandIn, ACachedAnswerLastsJustUnderAWeek) {
  const std::vector<Passage> cached = {{"T", "faa.gov", "https://faa.gov", "cached"}};
  struct Case {
    std::uint64_t age;
    bool asks;
  };
  for (const Case c : {Case{604'799, false}, Case{604'800, true}, Case{0, false}}) {
    standin_.reset();
    // Ten seconds exceed the spacing between requests, so a case that has to ask is not refused by
    // the gate.
    clock_.advance(10s);
    ASSERT_TRUE(world_cache::write_reference(client_->cache(), "q", cached, now_ - c.age));
    auto got = search_now("q");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(requests().size(), c.asks ? 1U : 0U) << c.age;
    EXPECT_EQ(*got == cached, !c.asks) << c.age;
  }
  // A stored time after now counts as age 0.
  standin_.reset();
  // With unsigned seconds, now minus the stored time would wrap round to a huge age here and send
  // a request, so the age has to stop at 0.
  ASSERT_TRUE(world_cache::write_reference(client_->cache(), "q", cached, now_ + 1000));
  EXPECT_EQ(*search_now("q"), cached);
  EXPECT_TRUE(requests().empty());
}

TEST_F(SearchAgainstStandIn, AnEmptyQuestionAsksNothing) {
  auto got = search_now("   ", "C172");
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->empty());
  EXPECT_TRUE(requests().empty());
  // The cache folder is not even created, so the early return comes before anything is stored.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "reference"));
}

TEST_F(SearchAgainstStandIn, TwoSearchesFourSecondsApartSendOneRequest) {
  ASSERT_TRUE(search_now("first").has_value());
  clock_.advance(4s);
  auto second = search_now("second");
  ASSERT_FALSE(second.has_value());
  // The gate's own refusal has the same text as a real 429, so a caller cannot tell them apart;
  // the request count on the next line can.
  EXPECT_EQ(second.error().text(), standin_.base() + " rate limit reached (HTTP 429); backing off");
  EXPECT_EQ(requests().size(), 1U);
  // 4 s + 1 s = 5 s since the first request. The refused attempt in between did not start the
  // spacing again.
  clock_.advance(1s);
  EXPECT_TRUE(search_now("second").has_value());
  EXPECT_EQ(requests().size(), 2U);
}

TEST_F(SearchAgainstStandIn, RefusalsBackOffAndASuccessStartsAgainAtSixty) {
  standin_.script("POST /search", R"([{"status":429},{"status":429},{"status":429},{"status":429},{"status":429},
                                      {"status":429},{"json":{"results":[]}},{"status":429}])");
  logging::Capture capture;
  // Seconds blocked after each answer: doubled from 60 and capped, so the fifth is 900 instead of
  // 960. The 0 stands for the successful answer, after which the series starts again at 60.
  const std::vector<std::uint64_t> blocks = {60, 120, 240, 480, 900, 900, 0, 60};
  std::vector<std::string> retry_after;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    auto got = search_now("q" + std::to_string(i));
    if (blocks[i] == 0) {
      ASSERT_TRUE(got.has_value()) << i;
      // A success sets no block, but the spacing of 5 s still applies to the next request.
      clock_.advance(5s);
      continue;
    }
    ASSERT_FALSE(got.has_value()) << i;
    EXPECT_EQ(got.error().kind, WorldError::Kind::RateLimited);
    // Refused by the gate just before the block ends, without a request.
    const auto sent = requests().size();
    // Tried one second early, then moved on to the exact end. The early attempt must neither use
    // up a scripted answer nor lengthen the series, or the following rounds would no longer match
    // the table.
    clock_.advance(std::chrono::seconds(blocks[i]) - 1s);
    ASSERT_FALSE(search_now("blocked").has_value());
    EXPECT_EQ(requests().size(), sent) << i;
    clock_.advance(1s);
  }
  EXPECT_EQ(requests().size(), blocks.size());
  for (const auto& e : capture.events()) {
    if (e.message == "reference search refused (429) — backing off") {
      EXPECT_EQ(e.level, logging::Level::warn);
      retry_after.push_back(e.fields);
    }
  }
  // One warning for each of the seven 429 answers. The seven attempts that the gate itself refused
  // add none.
  ASSERT_EQ(retry_after.size(), 7U);
  EXPECT_THAT(retry_after[0], HasSubstr("retry_after_s=60"));
  EXPECT_THAT(retry_after[3], HasSubstr("retry_after_s=480"));
  EXPECT_THAT(retry_after[5], HasSubstr("retry_after_s=900"));
  EXPECT_THAT(retry_after[6], HasSubstr("retry_after_s=60"));
  EXPECT_EQ(counted_, 1);
}

// In clock time: the 429 at 0 s blocks until 60 s, the 500 at 60 s until 90 s. The attempt at 89 s
// is refused without a request, and the one at 90 s gets the second 429. Since the 500 did not
// reset the count, that one blocks for 120 s and not 60 s.
TEST_F(SearchAgainstStandIn, AServerErrorPausesThirtySecondsAndKeepsTheRefusalCount) {
  standin_.script("POST /search", R"([{"status":429},{"status":500},{"status":429}])");
  ASSERT_FALSE(search_now("a").has_value());
  clock_.advance(60s);
  auto failed = search_now("b");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text(), standin_.base() + " rejected the request with HTTP 500");
  clock_.advance(29s);
  EXPECT_FALSE(search_now("c").has_value());
  EXPECT_EQ(requests().size(), 2U);
  clock_.advance(1s);
  ASSERT_FALSE(search_now("c").has_value());
  EXPECT_EQ(requests().size(), 3U);
  EXPECT_EQ(client_->gate().refusals, 2U);
  // The second refusal in the series blocks for 120 s.
  clock_.advance(119s);
  EXPECT_FALSE(search_now("d").has_value());
  EXPECT_EQ(requests().size(), 3U);
}

TEST_F(SearchAgainstStandIn, AnswersWithoutResultsAreCachedAndUnreadableOnesAreFailures) {
  standin_.script("POST /search", R"([{"json":{"answer":"x"}},{"json":{"results":null}},{"body":"<html>"}])");
  auto empty = search_now("nothing");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  const auto stored = world_cache::read_reference(client_->cache(), "nothing");
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->value.empty());

  for (const char* q : {"null results", "html"}) {
    clock_.advance(5s);
    auto bad = search_now(q);
    ASSERT_FALSE(bad.has_value()) << q;
    EXPECT_EQ(bad.error().kind, WorldError::Kind::ReadFailed) << q;
    EXPECT_FALSE(world_cache::read_reference(client_->cache(), q)) << q;
  }
  // An unreadable answer does not pause the gate.
  clock_.advance(5s);
  EXPECT_TRUE(search_now("after").has_value());
  EXPECT_EQ(requests().size(), 4U);
  EXPECT_EQ(counted_, 4);
}

TEST_F(SearchAgainstStandIn, NoAnswerAtAllIsAReadFailureThatPauses) {
  ClientOptions options;
  // A loopback port where nothing is expected to listen, so the connection fails without any HTTP
  // status.
  options.base = "http://127.0.0.1:1";
  options.allow_plain_http_to_loopback = true;
  options.clock = &clock_;
  auto dead = new_client(SecretString("k"), dir_.path(), std::move(options));
  ASSERT_TRUE(dead);
  auto got = test::run_coroutine(search(*dead, "q", "", now_));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, WorldError::Kind::ReadFailed);
  ASSERT_TRUE(dead->gate().blocked_until.has_value());
  // The manual clock has not moved since the request, so the end of the pause can be compared
  // exactly. It is the same 30 s as after a server error.
  EXPECT_EQ(*dead->gate().blocked_until, clock_.now() + 30s);
}

TEST(ReferenceClient, AClientThatCannotBeBuiltIsNoneWithOneWarning) {
  test::TempDir dir;
  namespace http = common::http;
  int attempts = 0;
  const auto failing = [&](http::Settings) -> std::expected<std::shared_ptr<http::Client>, http::Error> {
    ++attempts;
    return std::unexpected(http::Error{http::Error::Kind::Transport, "no TLS backend"});
  };
  {
    logging::Capture capture;
    ClientOptions options;
    options.make_http = failing;
    EXPECT_FALSE(new_client(SecretString("k"), dir.path(), std::move(options)));
    EXPECT_EQ(attempts, 2);  // the configured client, then a default one
    const auto events = capture.events();
    // Both attempts failed, yet there is one warning: it is given once the default client has
    // failed too.
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].level, logging::Level::warn);
    EXPECT_EQ(events[0].message,
              "the reference search client could not be built — questions go without reference search");
    EXPECT_THAT(events[0].fields, HasSubstr("no TLS backend"));
  }
  {
    logging::Capture capture;
    ClientOptions options;
    int calls = 0;
    options.make_http = [&](http::Settings s) -> std::expected<std::shared_ptr<http::Client>, http::Error> {
      if (++calls == 1) return std::unexpected(http::Error{http::Error::Kind::Transport, "bad settings"});
      return http::Client::create(std::move(s));
    };
    auto client = new_client(SecretString("k"), dir.path(), std::move(options));
    ASSERT_TRUE(client);
    EXPECT_EQ(client->base(), "https://api.tavily.com");
    // When the second attempt succeeds, the first failure goes unlogged, and the client is usable
    // with its default base address.
    EXPECT_TRUE(capture.events().empty());
  }
  logging::Capture capture;
  // A blank key, or one with a line break, which an HTTP header value cannot carry, gives no
  // client. Unlike a failed build, this is not logged.
  for (const char* key : {"", "  ", "a\nb"}) EXPECT_FALSE(new_client(SecretString(key), dir.path())) << key;
  EXPECT_TRUE(capture.events().empty());
}

}  // namespace
}  // namespace avrel::world::reference
