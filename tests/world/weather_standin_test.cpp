// The weather chain against the service stand-in in virtual time: prefetch
// cycles, the store's spacing and back-off, the simulator's file, an outage;
// and the real METAR corpus served in the service's JSON shape flowing
// through client, store and decoder without loss.

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <avrel/common/clock.hpp>
#include <avrel/common/log.hpp>
#include <avrel/world/aviationweather.hpp>
#include <avrel/world/prefetch.hpp>
#include <avrel/world/simulator.hpp>
#include <avrel/world/weather.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "standin_process.hpp"
#include "world_test_support.hpp"

namespace avrel::world {
namespace {

namespace test = avrel::test;
namespace logging = common::logging;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

const std::string SABE_SIM = "SABE 011200Z 28008KT 9999 FEW030 17/M04 Q1019";
const std::string SAEZ_NET = "SAEZ 231100Z 13006KT 9999 SCT038 12/08 Q1024 NOSIG RMK PP000";
const std::string WARNING = "weather source unreachable; keeping what is known and retrying quietly";

// Parked at SABE with SAEZ 11 NM away; the simulator flies real weather.
class ParkedAtAeroparque final : public PrefetchHost {
 public:
  explicit ParkedAtAeroparque(std::shared_ptr<SimulatorWeather> sim) : sim_(std::move(sim)) {}
  std::optional<FlightSnapshot> flight_snapshot() override { return FlightSnapshot{-34.5592, -58.4156, 0, 0}; }
  std::optional<std::string> current_aerodrome() override { return "SABE"; }
  std::optional<navdata::DecodedMetar> simulator_report(std::string_view ident) override {
    return sim_->load_simulator_reports(ident);
  }
  std::vector<NearbyView> nearby(const FlightSnapshot&) override { return {{"SAEZ", 11, 200}}; }
  bool read_ahead_aerodrome(std::string_view) override { return false; }
  std::vector<std::string> read_ahead_idents() override { return {}; }
  std::string network_weather() override { return "on"; }
  void post_activity(std::string_view, std::string) override {}

 private:
  std::shared_ptr<SimulatorWeather> sim_;
};

class WeatherChain : public ::testing::Test {
 protected:
  void SetUp() override {
    test::write_file(dir_.path() / "xp" / "Output" / "real weather" / "metar-2024-05-01-12.00.txt", SABE_SIM + "\n");
    host_ = std::make_shared<ParkedAtAeroparque>(std::make_shared<SimulatorWeather>(dir_.path() / "xp", clock_));
  }
  std::shared_ptr<WeatherStore> store_at(const std::string& base) {
    auto client = new_client(cache_, {base, std::chrono::milliseconds(3000), true}).value();
    return std::make_shared<WeatherStore>(cache_, client);
  }
  std::uint64_t now_s() const { return clock_.unix_ms() / 1000; }
  // The built-in reports hold no TAF for these two.
  void script_tafs() {
    standin_.script("GET /api/data/taf",
                    R"([{"tafs":["TAF SABE 011100Z 0112/0212 27007KT 9999 FEW030",)"
                    R"("TAF SAEZ 011100Z 0112/0212 13006KT 9999 SCT038"]}])");
  }
  // Runs one cycle at the clock's time, then moves the clock on.
  void cycle_then_wait(WeatherStore& store, std::chrono::seconds wait) {
    test::run_to_end(prefetch_cycle(*host_, store, clock_));
    clock_.advance(wait);
  }
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const auto& e : nlohmann::json::parse(standin_.requests())) out.push_back(e["path"]);
    return out;
  }

  test::StandIn& standin_ = test::shared_standin();
  test::TempDir dir_;
  common::ManualClock clock_{1'714'566'600'000ULL};
  std::shared_ptr<common::cache::WorldCache> cache_ = std::make_shared<common::cache::WorldCache>(dir_.path() / "cache");
  std::shared_ptr<ParkedAtAeroparque> host_;
};

TEST_F(WeatherChain, SpacingBackOffSimulatorFileAndOutageInVirtualTime) {
  auto store = store_at(standin_.base());
  script_tafs();
  logging::Capture capture;
  const std::uint64_t t0 = now_s();

  // First cycle: SAEZ's METAR and both TAFs are fetched and cached; SABE's
  // METAR is the simulator's and is not asked for.
  cycle_then_wait(*store, 300s);
  EXPECT_THAT(paths(), ElementsAre("/api/data/metar?ids=SAEZ&format=json", "/api/data/taf?ids=SABE,SAEZ&format=json"));
  const auto cached = world_cache::read_metar(*cache_, "SAEZ");
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->at_unix_s, t0);
  EXPECT_EQ(cached->value.raw, SAEZ_NET);
  EXPECT_EQ(store->metar_for("SABE")->raw, SABE_SIM);
  EXPECT_EQ(capture.count(logging::Level::info, "weather prefetched"), 1U);

  // Within 600 s: nothing is sent.
  cycle_then_wait(*store, 301s);
  EXPECT_EQ(paths().size(), 2U);

  // At 601 s SAEZ is stale; the service answers 429.
  standin_.script("GET /api/data/metar", R"([{"status":429}])");
  cycle_then_wait(*store, 300s);
  EXPECT_EQ(paths().size(), 3U);
  EXPECT_EQ(capture.count(logging::Level::warn, WARNING), 1U);
  EXPECT_EQ(capture.count(logging::Level::debug, "weather refresh skipped"), 1U);

  // 300 s and 599 s after the 429: still backing off.
  cycle_then_wait(*store, 299s);
  cycle_then_wait(*store, 1s);
  EXPECT_EQ(paths().size(), 3U);

  // 600 s after: it tries again; the service is down now, the warning is not repeated
  // and the last report received is still what readers get.
  standin_.script("GET /api/data/metar", R"([{"status":503}])");
  cycle_then_wait(*store, 60s);
  EXPECT_EQ(paths().size(), 4U);
  EXPECT_EQ(capture.count(logging::Level::warn, WARNING), 1U);
  EXPECT_EQ(store->metar_for("SAEZ")->raw, SAEZ_NET);
  EXPECT_EQ(store->metar_for("SABE")->raw, SABE_SIM);

  // Back: one "reachable again".
  cycle_then_wait(*store, 30s);
  EXPECT_EQ(paths().size(), 5U);
  EXPECT_EQ(capture.count(logging::Level::info, "weather source reachable again"), 1U);
  for (const auto& p : paths()) {
    if (p.starts_with("/api/data/metar")) {
      EXPECT_EQ(p.find("SABE"), std::string::npos) << p;
    }
  }
}

