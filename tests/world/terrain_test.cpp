// Terrain elevation: the answer reader, the cache key and the task against
// the service stand-in (request, feet in the cell and the cache, failures that
// leave the cell alone, a year-old entry still used).

#include <avrel/world/terrain.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <avrel/common/log.hpp>
#include <avrel/world/addresses.hpp>
#include <avrel/world/world_cache.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "standin_process.hpp"
#include "world_test_support.hpp"

namespace avrel::world::terrain {
namespace {

namespace test = avrel::test;
namespace logging = common::logging;
using ::testing::HasSubstr;

TEST(ParseElevation, TheFirstResultsElevationInMetresBecomesFeet) {
  struct Case {
    const char* answer;
    std::optional<double> feet;
  };
  // Only a JSON number in the first result counts: null, a string or a bare 25 in the list is no
  // elevation, while 0 and depths below sea level are valid. The last case is a valid number of
  // metres, but about 3.28 times 1e308 exceeds the largest double (about 1.8e308), and the
  // infinite result is refused.
  const std::vector<Case> cases = {
      {R"({"results":[{"elevation":25}]})", 25 * FEET_PER_METRE},
      {R"({"results":[{"elevation":-12.5,"dataset":"mapzen"},{"elevation":3}],"status":"OK"})", -12.5 * FEET_PER_METRE},
      {R"({"results":[{"elevation":0}]})", 0.0},
      {R"({"results":[{"elevation":null}]})", std::nullopt},
      {R"({"results":[{"elevation":"25"}]})", std::nullopt},
      {R"({"results":[]})", std::nullopt},
      {R"({"results":[25]})", std::nullopt},
      {R"({"results":{}})", std::nullopt},
      {R"({"elevation":25})", std::nullopt},
      {R"([{"elevation":25}])", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
      {R"({"results":[{"elevation":1e308}]})", std::nullopt},  // no number of feet
  };
  for (const auto& c : cases) {
    auto got = parse_elevation(c.answer);
    if (c.feet) {
      ASSERT_TRUE(got.has_value()) << c.answer;
      EXPECT_DOUBLE_EQ(*got, *c.feet) << c.answer;
    } else {
      ASSERT_FALSE(got.has_value()) << c.answer;
      // One error text covers every cause, from broken JSON to a missing field.
      EXPECT_EQ(got.error().text(), "could not read the source: no elevation in the answer") << c.answer;
    }
  }
}

TEST(TerrainCacheKey, ThreeDecimalsEach) {
  EXPECT_EQ(cache_key(-34.55987, -58.41609), "-34.560_-58.416");
  // The fourth decimal is a 5, yet it rounds down: the double nearest to 51.4775 lies slightly
  // below it. Another way of rounding would change the key and miss entries already stored.
  EXPECT_EQ(cache_key(51.4775, 0.0), "51.477_0.000");
}

class TerrainFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    auto built = new_service(standin_.base(), true);
    ASSERT_TRUE(built.has_value());
    service_ = std::move(*built);
  }
  // The task hands back no result to check here, so the tests look at what it leaves behind: the
  // cell, the cache entry and the log. The time is passed in and becomes the date of the entry.
  void run(std::uint64_t now = 1'800'000'000) {
    test::run_to_end(fetch(cache_, service_, "SABE", -34.55987, -58.41609, cell_, now));
  }
  std::vector<nlohmann::json> requests() {
    std::vector<nlohmann::json> out;
    for (auto& e : nlohmann::json::parse(standin_.requests())) out.push_back(e);
    return out;
  }

