// The weather store: keys, staleness, spacing, back-off, reachability, the
// simulator's report winning while fresh, and seeding from the disk cache.
// A scripted source stands in for the service; times are virtual.

#include <avrel/world/weather.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <avrel/common/log.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "standin_process.hpp"
#include "world_test_support.hpp"

namespace avrel::world {
namespace {

namespace test = avrel::test;

namespace logging = common::logging;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

navdata::DecodedMetar metar(const std::string& raw) { return navdata::decode_metar(raw).value(); }

const std::string SABE_1 = "SABE 262100Z 27007KT 9999 FEW030 BKN200 18/M04 Q1018";
const std::string SABE_2 = "SABE 262200Z 28008KT 9999 FEW030 17/M04 Q1019";
const std::string SAEZ_1 = "SAEZ 231100Z 13006KT 9999 SCT038 12/08 Q1024 NOSIG RMK PP000";

// Answers what is queued (else an empty success) and records what was asked.
class ScriptedSource final : public MetarTafSource {
 public:
  // The idents are taken by value, so they live in the coroutine's own frame across suspension.
  // The hook runs after the store has chosen what to ask and before it sees the answer, which is
  // the window the simulator test needs.
  asio::awaitable<MetarResult> fetch_metars(std::vector<std::string> idents, std::uint64_t) override {
    metar_asks.push_back(idents);
    if (during_fetch) during_fetch();
    if (metar_answers.empty()) co_return std::vector<MetarPair>{};
    auto a = std::move(metar_answers.front());
    metar_answers.pop_front();
    co_return a;
  }
  asio::awaitable<TafResult> fetch_tafs(std::vector<std::string> idents, std::uint64_t) override {
    taf_asks.push_back(idents);
    if (taf_answers.empty()) co_return std::vector<Taf>{};
    auto a = std::move(taf_answers.front());
    taf_answers.pop_front();
    co_return a;
  }
  std::size_t asks() const { return metar_asks.size() + taf_asks.size(); }

  std::deque<MetarResult> metar_answers;
  std::deque<TafResult> taf_answers;
  std::vector<std::vector<std::string>> metar_asks, taf_asks;
  std::function<void()> during_fetch;
};

class Store : public ::testing::Test {
 protected:
  std::expected<RefreshCounts, WorldError> refresh(std::vector<std::string> stations, std::uint64_t now) {
    return test::run_coroutine(store_.refresh(std::move(stations), now));
  }
  // Needs both kinds of the station to be stale and the spacing to have passed; otherwise a queued
  // answer stays behind and is served to a later refresh. The ASSERT leaves this helper, not the
  // calling test.
  void hold(const std::string& station, const std::string& raw, std::uint64_t at) {
    source_->metar_answers.push_back(std::vector<MetarPair>{{station, metar(raw)}});
    source_->taf_answers.push_back(std::vector<Taf>{Taf{station, "TAF " + station + " 121130Z", {}, {}, {}}});
    ASSERT_TRUE(refresh({station}, at));
  }

