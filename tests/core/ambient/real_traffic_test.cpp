// The real-traffic picture against the service stand-in, in virtual time:
// the back-off after failures and successes with its log lines, one fetch at
// a time, the setting switched off while a fetch runs, an answer without
// aircraft, no client, and the responder's feed refreshed from the same list.

#include <avrel/core/ambient/real_traffic.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <avrel/common/log.hpp>

#include "standin_process.hpp"

namespace avrel::core::ambient::real_traffic {
namespace {

namespace logging = common::logging;
namespace test = avrel::test;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr double kSaezLat = -34.8222;
constexpr double kSaezLon = -58.5358;

class RealTrafficPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto built = world::realtraffic::new_client({standin_.base(), true});
    ASSERT_TRUE(built.has_value());
    traffic_ = std::make_unique<RealTraffic>(*built, FetchContext{io_.get_executor(), &clock_, feed_});
  }

  // One simulator sample: the tick's call, then whatever it started, to its end.
  void sample(bool on = true) {
    request_fetch(*traffic_, on, kSaezLat, kSaezLon);
    io_.restart();
    io_.run();
  }
  std::size_t requests() { return nlohmann::json::parse(standin_.requests()).size(); }
  std::size_t feed_size() const {
    std::size_t n = SIZE_MAX;
    feed_->with_latest([&](const responder::RealTrafficSnapshot* s) { n = s == nullptr ? SIZE_MAX : s->reports.size(); });
    return n;
  }
  // The events of the real-traffic target, as "level message fields" lines.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& e : capture_.events()) {
      if (e.target == LOG_TARGET) {
        static constexpr const char* kNames[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR"};
        out.push_back(std::string(kNames[static_cast<int>(e.level)]) + " " + e.message + " " + e.fields);
      }
    }
    return out;
  }

  test::StandIn& standin_ = test::shared_standin();
  common::ManualClock clock_;
  asio::io_context io_;
  std::shared_ptr<responder::RealTrafficFeed> feed_ = std::make_shared<responder::RealTrafficFeed>();
  std::unique_ptr<RealTraffic> traffic_;
  logging::Capture capture_;
};

TEST_F(RealTrafficPicture, ThreeFailuresWaitThirtySixtyAndFiveMinutesThenASuccessTwenty) {
  standin_.script("GET /v2/point/", R"([{"status": 503}, {"status": 429}, {"body": "<html>maintenance</html>"}])");
  struct Step {
    std::chrono::milliseconds wait;  // after the previous fetch ended
    std::size_t requests;            // then the stand-in has seen this many
  };
  // Each wait is tried a millisecond short first: nothing may start then.
  const std::vector<Step> steps = {{0ms, 1}, {30s, 2}, {60s, 3}, {300s, 4}, {20s, 5}};
  for (const auto& step : steps) {
    if (step.wait > 0ms) {
      clock_.advance(step.wait - 1ms);
      sample();
      EXPECT_EQ(requests(), step.requests - 1) << "1 ms before the wait of " << step.wait.count() << " ms";
      clock_.advance(1ms);
    }
    sample();
    EXPECT_EQ(requests(), step.requests) << "after the wait of " << step.wait.count() << " ms";
  }
  const std::string source = "source=\"adsb.lol (ODbL)\"";
  const auto got = lines();
  ASSERT_EQ(got.size(), 6U) << ::testing::PrintToString(got);
  EXPECT_THAT(got[0], HasSubstr("WARN real traffic unavailable — the frequency keeps its phantoms " + source));
  EXPECT_THAT(got[0], HasSubstr("rejected the request with HTTP 503"));
  EXPECT_THAT(got[0], HasSubstr("retry_s=30"));
  for (const auto& e : capture_.events()) {
    if (e.target == LOG_TARGET) {
      EXPECT_EQ(e.category, logging::LogCategory::net) << e.message;
    }
  }
  EXPECT_THAT(got[1], HasSubstr("DEBUG real traffic still unavailable"));
  EXPECT_THAT(got[1], HasSubstr("HTTP 429"));
  EXPECT_THAT(got[1], HasSubstr("retry_s=60"));
  EXPECT_THAT(got[2], HasSubstr("DEBUG real traffic still unavailable"));
  EXPECT_THAT(got[2], HasSubstr("could not read the source"));
  EXPECT_THAT(got[2], HasSubstr("retry_s=300"));
  EXPECT_EQ(got[3], "INFO real traffic back " + source);
  EXPECT_EQ(got[4], "DEBUG real traffic picture " + source + " aircraft=2");
  EXPECT_EQ(got[5], got[4]);  // the second success is not "back" again

  const auto state = traffic_->copy_fetch_state();
  EXPECT_EQ(state.failures, 0U);
  EXPECT_FALSE(state.running);
  EXPECT_EQ(state.next_allowed, clock_.now() + 20s);
  const auto picture = traffic_->copy_snapshot();
  ASSERT_TRUE(picture.aircraft.has_value());
  EXPECT_EQ(picture.aircraft->size(), 2U);
  EXPECT_EQ(picture.fetched_at, clock_.now());
}

