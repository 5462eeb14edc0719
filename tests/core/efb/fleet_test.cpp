// The fleet read against the EFB stand-in in virtual time: the first read at
// once and every 600 s after, "sim" as data source, the cache under a 429,
// a refused key, paging to ten pages and a malformed profile.

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include <asio/io_context.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "avrel/common/clock.hpp"
#include "avrel/common/log.hpp"
#include "avrel/core/link/runtime.hpp"
#include "avrel/core/efb/takeoff.hpp"
#include "efb_link_standin.hpp"

namespace {

namespace fs = std::filesystem;
namespace takeoff = avrel::core::takeoff;
namespace logging = avrel::common::logging;
using avrel::core::settings::SettingKey;
using avrel::core::settings::SettingsStore;
using namespace std::chrono_literals;

class FleetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    avrel::test::shared_efb_standin().reset();
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/link32-fleet-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = tmpl;
    std::string key_text = "efb-test-key";
    settings = std::make_shared<SettingsStore>(root / "settings.conf", std::map<SettingKey, std::string>{});
    auto built = avrel::efb::client::build_http_client(avrel::common::secret::SecretString::take(key_text),
                                                       avrel::test::shared_efb_standin().base(), root / "efb-cache");
    ASSERT_TRUE(built);
    client = std::move(*built);
  }
  void TearDown() override {
    io.stop();
    // With the error code remove_all reports a failure here instead of throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // The reader gets the address of the fixture's clock, so the clock has to outlive its waits.
  void start() { avrel::core::runtime::spawn(io.get_executor(), takeoff::fetch_fleet(client, settings, fleet, &clock)); }
  std::size_t fleet_requests() {
    std::size_t n = 0;
    for (const auto& r : nlohmann::json::parse(avrel::test::shared_efb_standin().requests())) {
      // Matching the start of the target counts a page request with a query as well; each match
      // adds 1.
      n += r["target"].get<std::string>().starts_with("/v1/aircraft");
    }
    return n;
  }
  // Runs the loop until `done`, in real time for the stand-in's answers.
  template <class F>
  bool until(F done) {
    // At least 5 s of real time (2500 rounds of 2 ms) before giving up. Running for 0 s handles
    // what is ready without moving the clock, so waiting for an answer never brings on the next
    // tick.
    for (int i = 0; i < 2500; ++i) {
      clock.run_for(io, 0s);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
  }
  bool logged(logging::Capture& capture, std::string_view message, std::size_t n) {
    // Equality, not "at least": if the count jumps past n between two looks, the wait runs out and
    // fails.
    return until([&] { return capture.count(logging::Level::info, message) == n; });
  }

  fs::path root;
  std::shared_ptr<SettingsStore> settings;
  avrel::efb::client::SharedClient client;
  takeoff::SharedFleet fleet = std::make_shared<takeoff::FleetList>();
  // The clock's pending waits hold timers of `io`: it goes first, `io` after it.
  asio::io_context io;
  avrel::common::ManualClock clock;
};

TEST_F(FleetTest, FirstReadAtOnceThenEveryTenMinutes) {
  logging::Capture capture;
  start();
  ASSERT_TRUE(logged(capture, "the pilot's fleet read from the Orvane EFB", 1));
  EXPECT_EQ(fleet->copy().size(), 2U);
  EXPECT_TRUE(fleet->efb_data_allowed.load());
  // The first read took no virtual time, so 599 s ends one second before the tick and the next
  // step lands on 600 s.
  clock.run_for(io, 599s);
  EXPECT_EQ(fleet_requests(), 1U);
  clock.run_for(io, 1s);
  ASSERT_TRUE(logged(capture, "the pilot's fleet read from the Orvane EFB", 2));
  EXPECT_EQ(fleet_requests(), 2U);
}

TEST_F(FleetTest, SimDataSourceSendsNothingAndKeepsTheList) {
  settings->set_value(SettingKey::data_source, "sim");
  // Set by hand so that the false expected below must come from the reader and not from an initial
  // value.
  fleet->efb_data_allowed.store(true);
  start();
  // Covers the read at the start and the ticks at 600 s and 1200 s.
  clock.run_for(io, 1200s);
  for (int i = 0; i < 50; ++i) {  // a stray request would have time to arrive
    clock.run_for(io, 0s);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(fleet_requests(), 0U);
  EXPECT_FALSE(fleet->efb_data_allowed.load());
  EXPECT_TRUE(fleet->copy().empty());
  // The running reader looks at the setting again at its next tick, 1800 s, so no restart is
  // needed.
  settings->set_value(SettingKey::data_source, "both");
  clock.run_for(io, 600s);
  ASSERT_TRUE(until([&] { return fleet->copy().size() == 2U; }));
  EXPECT_TRUE(fleet->efb_data_allowed.load());
}

TEST_F(FleetTest, RateLimitIsCoveredByTheCacheButARefusedKeyIsNot) {
  logging::Capture capture;
  start();
  ASSERT_TRUE(logged(capture, "the pilot's fleet read from the Orvane EFB", 1));
  // The service's list changes, then it answers 429: the cached list stands in.
  avrel::test::shared_efb_standin().list("/v1/aircraft", R"({"count": 5})");
  avrel::test::shared_efb_standin().script("GET /v1/aircraft", R"([{"status":429,"headers":{"Retry-After":"120"}}])");
  clock.run_for(io, 600s);
  // The success line is logged although the service answered 429. The size tells where the list
  // came from: 2 is the cached one, 5 would be the service's new one.
  ASSERT_TRUE(logged(capture, "the pilot's fleet read from the Orvane EFB", 2));
  EXPECT_EQ(fleet->copy().size(), 2U);

  // One scripted answer, used up by one read; the read after it gets the list of 5 again.
  avrel::test::shared_efb_standin().script("GET /v1/aircraft", R"([{"status":401}])");
  clock.run_for(io, 600s);
  ASSERT_TRUE(logged(capture, "no fleet from the Orvane EFB", 1));
  EXPECT_EQ(capture.count(logging::Level::info, "the pilot's fleet read from the Orvane EFB"), 2U);
  EXPECT_EQ(fleet->copy().size(), 2U);  // kept
  // The next attempt is the next tick, with the service's new list.
  clock.run_for(io, 600s);
  ASSERT_TRUE(until([&] { return fleet->copy().size() == 5U; }));
}

TEST_F(FleetTest, TenPagesAtMostAndAMalformedProfileSkipped) {
  avrel::test::shared_efb_standin().list("/v1/aircraft", R"({"count": 2500, "bad": [7]})");
  logging::Capture capture;
  start();
  ASSERT_TRUE(logged(capture, "the pilot's fleet read from the Orvane EFB", 1));
  // Ten requests brought 2000 profiles, 200 a page; the malformed one at 7 is dropped, which
  // leaves 1999. The other 500 of the 2500 are not asked for.
  EXPECT_EQ(fleet->copy().size(), 1999U);
  EXPECT_EQ(fleet_requests(), 10U);
  EXPECT_EQ(capture.count(logging::Level::warn, "the Orvane EFB is still paging; taking what has arrived"), 1U);
}

TEST(FleetSlots, FirstValueStays) {
  takeoff::BriefingSlots slots;
  auto first = std::make_shared<takeoff::FleetList>();
  EXPECT_TRUE(slots.fleet.set(first));
  EXPECT_FALSE(slots.fleet.set(std::make_shared<takeoff::FleetList>()));
  // Compares the pointers. Both lists are empty, so comparing their contents would not tell which
  // one was kept.
  EXPECT_EQ(slots.fleet.get(), first);
}

}  // namespace