  test::TempDir dir_;
  std::shared_ptr<common::cache::WorldCache> cache_ = std::make_shared<common::cache::WorldCache>(dir_.path());
  std::shared_ptr<ScriptedSource> source_ = std::make_shared<ScriptedSource>();
  // Must stay below cache_ and source_: members are initialised in the order of declaration, and
  // the store takes both pointers here.
  WeatherStore store_{cache_, source_};
};

TEST_F(Store, IdentsAreTrimmedAndUpperCasedEverywhere) {
  store_.adopt_simulator_metar(" sabe\t", metar(SABE_1), 100);
  ASSERT_TRUE(store_.metar_for("sabe"));
  EXPECT_EQ(store_.metar_for("  SABE ")->raw, SABE_1);
  EXPECT_EQ(store_.metar_age_s("Sabe", 160), 60U);
  EXPECT_EQ(store_.metar_age_s("SABE", 40), 0U);  // stored in the future
  EXPECT_EQ(store_.metar_age_s("SAEZ", 40), std::nullopt);
  EXPECT_EQ(store_.taf_for("sabe"), std::nullopt);
  EXPECT_EQ(store_.metar_from_simulator("SABE"), true);
}

TEST_F(Store, StalenessLimits) {
  hold("SABE", SABE_1, 10'000);
  struct Case {
    std::uint64_t age;
    bool metar_stale;
    bool taf_stale;
  };
  // Both limits are inclusive: a METAR is fresh up to 600 s and a TAF up to 3600 s, and one second
  // more makes it stale.
  const std::vector<Case> cases = {
      {0, false, false}, {600, false, false}, {601, true, false}, {3600, true, false}, {3601, true, true},
  };
  for (const auto& c : cases) {
    // The four inputs shrink to SABE and SAEZ, in that order. SAEZ was never received, which
    // counts as stale at any time, so both lists hold it in each case.
    const auto stale = store_.stale_idents({"sabe", "SABE", " ", "saez"}, 10'000 + c.age);
    std::vector<std::string> m = {"SAEZ"}, t = {"SAEZ"};
    if (c.metar_stale) m.insert(m.begin(), "SABE");
    if (c.taf_stale) t.insert(t.begin(), "SABE");
    EXPECT_EQ(stale.metars, m) << c.age;
    EXPECT_EQ(stale.tafs, t) << c.age;
  }
}

TEST_F(Store, RefreshesAreSpacedBySixtySecondsAndNeedSomethingStale) {
  EXPECT_EQ(refresh({"SABE"}, 1000), (RefreshCounts{}));
  EXPECT_EQ(source_->asks(), 2U);
  // The spacing belongs to the store, not to a station: SAEZ has not been asked for before and
  // still has to wait. An attempt that brought no reports counts too.
  EXPECT_EQ(refresh({"SABE", "SAEZ"}, 1059), (RefreshCounts{}));
  EXPECT_EQ(source_->asks(), 2U);  // 59 s after the last attempt
  EXPECT_EQ(refresh({"SAEZ"}, 1060), (RefreshCounts{}));
  EXPECT_EQ(source_->asks(), 4U);

  // Nothing stale: no attempt, and the attempt time is left alone.
  source_->metar_answers.push_back(std::vector<MetarPair>{{"SAEZ", metar(SAEZ_1)}});
  source_->taf_answers.push_back(std::vector<Taf>{Taf{"SAEZ", "TAF SAEZ", {}, {}, {}}});
  EXPECT_EQ(refresh({"SAEZ"}, 1200), (RefreshCounts{1, 1}));
  const std::size_t before = source_->asks();
  EXPECT_EQ(refresh({"SAEZ"}, 1300), (RefreshCounts{}));
  EXPECT_EQ(source_->asks(), before);
  EXPECT_EQ(refresh({"SAEZ"}, 1801), (RefreshCounts{}));  // METAR stale again
  EXPECT_THAT(source_->metar_asks.back(), ElementsAre("SAEZ"));
  EXPECT_EQ(source_->taf_asks.size(), 3U);  // its TAF is 601 s old and still fresh
}

TEST_F(Store, OnlyStaleKindsAreAsked) {
  hold("SABE", SABE_1, 10'000);
  ASSERT_TRUE(refresh({"SABE"}, 10'700));
  EXPECT_THAT(source_->metar_asks.back(), ElementsAre("SABE"));
  EXPECT_EQ(source_->taf_asks.size(), 1U);  // the TAF (700 s old) was not asked again
}

TEST_F(Store, RateLimitBlocksRefreshesForSixHundredSecondsWithOneWarning) {
  logging::Capture capture;
  source_->metar_answers.push_back(std::unexpected(WorldError::rate_limited("https://wx")));
  const auto limited = refresh({"SABE"}, 5000);
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().kind, WorldError::Kind::RateLimited);
  EXPECT_TRUE(store_.unreachable());
  const std::size_t asked = source_->asks();
  // 5060 is already past the 60 s spacing, so the back-off alone holds these calls back; 5599 is
  // its last second. A blocked call is a success with zero counts, not an error.
  for (const std::uint64_t t : {5060, 5300, 5599}) EXPECT_EQ(refresh({"SABE", "SAEZ"}, t), (RefreshCounts{}));
  EXPECT_EQ(source_->asks(), asked);

  source_->metar_answers.push_back(std::unexpected(WorldError::read_failed("down")));
  EXPECT_FALSE(refresh({"SABE"}, 5600));
  EXPECT_GT(source_->asks(), asked);
  // Other errors only wait for the spacing.
  source_->metar_answers.push_back(std::vector<MetarPair>{{"SABE", metar(SABE_1)}});
  // Had the read failure at 5600 started a back-off as well, this call 60 s later would ask
  // nothing and return zero counts.
  EXPECT_EQ(refresh({"SABE"}, 5660), (RefreshCounts{1, 0}));

  // Two failures give one warning, since it marks the change to unreachable. The blocked calls in
  // between must leave that state alone: if their empty success cleared it, the failure at 5600
  // would warn a second time.
  EXPECT_EQ(capture.count(logging::Level::warn, "weather source unreachable; keeping what is known and retrying quietly"),
            1U);
  EXPECT_EQ(capture.count(logging::Level::info, "weather source reachable again"), 1U);
  for (const auto& e : capture.events()) {
    if (e.level == logging::Level::warn) {
      EXPECT_EQ(e.fields, "error=\"https://wx rate limit reached (HTTP 429); backing off\"");
    }
  }
  EXPECT_FALSE(store_.unreachable());
}

TEST_F(Store, BackOffSaturatesAtTheEndOfTime) {
  // 600 s past this overflows: the back-off ends at the last second, not near zero.
  const std::uint64_t late = std::numeric_limits<std::uint64_t>::max() - 300;
  source_->metar_answers.push_back(std::unexpected(WorldError::rate_limited("https://wx")));
  EXPECT_FALSE(refresh({"SABE"}, late));
  // A wrapping sum of late and 600 would come to 299, a time long gone, and the call would go
  // through. At late plus 100 the spacing has passed, so the capped back-off is what stops it.
  EXPECT_EQ(refresh({"SABE"}, late + 100), (RefreshCounts{}));
  // Both asks come from the first call: the rate limit on the METAR request does not keep the TAF
  // request from going out.
  EXPECT_EQ(source_->asks(), 2U);
}

TEST_F(Store, AFailedKindDoesNotUndoTheOther) {
  source_->metar_answers.push_back(std::unexpected(WorldError::read_failed("x answered HTTP 503")));
  source_->taf_answers.push_back(std::vector<Taf>{Taf{"SABE", "TAF SABE 121130Z", {}, {}, {}}});
  // The refresh carries on to the TAFs after the METAR error, stores what they bring and still
  // returns the error. So an error result does not mean that nothing changed.
  const auto got = refresh({"SABE"}, 100);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), WorldError::read_failed("x answered HTTP 503"));
  EXPECT_EQ(store_.taf_for("SABE")->raw, "TAF SABE 121130Z");
  EXPECT_TRUE(store_.unreachable());

  source_->taf_answers.push_back(std::unexpected(WorldError::rejected("x", 404)));
  source_->metar_answers.push_back(std::vector<MetarPair>{{"SABE", metar(SABE_1)}});
  // 3701 s after the TAF arrived it is stale again, so its queued 404 is used; the METAR was never
  // received and is asked for in any case.
  const auto second = refresh({"SABE"}, 3801);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), WorldError::rejected("x", 404));
  EXPECT_EQ(store_.metar_for("SABE")->raw, SABE_1);
}

TEST_F(Store, TheSimulatorsReportWinsWhileFresh) {
  // Adopted while the refresh is fetching: it stays, the fetched one is not counted.
  source_->during_fetch = [&] { store_.adopt_simulator_metar("SABE", metar(SABE_2), 1000); };
  source_->metar_answers.push_back(std::vector<MetarPair>{{"SABE", metar(SABE_1)}});
  // The store checks again when the answer arrives, not just when it decides what to ask. The
  // simulator's report from time 1000 is fresh, so SABE_1 is discarded and left out of the count.
  EXPECT_EQ(refresh({"SABE"}, 1000), (RefreshCounts{0, 0}));
  EXPECT_EQ(store_.metar_for("SABE")->raw, SABE_2);
  source_->during_fetch = nullptr;

  // 601 s after adoption it is stale and the fetched one replaces it.
  EXPECT_THAT(store_.stale_idents({"SABE"}, 1600).metars, IsEmpty());
  source_->metar_answers.push_back(std::vector<MetarPair>{{"SABE", metar(SABE_1)}});
  EXPECT_EQ(refresh({"SABE"}, 1601), (RefreshCounts{1, 0}));
  EXPECT_EQ(store_.metar_for("SABE")->raw, SABE_1);
  EXPECT_EQ(store_.metar_from_simulator("SABE"), false);
}

TEST_F(Store, SeedsWhatIsMissingFromTheDiskCacheWithItsStoringTime) {
  const std::uint64_t t0 = 100'000;
  ASSERT_TRUE(world_cache::write_metar(*cache_, StoredMetar{"SABE", SABE_1}, t0 - 2000));
  ASSERT_TRUE(world_cache::write_metar(*cache_, StoredMetar{"SAEZ", SAEZ_1}, t0 - 500));
  ASSERT_TRUE(world_cache::write_taf(*cache_, Taf{"SAEZ", "TAF SAEZ 121130Z", 1, 2, 3}, t0 - 500));
  // The entry itself is readable, but its text is decoded again on seeding; since that fails, the
  // station stays without a report.
  ASSERT_TRUE(world_cache::write_metar(*cache_, StoredMetar{"SADF", "no longer decodes"}, t0 - 10));
  ASSERT_TRUE(world_cache::write_metar(*cache_, StoredMetar{"SUMU", "SUMU 262100Z 28003KT CAVOK 14/M03 Q1018"}, t0 - 10));
  store_.adopt_simulator_metar("SUMU", metar("SUMU 262200Z 28003KT CAVOK 13/M03 Q1018"), t0 - 5);

  logging::Capture capture;
  store_.seed_from_cache({"sabe", "SAEZ", "SADF", "SUMU"});
  EXPECT_EQ(store_.metar_for("SABE")->raw, SABE_1);
  // Seeding keeps the storing time from the file. Were the time of seeding used, an old report
  // would look fresh and would not be fetched again.
  EXPECT_EQ(store_.metar_age_s("SABE", t0), 2000U);
  EXPECT_EQ(store_.metar_age_s("SAEZ", t0), 500U);
  EXPECT_THAT(store_.metar_for("SUMU")->raw, ::testing::StartsWith("SUMU 262200Z"));  // held one kept
  EXPECT_EQ(store_.taf_for("SAEZ")->valid_to_unix_s, 3U);
  EXPECT_EQ(store_.metar_for("SADF"), std::nullopt);
  EXPECT_EQ(capture.count(logging::Level::debug, "weather reports loaded from the disk cache"), 1U);
  // The three are the METARs of SABE and SAEZ and the TAF of SAEZ; SADF does not decode and SUMU
  // is already held.
  EXPECT_EQ(capture.events().back().fields, "loaded=3");

  const auto stale = store_.stale_idents({"SABE", "SAEZ", "SUMU"}, t0);
  EXPECT_THAT(stale.metars, ElementsAre("SABE"));  // 2000 s old; SAEZ's 500 s one is not
  EXPECT_THAT(stale.tafs, ElementsAre("SABE", "SUMU"));

  capture.clear();
  store_.seed_from_cache({"SUMU"});
  EXPECT_THAT(capture.events(), IsEmpty());
}

TEST_F(Store, WithoutAClientNothingGoesToTheNetwork) {
  WeatherStore offline(cache_, nullptr);
  EXPECT_FALSE(offline.has_client());
  // A null source is a valid state, meaning offline. The refresh then returns an empty success,
  // which looks the same to the caller as a call held back by the spacing.
  EXPECT_EQ(test::run_coroutine(offline.refresh({"SABE"}, 1)), (RefreshCounts{}));
  EXPECT_EQ(source_->asks(), 0U);
}

TEST_F(Store, AStationTakenFromTheReportInLowerCaseIsStillFound) {
  source_->taf_answers.push_back(std::vector<Taf>{Taf{"kjfk", "TAF AMD kjfk 121130Z", {}, {}, {}}});
  EXPECT_EQ(refresh({"KJFK"}, 100), (RefreshCounts{0, 1}));
  ASSERT_TRUE(store_.taf_for("KJFK"));
  EXPECT_EQ(store_.taf_for("kjfk")->station, "kjfk");  // the record keeps it as converted
}

TEST(OpenStore, NetworkWeatherMustBeExactlyOn) {
  test::TempDir dir;
  auto cache = std::make_shared<common::cache::WorldCache>(dir.path());
  struct Case {
    const char* setting;
    bool client;
    const char* line;
  };
  // The setting is compared as it stands, without case folding: On and the empty string count as
  // off. Turning the network on takes the exact word, and that case logs nothing.
  const std::vector<Case> cases = {
      {"on", true, nullptr},
      {"off", false, "online weather is off — the sidecar makes no weather requests"},
      {"On", false, "online weather is off — the sidecar makes no weather requests"},
      {"", false, "online weather is off — the sidecar makes no weather requests"},
  };
  for (const auto& c : cases) {
    logging::Capture capture;
    const auto store = open_store(cache, c.setting);
    EXPECT_EQ(store->has_client(), c.client) << c.setting;
    EXPECT_EQ(capture.events().size(), c.line != nullptr ? 1U : 0U) << c.setting;
    if (c.line != nullptr) {
      EXPECT_EQ(capture.count(logging::Level::info, c.line), 1U) << c.setting;
    }
  }
}

// Holds the first METAR fetch until released, so a second refresh meets the gate.
class GatedSource final : public MetarTafSource {
 public:
  explicit GatedSource(asio::io_context& io) : timer_(io) {}
  asio::awaitable<MetarResult> fetch_metars(std::vector<std::string>, std::uint64_t) override {
    ++asks;
    if (!block_) co_return std::vector<MetarPair>{};
    // A timer that does not expire by itself serves as the gate; cancelling it is what ends the
    // wait.
    timer_.expires_at(asio::steady_timer::time_point::max());
    // as_tuple delivers the cancellation as an error code in the result. With plain use_awaitable
    // the cancel in release() would throw out of co_await and the fetch would fail.
    auto wait = timer_.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    co_await std::move(wait);
    co_return std::vector<MetarPair>{};
  }
  asio::awaitable<TafResult> fetch_tafs(std::vector<std::string>, std::uint64_t) override {
    co_return std::vector<Taf>{};
  }
  void release() {
    // Cleared first so that later fetches return at once; cancel wakes just the waits already
    // pending.
    block_ = false;
    timer_.cancel();
  }
  int asks = 0;