TEST_F(RealTrafficPicture, NoSecondRequestWhileOneRuns) {
  standin_.script("GET /v2/point/", R"([{"delay_ms": 300, "json": {"ac": []}}])");
  request_fetch(*traffic_, true, kSaezLat, kSaezLon);
  EXPECT_TRUE(traffic_->copy_fetch_state().running);
  // The answer takes 300 ms: every sample meanwhile finds the fetch running.
  std::thread worker([this] { io_.run(); });
  for (int i = 0; i < 20; ++i) {
    request_fetch(*traffic_, true, kSaezLat, kSaezLon);
    clock_.advance(100s);  // even far past any back-off
  }
  worker.join();
  EXPECT_EQ(requests(), 1U);
  EXPECT_FALSE(traffic_->copy_fetch_state().running);
}

TEST_F(RealTrafficPicture, OffClearsThePictureAndTheFeedEvenWhenAFetchCompletesAfter) {
  sample();
  ASSERT_TRUE(traffic_->copy_snapshot().aircraft.has_value());
  ASSERT_EQ(feed_size(), 2U);
  clock_.advance(20s);

  request_fetch(*traffic_, true, kSaezLat, kSaezLon);  // a fetch starts ...
  request_fetch(*traffic_, false, kSaezLat, kSaezLon);  // ... the pilot turns the setting off
  EXPECT_FALSE(traffic_->copy_snapshot().aircraft.has_value());
  EXPECT_EQ(feed_size(), SIZE_MAX);
  io_.restart();
  io_.run();  // ... and the fetch completes
  EXPECT_TRUE(traffic_->copy_snapshot().aircraft.has_value());

  sample(false);  // the next sample with the setting off drops it again
  EXPECT_FALSE(traffic_->copy_snapshot().aircraft.has_value());
  EXPECT_EQ(feed_size(), SIZE_MAX);
  EXPECT_EQ(requests(), 2U);
  // The fetch state is the off switch's to leave alone.
  EXPECT_EQ(traffic_->copy_fetch_state().next_allowed, clock_.now() + 20s);
}

TEST_F(RealTrafficPicture, AnAnswerWithoutAircraftIsAnEmptyPictureThatEndsTheFailures) {
  standin_.script("GET /v2/point/", R"([{"status": 500}, {"json": {"msg": "No error"}}])");
  sample();
  EXPECT_EQ(traffic_->copy_fetch_state().failures, 1U);
  clock_.advance(30s);
  sample();
  EXPECT_EQ(traffic_->copy_fetch_state().failures, 0U);
  const auto picture = traffic_->copy_snapshot();
  ASSERT_TRUE(picture.aircraft.has_value());
  EXPECT_TRUE(picture.aircraft->empty());
  EXPECT_EQ(feed_size(), 0U);
  EXPECT_EQ(capture_.count(logging::Level::info, "real traffic back"), 1U);
}

TEST_F(RealTrafficPicture, TheFeedCarriesTheSameAircraftStampedWithTheWallClock) {
  sample();
  const auto picture = traffic_->copy_snapshot();
  ASSERT_TRUE(picture.aircraft.has_value());
  feed_->with_latest([&](const responder::RealTrafficSnapshot* s) {
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->fetched_at, responder::wall_time_of(clock_));
    ASSERT_EQ(s->reports.size(), picture.aircraft->size());
    const auto& b738 = s->reports[0];
    EXPECT_EQ(b738.type, std::optional<std::string>("B738"));
    EXPECT_EQ(b738.altitude_ft, std::optional<std::int32_t>(4200));
    EXPECT_EQ(b738.groundspeed_kt, std::optional<double>(232.1));
    EXPECT_EQ(b738.track_deg, std::optional<double>(110.3));
    EXPECT_DOUBLE_EQ(b738.latitude_deg, (*picture.aircraft)[0].lat);
    EXPECT_TRUE(s->reports[1].on_ground);
    EXPECT_EQ(s->reports[1].type, std::optional<std::string>("C152"));
  });
}

TEST(RealTrafficWithoutClient, NothingIsEverFetched) {
  asio::io_context io;
  common::ManualClock clock;
  RealTraffic traffic(nullptr, FetchContext{io.get_executor(), &clock, nullptr});
  request_fetch(traffic, true, kSaezLat, kSaezLon);
  EXPECT_EQ(io.poll(), 0U);
  EXPECT_FALSE(traffic.copy_fetch_state().running);
  EXPECT_FALSE(traffic.copy_snapshot().aircraft.has_value());
  request_fetch(traffic, false, kSaezLat, kSaezLon);  // and off is harmless
  EXPECT_FALSE(traffic.copy_snapshot().aircraft.has_value());
}

}  // namespace
}  // namespace avrel::core::ambient::real_traffic
