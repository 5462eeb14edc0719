// Winds aloft over the network and in time: the GFS client and the Windy
// client against the service stand-in, and the real-winds trigger with its
// retry spacing, driven by a scripted source in virtual time.

#include <chrono>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "avrel/common/clock.hpp"
#include "avrel/common/log.hpp"
#include "avrel/world/addresses.hpp"
#include "avrel/world/gfs.hpp"
#include "avrel/world/point_forecast.hpp"
#include "avrel/world/windsaloft_real.hpp"
#include "standin_process.hpp"

namespace avrel::world {
namespace {

namespace logging = common::logging;

// The nearest quarter degree is -34.5, -58.5, so the box asked for runs two degrees each way:
// -36.5 to -32.5 south to north and -60.5 to -56.5 west to east.
constexpr double LAT = -34.56, LON = -58.42;
constexpr std::uint64_t NOW = 1714586400;  // the fixture's valid time

class WindsStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    // value() throws if the client cannot be built, so a bad setup fails the test here and not
    // later through a null client_.
    client_ = gfs::new_client({standin_.base(), std::chrono::milliseconds(5000), true}).value();
  }
  // Hands over both candidate runs for NOW, the newer first, and drives the coroutine to its end
  // so that tests can stay synchronous.
  std::expected<WindGrid, WorldError> fetch() {
    return test::run_coroutine(client_->fetch_grid(gfs::run_candidates(LAT, LON, NOW)));
  }
  std::vector<nlohmann::json> requests() {
    std::vector<nlohmann::json> out;
    for (auto& e : nlohmann::json::parse(standin_.requests())) out.push_back(e);
    return out;
  }
  test::StandIn& standin_ = test::shared_standin();
  std::shared_ptr<gfs::GfsClient> client_;
};

TEST_F(WindsStandIn, GfsAnswerBecomesTheGrid) {
  auto grid = fetch();
  ASSERT_TRUE(grid.has_value()) << grid.error().text();
  // A box of 4 by 4 degrees in quarter-degree steps has 17 points a side with both edges included:
  // 17 * 17 = 289.
  EXPECT_EQ(grid->columns.size(), 289U);
  const auto asked = requests();
  // One request shows that the older run is not asked for once the newer one has answered.
  ASSERT_EQ(asked.size(), 1U);
  const auto candidates = gfs::run_candidates(LAT, LON, NOW);
  // The log holds the path without the host, so the base is put in front before comparing with the
  // full address built for the newest run.
  EXPECT_EQ(standin_.base() + asked[0]["path"].get<std::string>(), gfs::filter_path(standin_.base(), candidates[0]));
  bool agent = false;
  // Each header is a name and value pair. The scan accepts any position, but the name must match
  // in case and the value exactly.
  for (const auto& h : asked[0]["headers"]) {
    agent = agent || (h[0] == "User-Agent" && h[1] == std::string(USER_AGENT));
  }
  EXPECT_TRUE(agent);
}

