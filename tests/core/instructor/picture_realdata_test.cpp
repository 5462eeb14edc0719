// The instructor's picture of the aerodrome over the real X-Plane data and
// the real METAR corpus served by the weather stand-in: parked at Ezeiza, at
// Aeroparque and at Providence (fourteen aerodromes within 80 NM), the per-
// sample step fills the aerodrome with its record's first tower, ground and
// ATIS frequencies, its longest runway and the METAR the store fetched, and
// keeps the five nearest of the twelve candidates. Distances come from
// GeographicLib when it is installed. Skipped without the real data.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <fmt/format.h>

#include <avrel/audio/clock.hpp>
#include <avrel/common/cache.hpp>
#include <avrel/common/log.hpp>
#include <avrel/core/instructor/state.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/navdata/airport_index.hpp>
#include <avrel/navdata/data_folders.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/navdata/metar.hpp>
#include <avrel/world/aviationweather.hpp>
#include <avrel/world/weather.hpp>

#include "../../support/geodsolve.hpp"
#include "../../support/temp_dir.hpp"
#include "run_coroutine.hpp"
#include "standin_process.hpp"

namespace avrel::core::instructor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path picture_realdata_root() {
  if (const char* source = std::getenv("AVREL_SOURCE_DIR"); source != nullptr && *source != '\0') {
    return fs::path(source) / ".." / "shared" / "realdata";
  }
  return fs::path(AVREL_REALDATA_DIR);
}

class PictureResponderSettings final : public responder::ResponderSettings {
 public:
  std::string get_value(std::string_view) const override { return {}; }
};

// The last report of a station in the corpus that decodes (after a leading
// METAR, SPECI, COR or AMD): the one the store keeps.
std::string last_report_of(const fs::path& corpus, std::string_view station) {
  std::ifstream in(corpus);
  std::string last;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string first;
    while (words >> first && (first == "METAR" || first == "SPECI" || first == "COR" || first == "AMD")) {
    }
    if (first == station && navdata::decode_metar(line)) last = line;
  }
  return last;
}

struct Parked {
  const char* ident;
  double lat, lon;
  const char* name;
  std::uint32_t tower_khz, ground_khz, atis_khz;
};