  test::StandIn& standin_ = test::shared_standin();
  test::TempDir dir_;
  std::shared_ptr<common::cache::WorldCache> cache_ = std::make_shared<common::cache::WorldCache>(dir_.path());
  TerrainService service_;
  std::shared_ptr<TerrainCell> cell_ = std::make_shared<TerrainCell>();
};

TEST_F(TerrainFetch, TheElevationIsAskedOnceAndKeptInFeet) {
  logging::Capture capture;
  run();
  const auto sent = requests();
  ASSERT_EQ(sent.size(), 1U);
  // The request carries the coordinates rounded to the same three decimals as the cache key, so
  // the stored elevation belongs to exactly the point the key names.
  EXPECT_EQ(sent[0]["path"], "/v1/mapzen?locations=-34.560,-58.416");
  bool agent = false;
  for (const auto& h : sent[0]["headers"]) agent = agent || (h[0] == "User-Agent" && h[1] == USER_AGENT);
  EXPECT_TRUE(agent);

  ASSERT_TRUE(cell_->feet().has_value());
  // 25 m in feet. The conversion happens before storing, so the cell and the cache entry hold the
  // same number and a cached value is used as it is.
  EXPECT_NEAR(*cell_->feet(), 82.0209973, 1e-6);
  const auto stored = world_cache::read_elevation(*cache_, "-34.560_-58.416");
  ASSERT_TRUE(stored);
  EXPECT_DOUBLE_EQ(stored->value.feet, *cell_->feet());
  EXPECT_EQ(stored->at_unix_s, 1'800'000'000U);

  const auto events = capture.events();
  const auto info = std::find_if(events.begin(), events.end(), [](const auto& e) {
    return e.message == "terrain elevation — resolves airspace floors given above ground";
  });
  ASSERT_NE(info, events.end());
  EXPECT_EQ(info->level, logging::Level::info);
  EXPECT_THAT(info->fields, HasSubstr("airport=SABE ground_ft=82"));
}

TEST_F(TerrainFetch, AnEntryCachedAYearAgoIsUsedWithoutARequest) {
  ASSERT_TRUE(world_cache::write_elevation(*cache_, "-34.560_-58.416", Elevation{1234.5}, 1'800'000'000 - 31'536'000));
  run();
  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(cell_->feet(), std::optional<double>(1234.5));
}

TEST_F(TerrainFetch, AFailureLeavesTheCellAsItWas) {
  const std::string base = standin_.base();
  struct Case {
    std::string answer;
    std::string error;
  };
  const std::vector<Case> cases = {
      {R"({"json":{"results":[{"elevation":null}]}})", "could not read the source: no elevation in the answer"},
      {R"({"json":{"results":[]}})", "could not read the source: no elevation in the answer"},
      {R"({"status":429})", base + " rate limit reached (HTTP 429); backing off"},
      {R"({"status":503})", base + " rejected the request with HTTP 503"},
      {R"({"status":404})", base + " rejected the request with HTTP 404"},
  };
  for (const auto& c : cases) {
    // Both starting states are needed: an empty cell shows that a failure writes no value, and one
    // holding 10.0 shows that it does not clear a value already there.
    for (const std::optional<double> before : {std::optional<double>(), std::optional<double>(10.0)}) {
      standin_.reset();
      standin_.script("GET /v1/mapzen", "[" + c.answer + "]");
      cell_ = std::make_shared<TerrainCell>();
      if (before) cell_->set(*before);
      logging::Capture capture;
      run();
      EXPECT_EQ(cell_->feet(), before) << c.answer;
      // The cache folder is shared by all rounds of this test. An entry left by a failure would
      // also answer the next round without a request.
      EXPECT_FALSE(world_cache::read_elevation(*cache_, "-34.560_-58.416")) << c.answer;
      const auto events = capture.events();
      ASSERT_EQ(events.size(), 1U) << c.answer;
      EXPECT_EQ(events[0].level, logging::Level::debug);
      EXPECT_EQ(events[0].message, "terrain unavailable; AGL airspace floors stay undecidable");
      EXPECT_THAT(events[0].fields, HasSubstr(c.error)) << c.answer;
    }
  }
}

TEST_F(TerrainFetch, NoAnswerAtAllIsAReadFailure) {
  auto dead = new_service("http://127.0.0.1:1", true);
  ASSERT_TRUE(dead.has_value());
  // Called directly because fetch turns a failure into a debug line, while this returns the error
  // itself, so its kind can be checked.
  auto got = test::run_coroutine(request_elevation(*dead, 1.0, 2.0));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, WorldError::Kind::ReadFailed);
}

}  // namespace
}  // namespace avrel::world::terrain
