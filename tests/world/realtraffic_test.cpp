// Real traffic from the ADS-B aggregator: the request address, the reading of
// one answer (kept and skipped aircraft side by side), one request against
// the service stand-in with its failures, and the back-off table.

#include <avrel/world/realtraffic.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <avrel/common/json/reader.hpp>
#include <avrel/world/addresses.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "standin_process.hpp"

namespace avrel::world::realtraffic {
namespace {

namespace json = common::json;
namespace test = avrel::test;

TEST(RealTrafficPointUrl, RadiusRoundedAndClampedPositionWithThreeDecimals) {
  struct Case {
    double lat, lon, radius;
    const char* path;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The radius is rounded first and then held between 1 and 50: 0.4 becomes 0 and then 1, 50.6
  // becomes 51 and then 50, and 29.5 goes up to 30. NaN and infinity fall to 1, while 1e300 is
  // finite and is held at 50. The latitude 51.4775 prints as 51.477 because the nearest double
  // lies just below the half.
  const std::vector<Case> cases = {
      {-34.5, -58.4166, 30, "/v2/point/-34.500/-58.417/30"},
      {0, 0, 0.4, "/v2/point/0.000/0.000/1"},
      {0, 0, 50.6, "/v2/point/0.000/0.000/50"},
      {0, 0, nan, "/v2/point/0.000/0.000/1"},
      {0, 0, inf, "/v2/point/0.000/0.000/1"},
      {0, 0, -5, "/v2/point/0.000/0.000/1"},
      {0, 0, 1e300, "/v2/point/0.000/0.000/50"},
      {0, 0, 29.5, "/v2/point/0.000/0.000/30"},
      {51.4775, 0.00049, 12, "/v2/point/51.477/0.000/12"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(point_url("https://x", c.lat, c.lon, c.radius), std::string("https://x") + c.path) << c.radius;
  }
}

// Sets only the ident and position and leaves the other fields at their defaults. Each expected
// aircraft below then states exactly which further fields must be read. The hex is used as given,
// with no trimming or change of case.
RealAircraft aircraft(std::string hex, double lat, double lon) {
  RealAircraft a;
  a.hex = std::move(hex);
  a.lat = lat;
  a.lon = lon;
  return a;
}

TEST(RealTrafficParseAnswer, KeptAndSkippedAircraftSideBySide) {
  // Two kinds of bad value are told apart. A number out of range only loses its field: e00002
  // keeps its place without the altitude of 100000, and e00003 without the speed of -1. A value of
  // the wrong type, such as the speed "fast" or the altitude true, drops the whole aircraft. So
  // does a blank or missing hex, or a position that is missing, a string or out of range, as with
  // latitude 90.0001.
  const auto answer = json::parse(R"({"now": 1, "total": 14, "ac": [
    {"hex": " E06442 ", "flight": "ARG1302  ", "r": "LV-GKO", "t": " b738 ", "lat": -34.8, "lon": -58.5,
     "alt_baro": 37000.4, "gs": 232.5, "track": 110, "baro_rate": -64, "seen": 0.2},
    {"hex": "e00001", "lat": -34.8, "lon": -58.5, "alt_baro": "GROUND", "gs": 0},
    {"hex": "e00002", "lat": -34.8, "lon": -58.5, "alt_baro": 100000},
    {"hex": "e00003", "lat": -34.8, "lon": -58.5, "alt_baro": "grounded", "gs": -1, "flight": "   ", "t": ""},
    {"hex": "e00004", "lat": 90, "lon": -180, "alt_baro": -99999.6, "flight": null, "track": null},
    {"hex": "e00005", "gs": "fast", "lat": 1, "lon": 1},
    {"hex": "e00006", "lon": 1},
    {"hex": " \u00a0\t", "lat": 1, "lon": 1},
    {"lat": 1, "lon": 1},
    {"hex": "e00007", "lat": 90.0001, "lon": 1},
    {"hex": "e00008", "lat": 1, "lon": 180.5},
    {"hex": "e00009", "lat": 1, "lon": 1, "alt_baro": true},
    {"hex": 42, "lat": 1, "lon": 1},
    ["e00010", null, null, null, 1, 1],
    "e00011",
    {"hex": "e00012", "lat": "1", "lon": 1},
    {"hex": "ÄBC", "lat": 1, "lon": 1, "alt_baro": " ground"}
  ]})");
  ASSERT_TRUE(answer.has_value());
  const auto got = parse_answer(*answer);

  // Text is cleaned on the way in: " E06442 " loses its spaces and goes to lower case, " b738 " is
  // trimmed and goes to upper case, and 37000.4 is rounded to whole feet.
  RealAircraft full = aircraft("e06442", -34.8, -58.5);
  full.flight = "ARG1302";
  full.registration = "LV-GKO";
  full.aircraft_type = "B738";
  full.altitude_ft = 37000;
  full.ground_speed_kt = 232.5;
  full.track_deg = 110;
  full.baro_rate_fpm = -64;
  // "GROUND" counts in any case and sets the flag instead of an altitude. A speed of 0 is a real
  // reading and must be kept apart from no speed at all.
  RealAircraft on_ground = aircraft("e00001", -34.8, -58.5);
  on_ground.on_ground = true;
  on_ground.ground_speed_kt = 0.0;
  // The altitude must be below 100000 in magnitude, so exactly 100000 is already refused.
  const RealAircraft too_high = aircraft("e00002", -34.8, -58.5);
  // "grounded" is neither a number nor the word for ground, so it gives no altitude and no flag,
  // yet the aircraft stays. The blank flight and empty type are left unset.
  const RealAircraft not_ground = aircraft("e00003", -34.8, -58.5);
  // Latitude 90 and longitude -180 are the edges of the valid range and are accepted. The null
  // flight and track read as absent, not as wrong types.
  RealAircraft corner = aircraft("e00004", 90, -180);
  corner.altitude_ft = -100000;  // -99999.6 is below the limit in magnitude, then rounded
  // Only the ASCII letters are lowered, so the Ä keeps its case. The leading space in " ground"
  // prevents a match, and the aircraft is not marked as on the ground.
  RealAircraft non_ascii = aircraft("Äbc", 1, 1);

  const std::vector<RealAircraft> want = {full, on_ground, too_high, not_ground, corner, non_ascii};
  // Stops here on a wrong count, as the loop would otherwise index past the end. Kept aircraft
  // must come in the order of the answer.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "aircraft " << i << " " << want[i].hex;
}

TEST(RealTrafficParseAnswer, AnAnswerWithoutAnAircraftArrayIsAnEmptyPicture) {
  // Any valid JSON without an array under "ac" gives no aircraft and no error. This includes a
  // bare array at the top, whose entries are not read even though they look like aircraft.
  for (const char* text : {R"({"ac": []})", R"({"msg": "No error"})", R"({"ac": null})", R"({"ac": {}})",
                           R"([{"hex": "e1", "lat": 1, "lon": 1}])", "null", "\"ac\""}) {
    const auto v = json::parse(text);
    ASSERT_TRUE(v.has_value()) << text;
    EXPECT_TRUE(parse_answer(*v).empty()) << text;
  }
}

TEST(RealTrafficBackOff, TwentySecondsAfterASuccessThenThirtySixtyAndFiveMinutes) {
  EXPECT_EQ(retry_after(0), std::chrono::seconds(20));
  EXPECT_EQ(retry_after(1), std::chrono::seconds(30));
  EXPECT_EQ(retry_after(2), std::chrono::seconds(60));
  EXPECT_EQ(retry_after(3), std::chrono::seconds(300));
  // Every count from the third failure on keeps the five-minute wait, up to the largest value the
  // counter can hold.
  EXPECT_EQ(retry_after(UINT32_MAX), std::chrono::seconds(300));
  EXPECT_EQ(one_more_failure(0), 1U);
  // The counter stops at its maximum. If it wrapped to 0, the next wait would be the 20 seconds
  // that follow a success.
  EXPECT_EQ(one_more_failure(UINT32_MAX), UINT32_MAX);
}

class RealTrafficRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto built = new_client({standin_.base(), true});
    ASSERT_TRUE(built.has_value());
    client_ = *built;
  }
  // Runs the request coroutine to completion and hands back its result. No radius is passed, so
  // the 30 seen in the request path is fetch_point's own.
  std::expected<std::vector<RealAircraft>, WorldError> fetch() {
    return test::run_coroutine(fetch_point(*client_, -34.5, -58.4166));
  }