TEST_F(WindsStandIn, StatusesAndTheSizeCap) {
  const std::string base = standin_.base();
  // The request count tells whether a status moved on to the older run (2) or ended the fetch at
  // once (1).
  struct Case {
    const char* name;
    const char* answers;
    std::size_t requests;
    std::string text;
    WorldError::Kind kind;
  };
  // A 403 or 404 on the newer run leads to the older one, and two of them give the "not published
  // yet" text. A 500 on the older run is reported as itself. A 429, a body that does not decode
  // and an oversized body each end the fetch after one request. The cap is 2097152 bytes, so
  // 2097153 is the smallest size refused, whether the length is announced up front or only found
  // while streaming.
  const Case cases[] = {
      {"404 then 404", R"([{"status":404},{"status":404}])", 2,
       "could not read the source: neither of the last two GFS runs is published yet", WorldError::Kind::ReadFailed},
      {"403 then 404", R"([{"status":403},{"status":404}])", 2,
       "could not read the source: neither of the last two GFS runs is published yet", WorldError::Kind::ReadFailed},
      {"404 then 500", R"([{"status":404},{"status":500}])", 2, base + " rejected the request with HTTP 500",
       WorldError::Kind::Rejected},
      {"429", R"([{"status":429}])", 1, base + " rate limit reached (HTTP 429); backing off",
       WorldError::Kind::RateLimited},
      {"a bad body is final", R"([{"body":"GRIB"}])", 1,
       "could not read the source: GFS response: GRIB2 data is truncated at byte 7", WorldError::Kind::ReadFailed},
      {"streamed past the cap", R"([{"chunked_bytes":2097153}])", 1,
       "could not read the source: GFS response is larger than any box we ask for", WorldError::Kind::ReadFailed},
      {"announced past the cap", R"([{"announce_bytes":2097153}])", 1,
       "could not read the source: GFS response is larger than any box we ask for", WorldError::Kind::ReadFailed},
  };
  for (const auto& c : cases) {
    // The counts below are per case, so requests and scripted answers left from the case before
    // must not carry over.
    standin_.reset();
    standin_.script("GET /cgi-bin/filter_gfs_0p25.pl", c.answers);
    auto got = fetch();
    // Has to be an ASSERT: error() on a result that holds a grid is undefined, so the test must
    // stop here.
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error().text(), c.text) << c.name;
    EXPECT_EQ(got.error().kind, c.kind) << c.name;
    EXPECT_EQ(requests().size(), c.requests) << c.name;
  }
  // Exactly the cap is still read (and then refused by the decoder).
  standin_.reset();
  standin_.script("GET /cgi-bin/filter_gfs_0p25.pl", R"([{"chunked_bytes":2097152}])");
  auto at_cap = fetch();
  ASSERT_FALSE(at_cap.has_value());
  // The decoder's own message is the evidence that the whole body got past the size check.
  EXPECT_EQ(at_cap.error().text(), "could not read the source: GFS response: not a GRIB2 message at byte 0");
}

TEST_F(WindsStandIn, WindyAnswersThePointForecast) {
  auto client = windsaloft::new_windy_client(common::secret::SecretString("windy-key"), "gfs",
                                              {standin_.base(), std::chrono::milliseconds(5000), true});
  ASSERT_NE(client, nullptr);
  auto got = test::run_coroutine(client->fetch(LAT, LON));
  ASSERT_TRUE(got.has_value()) << got.error().text();
  // The surface and nine pressure levels.
  ASSERT_EQ(got->levels.size(), 10U);
  EXPECT_EQ(got->model, "gfs");
  // Index 3 follows surface, 950h and 900h. A v of -10 m/s blows towards the south, so it comes
  // from 0 degrees; 10 m/s is 19.4 kt, kept as 19, and 283.15 K is 10 °C.
  EXPECT_EQ(got->levels[3], (Level{5000, 0, 19, 10}));  // 850h: v -10 m/s, 283.15 K
  const auto asked = requests();
  ASSERT_EQ(asked.size(), 1U);
  EXPECT_EQ(asked[0]["method"], "POST");
  EXPECT_EQ(asked[0]["path"], "/api/point-forecast/v2");

  // Two answers for two fetches. If the client retried a 429 by itself, the first fetch would use
  // up the 400 as well and report that instead.
  standin_.script("POST /api/point-forecast/v2", R"([{"status":429},{"status":400}])");
  auto limited = test::run_coroutine(client->fetch(LAT, LON));
  ASSERT_FALSE(limited.has_value());
  EXPECT_EQ(limited.error().kind, WorldError::Kind::RateLimited);
  auto rejected = test::run_coroutine(client->fetch(LAT, LON));
  ASSERT_FALSE(rejected.has_value());
  EXPECT_EQ(rejected.error().text(), standin_.base() + " rejected the request with HTTP 400");
}

// ---- the trigger and its retries ----

// Answers from a script, one per fetch, and counts the fetches.
class ScriptedGfs final : public gfs::GfsSource {
 public:
  // Queue one answer for each fetch a test expects: fetch_grid takes the front without looking
  // whether there is one.
  std::deque<std::expected<WindGrid, WorldError>> answers;
  // Its size is the fetch count that the trigger tests compare.
  std::vector<gfs::Candidates> asked;
  // The candidates come by value, so they live in the coroutine frame. An awaitable starts only
  // when awaited, so the request is recorded when the io_context runs and not when the trigger
  // decides to fetch.
  asio::awaitable<std::expected<WindGrid, WorldError>> fetch_grid(gfs::Candidates candidates) override {
    asked.push_back(candidates);
    auto next = std::move(answers.front());
    answers.pop_front();
    co_return next;
  }
};

