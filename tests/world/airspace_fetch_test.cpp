// The openAIP fetch task against the service stand-in: the request it sends,
// paging, all-or-nothing failures, the week-long cache and what reaches the
// controller's airspace replacement.

#include <avrel/world/airspace.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <avrel/common/log.hpp>
#include <avrel/world/world_cache.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "standin_process.hpp"
#include "world_test_support.hpp"

namespace avrel::world::airspace {
namespace {

namespace test = avrel::test;
namespace logging = common::logging;
using ::testing::HasSubstr;

// The coordinates carry five decimals, one more than the request sends and three more than the
// cache key holds, so both roundings show: `pos=-34.5592,-58.4156` on the wire and `-34.56_-58.42`
// in the key.
constexpr double LAT = -34.55915;
constexpr double LON = -58.41561;
// A fixed clock reading in Unix seconds. Cache ages are counted from it, so a boundary can be
// tested to the second.
constexpr std::uint64_t NOW = 1'800'000'000;

// A scripted page holding `n` volumes named after the page.
std::string scripted_page(int page, std::string_view next) {
  // `next` is spliced in as raw JSON, so a caller can pass a number, `null` or a quoted string.
  // The ring has three points, the fewest that still make a volume.
  return R"({"json":{"items":[{"name":"P)" + std::to_string(page) +
         R"(","type":4,"geometry":{"coordinates":[[[1,1],[2,1],[2,2]]]}}],"nextPage":)" + std::string(next) + "}}";
}

// Each test gets a new fixture and with it an empty cache directory, but `standin_` refers to a
// shared service. Tests that loop over cases therefore reset it themselves, along with
// `replaced_`, which otherwise keeps growing from one run to the next.
class AirspaceFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    client_ = new_client(common::secret::SecretString("test-key"), {standin_.base(), true});
    ASSERT_TRUE(client_);
  }

  // Drives the fetch coroutine to its end before returning, so the recorded results can be checked
  // at once. An empty `replaced_` afterwards means that the replacement callback was not called,
  // which differs from a call with an empty list.
  void run(std::uint64_t now = NOW) {
    test::run_to_end(fetch_airspace(
        client_, cache_, "SABE", LAT, LON,
        [this](std::vector<AirspaceVolume> v, std::string_view source) {
          replaced_.push_back(std::move(v));
          // The source arrives as a view, so it is copied into a string that outlives the
          // callback.
          sources_.emplace_back(source);
        },
        now));
  }

  std::vector<nlohmann::json> requests() {
    std::vector<nlohmann::json> out;
    for (auto& e : nlohmann::json::parse(standin_.requests())) out.push_back(e);
    return out;
  }
  std::vector<int> pages_asked() {
    std::vector<int> out;
    for (const auto& r : requests()) {
      const std::string path = r["path"];
      const auto at = path.find("&page=");
      // Skips the six characters of `&page=`. `stoi` stops at the first non-digit, so
      // `2&limit=1000` reads as 2.
      out.push_back(std::stoi(path.substr(at + 6)));
    }
    return out;
  }

  // Must be built from the same coordinates that `run` passes, or the tests would look in a
  // different cache entry from the one the fetch uses.
  std::string key() const { return cache_key(LAT, LON, SEARCH_DISTANCE_M); }

  test::StandIn& standin_ = test::shared_standin();
  // Declared before `cache_`, whose initializer reads `dir_.path()`; members are initialized in
  // order of declaration.
  test::TempDir dir_;
  std::shared_ptr<common::cache::WorldCache> cache_ = std::make_shared<common::cache::WorldCache>(dir_.path());
  std::shared_ptr<const AirspaceClient> client_;
  std::vector<std::vector<AirspaceVolume>> replaced_;
  std::vector<std::string> sources_;
};