TEST(InstructorPictureRealData, TheAerodromeItsNeighboursAndItsMetar) {
  const fs::path data = picture_realdata_root();
  const fs::path root = data / "xplane";
  const fs::path corpus = data / "metar" / "metar.txt";
  if (!fs::exists(root / "Custom Scenery" / "scenery_packs.ini") || !fs::exists(corpus)) {
    GTEST_SKIP() << "no real X-Plane data or METAR corpus at " << data;
  }
  // The navigation data's own view, to check against.
  auto scenery = navdata::apt_dat_files(root);
  ASSERT_TRUE(scenery) << scenery.error().message;
  auto index = navdata::AirportIndex::build(*scenery);
  ASSERT_TRUE(index) << index.error().message;

  ::setenv("AVREL_STANDIN_WEATHER_DIR", (data / "metar").c_str(), 1);
  test::StandIn standin;
  ::unsetenv("AVREL_STANDIN_WEATHER_DIR");
  test::TempDir dir;
  auto cache = std::make_shared<common::cache::WorldCache>(dir.path());
  auto client = world::new_client(cache, {standin.base(), 5000ms, true});
  ASSERT_TRUE(client);
  auto weather = std::make_shared<world::WeatherStore>(cache, *client);

  // One fetch for the three, seven minutes before the samples.
  {
    const audio::ManualClock at;
    const auto counts = test::run_coroutine(weather->refresh({"SAEZ", "SABE", "KPVD"}, at.unix_ms() / 1000 - 420));
    ASSERT_TRUE(counts) << counts.error().text();
  }
  const bool oracle = test::have_geodsolve();
  const std::vector<Parked> cases = {
      {"SAEZ", -34.8222, -58.5358, "Ezeiza — Ministro Pistarini", 118'600, 121'750, 127'800},
      {"SABE", -34.5592, -58.4156, "Aeroparque — Jorge Newbery", 118'850, 121'900, 127'600},
      {"KPVD", 41.7240, -71.4283, "", 0, 0, 0},
  };
  for (const Parked& c : cases) {
    SCOPED_TRACE(c.ident);
    auto loaded = responder::load_navigation_data(root, false, responder::StationMemories{"session-1", 1, {}},
                                                  std::make_shared<PictureResponderSettings>());
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    std::shared_ptr<responder::AtcResponder> controller = std::move(*loaded);
    responder::FlightSnapshot parked;
    parked.position = responder::SnapshotPosition{c.lat, c.lon};
    parked.on_ground = true;
    responder::follow_sim_state(*controller, parked);

    asio::io_context io;
    audio::ManualClock clock;

    InstructorDeps deps;
    deps.responder = controller;
    deps.weather = weather;
    deps.executor = io.get_executor();
    deps.memory_file = "/nonexistent/instructor-memory.txt";
    deps.clock = &clock;
    auto state = new_state(std::move(deps));
    ipc::SimState s;
    s.zulu_time_sec = 43'200.0F;
    s.position.latitude_deg = c.lat;
    s.position.longitude_deg = c.lon;
    s.aircraft.on_ground = true;
    s.aircraft.icao_type = "C172";
    on_sample(*state, s);
    const auto view = state->view.peek();
    ASSERT_TRUE(view.context.aerodrome);
    const auto& a = *view.context.aerodrome;
    EXPECT_EQ(a.icao, c.ident);

    // The record's figures.
    auto record = index->load_airport(c.ident);
    ASSERT_TRUE(record && *record);
    if (c.tower_khz != 0) {
      EXPECT_EQ(a.name, c.name);
      EXPECT_EQ(a.tower_khz, c.tower_khz);
      EXPECT_EQ(a.ground_khz, c.ground_khz);
      EXPECT_EQ(a.atis_khz, c.atis_khz);
    }
    if (oracle) {
      std::vector<std::string> ends;
      for (const auto& r : (*record)->runways) {
        ends.push_back(fmt::format("{:.10f} {:.10f} {:.10f} {:.10f}", r.ends[0].lat, r.ends[0].lon, r.ends[1].lat,
                                   r.ends[1].lon));
      }
      const auto lengths = test::geodsolve("-i", navdata::EARTH_MEAN_RADIUS_M, ends);
      ASSERT_EQ(lengths.size(), ends.size());
      double longest = 0.0;
      for (const auto& row : lengths) longest = std::max(longest, row.at(2));
      ASSERT_TRUE(a.longest);
      EXPECT_EQ(*a.longest, static_cast<std::int32_t>(std::lround(longest)));
    }

    // The METAR of the corpus, through the stand-in and the store.
    const std::string report = last_report_of(corpus, c.ident);
    if (!report.empty()) {
      ASSERT_TRUE(view.context.metar);
      EXPECT_EQ(view.context.metar->raw, report);
      EXPECT_EQ(view.context.metar_age, 7U);
    } else {
      EXPECT_FALSE(view.context.metar);
      EXPECT_FALSE(view.context.metar_age);
    }

    // The neighbours: the twelve nearest within 80 NM, less the aerodrome,
    // five at most, nearest first.
    std::vector<std::pair<double, std::string>> around;
    std::vector<std::string> lines;
    std::vector<const navdata::AirportIndexEntry*> placed;
    for (const auto& e : index->entries) {
      if (!e.reference) continue;
      placed.push_back(&e);
      lines.push_back(fmt::format("{:.10f} {:.10f} {:.10f} {:.10f}", c.lat, c.lon, e.reference->lat, e.reference->lon));
    }
    const auto inverse = oracle ? test::geodsolve("-i", navdata::EARTH_MEAN_RADIUS_M, lines)
                                : std::vector<std::vector<double>>{};
    for (std::size_t i = 0; i < placed.size(); ++i) {
      const double nm = oracle ? inverse.at(i).at(2) / navdata::METRES_PER_NM
                               : navdata::distance_nm(c.lat, c.lon, placed[i]->reference->lat, placed[i]->reference->lon);
      if (nm <= 80.0) around.emplace_back(nm, placed[i]->ident);
    }
    std::sort(around.begin(), around.end());
    if (around.size() > 12) around.resize(12);
    std::vector<std::string> expected;
    for (const auto& [nm, ident] : around) {
      if (ident != c.ident && expected.size() < 5) expected.push_back(ident);
    }
    std::vector<std::string> nearby;
    for (const auto& n : view.context.nearby) nearby.push_back(n.icao);
    EXPECT_EQ(nearby, expected);
    for (std::size_t i = 0; i < view.context.nearby.size(); ++i) {
      const auto& want = *std::find_if(around.begin(), around.end(), [&](const auto& p) { return p.second == nearby[i]; });
      EXPECT_NEAR(view.context.nearby[i].distance_nm, want.first, 1e-6) << nearby[i];
    }
    if (std::string_view(c.ident) == "KPVD") {
      EXPECT_GE(around.size(), 12U);  // more than the five kept
    }

    // The situation record names the same aerodrome and its tower.
    const auto situation = state->situation.peek();
    ASSERT_TRUE(situation && situation->aerodrome);
    EXPECT_EQ(situation->aerodrome->ident, c.ident);
    EXPECT_EQ(situation->aerodrome->tower_khz, a.tower_khz);
    state.reset();
    clock.run_for(io, 1s);
  }
}

}  // namespace
}  // namespace avrel::core::instructor