// Builds the smallest grid for a place: one column with one level at the nearest quarter degree,
// with the box edges a real request there would have. For LAT, LON the column lies at -34.5,
// -58.5.
WindGrid grid_at(double lat, double lon, std::int64_t valid) {
  // Only the box edges are used, and they do not depend on the time, so 0 will do.
  const auto c = gfs::run_candidates(lat, lon, 0)[0];
  WindGrid g;
  g.columns = {{{ColumnLevel{5000, 850, 10, 20, 5}}, std::round(lat * 4) / 4, std::round(lon * 4) / 4}};
  g.valid_unix_s = valid;
  g.south = c.south;
  g.north = c.north;
  g.west = c.west;
  g.east = c.east;
  return g;
}

// Drives RealWinds with a clock that moves only through pass() and an executor that runs only
// inside tick(), so spacing of many minutes is tested without waiting. The member order matters:
// winds_ is built from io_ and source_, which must exist first.
class WindsTrigger : public ::testing::Test {
 protected:
  // One sample of the instructor's tick at the clock's time; runs what it started.
  void tick(bool enabled = true, double lat = LAT, double lon = LON) {
    winds_->winds_for_position(enabled, lat, lon, clock_.unix_ms() / 1000);
    // An io_context that has run out of work stays stopped, and without restart() the next run()
    // would return at once and leave the new fetch unstarted.
    io_.restart();
    io_.run();
  }
  // Moves the time only; nothing is decided until the next tick().
  void pass(std::uint64_t seconds) { clock_.advance(std::chrono::seconds(seconds)); }
  std::uint64_t now() const { return clock_.unix_ms() / 1000; }

  common::ManualClock clock_{NOW * 1000};
  asio::io_context io_;
  std::shared_ptr<ScriptedGfs> source_ = std::make_shared<ScriptedGfs>();
  std::shared_ptr<RealWinds> winds_ = RealWinds::create(io_.get_executor(), source_);
  logging::Capture capture_;
};

TEST_F(WindsTrigger, FailuresAreSpacedAndWarnedOnce) {
  // Four failures and one success, for the first tick and the four retries.
  for (int k = 0; k < 4; ++k) source_->answers.push_back(std::unexpected(WorldError::rate_limited("gfs")));
  source_->answers.push_back(grid_at(LAT, LON, static_cast<std::int64_t>(NOW)));
  const std::uint64_t start = now();
  // Delays after the 1st, 2nd, 3rd and 4th failure: 120, 300, 900, 900 s.
  const std::uint64_t waits[] = {120, 300, 900, 900};
  tick();
  ASSERT_EQ(source_->asked.size(), 1U);
  EXPECT_EQ(source_->asked[0], gfs::run_candidates(LAT, LON, start));
  // Time from the first failure to the latest one. Failures fall at 0, 120, 420 and 1320 s, and
  // the success at 2220 s.
  std::uint64_t elapsed = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const auto state = winds_->request_state();
    EXPECT_EQ(state.consecutive_failures, k + 1);
    EXPECT_FALSE(state.in_flight);
    EXPECT_EQ(state.next_attempt_unix_s, start + elapsed + waits[k]) << k;
    // Checks both sides of the limit: one second early must not ask, the due second itself must.
    pass(waits[k] - 1);
    tick();
    EXPECT_EQ(source_->asked.size(), k + 1) << "one second early " << k;
    pass(1);
    tick();
    EXPECT_EQ(source_->asked.size(), k + 2) << k;
    elapsed += waits[k];
  }
  // One outage gives one warning; the three later failures log at debug level, while each of the
  // five fetches logs its start.
  EXPECT_EQ(capture_.count(logging::Level::warn, "real-world winds aloft unavailable"), 1U);
  EXPECT_EQ(capture_.count(logging::Level::debug, "real-world winds aloft still unavailable"), 3U);
  EXPECT_EQ(capture_.count(logging::Level::info, "asking for the real-world winds aloft"), 5U);
  // The success resets the count, clears the error and holds the grid.
  EXPECT_EQ(winds_->request_state().consecutive_failures, 0U);
  // A success also sets a next attempt, 120 s ahead, so the spacing holds after good answers too.
  EXPECT_EQ(winds_->request_state().next_attempt_unix_s, now() + 120);
  EXPECT_FALSE(winds_->last_error().has_value());
  EXPECT_TRUE(winds_->sample(LAT, LON).has_value());
}

