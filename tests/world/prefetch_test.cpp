// The weather prefetch: the station plan (by hand and over the real
// aerodromes around Buenos Aires), the cycle's steps and its 30-second rhythm
// in virtual time.

#include <avrel/world/prefetch.hpp>
#include <avrel/world/simulator.hpp>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <avrel/common/clock.hpp>
#include <avrel/common/log.hpp>
#include <avrel/navdata/airport_index.hpp>
#include <avrel/navdata/data_folders.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "standin_process.hpp"
#include "world_test_support.hpp"

namespace avrel::world {
namespace {

namespace test = avrel::test;
namespace logging = common::logging;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Plan = std::vector<std::string>;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Rows cover the three groups of a plan in order: the current aerodrome, the nearest within 50 NM,
// then those ahead within 150 NM and 30 degrees of the track. The first row lists its neighbours
// out of distance order, and the plan still runs 11, 12, 14, 20 NM, so plan_stations must order
// them itself.
TEST(PlanStations, CurrentThenNearestThenAhead) {
  struct Case {
    const char* what;
    std::optional<std::string_view> current;
    std::vector<NearbyView> nearby;
    double track, speed;
    Plan want;
  };
  // The cone is measured around the compass: on track 350 a bearing of 15 is 25 degrees off and 20
  // is exactly 30, so both stay, while 319 is 31 off and drops out. In the row for the five
  // nearest, N6 at 6 NM takes the fifth place and N5 at 50 NM is only the sixth. Idents are
  // compared trimmed and in upper case, so " SaBe " is the same station as "sabe" and is planned
  // once.
  const std::vector<Case> cases = {
      {"parked at SABE, slow", "SABE",
       {{"SADF", 12, 300}, {"SAEZ", 11, 200}, {"SADM", 20, 270}, {"SADP", 14, 250}, {"SAAR", 160, 300}},
       0, 5, {"SABE", "SAEZ", "SADF", "SADP", "SADM"}},
      {"airborne east at 120 kt", std::nullopt, {{"AAAA", 100, 80}, {"BBBB", 60, 130}}, 90, 120, {"AAAA"}},
      {"cone across north", std::nullopt, {{"NNNN", 140, 15}, {"WWWW", 140, 319}, {"EDGE", 140, 20}}, 350, 100,
       {"NNNN", "EDGE"}},
      {"exactly 30 degrees and 150 NM count", std::nullopt, {{"EDGE", 150, 120}, {"FAR1", 150.01, 90}}, 90, 41,
       {"EDGE"}},
      {"40 kt is not moving", std::nullopt, {{"AHD1", 100, 90}}, 90, 40, {}},
      {"same ident in other case", "sabe", {{" SaBe ", 0.2, 10}, {"SAEZ", 11, 200}}, 0, 0, {"SABE", "SAEZ"}},
      {"at most five nearest, 50 NM included", std::nullopt,
       {{"N1", 1, 0}, {"N2", 2, 0}, {"N3", 3, 0}, {"N4", 4, 0}, {"N5", 50, 0}, {"N6", 6, 0}, {"N7", 50.5, 0}},
       180, 0, {"N1", "N2", "N3", "N4", "N6"}},
      {"not finite distances or bearings are dropped", std::nullopt,
       {{"BAD1", NaN, 0}, {"BAD2", 5, NaN}, {"OK01", 5, 0}}, 0, 100, {"OK01"}},
      {"a not finite track has nothing ahead", "SAEZ", {{"AHD1", 100, 90}}, NaN, 100, {"SAEZ"}},
      {"empty idents are skipped", " ", {{"  ", 1, 0}, {"SAEZ", 2, 0}}, 0, 0, {"SAEZ"}},
  };
  for (const auto& c : cases) {
    // The moving flag comes from the speed with a strict comparison, so the row at 40 kt is
    // standing still and the one at 41 kt is moving.
    EXPECT_EQ(plan_stations(c.current, c.nearby, c.speed > 40, c.track, c.speed), c.want) << c.what;
  }
}

// Guards the way the ten places ahead are counted: an aerodrome already planned as one of the
// nearest still uses up a place, so ten ahead does not mean ten more stations.
TEST(PlanStations, PlannedAerodromesStillCountTowardTheTenAhead) {
  std::vector<NearbyView> nearby;
  // All fourteen lie dead ahead on bearing 090, from A10 at 10 NM to A23 at 140 NM, so only the
  // count of ten can keep A20 to A23 out.
  for (int i = 0; i < 14; ++i) nearby.push_back({"A" + std::to_string(10 + i), 10.0 + 10.0 * i, 90});
  const Plan plan = plan_stations(std::nullopt, nearby, true, 90, 200);
  // A10..A14 are the nearest (within 50 NM); ahead walks A10..A19 and adds A15..A19.
  EXPECT_EQ(plan, (Plan{"A10", "A11", "A12", "A13", "A14", "A15", "A16", "A17", "A18", "A19"}));
  // The same list without movement leaves just the nearest group. A14 is at exactly 50 NM, so the
  // fifth entry also shows that this limit is inclusive.
  EXPECT_EQ(plan_stations(std::nullopt, nearby, false, 90, 200).size(), 5U);
}

// Gives no index when the files cannot be listed, when the build fails or when it holds no
// entries. The caller can then skip in all three cases instead of failing on a machine without the
// data.
std::optional<navdata::AirportIndex> real_index() {
  const std::filesystem::path root = std::filesystem::path(AVREL_REALDATA_DIR) / "xplane";
  auto files = navdata::apt_dat_files(root);
  if (!files) return std::nullopt;
  auto index = navdata::AirportIndex::build(*files);
  if (!index || index->entries.empty()) return std::nullopt;
  // The index sits inside a wrapper, so returning it plainly would copy it; the move hands over
  // its contents.
  return std::move(*index);
}

// Joins nearby_view and plan_stations over real positions, so distances and bearings are computed
// here and not written by hand. The expected plans depend on the content of the data folder.
TEST(PlanStations, FromEzeizaTowardsAeroparqueAndBeyondOverTheRealAerodromes) {
  const auto index = real_index();
  if (!index) GTEST_SKIP() << "the real X-Plane data is not beside the repository";
  struct Leg {
    const char* what;
    double lat, lon, track, speed;
    std::optional<std::string_view> current;
    Plan want;
  };
  // Every leg's nearby list comes from the index: 77 aerodromes, those around
  // Buenos Aires the only ones within 150 NM.
  const std::vector<Leg> legs = {
      {"parked at SAEZ", -34.8222, -58.5358, 0, 0, "SAEZ", {"SAEZ", "SADS", "SA5Q", "SABE", "SADF"}},
      {"climbing out on 020", -34.75, -58.50, 20, 140, std::nullopt, {"SAEZ", "SADS", "SA5Q", "SABE", "SADF"}},
      {"overhead SABE", -34.5592, -58.4156, 20, 120, "SABE", {"SABE", "SADF", "SADS", "SAEZ", "SA5Q"}},
      {"36 NM beyond: SA5Q and SAEZ past 50 NM", -34.0, -58.15, 20, 160, std::nullopt, {"SADF", "SABE", "SADS"}},
      {"68 NM beyond, all behind", -33.5, -57.9, 20, 160, std::nullopt, {}},
      {"68 NM out, turned back on 202", -33.5, -57.9, 202, 160, std::nullopt,
       {"SADF", "SABE", "SADS", "SA5Q", "SAEZ"}},
      {"68 NM out on 202 but slow", -33.5, -57.9, 202, 40, std::nullopt, {}},
      {"36 NM out on 202: nearest, then ahead", -34.0, -58.15, 202, 160, std::nullopt,
       {"SADF", "SABE", "SADS", "SA5Q", "SAEZ"}},
  };
  for (const auto& leg : legs) {
    const auto nearby = nearby_view(*index, leg.lat, leg.lon);
    EXPECT_LE(nearby.size(), NEARBY_SEARCH_COUNT);
    // Neighbours must come nearest first, with ties allowed. Starting at 1 keeps the i - 1 index
    // valid and skips the check for an empty or single-entry list.
    for (std::size_t i = 1; i < nearby.size(); ++i) EXPECT_LE(nearby[i - 1].distance_nm, nearby[i].distance_nm);
    const Plan plan = plan_stations(leg.current, nearby, leg.speed > 40, leg.track, leg.speed);
    // The most a plan can hold: one current aerodrome, five nearest and ten ahead.
    EXPECT_LE(plan.size(), 16U);
    EXPECT_EQ(plan, leg.want) << leg.what;
  }
}

// The rest of the core as a cycle sees it.
class FakeHost final : public PrefetchHost {
 public:
  // Counts each call, even when there is no position to give. The rhythm test reads this count as
  // the number of cycles started.
  std::optional<FlightSnapshot> flight_snapshot() override {
    ++snapshots;
    return snapshot;
  }
  std::optional<std::string> current_aerodrome() override { return current; }
  // The ident is noted before any answer is looked up, so a test can tell that a cycle never asked
  // from a cycle that asked and got nothing. Without a simulator set, no station has a report.
  std::optional<navdata::DecodedMetar> simulator_report(std::string_view ident) override {
    asked_simulator.emplace_back(ident);
    return simulator ? simulator->load_simulator_reports(ident) : std::nullopt;
  }
  // The position is ignored; a test sets the neighbours directly through the around field.
  std::vector<NearbyView> nearby(const FlightSnapshot&) override { return around; }
  // True means newly read, false already held. The held list keeps the order of first reading, and
  // a second cycle over the same stations gets false throughout, which is why it has nothing to
  // log.
  bool read_ahead_aerodrome(std::string_view ident) override {
    for (const auto& h : held) {
      if (h == ident) return false;
    }
    held.emplace_back(ident);
    return true;
  }
  std::vector<std::string> read_ahead_idents() override { return held; }
  std::string network_weather() override { return setting; }
  void post_activity(std::string_view kind, std::string text) override {
    activity.push_back(std::string(kind) + ": " + text);
  }