  test::StandIn& standin_ = test::shared_standin();
  std::shared_ptr<const RealTrafficClient> client_;
};

TEST_F(RealTrafficRequest, AsksTheRadiusThirtyWithTheWorldUserAgentAndNoKey) {
  const auto got = fetch();
  ASSERT_TRUE(got.has_value()) << got.error().text();
  ASSERT_EQ(got->size(), 2U);
  EXPECT_EQ((*got)[0].aircraft_type, std::optional<std::string>("B738"));
  EXPECT_EQ((*got)[1].hex, "e0a1b2");
  EXPECT_TRUE((*got)[1].on_ground);

  const auto sent = nlohmann::json::parse(standin_.requests());
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0]["method"], "GET");
  EXPECT_EQ(sent[0]["path"], "/v2/point/-34.500/-58.417/30");
  // Header order is not fixed, so the agent may turn up anywhere in the list, while the ban on
  // Authorization is checked against every header.
  bool agent = false;
  for (const auto& h : sent[0]["headers"]) {
    agent = agent || (h[0] == "User-Agent" && h[1] == USER_AGENT);
    EXPECT_NE(h[0], "Authorization");
  }
  EXPECT_TRUE(agent);
}

TEST_F(RealTrafficRequest, FailuresAreWorldErrorsNamingTheAggregator) {
  const std::string base = standin_.base();
  struct Case {
    const char* answer;
    WorldError::Kind kind;
    std::string text;
  };
  const std::vector<Case> cases = {
      {R"({"status": 429})", WorldError::Kind::RateLimited, base + " rate limit reached (HTTP 429); backing off"},
      {R"({"status": 503})", WorldError::Kind::Rejected, base + " rejected the request with HTTP 503"},
      {R"({"status": 404})", WorldError::Kind::Rejected, base + " rejected the request with HTTP 404"},
      {R"({"body": "<html>busy</html>"})", WorldError::Kind::ReadFailed, "could not read the source"},
  };
  for (const auto& c : cases) {
    // Clears the previous row's script first, so that each fetch meets only its own answer.
    standin_.reset();
    standin_.script("GET /v2/point/", std::string("[") + c.answer + "]");
    const auto got = fetch();
    ASSERT_FALSE(got.has_value()) << c.answer;
    EXPECT_EQ(got.error().kind, c.kind) << c.answer;
    // Finding the text at position 0 makes this a prefix check; a message may go on with details
    // that are not pinned here.
    EXPECT_EQ(got.error().text().rfind(c.text, 0), 0U) << got.error().text();
  }
  // Nobody listening: no answer at all.
  auto dead = new_client({"http://127.0.0.1:1", true});
  ASSERT_TRUE(dead.has_value());
  const auto none = test::run_coroutine(fetch_point(**dead, 1, 2));
  ASSERT_FALSE(none.has_value());
  // A refused connection has the same kind as an unreadable body, so callers cannot tell the two
  // apart by kind alone.
  EXPECT_EQ(none.error().kind, WorldError::Kind::ReadFailed);
}

TEST(RealTrafficClientBuild, TheProductionAddressByDefault) {
  auto built = new_client();
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ((*built)->base, ServiceAddresses::production().adsb);
  // The limit for one request is 8 seconds, well inside the 20-second wait after a success.
  EXPECT_EQ((*built)->timeout, std::chrono::milliseconds(8'000));
}

}  // namespace
}  // namespace avrel::world::realtraffic