TEST_F(AirspaceFetch, PagesAreFetchedWithTheKeyCachedAndHandedToTheController) {
  logging::Capture capture;
  run();

  const auto sent = requests();
  ASSERT_EQ(sent.size(), 2U);
  EXPECT_EQ(sent[0]["path"], "/api/airspaces?pos=-34.5592,-58.4156&dist=150000&page=1&limit=1000");
  EXPECT_EQ(sent[1]["path"], "/api/airspaces?pos=-34.5592,-58.4156&dist=150000&page=2&limit=1000");
  bool keyed = false;
  // All headers are searched, because the HTTP client may send others in any order.
  for (const auto& h : sent[0]["headers"]) keyed = keyed || (h[0] == "x-openaip-api-key" && h[1] == "test-key");
  EXPECT_TRUE(keyed);

  // Page 1 holds a blank-named item that is skipped.
  ASSERT_EQ(replaced_.size(), 1U);
  EXPECT_EQ(sources_[0], "openaip");
  // Both pages arrive in one callback call, as a single list in page order.
  ASSERT_EQ(replaced_[0].size(), 3U);
  EXPECT_EQ(replaced_[0][0].name, "AEROPARQUE CTR");
  EXPECT_EQ(replaced_[0][0].airspace_class, (AirspaceClass{AirspaceClass::Kind::Class, 'D', {}}));
  EXPECT_EQ(replaced_[0][1].upper, (VerticalLimit{VerticalLimit::Kind::FlightLevel, 0, 245}));
  EXPECT_EQ(replaced_[0][2].name, "SAR-12 RESTRICTED");
  // Controller limits are in whole feet: 300 m is 984.25 ft and gives 984, 1500 m is 4921.26 ft
  // and gives 4921.
  EXPECT_EQ(replaced_[0][2].lower, (VerticalLimit{VerticalLimit::Kind::Agl, 984, 0}));
  EXPECT_EQ(replaced_[0][2].upper, (VerticalLimit{VerticalLimit::Kind::Msl, 4921, 0}));

  const auto stored = world_cache::read_airspace(*cache_, key());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->at_unix_s, NOW);
  EXPECT_EQ(stored->value.size(), 3U);
  // The file name is the cache key with its dots turned into underscores, inside an `airspace`
  // directory.
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "airspace" / "-34_56_-58_42_150000.json"));

  EXPECT_EQ(capture.count(logging::Level::info, "openAIP airspace"), 1U);
  const auto events = capture.events();
  const auto info = std::find_if(events.begin(), events.end(), [](const auto& e) { return e.message == "openAIP airspace"; });
  ASSERT_NE(info, events.end());
  EXPECT_THAT(info->fields, HasSubstr("airport=SABE volumes=3"));
}

TEST_F(AirspaceFetch, TheNextPageDecidesWhatIsAskedForNext) {
  struct Case {
    std::vector<std::string> answers;
    std::vector<int> pages;
  };
  // A next page is followed only if it moves forward and is not too high: 1 to 5 and 1 to 10 are
  // followed, while 2 to 2, 1 to 0, 1 to 12 and 10 to 11 end the paging. The text "2" is not a
  // page number either. Ending this way is no failure: the pages read so far are still handed
  // over.
  const std::vector<Case> cases = {
      {{scripted_page(1, "2"), scripted_page(2, "2")}, {1, 2}},
      {{scripted_page(1, "12")}, {1}},
      {{scripted_page(1, "5"), scripted_page(5, "null")}, {1, 5}},
      {{scripted_page(1, "10"), scripted_page(10, "11")}, {1, 10}},
      {{scripted_page(1, "1")}, {1}},
      {{scripted_page(1, "0")}, {1}},
      {{scripted_page(1, "\"2\"")}, {1}},
  };
  for (const auto& c : cases) {
    standin_.reset();
    replaced_.clear();
    std::string answers = "[";
    for (std::size_t i = 0; i < c.answers.size(); ++i) answers += (i ? "," : "") + c.answers[i];
    standin_.script("GET /api/airspaces", answers + "]");
    // Each case needs its own cache. The list stored by the case before is stamped `NOW`, so it
    // would count as fresh and no request would be sent.
    test::TempDir dir;
    cache_ = std::make_shared<common::cache::WorldCache>(dir.path());
    run();
    EXPECT_EQ(pages_asked(), c.pages) << c.answers.back();
    ASSERT_EQ(replaced_.size(), 1U);
    // Every scripted page holds one volume, so the list is as long as the number of pages asked
    // for, and its last name shows that pages are appended in order.
    EXPECT_EQ(replaced_[0].size(), c.pages.size());
    EXPECT_EQ(replaced_[0].back().name, "P" + std::to_string(c.pages.back()));
  }
}

TEST_F(AirspaceFetch, AFailingPageAbandonsTheWholeFetch) {
  const std::string base = standin_.base();
  struct Case {
    std::string second;
    std::string error;
  };
  // The first three fail on the HTTP status, and their message names the service's base address.
  // The other three get past the status check and fail on reading the body; 204 is a success code,
  // but its empty body is not JSON.
  const std::vector<Case> cases = {
      {R"({"status":429})", base + " rate limit reached (HTTP 429); backing off"},
      {R"({"status":500})", base + " rejected the request with HTTP 500"},
      {R"({"status":404})", base + " rejected the request with HTTP 404"},
      {R"({"status":204,"body":""})", "could not read the source: "},
      {R"({"body":"<html>"})", "could not read the source: "},
      {R"({"json":{"data":[]}})", "could not read the source: no items in the answer"},
  };
  for (const auto& c : cases) {
    standin_.reset();
    replaced_.clear();
    // Page 1 succeeds and points to page 2, so one good volume is already in hand when the failure
    // comes. It must be neither handed over nor cached.
    standin_.script("GET /api/airspaces", "[" + scripted_page(1, "2") + "," + c.second + "]");
    logging::Capture capture;
    run();
    // Exactly two requests: a failed page is not asked for again, not even after a 429.
    EXPECT_EQ(pages_asked(), (std::vector<int>{1, 2})) << c.second;
    EXPECT_TRUE(replaced_.empty()) << c.second;
    // Since a failure stores nothing, the cases can share one cache.
    EXPECT_FALSE(world_cache::read_airspace(*cache_, key())) << c.second;
    EXPECT_EQ(capture.count(logging::Level::info, "openAIP airspace"), 0U);
    const auto events = capture.events();
    const auto debug = std::find_if(events.begin(), events.end(), [](const auto& e) {
      return e.message == "openAIP unavailable; keeping the airspace from the installation";
    });
    ASSERT_NE(debug, events.end()) << c.second;
    EXPECT_EQ(debug->level, logging::Level::debug);
    EXPECT_THAT(debug->fields, HasSubstr(c.error)) << c.second;
  }
}