 private:
  asio::steady_timer timer_;
  bool block_ = true;
};

TEST(StoreGate, ASecondRefreshWhileOneRunsReturnsAtOnce) {
  asio::io_context io;
  test::TempDir dir;
  auto source = std::make_shared<GatedSource>(io);
  WeatherStore store(std::make_shared<common::cache::WorldCache>(dir.path()), source);
  std::optional<std::expected<RefreshCounts, WorldError>> first, second;
  const std::vector<std::string> sabe = {"SABE"}, saez = {"SAEZ"};
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto run = store.refresh(sabe, 100);
        first = co_await std::move(run);
      },
      asio::detached);
  // poll runs what is ready and returns; run would block here, because the gated timer keeps the
  // context busy.
  io.poll();
  ASSERT_EQ(source->asks, 1);
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        // This comes 900 s after the first attempt, so the spacing cannot be the reason for
        // turning the call away; what remains is the gate.
        auto run = store.refresh(saez, 1000);
        second = co_await std::move(run);
      },
      asio::detached);
  io.poll();
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, (RefreshCounts{}));
  EXPECT_EQ(source->asks, 1);
  EXPECT_EQ(store.metar_for("SABE"), std::nullopt);  // readers do not wait for the refresh
  source->release();
  io.run();
  ASSERT_TRUE(first);
  EXPECT_TRUE(*first);
  // This uses the same time as the call turned away above. It goes through because that call did
  // not record an attempt; otherwise the 60 s spacing would block it.
  EXPECT_EQ(test::run_coroutine(store.refresh({"SAEZ"}, 1000)), (RefreshCounts{}));
  EXPECT_EQ(source->asks, 2);  // the gate is free again
}

}  // namespace
}  // namespace avrel::world