  // The third value is the ground speed and the fourth the track. At 3 kt the aircraft counts as
  // parked, so the track of 120 plays no part in the default plan.
  std::optional<FlightSnapshot> snapshot = FlightSnapshot{-34.5592, -58.4156, 3, 120};
  std::optional<std::string> current = "SABE";
  std::vector<NearbyView> around = {{"SAEZ", 11, 200}, {"SADF", 12, 300}};
  std::shared_ptr<SimulatorWeather> simulator;
  std::string setting = "on";
  std::vector<std::string> held, activity, asked_simulator;
  int snapshots = 0;
};

// Notes each request as one line of text and answers with success but no reports. Nothing from the
// network therefore reaches the store, and what a test finds there came from the simulator.
class CountingSource final : public MetarTafSource {
 public:
  asio::awaitable<MetarResult> fetch_metars(std::vector<std::string> idents, std::uint64_t) override {
    asked.push_back("metar " + join(idents));
    co_return std::vector<MetarPair>{};
  }
  asio::awaitable<TafResult> fetch_tafs(std::vector<std::string> idents, std::uint64_t) override {
    asked.push_back("taf " + join(idents));
    co_return std::vector<Taf>{};
  }
  static std::string join(const std::vector<std::string>& v) {
    std::string out;
    // The comma goes before each ident except the first, so SAEZ and SADF give "SAEZ,SADF" and an
    // empty list gives an empty string.
    for (const auto& s : v) out += (out.empty() ? "" : ",") + s;
    return out;
  }
  std::vector<std::string> asked;
};

class Cycle : public ::testing::Test {
 protected:
  // Runs a single cycle to its end on the fixture's host, store and clock, without the repeating
  // pause of spawn_prefetch.
  void cycle() { test::run_to_end(prefetch_cycle(host_, store_, clock_)); }
  // Puts the report file in place before the reader over the same folder is made, and gives the
  // host a simulator. A test that does not call this runs with none.
  void sim_file(const std::string& content) {
    test::write_file(dir_.path() / "xp" / "Output" / "real weather" / "metar-1.txt", content);
    host_.simulator = std::make_shared<SimulatorWeather>(dir_.path() / "xp", clock_);
  }

