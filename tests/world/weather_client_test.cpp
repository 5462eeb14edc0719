// The METAR/TAF client: ident rules, time values, answer rows, error texts
// and the exchange with the service stand-in (statuses, cache writes, logs).

#include <avrel/world/aviationweather.hpp>

#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <avrel/common/json/reader.hpp>
#include <avrel/common/log.hpp>
#include <avrel/world/addresses.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "standin_process.hpp"
#include "world_test_support.hpp"

namespace avrel::world {
namespace test = avrel::test;
namespace {

namespace json = common::json;
namespace logging = common::logging;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Kind = WorldError::Kind;

TEST(NormaliseIdents, KeepsShortAlphanumericIdentsOnceInInputOrder) {
  struct Case {
    std::vector<std::string> in;
    std::vector<std::string> out;
  };
  // The rows together fix the length at three or four ASCII letters or digits: X1 and ab are too
  // short, LFPG1 and 12345 too long, EG-L has a hyphen, and the accented letter is not ASCII.
  // Trimming also covers the no-break and em spaces, given here as UTF-8 bytes. Duplicates are
  // compared after upper-casing, so the later saez gives way to the earlier one.
  const std::vector<Case> cases = {
      {{" sabe", "SABE", "X1", "LFPG1", "EG-L"}, {"SABE"}},
      {{"saez\t", "\xc2\xa0sadf\xe2\x80\x83", "KJFK", "saez"}, {"SAEZ", "SADF", "KJFK"}},
      {{"abc", "ab", "12345", "K1A2", "SA\xc3\x89Z", ""}, {"ABC", "K1A2"}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(normalise_idents(c.in), c.out);
}

TEST(JsonUnixSeconds, NumbersAndDateTimesReadAsUtc) {
  struct Case {
    const char* json;
    std::optional<std::uint64_t> want;
  };
  // A string may hold a plain number or a date. The day is checked against 1 to 31 and not against
  // the month, so 31 February rolls over to 2 March while day 32 is refused. Second 60 is accepted
  // and lands on the next midnight; hour 24 and minute 60 are not. JSON numbers drop their
  // fraction and stop at the 64-bit maximum, so 1e30 gives that maximum, whereas a number below
  // zero, even -0.5, gives no value instead of 0.
  const std::vector<Case> cases = {
      {R"("2024-05-01T12:30:00Z")", 1714566600},
      {"1714564800", 1714564800},
      {R"("1714564800")", 1714564800},
      {R"(" +12 ")", 12},
      {R"("1969-12-31 23:59:59")", std::nullopt},
      {R"("2024-02-31")", 1709337600},  // 2024-03-02 00:00
      {R"("2024-13-01")", std::nullopt},
      {R"("2024-00-10")", std::nullopt},
      {R"("2024-05-32")", std::nullopt},
      {R"("2024-05-01 24:00")", std::nullopt},
      {R"("2024-05-01 23:60")", std::nullopt},
      {R"("2024-05-01 23:59:60")", 1714607999 + 1},
      {R"("2024-05-01T12:30:00.123+05:00")", 1714566600},  // fraction and zone ignored
      {R"("2024-05")", std::nullopt},
      {R"("1970-01-01")", 0},
      {R"("")", std::nullopt},
      {R"("99999999999999999999")", std::nullopt},  // over 64 bits and no date
      {"null", std::nullopt},
      {"true", std::nullopt},
      {"[1]", std::nullopt},
      {R"({"t":1})", std::nullopt},
      {"-5", std::nullopt},
      {"12.9", 12},
      {"-0.5", std::nullopt},
      {"1e30", std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.json);
    ASSERT_TRUE(v) << c.json;
    EXPECT_EQ(json_unix_seconds(*v), c.want) << c.json;
  }
}

TEST(WorldErrorText, EachVariantHasItsFixedText) {
  EXPECT_EQ(WorldError::no_data("SAEZ").text(), "this source has nothing to say about SAEZ");
  EXPECT_EQ(WorldError::read_failed("x: y").text(), "could not read the source: x: y");
  EXPECT_EQ(WorldError::rejected("https://a.b", 404).text(), "https://a.b rejected the request with HTTP 404");
  EXPECT_EQ(WorldError::rate_limited("https://a.b").text(), "https://a.b rate limit reached (HTTP 429); backing off");
  EXPECT_EQ(WorldError::client_build("no TLS").text(), "could not build the HTTP client: no TLS");
}

TEST(ParseMetars, RowsBecomeStationsAndDecodedReports) {
  // Eight rows give three pairs. The row with icaoId 7 is dropped although its report has the form
  // of the others, the bare string is not an object, and a null or missing rawOb leaves nothing to
  // decode. A bad row does not spoil its neighbours, and the additional key in the last row is
  // ignored.
  const std::string body = R"([
    {"icaoId": "SAEZ", "rawOb": "SAEZ 231100Z 13006KT 9999 SCT038 12/08 Q1024"},
    {"icaoId": "sabe", "rawOb": "SABE 262100Z 27007KT 9999 FEW030 18/M04 Q1018"},
    {"icaoId": null, "rawOb": null},
    {"icaoId": "SADF"},
    {"icaoId": 7, "rawOb": "SADF 231100Z 14005KT 9999 FEW042 13/08 Q1023"},
    "SADF 231100Z 14005KT 9999 FEW042 13/08 Q1023",
    {"rawOb": "not a report"},
    {"icaoId": "SUMU", "rawOb": "SUMU 262100Z 28003KT CAVOK 14/M03 Q1018", "extra": [1, 2]}
  ])";
  const auto pairs = parse_metars(body, "host");
  std::vector<std::string> stations;
  for (const auto& p : pairs) stations.push_back(p.first);
  EXPECT_THAT(stations, ElementsAre("SAEZ", "SABE", "SUMU"));
  EXPECT_EQ(pairs[0].second.raw, "SAEZ 231100Z 13006KT 9999 SCT038 12/08 Q1024");
}

TEST(ParseTafs, StationFromIdentOrFromTheReportAndTimes) {
  // Seven rows give four forecasts. A null or empty icaoId sends the parser to the report, where
  // it steps over TAF and AMD to find KJFK. TAF 121130Z offers no station there, so that row is
  // dropped, as are the two SAEZ rows without usable text.
  const std::string body = R"([
    {"icaoId": " kjfk ", "rawTAF": "  TAF KJFK 121130Z 1212/1318 20010KT P6SM  ",
     "issueTime": "2024-05-01T12:30:00Z", "validTimeFrom": 1714564800, "validTimeTo": "1714651200"},
    {"icaoId": null, "rawTAF": "TAF AMD KJFK 121130Z 1212/1318 20010KT P6SM"},
    {"icaoId": "", "rawTAF": "TAF AMD kjfk 121130Z 1212/1318 20010KT P6SM"},
    {"icaoId": "SAEZ", "rawTAF": "   "},
    {"icaoId": "SAEZ"},
    {"icaoId": null, "rawTAF": "TAF 121130Z"},
    {"icaoId": "SUMU", "rawTAF": "TAF SUMU 242330Z 2500/2524 33005KT", "issueTime": true}
  ])";
  const auto tafs = parse_tafs(body, "host");
  ASSERT_EQ(tafs.size(), 4U);
  EXPECT_EQ(tafs[0].station, "KJFK");
  EXPECT_EQ(tafs[0].raw, "TAF KJFK 121130Z 1212/1318 20010KT P6SM");
  // The three times of this row arrive as a date string, a number and a quoted number, and each
  // ends up as Unix seconds; 12:30 is 1714564800 plus 1800.
  EXPECT_EQ(tafs[0].issued_unix_s, 1714566600U);
  EXPECT_EQ(tafs[0].valid_from_unix_s, 1714564800U);
  EXPECT_EQ(tafs[0].valid_to_unix_s, 1714651200U);
  EXPECT_EQ(tafs[1].station, "KJFK");
  EXPECT_EQ(tafs[2].station, "kjfk");  // taken from the report unchanged
  EXPECT_EQ(tafs[3].station, "SUMU");
  // The boolean issueTime gives no time but does not cost the row: times are optional, station and
  // text are not.
  EXPECT_EQ(tafs[3].issued_unix_s, std::nullopt);
}