TEST_F(AirspaceFetch, NoAnswerAtAllIsAReadFailure) {
  // Nothing is expected to listen on port 1 of the loopback address, so the connection itself
  // fails. The error text depends on the platform, so the test only asks that there is one.
  auto dead = new_client(common::secret::SecretString("k"), {"http://127.0.0.1:1", true});
  ASSERT_TRUE(dead);
  auto page = test::run_coroutine(fetch_page(*dead, LAT, LON, SEARCH_DISTANCE_M, 1));
  ASSERT_FALSE(page.has_value());
  EXPECT_EQ(page.error().kind, WorldError::Kind::ReadFailed);
  EXPECT_FALSE(page.error().detail.empty());
}

TEST_F(AirspaceFetch, ACachedListIsUsedForAWeekAndRefetchedAfter) {
  Volume cached{"CACHED CTR", 4, 3, {0, 1, 0}, {2500, 1, 1}, {{1, 1}, {1, 2}, {2, 2}}};
  struct Case {
    std::uint64_t stored_at;
    bool asks;
  };
  // A week is 7 * 86,400 = 604,800 seconds, and that exact age still counts as fresh; one second
  // more asks again. The entry stamped 50 seconds in the future is fresh too: a plain unsigned
  // `now - stored_at` would wrap to a huge age and refetch it.
  const std::vector<Case> cases = {
      {NOW - 604'800, false}, {NOW - 604'801, true}, {NOW + 50, false}, {NOW, false}};
  for (const auto& c : cases) {
    standin_.reset();
    replaced_.clear();
    // Written under the same key every time, so it replaces what the previous case left behind,
    // including a refetched list.
    ASSERT_TRUE(world_cache::write_airspace(*cache_, key(), {cached}, c.stored_at));
    run();
    ASSERT_EQ(replaced_.size(), 1U) << c.stored_at;
    if (c.asks) {
      EXPECT_EQ(pages_asked(), (std::vector<int>{1, 2}));
      EXPECT_EQ(replaced_[0].size(), 3U);
      EXPECT_EQ(world_cache::read_airspace(*cache_, key())->at_unix_s, NOW);
    } else {
      EXPECT_TRUE(requests().empty()) << c.stored_at;
      ASSERT_EQ(replaced_[0].size(), 1U);
      EXPECT_EQ(replaced_[0][0].name, "CACHED CTR");
    }
  }
}

TEST_F(AirspaceFetch, AnAnswerWithoutItemsIsCachedAndLeavesTheInstallationsAirspace) {
  // An empty list is a successful answer, unlike a missing `items`. It is stored with its time,
  // but the callback is not called, because replacing with nothing would wipe the airspace already
  // there.
  standin_.script("GET /api/airspaces", R"([{"json":{"items":[],"nextPage":null}}])");
  logging::Capture capture;
  run();
  EXPECT_TRUE(replaced_.empty());
  const auto events = capture.events();
  const auto info = std::find_if(events.begin(), events.end(), [](const auto& e) { return e.message == "openAIP airspace"; });
  ASSERT_NE(info, events.end());
  EXPECT_THAT(info->fields, HasSubstr("volumes=0"));
  const auto stored = world_cache::read_airspace(*cache_, key());
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->value.empty());
  EXPECT_EQ(stored->at_unix_s, NOW);
  // Cached for a week: the next fetch asks nothing.
  standin_.reset();
  // One hour later the stored empty list is still fresh. Treating an empty entry as a cache miss
  // would send a request here.
  run(NOW + 3600);
  EXPECT_TRUE(requests().empty());
}

TEST(AirspaceClient, OnlyAUsableKeyMakesAClient) {
  using common::secret::SecretString;
  EXPECT_FALSE(new_client(std::nullopt));
  // Blank keys are refused, and so are keys with control characters. The key travels as a header
  // value, where a line break would end the header early.
  for (const char* key : {"", "   ", "\t\n", "ab\r\ncd", "key\x01"}) EXPECT_FALSE(new_client(SecretString(key))) << key;
  auto kept = new_client(SecretString(" key "), {"https://openaip.test/", false});
  ASSERT_TRUE(kept);
  // Surrounding spaces do not make a key unusable, and they are kept as given rather than trimmed.
  EXPECT_EQ(kept->key.view(), " key ");
  // The trailing slash is cut, so that appending `/api/airspaces` does not give a double slash.
  EXPECT_EQ(kept->base, "https://openaip.test");
  EXPECT_EQ(kept->timeout, std::chrono::milliseconds(20'000));
  EXPECT_EQ(new_client(SecretString("k"))->base, "https://api.core.openaip.net");
}

}  // namespace
}  // namespace avrel::world::airspace