TEST_F(WindsTrigger, CurrentGridIsKeptAndRefetchedWhenItLapses) {
  source_->answers.push_back(grid_at(LAT, LON, static_cast<std::int64_t>(NOW)));
  tick();
  ASSERT_EQ(source_->asked.size(), 1U);
  ASSERT_TRUE(winds_->sample(LAT, LON).has_value());
  // Current for 3599 s at the same place; 0.9° away is still inside.
  pass(3599);
  tick(true, LAT + 0.05, LON + 0.05);
  EXPECT_EQ(source_->asked.size(), 1U);
  // Left the inner degree of the box: asked again at once.
  source_->answers.push_back(grid_at(LAT + 1.5, LON, static_cast<std::int64_t>(NOW)));
  // The first box ends at -32.5 in the north, so its inner part ends at -33.5; LAT + 1.5 is
  // -33.06, beyond that.
  tick(true, LAT + 1.5, LON);
  EXPECT_EQ(source_->asked.size(), 2U);
  // An hour after that fetch the grid is old.
  source_->answers.push_back(std::unexpected(WorldError::read_failed("neither of the last two GFS runs is published yet")));
  pass(3600);
  // The second grid was fetched at 3599 s, so it is now exactly 3600 s old and no longer current.
  tick(true, LAT + 1.5, LON);
  EXPECT_EQ(source_->asked.size(), 3U);
  EXPECT_EQ(winds_->last_error(), "could not read the source: neither of the last two GFS runs is published yet");
  // The failure leaves the held grid in place.
  EXPECT_TRUE(winds_->sample(LAT + 1.5, LON).has_value());
}

TEST_F(WindsTrigger, ValidTimeFarFromNowAsksAgain) {
  // Valid three hours and one second before NOW, which is too far off although the grid has only
  // just been fetched.
  source_->answers.push_back(grid_at(LAT, LON, static_cast<std::int64_t>(NOW) - 10801));
  source_->answers.push_back(grid_at(LAT, LON, static_cast<std::int64_t>(NOW)));
  tick();
  // The unfit grid does not lead to a fetch on every tick: the next one waits for the 120 s set
  // after a success.
  pass(120);
  tick();
  EXPECT_EQ(source_->asked.size(), 2U);
  pass(120);
  tick();
  // The second grid is valid at NOW, only 240 s away, so the passed spacing alone does not start a
  // third fetch.
  EXPECT_EQ(source_->asked.size(), 2U);
}

TEST_F(WindsTrigger, DisablingDropsTheGridAndNoSourceDoesNothing) {
  source_->answers.push_back(grid_at(LAT, LON, static_cast<std::int64_t>(NOW)));
  tick();
  ASSERT_TRUE(winds_->sample(LAT, LON).has_value());
  const auto before = winds_->request_state();
  tick(false);
  EXPECT_FALSE(winds_->enabled());
  EXPECT_FALSE(winds_->sample(LAT, LON).has_value());
  // Disabling drops the grid but keeps the request state, so switching off and on does not shorten
  // the wait before the next fetch.
  EXPECT_EQ(winds_->request_state(), before);

  // Without a source the enabled flag still follows the caller, but no fetch is started or logged;
  // the single log line comes from the first tick.
  auto without = RealWinds::create(io_.get_executor(), nullptr);
  without->winds_for_position(true, LAT, LON, now());
  EXPECT_TRUE(without->enabled());
  EXPECT_FALSE(without->request_state().in_flight);
  EXPECT_EQ(capture_.count(logging::Level::info, "asking for the real-world winds aloft"), 1U);
}

TEST_F(WindsTrigger, OneFetchInFlight) {
  source_->answers.push_back(grid_at(LAT, LON, static_cast<std::int64_t>(NOW)));
  // Two samples before the task runs start one fetch.
  winds_->winds_for_position(true, LAT, LON, now());
  // The flag is set in the call itself, before the coroutine has run; this is what holds back the
  // second call.
  EXPECT_TRUE(winds_->request_state().in_flight);
  winds_->winds_for_position(true, LAT, LON, now());
  // No restart() is needed, as io_ has not run before in this test.
  io_.run();
  EXPECT_EQ(source_->asked.size(), 1U);
  EXPECT_FALSE(winds_->request_state().in_flight);
}

}  // namespace
}  // namespace avrel::world