  test::TempDir dir_;
  // Milliseconds since the Unix epoch, falling at 12:30 UTC on the first day of a month. The
  // 011200Z reports in these tests are thus half an hour old.
  common::ManualClock clock_{1'714'566'600'000ULL};
  FakeHost host_;
  std::shared_ptr<CountingSource> source_ = std::make_shared<CountingSource>();
  // Uses dir_ and source_, so it must stay declared after both: members are built in the order of
  // their declaration.
  WeatherStore store_{std::make_shared<common::cache::WorldCache>(dir_.path() / "cache"), source_};
};

// Follows a full cycle with the network on, then a second one that finds the aerodromes already
// held.
TEST_F(Cycle, ParkedItReadsAheadAdoptsTheSimulatorsReportAndRefreshes) {
  sim_file("SABE 011200Z 28008KT 9999 FEW030 17/M04 Q1019\n");
  logging::Capture capture;
  cycle();
  EXPECT_THAT(host_.held, ElementsAre("SABE", "SAEZ", "SADF"));
  EXPECT_EQ(store_.metar_from_simulator("SABE"), true);
  // The clock stands at this same second, so the age is 0 although the report was observed at
  // 12:00. Age runs from when the store took the report, not from the time written in it.
  EXPECT_EQ(store_.metar_age_s("SABE", 1'714'566'600), 0U);
  // SABE is missing from the METAR request because the simulator's report already covers it. It
  // stays in the TAF request, since the simulator gave no forecast.
  EXPECT_THAT(source_->asked, ElementsAre("metar SAEZ,SADF", "taf SABE,SAEZ,SADF"));
  EXPECT_THAT(host_.activity, ElementsAre("net: fetching weather for SABE SAEZ SADF"));
  std::vector<std::string> lines;
  for (const auto& e : capture.events()) lines.push_back(e.message + "  " + e.fields);
  EXPECT_THAT(lines, ::testing::Contains("aerodromes read ahead  read=\"SABE SAEZ SADF\" held=\"SABE SAEZ SADF\""));
  // The track is logged as a dash while the aircraft is not moving, although the snapshot holds
  // 120.
  EXPECT_THAT(lines, ::testing::Contains("weather prefetch plan  stations=\"SABE SAEZ SADF\" at=SABE "
                                         "groundspeed_kt=3 track_true_deg=-"));
  // Nothing was stored (the source answered nothing): no "weather prefetched".
  EXPECT_EQ(capture.count(logging::Level::info, "weather prefetched"), 0U);

  capture.clear();
  cycle();  // everything already read ahead
  EXPECT_EQ(capture.count(logging::Level::info, "aerodromes read ahead"), 0U);
}

TEST_F(Cycle, NetworkWeatherOffStillReadsAheadAndAdopts) {
  sim_file("SABE 011200Z 28008KT 9999 FEW030 17/M04 Q1019\n");
  // Only the exact text "on" enables the network. A capital letter or a trailing space counts as
  // off, just like "off" itself.
  for (const char* setting : {"off", "On", "on "}) {
    host_.setting = setting;
    // Without this the second and third settings would find everything already held and would not
    // show a fresh read ahead.
    host_.held.clear();
    logging::Capture capture;
    cycle();
    EXPECT_THAT(host_.held, ElementsAre("SABE", "SAEZ", "SADF")) << setting;
    EXPECT_TRUE(store_.metar_for("SABE")) << setting;
    EXPECT_THAT(source_->asked, IsEmpty());
    EXPECT_THAT(host_.activity, IsEmpty());
    EXPECT_EQ(capture.count(logging::Level::info, "weather prefetch plan"), 0U);
  }
}

TEST_F(Cycle, NoPositionDoesNothingAndAnEmptyPlanFetchesNothing) {
  // With no position the cycle stops before it reads anything ahead or asks the simulator.
  host_.snapshot.reset();
  cycle();
  EXPECT_THAT(host_.held, IsEmpty());
  EXPECT_THAT(host_.asked_simulator, IsEmpty());

  // Here there is a position but no station to plan: no current aerodrome, a neighbour at 80 NM
  // that is beyond the 50 NM limit, and no speed to look ahead with. Neither an activity line nor
  // a request may follow.
  host_.snapshot = FlightSnapshot{-34, -58, 0, 10};
  host_.current.reset();
  host_.around = {{"FAR1", 80, 0}};
  cycle();
  EXPECT_THAT(host_.activity, IsEmpty());
  EXPECT_THAT(source_->asked, IsEmpty());
}

TEST_F(Cycle, AirborneTheTrackIsLoggedAndAheadIsPlanned) {
  host_.current.reset();
  // SUCA is at 60 NM, too far for the nearest group, but its bearing of 30 is 10.5 degrees off the
  // track of 19.5, so it is added as ahead. The log rounds 121.6 to 122 and 19.5 to 20.
  host_.snapshot = FlightSnapshot{-34.4, -58.3, 121.6, 19.5};
  host_.around = {{"SUCA", 60, 30}, {"SAEZ", 30, 200}};
  logging::Capture capture;
  cycle();
  EXPECT_THAT(host_.activity, ElementsAre("net: fetching weather for SAEZ SUCA"));
  // Without this flag the test would pass when the plan line was never logged, because the loop
  // would then check nothing.
  bool logged = false;
  for (const auto& e : capture.events()) {
    if (e.message == "weather prefetch plan") {
      logged = true;
      EXPECT_EQ(e.fields, "stations=\"SAEZ SUCA\" at=nowhere groundspeed_kt=122 track_true_deg=20");
    }
  }
  EXPECT_TRUE(logged);
}

// The product's 30 s, and the shorter pause a test run gives: each cycle
// starts that long after the last one ended, never sooner.
TEST_F(Cycle, ANewCycleStartsItsPauseAfterTheLastEnds) {
  // The empty entry takes the overload or default without a pause, which must behave as 30
  // seconds; the other passes 2 seconds explicitly.
  for (const std::optional<std::chrono::seconds> given : {std::optional<std::chrono::seconds>(), {2s}}) {
    const std::chrono::seconds pause = given.value_or(30s);
    SCOPED_TRACE(pause.count());
    asio::io_context io;
    common::ManualClock clock;  // gone before the io_context it has timers on
    auto host = std::make_shared<FakeHost>();
    // The store below has neither cache nor source, so the network must stay off for these cycles.
    host->setting = "off";
    auto store = std::make_shared<WeatherStore>(nullptr, nullptr);
    if (given) {
      spawn_prefetch(io.get_executor(), host, store, clock, *given);
    } else {
      spawn_prefetch(io.get_executor(), host, store, clock);
    }
    clock.run_for(io, 0s);
    EXPECT_EQ(host->snapshots, 1);  // at once
    // Stops one second short of the pause, so a cycle that starts early shows up as a second
    // snapshot.
    clock.run_for(io, pause - 1s);
    EXPECT_EQ(host->snapshots, 1);
    clock.run_for(io, 1s);
    EXPECT_EQ(host->snapshots, 2);
    // Cycles take no virtual time here, so after the two already seen, ten more pauses bring
    // exactly ten more: 12 in all.
    clock.run_for(io, pause * 10);
    EXPECT_EQ(host->snapshots, 12);
    // The prefetch repeats without end and still has a pause pending, so the context would never
    // run out of work by itself.
    io.stop();
  }
}

}  // namespace
}  // namespace avrel::world