TEST(ParseRows, BodiesThatAreNotArraysGiveNothingWithADebugEvent) {
  struct Case {
    const char* body;
    const char* message;
  };
  // An object parses but has no rows, so it gets its own message. Text after a complete array
  // makes the whole body invalid; the leading [] is not accepted on its own.
  const std::vector<Case> cases = {
      {"", "aviationweather.gov body was not JSON"},
      {"<html>busy</html>", "aviationweather.gov body was not JSON"},
      {R"({"error":"x"})", "aviationweather.gov body was not a JSON array"},
      {"[] x", "aviationweather.gov body was not JSON"},
  };
  for (const auto& c : cases) {
    logging::Capture capture;
    EXPECT_TRUE(parse_metars(c.body, "aviationweather.gov").empty());
    EXPECT_TRUE(parse_tafs(c.body, "aviationweather.gov").empty());
    EXPECT_EQ(capture.count(logging::Level::debug, c.message), 2U) << c.body;
  }
}

TEST(WeatherCacheRecords, TafTimesMayBeAbsentButStationAndRawAreRequired) {
  test::TempDir dir;
  common::cache::WorldCache cache(dir.path());
  const auto path = cache.namespaced_entry_path("taf", "SAEZ");
  struct Case {
    const char* content;
    bool reads;
  };
  // A missing issued_unix_s and an explicit null read alike, as no time. Without raw or station
  // the whole entry counts as absent.
  const std::vector<Case> cases = {
      {R"({"stored_at_unix_s":5,"value":{"station":"SAEZ","raw":"TAF SAEZ"}})", true},
      {R"({"stored_at_unix_s":5,"value":{"station":"SAEZ","raw":"TAF SAEZ","issued_unix_s":null}})", true},
      {R"({"stored_at_unix_s":5,"value":{"station":"SAEZ"}})", false},
      {R"({"stored_at_unix_s":5,"value":{"raw":"TAF SAEZ"}})", false},
  };
  for (const auto& c : cases) {
    test::write_file(path, c.content);
    const auto got = world_cache::read_taf(cache, "SAEZ");
    ASSERT_EQ(got.has_value(), c.reads) << c.content;
    if (got) {
      EXPECT_EQ(got->at_unix_s, 5U);
      EXPECT_EQ(got->value.issued_unix_s, std::nullopt);
    }
  }
  const Taf full{"SUMU", "TAF SUMU 242330Z", 1, std::nullopt, 3};
  ASSERT_TRUE(world_cache::write_taf(cache, full, 77));
  // The comparison is on the exact text, so key order and spacing are part of what is kept. Absent
  // times are written as null, not left out: valid_from_unix_s is empty in full and still appears.
  EXPECT_EQ(test::read_file(cache.namespaced_entry_path("taf", "SUMU")),
            R"({"stored_at_unix_s":77,"value":{"station":"SUMU","raw":"TAF SUMU 242330Z","issued_unix_s":1,)"
            R"("valid_from_unix_s":null,"valid_to_unix_s":3}})");
  EXPECT_EQ(world_cache::read_taf(cache, "SUMU")->value, full);
}

class ClientAgainstStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    cache_ = std::make_shared<common::cache::WorldCache>(dir_.path());
    client_ = new_client(cache_, {standin_.base(), std::chrono::milliseconds(3000), true}).value();
  }

  std::vector<nlohmann::json> requests() {
    std::vector<nlohmann::json> out;
    for (auto& e : nlohmann::json::parse(standin_.requests())) out.push_back(e);
    return out;
  }

  test::StandIn& standin_ = test::shared_standin();
  test::TempDir dir_;
  std::shared_ptr<common::cache::WorldCache> cache_;
  std::shared_ptr<MetarTafClient> client_;
};

TEST_F(ClientAgainstStandIn, OneRequestForAllIdentsWritesTheCacheAndLogs) {
  logging::Capture capture;
  // Five idents go in: X1 is dropped as too short, four are asked for, and ZZZZ has no report to
  // return, which leaves three pairs. A station without a report is not an error.
  const auto got = test::run_coroutine(client_->fetch_metars({" saez", "SABE", "X1", "sadf", "ZZZZ"}, 1000)).value();
  ASSERT_EQ(got.size(), 3U);
  EXPECT_EQ(got[1].first, "SABE");

  const auto sent = requests();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0]["path"], "/api/data/metar?ids=SAEZ,SABE,SADF,ZZZZ&format=json");
  bool agent = false;
  for (const auto& h : sent[0]["headers"]) agent = agent || (h[0] == "User-Agent" && h[1] == USER_AGENT);
  EXPECT_TRUE(agent);

  const auto stored = world_cache::read_metar(*cache_, "SABE");
  ASSERT_TRUE(stored);
  // The storing time is the 1000 passed to fetch_metars, not the machine's clock, so ages can be
  // worked out in virtual time.
  EXPECT_EQ(stored->at_unix_s, 1000U);
  EXPECT_EQ(stored->value, (StoredMetar{"SABE", "SABE 262100Z 27007KT 9999 FEW030 BKN200 18/M04 Q1018"}));
  EXPECT_EQ(test::read_file(cache_->namespaced_entry_path("metar", "SAEZ")),
            R"({"stored_at_unix_s":1000,"value":{"station":"SAEZ",)"
            R"("raw":"SAEZ 231100Z 13006KT 9999 SCT038 12/08 Q1024 NOSIG RMK PP000"}})");

  const auto events = capture.events();
  const auto fetched = std::find_if(events.begin(), events.end(), [](const auto& e) { return e.message == "METARs fetched"; });
  ASSERT_NE(fetched, events.end());
  EXPECT_EQ(fetched->level, logging::Level::info);
  // The asked field lists the idents after normalising, in request order, and received counts the
  // pairs, so ZZZZ shows up as the gap between four and three. The source is the host without its
  // port.
  EXPECT_THAT(fetched->fields, HasSubstr("source=127.0.0.1 endpoint=/api/data/metar asked=\"SAEZ SABE SADF ZZZZ\" "
                                         "received=3 reports=\"SAEZ 231100Z"));
  EXPECT_THAT(fetched->fields, HasSubstr("PP000 | SABE 262100Z"));
}