TEST_F(WeatherChain, AfterARestartWithTheServiceUnreachableTheCachedReportIsServed) {
  {
    auto store = store_at(standin_.base());
    script_tafs();
    cycle_then_wait(*store, 3600s);
  }
  auto store = store_at("http://127.0.0.1:1");
  logging::Capture capture;
  cycle_then_wait(*store, 60s);
  cycle_then_wait(*store, 60s);
  EXPECT_EQ(store->metar_for("SAEZ")->raw, SAEZ_NET);
  EXPECT_EQ(store->metar_age_s("SAEZ", now_s()), 3720U);
  EXPECT_TRUE(store->taf_for("SAEZ"));
  EXPECT_EQ(capture.count(logging::Level::warn, WARNING), 1U);
  EXPECT_EQ(capture.count(logging::Level::debug, "weather refresh skipped"), 2U);
}

std::vector<std::string> corpus_lines() {
  std::ifstream in(std::filesystem::path(AVREL_REALDATA_DIR) / "metar" / "metar.txt");
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

TEST(RealCorpus, EveryDecodableReportArrivesThroughClientStoreAndDecoder) {
  const auto lines = corpus_lines();
  if (lines.empty()) GTEST_SKIP() << "the real METAR corpus is not beside the repository";
  // A path the Linux stand-in opens as it is (under Wine too).
  test::StandIn standin({"--weather-dir", std::string(AVREL_REALDATA_DIR) + "/metar"});

  // What decoding the lines directly gives, by station in file order; the
  // stand-in files a line under its first word after METAR/SPECI/COR.
  std::map<std::string, std::vector<std::string>> direct;
  std::vector<std::string> stations;
  for (const auto& line : lines) {
    std::istringstream words(line);
    std::string w;
    while (words >> w && (w == "METAR" || w == "SPECI" || w == "COR" || w == "AMD" || w == "RTD")) {
    }
    bool ident = w.size() == 4;
    for (const char c : w) ident = ident && ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
    if (!ident) continue;
    const auto decoded = navdata::decode_metar(line);
    if (!decoded) continue;
    if (!direct.contains(w)) stations.push_back(w);
    direct[w].push_back(decoded->raw);
  }
  ASSERT_GT(stations.size(), 1000U);

  test::TempDir dir;
  auto cache = std::make_shared<common::cache::WorldCache>(dir.path());
  auto client = new_client(cache, {standin.base(), std::chrono::milliseconds(10000), true}).value();
  WeatherStore store(cache, client);
  std::size_t received = 0, held = 0;
  std::uint64_t now = 1'714'566'600;
  for (std::size_t i = 0; i < stations.size(); i += 200, now += 60) {
    const std::vector<std::string> batch(stations.begin() + static_cast<std::ptrdiff_t>(i),
                                         stations.begin() + static_cast<std::ptrdiff_t>(std::min(i + 200, stations.size())));
    const auto pairs = test::run_coroutine(client->fetch_metars(batch, now)).value();
    std::map<std::string, std::vector<std::string>> got;
    for (const auto& [station, metar] : pairs) {
      got[station].push_back(metar.raw);
      // Decoding the received text again gives the same report.
      const auto again = navdata::decode_metar(metar.raw);
      ASSERT_TRUE(again);
      EXPECT_EQ(again->observed, metar.observed);
      EXPECT_EQ(again->wind, metar.wind);
      EXPECT_EQ(again->clouds, metar.clouds);
    }
    for (const auto& s : batch) {
      EXPECT_EQ(got[s], direct[s]) << s;
      received += got[s].size();
      // The cache keeps the last report of each station.
      ASSERT_TRUE(world_cache::read_metar(*cache, s)) << s;
      EXPECT_EQ(world_cache::read_metar(*cache, s)->value.raw, direct[s].back());
    }
    const auto counts = test::run_coroutine(store.refresh(batch, now + 10'000'000)).value();
    held += counts.metars;
    for (const auto& s : batch) {
      ASSERT_TRUE(store.metar_for(s)) << s;
      EXPECT_EQ(store.metar_for(s)->raw, direct[s].back()) << s;
    }
  }
  std::size_t expected = 0;
  for (const auto& [s, raws] : direct) expected += raws.size();
  EXPECT_EQ(received, expected);
  EXPECT_EQ(held, expected);
}

}  // namespace
}  // namespace avrel::world
