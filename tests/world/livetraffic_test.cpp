// The live-traffic count: the box, the count in an answer and its class, the
// key rules of the client, and the task against the service stand-in (the
// request with its headers, the cell written on success and left alone on a
// failure or when poisoned).

#include <avrel/world/livetraffic.hpp>

#include <algorithm>
#include <map>
#include <stdexcept>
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

namespace avrel::world::livetraffic {
namespace {

namespace json = common::json;
namespace logging = common::logging;
namespace test = avrel::test;
using common::secret::SecretString;
using ::testing::HasSubstr;

TEST(LiveTrafficBox, OneDegreeHighAndSixtyMilesWide) {
  struct Case {
    double lat, lon;
    const char* bounds;
  };
  // The order is north, south, west, east. The half height is 0.5 degrees and the half width 0.5 /
  // cos(lat): at -34.8222 the cosine is about 0.821, which gives 0.609 degrees each side of
  // -58.5358. At the poles the clamped factor gives 0.5 / 0.01 = 50.
  const std::vector<Case> cases = {
      {60.0, 10.0, "bounds=60.500,59.500,9.000,11.000"},     // cos 60° = 0.5: one degree each side
      {90.0, 0.0, "bounds=90.500,89.500,-50.000,50.000"},    // the factor clamped to 0.01
      {-90.0, 0.0, "bounds=-89.500,-90.500,-50.000,50.000"},
      {0.0, -58.0, "bounds=0.500,-0.500,-58.500,-57.500"},
      {-34.8222, -58.5358, "bounds=-34.322,-35.322,-59.145,-57.927"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(positions_url("https://fr", box_around(c.lat, c.lon)),
              std::string("https://fr/api/live/flight-positions/light?") + c.bounds)
        << c.lat;
  }
}

TEST(LiveTrafficCount, TheDataArrayOrTheAnswerItselfAndItsClass) {
  // A bare array without the data wrapper, to be counted by its length.
  std::string twelve = "[";
  for (int i = 0; i < 12; ++i) twelve += std::string(i == 0 ? "" : ",") + "{\"fr24_id\":\"x\"}";
  twelve += "]";
  struct Case {
    std::string answer;
    std::uint32_t count;
    ChatterLevel level;
  };
  // Only an array counts. An object under data, a missing data member, a plain string and null all
  // give 0 and are not errors.
  const std::vector<Case> cases = {
      {R"({"data": []})", 0, ChatterLevel::Quiet},
      {twelve, 12, ChatterLevel::Busy},
      {R"({"data": {}})", 0, ChatterLevel::Quiet},
      {R"({"data": [1, 2]})", 2, ChatterLevel::Quiet},
      {R"({"data": [1, 2, 3]})", 3, ChatterLevel::Normal},
      {R"({"other": [1, 2, 3]})", 0, ChatterLevel::Quiet},
      {R"("data")", 0, ChatterLevel::Quiet},
      {"null", 0, ChatterLevel::Quiet},
  };
  for (const auto& c : cases) {
    const auto v = json::parse(c.answer);
    ASSERT_TRUE(v.has_value()) << c.answer;
    EXPECT_EQ(count_in_answer(*v), c.count) << c.answer;
    EXPECT_EQ(class_of(count_in_answer(*v)), c.level) << c.answer;
  }
  // Both sides of each threshold: a class starts at exactly 3, 10 and 30.
  const std::vector<std::pair<std::uint32_t, ChatterLevel>> edges = {
      {2, ChatterLevel::Quiet}, {3, ChatterLevel::Normal},    {9, ChatterLevel::Normal},
      {10, ChatterLevel::Busy}, {29, ChatterLevel::Busy},     {30, ChatterLevel::VeryBusy},
      {UINT32_MAX, ChatterLevel::VeryBusy}};
  for (const auto& [count, level] : edges) EXPECT_EQ(class_of(count), level) << count;
}

TEST(LiveTrafficClientBuild, NoClientWithoutAUsableKey) {
  EXPECT_EQ(new_client(std::nullopt), nullptr);
  EXPECT_EQ(new_client(SecretString("")), nullptr);
  // The no-break space counts as white space too, so this key is as good as empty.
  EXPECT_EQ(new_client(SecretString(" \t\u00a0")), nullptr);
  // The key is sent inside a header line, which a line break would end early, so such a key gives
  // no client.
  EXPECT_EQ(new_client(SecretString("key\r\nX-Injected: 1")), nullptr);
  const auto client = new_client(SecretString("fr24-key"));
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->base, "https://fr24api.flightradar24.com");
  EXPECT_EQ(client->timeout, std::chrono::milliseconds(10'000));
}

class LiveTrafficFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    client_ = new_client(SecretString("fr24-key"), {standin_.base(), true});
    ASSERT_NE(client_, nullptr);
  }
  void run(double stamp = 50'400.0) {
    // At 60 north, 10 east the box has round bounds, which the request test compares as text.
    test::run_to_end(fetch_density(client_, "SAEZ", 60.0, 10.0, stamp, cell_));
  }

  test::StandIn& standin_ = test::shared_standin();
  std::shared_ptr<const LiveTrafficClient> client_;
  // Shared ownership, because the task is handed the cell as well.
  std::shared_ptr<DensityCell> cell_ = std::make_shared<DensityCell>();
};

TEST_F(LiveTrafficFetch, TheCountArrivesInTheCellWithTheCallersStamp) {
  // 30 is the smallest count that is VeryBusy.
  standin_.script("GET /api/live/flight-positions/light", R"([{"count": 30}])");
  // The capture has to exist before the run to see its events.
  logging::Capture capture;
  run(50'400.0);
  EXPECT_EQ(cell_->read(), (Density{50'400.0, ChatterLevel::VeryBusy}));

  const auto sent = nlohmann::json::parse(standin_.requests());
  // One fetch makes exactly one request.
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0]["path"], "/api/live/flight-positions/light?bounds=60.500,59.500,9.000,11.000");
  std::map<std::string, std::string> headers;
  for (const auto& h : sent[0]["headers"]) headers[h[0].get<std::string>()] = h[1].get<std::string>();
  EXPECT_EQ(headers["Authorization"], "Bearer fr24-key");
  EXPECT_EQ(headers["Accept-Version"], "v1");
  EXPECT_EQ(headers["User-Agent"], USER_AGENT);

  const auto events = capture.events();
  const auto info = std::find_if(events.begin(), events.end(), [](const auto& e) {
    return e.message == "real traffic around the field — a count, never an aircraft";
  });
  ASSERT_NE(info, events.end());
  EXPECT_EQ(info->level, logging::Level::info);
  EXPECT_THAT(info->fields, HasSubstr("airport=SAEZ count=30 density=VeryBusy"));
}

TEST_F(LiveTrafficFetch, AFailureLeavesTheCellAsItWas) {
  const std::string base = standin_.base();
  struct Case {
    std::string answer;
    std::string error;
  };
  // A rate limit has its own wording, other HTTP errors share one, and a body that is not JSON
  // fails only when it is read.
  const std::vector<Case> cases = {
      {R"({"status": 429})", base + " rate limit reached (HTTP 429); backing off"},
      {R"({"status": 401, "json": {"message": "Unauthenticated."}})", base + " rejected the request with HTTP 401"},
      {R"({"status": 500})", base + " rejected the request with HTTP 500"},
      {R"({"body": "not json"})", "could not read the source"},
  };
  const Density before{10.0, ChatterLevel::Normal};
  for (const auto& c : cases) {
    standin_.reset();
    standin_.script("GET /api/live/flight-positions/light", "[" + c.answer + "]");
    // The old value differs from the stamp of 50,400 that run passes, so any write by the failed
    // fetch would show.
    ASSERT_TRUE(cell_->write(before));
    logging::Capture capture;
    run();
    EXPECT_EQ(cell_->read(), before) << c.answer;
    const auto events = capture.events();
    // A failure logs one debug event and nothing louder.
    ASSERT_EQ(events.size(), 1U) << c.answer;
    EXPECT_EQ(events[0].level, logging::Level::debug);
    EXPECT_EQ(events[0].message, "live traffic unavailable; the setting stands");
    EXPECT_THAT(events[0].fields, HasSubstr(c.error)) << c.answer;
  }
}

TEST_F(LiveTrafficFetch, APoisonedCellIsNeitherWrittenNorRead) {
  ASSERT_TRUE(cell_->write(Density{10.0, ChatterLevel::Busy}));
  // The exception leaves the callback after the level was changed, and that poisons the cell.
  EXPECT_THROW(cell_->with([](Density& d) {
    d.level = ChatterLevel::Quiet;
    throw std::runtime_error("half-changed");
  }),
               std::runtime_error);
  run();
  // Reading gives a default Density, neither the old value nor the half-changed one, and the
  // finished fetch has not revived the cell.
  EXPECT_EQ(cell_->read(), Density{});
  // A direct write reports the refusal through its result and does not throw.
  EXPECT_FALSE(cell_->write(Density{1.0, ChatterLevel::Quiet}));
  EXPECT_EQ(cell_->read(), Density{});
}

}  // namespace
}  // namespace avrel::world::livetraffic