TEST_F(ClientAgainstStandIn, TafsAreStoredUnderTheirStation) {
  logging::Capture capture;
  const auto got = test::run_coroutine(client_->fetch_tafs({"sumu"}, 50)).value();
  ASSERT_EQ(got.size(), 1U);
  EXPECT_EQ(got[0].station, "SUMU");
  EXPECT_EQ(got[0].issued_unix_s, 1714566600U);
  EXPECT_EQ(world_cache::read_taf(*cache_, "SUMU")->value, got[0]);
  EXPECT_EQ(requests().at(0)["path"], "/api/data/taf?ids=SUMU&format=json");
  EXPECT_EQ(capture.count(logging::Level::info, "TAFs fetched"), 1U);
  for (const auto& e : capture.events()) {
    if (e.message == "TAFs fetched") {
      EXPECT_EQ(e.fields.find("reports="), std::string::npos);
    }
  }
}

TEST_F(ClientAgainstStandIn, NothingToAskSendsNothingAndLogsNothing) {
  logging::Capture capture;
  // Both idents vanish in normalising, so the client returns an empty success and no request with
  // an empty ids list goes out.
  EXPECT_TRUE(test::run_coroutine(client_->fetch_metars({"X1", " "}, 1)).value().empty());
  EXPECT_TRUE(test::run_coroutine(client_->fetch_tafs({}, 1)).value().empty());
  EXPECT_TRUE(requests().empty());
  EXPECT_TRUE(capture.events().empty());
}

TEST_F(ClientAgainstStandIn, StatusesBecomeTheirErrors) {
  const std::string base = standin_.base();
  struct Case {
    const char* answer;
    std::optional<WorldError> error;
  };
  // 429 has its own error because the store backs off on it. 5xx counts as a failed read, and the
  // other statuses shown outside 2xx as a refusal; 301 is among them, so the redirect is not
  // followed. A 2xx answer with an unusable body is a success with no rows.
  const std::vector<Case> cases = {
      {R"({"status":429})", WorldError::rate_limited(base)},
      {R"({"status":503})", WorldError::read_failed(base + " answered HTTP 503")},
      {R"({"status":500})", WorldError::read_failed(base + " answered HTTP 500")},
      {R"({"status":404})", WorldError::rejected(base, 404)},
      {R"({"status":301})", WorldError::rejected(base, 301)},
      {R"({"status":204, "body":""})", std::nullopt},
      {R"({"status":200, "json":{"not":"rows"}})", std::nullopt},
  };
  for (const auto& c : cases) {
    standin_.script("GET /api/data/metar", std::string("[") + c.answer + "]");
    logging::Capture capture;
    const auto got = test::run_coroutine(client_->fetch_metars({"SAEZ"}, 1));
    if (c.error) {
      ASSERT_FALSE(got) << c.answer;
      EXPECT_EQ(got.error(), *c.error) << c.answer;
      EXPECT_EQ(capture.count(logging::Level::info, "METARs fetched"), 0U);
    } else {
      ASSERT_TRUE(got) << c.answer;
      EXPECT_TRUE(got->empty());
      // count matches part of a message: one body is reported as not JSON, the other as not a JSON
      // array, and this common beginning covers both.
      EXPECT_EQ(capture.count(logging::Level::debug, "127.0.0.1 body was not"), 1U) << c.answer;
      EXPECT_EQ(capture.count(logging::Level::info, "METARs fetched"), 1U);
    }
  }
  EXPECT_EQ(WorldError::rate_limited(base).text(), base + " rate limit reached (HTTP 429); backing off");
}

TEST_F(ClientAgainstStandIn, NoAnswerIsAReadFailureNamingTheBase) {
  // A hang past the client's limit, and a port where nobody listens.
  auto slow = new_client(cache_, {standin_.base(), std::chrono::milliseconds(300), true}).value();
  // The answer would come after 1500 ms, five times the client's limit of 300 ms, so small delays
  // on a busy machine do not change the outcome.
  standin_.script("GET /api/data/taf", R"([{"hang":true,"hang_ms":1500}])");
  const auto timed_out = test::run_coroutine(slow->fetch_tafs({"SAEZ"}, 1));
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().kind, Kind::ReadFailed);
  EXPECT_THAT(timed_out.error().text(), HasSubstr("could not read the source: " + standin_.base() + ": "));

  auto nowhere = new_client(cache_, {"http://127.0.0.1:1/", std::chrono::milliseconds(2000), true}).value();
  // The trailing slash is removed, so joining a path that starts with a slash does not give a
  // double one.
  EXPECT_EQ(nowhere->base(), "http://127.0.0.1:1");
  const auto refused = test::run_coroutine(nowhere->fetch_metars({"SAEZ"}, 1));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Kind::ReadFailed);
  EXPECT_THAT(refused.error().detail, ::testing::StartsWith("http://127.0.0.1:1: "));
  // A failed fetch leaves no entry behind; otherwise a later read would take it for a stored
  // report.
  EXPECT_FALSE(std::filesystem::exists(cache_->namespaced_entry_path("metar", "SAEZ")));
}

TEST(ClientSettings, ProductionAddressAndPlainHttpRefusedOutsideTests) {
  auto cache = std::make_shared<common::cache::WorldCache>(std::filesystem::temp_directory_path() / "unused-cache");
  const auto client = new_client(cache).value();
  EXPECT_EQ(client->base(), "https://aviationweather.gov");
  const auto s = world_http_settings();
  EXPECT_EQ(s.idle_connection_kept, std::chrono::seconds(300));
  EXPECT_FALSE(s.allow_plain_http_to_loopback);
  EXPECT_EQ(std::string(USER_AGENT), "AvrelATC/0.1 (+https://avrelatc.app)");
  const auto all = ServiceAddresses::all_at("http://127.0.0.1:9/");
  EXPECT_EQ(all.aviation_weather, "http://127.0.0.1:9");
  EXPECT_EQ(all.tavily, "http://127.0.0.1:9");
  EXPECT_EQ(host_of("https://user@aviationweather.gov:443/x"), "aviationweather.gov");

  auto plain = new_client(cache, {"http://127.0.0.1:1", std::chrono::milliseconds(1000), false}).value();
  // With false in the last place the fetch ends as an error value of kind ReadFailed, the same
  // kind a dead connection gives, so callers cannot tell the two apart by kind.
  const auto refused = test::run_coroutine(plain->fetch_metars({"SAEZ"}, 1));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Kind::ReadFailed);
}

}  // namespace
}  // namespace avrel::world
