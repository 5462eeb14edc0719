// The sample worker: a queue of 64 that the session never waits on, one
// warning per handle when it overflows, the phase correction by geometry,
// the responder's view of a snapshot and the fan-out in its fixed order.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <thread>

#include <avrel/common/log.hpp>
#include <avrel/core/link/samples.hpp>

#include "../support/core_fakes.hpp"

namespace {

using namespace avrel;
using namespace avrel::core;
namespace logging = common::logging;
using ipc::FlightPhase;
using samples::GeoPoint;

// Stands for values the simulator did not supply sensibly; comparisons with NaN are false, so a
// range check has to be written to reject it.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr float kNanF = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfF = std::numeric_limits<float>::infinity();

// A point `nm` nautical miles north (negative: south) of 0/0; one minute of
// latitude on the core's sphere is 1.0007 NM.
GeoPoint north(double nm) { return {nm / 60.0, 0.0}; }

TEST(PhaseByGeometry, CorrectsOnlyDescentsApproachesAndLandings) {
  struct Case {
    const char* what;
    FlightPhase phase;
    double agl_ft;
    double vs_fpm;
    bool on_ground;
    std::vector<GeoPoint> aerodromes;
    FlightPhase expected;
  };
  // Neighbouring rows change one or two figures to find the limits. With an aerodrome 4 NM ahead,
  // a descent at 1500 ft becomes an approach, but at 2500 ft and sinking it stays a descent. With
  // nothing near, vertical speed decides: +400 gives climb, -100 cruise and -400 descent. The
  // cruise row repeats the figures of the first row, so the phase alone keeps it from being
  // corrected.
  const std::vector<Case> cases = {
      {"low descent 4 NM ahead", FlightPhase::descent, 1500, -500, false, {north(4)}, FlightPhase::approach},
      {"high descent 4 NM ahead, sinking", FlightPhase::descent, 2500, -500, false, {north(4)}, FlightPhase::descent},
      {"approach, nothing near, climbing", FlightPhase::approach, 3000, 400, false, {}, FlightPhase::climb},
      {"approach, nothing near, level", FlightPhase::approach, 3000, -100, false, {}, FlightPhase::cruise},
      {"approach, nothing near, sinking", FlightPhase::approach, 3000, -400, false, {}, FlightPhase::descent},
      {"low descent 2 NM behind", FlightPhase::descent, 1000, 0, false, {north(-2)}, FlightPhase::approach},
      {"high descent 2 NM behind", FlightPhase::descent, 2500, -500, false, {north(-2)}, FlightPhase::descent},
      {"high descent 4 NM behind, level", FlightPhase::descent, 3000, 0, false, {north(-4)}, FlightPhase::cruise},
      {"low descent 7 NM ahead, level", FlightPhase::descent, 1500, -100, false, {north(7)}, FlightPhase::cruise},
      {"low approach 4 NM ahead stays", FlightPhase::approach, 1500, -500, false, {north(4)}, FlightPhase::approach},
      {"first aerodrome passed over, second stops", FlightPhase::descent, 1500, -100, false,
       {north(-6), north(3)}, FlightPhase::approach},
      {"landing below 50 ft", FlightPhase::landing, 40, 500, false, {}, FlightPhase::landing},
      {"landing on the ground", FlightPhase::landing, 300, 500, true, {}, FlightPhase::landing},
      {"cruise is never corrected", FlightPhase::cruise, 1500, -500, false, {north(4)}, FlightPhase::cruise},
      {"NaN height leaves it", FlightPhase::descent, kNan, -500, false, {}, FlightPhase::descent},
  };
  for (const auto& c : cases) {
    // The aircraft sits at 0/0 facing north, so north(4) lies ahead of it and north(-4) behind.
    const phase::GeometryInput g{0.0, 0.0, c.agl_ft, c.vs_fpm, 0.0, c.on_ground};
    EXPECT_EQ(phase::correct_by_geometry(c.phase, g, c.aerodromes), c.expected) << c.what;
  }
}

TEST(PhaseByGeometry, DistanceAndBearingOnTheCoreSphere) {
  // One degree is 60 minutes of latitude, and 60 times 1.0007 NM is 60.04 NM.
  EXPECT_NEAR(samples::distance_nm({0, 0}, {1.0, 0}), 60.04, 0.01);
  EXPECT_NEAR(samples::initial_bearing_deg({0, 0}, {0, 1}), 90.0, 1e-9);
  EXPECT_NEAR(samples::initial_bearing_deg({0, 0}, {-1, 0}), 180.0, 1e-9);
  // Bearings run clockwise from north through 360, so due west reads 270 and not -90.
  EXPECT_NEAR(samples::initial_bearing_deg({0, 0}, {0, -1}), 270.0, 1e-9);
}

// A valid starting point that a test then spoils in one place: the position is usable, the
// pressure is standard, and tick 7 is the number that appears in recorded calls such as "ambient
// 7".
ipc::SimState plain_state() {
  ipc::SimState s;
  s.tick = 7;
  s.position.latitude_deg = -34.5;
  s.position.longitude_deg = -58.4;
  s.weather.qnh_pa = 101325.0F;
  return s;
}

TEST(FlightPicture, ConversionsSaturateAndSkipWhatIsNotThere) {
  // One change to the plain state and one condition that the converted picture must meet.
  struct Case {
    const char* what;
    std::function<void(ipc::SimState&)> set;
    std::function<bool(const samples::FlightPicture&)> holds;
  };
  using P = samples::FlightPicture;
  // Some rows worked out: 101325 Pa is 1013 hPa and 29.92 inHg, kept as 2992 hundredths. A gust of
  // 13 over a wind of 10 is dropped, but 13.5 is more than 3 kt over and rounds to 14. Headings
  // 350 true and 10 magnetic differ by 340, which wraps to -20, and a difference of -180 is given
  // as +180. Infinite visibility, gust and ceiling end at the largest value of their type, whereas
  // NaN visibility and pressure give no value.
  const std::vector<Case> cases = {
      {"qnh below 850 hPa", [](auto& s) { s.weather.qnh_pa = 84900.0F; },
       [](const P& p) { return !p.qnh_hpa && !p.qnh_inhg_hundredths; }},
      {"standard qnh", [](auto& s) { s.weather.qnh_pa = 101325.0F; },
       [](const P& p) { return p.qnh_hpa == 1013 && p.qnh_inhg_hundredths == 2992; }},
      {"qnh 1100 hPa is the top", [](auto& s) { s.weather.qnh_pa = 110000.0F; },
       [](const P& p) { return p.qnh_hpa == 1100 && p.qnh_inhg_hundredths == 3248; }},
      {"qnh NaN", [](auto& s) { s.weather.qnh_pa = kNanF; }, [](const P& p) { return !p.qnh_hpa; }},
      {"gust only 3 kt over the wind", [](auto& s) { s.weather.wind_speed_kt = 10, s.weather.wind_gust_kt = 13; },
       [](const P& p) { return !p.gust_kt; }},
      {"gust 3.5 kt over the wind", [](auto& s) { s.weather.wind_speed_kt = 10, s.weather.wind_gust_kt = 13.5F; },
       [](const P& p) { return p.gust_kt == 14; }},
      {"gust infinite", [](auto& s) { s.weather.wind_gust_kt = kInfF; }, [](const P& p) { return p.gust_kt == 65535; }},
      {"visibility 10 sm", [](auto& s) { s.weather.visibility_sm = 10; },
       [](const P& p) { return p.visibility_m == 16093u; }},
      {"visibility 0", [](auto& s) { s.weather.visibility_sm = 0; }, [](const P& p) { return !p.visibility_m; }},
      {"visibility NaN", [](auto& s) { s.weather.visibility_sm = kNanF; }, [](const P& p) { return !p.visibility_m; }},
      {"visibility infinite", [](auto& s) { s.weather.visibility_sm = kInfF; },
       [](const P& p) { return p.visibility_m == std::numeric_limits<std::uint32_t>::max(); }},
      {"temperatures NaN and huge",
       [](auto& s) { s.weather.temperature_c = kNanF, s.weather.dewpoint_c = -1e9F; },
       [](const P& p) { return p.temperature_c == 0 && p.dew_point_c == -32768; }},
      {"temperatures rounded", [](auto& s) { s.weather.temperature_c = 15.5F, s.weather.dewpoint_c = -0.4F; },
       [](const P& p) { return p.temperature_c == 16 && p.dew_point_c == 0; }},
      {"ceiling 1000 m", [](auto& s) { s.weather.ceiling_msl_m = 1000; },
       [](const P& p) { return p.ceiling_ft == 3281u; }},
      {"no ceiling", [](auto& s) { s.weather.ceiling_msl_m = -1; }, [](const P& p) { return !p.ceiling_ft; }},
      {"ceiling infinite", [](auto& s) { s.weather.ceiling_msl_m = kInfF; },
       [](const P& p) { return p.ceiling_ft == std::numeric_limits<std::uint32_t>::max(); }},
      {"wind direction reduced", [](auto& s) { s.weather.wind_direction_deg = -10, s.weather.wind_speed_kt = -3; },
       [](const P& p) { return p.wind_direction_deg == 350.0 && p.wind_speed_kt == 0.0; }},
      {"wind direction 720", [](auto& s) { s.weather.wind_direction_deg = 720; },
       [](const P& p) { return p.wind_direction_deg == 0.0; }},
      {"variation east", [](auto& s) { s.position.heading_true_deg = 10, s.position.heading_mag_deg = 5; },
       [](const P& p) { return p.magnetic_variation_deg == 5.0; }},
      {"variation across north", [](auto& s) { s.position.heading_true_deg = 350, s.position.heading_mag_deg = 10; },
       [](const P& p) { return p.magnetic_variation_deg == -20.0; }},
      {"variation of -180 reads +180", [](auto& s) { s.position.heading_true_deg = 10, s.position.heading_mag_deg = 190; },
       [](const P& p) { return p.magnetic_variation_deg == 180.0; }},
      {"both headings 0", [](auto& s) { s.position.heading_true_deg = 0, s.position.heading_mag_deg = 0; },
       [](const P& p) { return !p.magnetic_variation_deg; }},
      {"a heading NaN", [](auto& s) { s.position.heading_true_deg = kNanF, s.position.heading_mag_deg = 4; },
       [](const P& p) { return !p.magnetic_variation_deg; }},
      {"transponder on", [](auto& s) { s.radios.transponder_code = 7777, s.radios.transponder_mode = 2; },
       [](const P& p) { return p.transponder_on && !p.transponder_alt_reporting && p.transponder_code == 7777; }},
      {"transponder code 7778", [](auto& s) { s.radios.transponder_code = 7778, s.radios.transponder_mode = 3; },
       [](const P& p) { return !p.transponder_on && p.transponder_alt_reporting; }},
      {"transponder standby", [](auto& s) { s.radios.transponder_code = 1200, s.radios.transponder_mode = 1; },
       [](const P& p) { return !p.transponder_on; }},
      {"altitude reporting modes", [](auto& s) { s.radios.transponder_mode = 7; },
       [](const P& p) { return p.transponder_alt_reporting; }},
      {"com1 in kHz", [](auto& s) { s.radios.com1_hz = 118'100'000; }, [](const P& p) { return p.com1_khz == 118100u; }},
      {"com1 negative", [](auto& s) { s.radios.com1_hz = -5; }, [](const P& p) { return p.com1_khz == 0u; }},
      {"friction rounded", [](auto& s) { s.weather.runway_friction = 2.6F; },
       [](const P& p) { return p.runway_friction == 3; }},
      {"friction out of range", [](auto& s) { s.weather.runway_friction = 15.5F; },
       [](const P& p) { return !p.runway_friction; }},
      {"friction unknown", [](auto& s) { s.weather.runway_friction = -1; }, [](const P& p) { return !p.runway_friction; }},
      {"mass unknown", [](auto& s) { s.aircraft.max_takeoff_mass_kg = -1; },
       [](const P& p) { return !p.max_takeoff_mass_kg; }},
      {"mass infinite", [](auto& s) { s.aircraft.max_takeoff_mass_kg = kInfF; },
       [](const P& p) { return !p.max_takeoff_mass_kg; }},
      {"mass known", [](auto& s) { s.aircraft.max_takeoff_mass_kg = 1111; },
       [](const P& p) { return p.max_takeoff_mass_kg == 1111.0F; }},
      {"category unknown and zero", [](auto& s) { s.aircraft.metadata_flags = -1; },
       [](const P& p) { return !p.metadata_flags; }},
      {"category zero", [](auto& s) { s.aircraft.metadata_flags = 0; }, [](const P& p) { return p.metadata_flags == 0; }},
      {"type upper-cased and trimmed", [](auto& s) { s.aircraft.icao_type = " c172\t"; },
       [](const P& p) { return p.icao_type == " c172\t" && p.icao_type_upper == "C172"; }},
      {"latitude NaN", [](auto& s) { s.position.latitude_deg = kNan; }, [](const P& p) { return !p.position_valid; }},
      {"latitude beyond the pole", [](auto& s) { s.position.latitude_deg = 90.5; },
       [](const P& p) { return !p.position_valid; }},
      {"longitude on the date line", [](auto& s) { s.position.longitude_deg = -180.0; },
       [](const P& p) { return p.position_valid; }},
      {"feet and knots", [](auto& s) { s.position.elevation_m = 914.4, s.position.agl_m = 300, s.position.groundspeed_ms = 50; },
       [](const P& p) {
         // 914.4 m is 3000 ft, 300 m is 984.252 ft and 50 m/s is 97.1922 kt. The results are
         // fractions, so they are compared within a tolerance.
         return std::abs(p.altitude_ft - 3000.0) < 1e-6 && std::abs(p.height_above_ground_ft - 984.252) < 1e-3 &&
                std::abs(p.groundspeed_kt - 97.1922) < 1e-6;
       }},
      {"traffic in feet", [](auto& s) { s.traffic = {{-34.6F, -58.5F, 304.8F, -500.0F}}; },
       [](const P& p) {
         // The size is tested before the element is read, and && stops there if the list is empty.
         // 304.8F is not exactly 304.8, hence the wider tolerance around 1000 ft.
         return p.traffic_count == 1 && p.traffic.size() == 1 && std::abs(p.traffic[0].altitude_ft - 1000.0) < 1e-3 &&
                p.traffic[0].vertical_speed_fpm == -500.0 && !p.traffic[0].flag;
       }},
      {"go-around word", [](auto& s) { s.phase = FlightPhase::go_around; },
       [](const P& p) { return p.phase_word == "goaround"; }},
  };
  for (const auto& c : cases) {
    // A fresh state for each row, so that one row's change cannot reach the next.
    auto s = plain_state();
    c.set(s);
    EXPECT_TRUE(c.holds(samples::flight_picture(s))) << c.what;
  }
}

// A worker that has not started yet: the launch keeps the job for later.
struct HeldWorker {
  // Keeps the worker's body until the test calls it. While it waits here nothing takes from the
  // queue, which makes the number of queued snapshots exact and independent of thread timing.
  std::move_only_function<void()> job;
  samples::Launch launch() {
    // The lambda holds a pointer to this object, so the HeldWorker must still be alive when the
    // launch is called.
    return [this](std::move_only_function<void()> j) {
      job = std::move(j);
      // Reports the worker as launched, although its body has not run yet.
      return true;
    };
  }
};

std::shared_ptr<const ipc::SimState> snapshot(std::uint64_t tick) {
  // A new object for every call, so snapshots in the queue share nothing and differ by their tick.
  auto s = std::make_shared<ipc::SimState>(plain_state());
  s->tick = tick;
  return s;
}

TEST(SampleWorker, TheSixtyFifthSnapshotIsDroppedWithOneWarning) {
  logging::Capture capture;
  auto services = std::make_shared<test::RecordingServices>();
  auto slot = std::make_shared<ServicesSlot>();
  slot->set(services);
  // Declared outside the block below because its job is run after the handle has been destroyed.
  HeldWorker worker;
  {
    // The inner block ends the handle's life before the worker runs. That is what lets the worker
    // finish once the queue is drained; with the handle still open the join below could wait for
    // further snapshots.
    auto handle = samples::start(slot, worker.launch());
    // Nothing is taken out meanwhile, so ticks 1 to 64 fill the queue exactly and 65 finds no
    // room.
    for (std::uint64_t t = 1; t <= 64; ++t) ASSERT_TRUE(samples::offer_sample(handle, snapshot(t))) << t;
    EXPECT_FALSE(samples::offer_sample(handle, snapshot(65)));
    EXPECT_EQ(handle.dropped(), 1u);
    // A second drop raises the count to 2, while the warning checked below is still logged once.
    EXPECT_FALSE(samples::offer_sample(handle, snapshot(66)));
    EXPECT_EQ(handle.dropped(), 2u);
    EXPECT_EQ(capture.count(logging::Level::warn, "the sample worker is behind — samples are being dropped until it "
                                                  "catches up (an aerodrome loading from a slow disk?)"),
              1u);
  }
  // The session's handle is gone: the worker still takes what was queued, in order, and ends.
  std::thread t([&] { worker.job(); });
  t.join();
  const auto calls = services->calls();
  std::vector<std::string> ambient;
  for (const auto& c : calls) {
    // Each snapshot goes to several followers; counting one of them gives one entry per snapshot.
    if (c.rfind("ambient ", 0) == 0) ambient.push_back(c);
  }
  // 64 entries from 1 to 64 show that the two refused snapshots never reached a follower and that
  // those accepted before the handle went were not lost.
  ASSERT_EQ(ambient.size(), 64u);
  EXPECT_EQ(ambient.front(), "ambient 1");
  EXPECT_EQ(ambient.back(), "ambient 64");
}

TEST(SampleWorker, EachSnapshotReachesEveryFollowerInOrder) {
  logging::Capture capture;
  auto services = std::make_shared<test::RecordingServices>();
  // Adds the two live calls at the end of the expected list; the second pass turns it off and they
  // disappear.
  services->live_link = true;
  // One aerodrome 4 NM ahead of the aircraft, one 20 NM away, one without a position.
  services->aerodromes = std::make_shared<std::vector<samples::AerodromeRecord>>(std::vector<samples::AerodromeRecord>{
      {"FAR", GeoPoint{-34.5 + 20.0 / 60.0, -58.4}}, {"NONE", std::nullopt}, {"NEAR", GeoPoint{-34.5 + 4.0 / 60.0, -58.4}}});
  ServicesSlot slot;
  slot.set(services);

  auto s = plain_state();
  s.phase = FlightPhase::descent;
  s.position.agl_m = 450.0F;  // 1476 ft
  // Heading north puts NEAR ahead. At 1476 ft this is the low descent towards an aerodrome that
  // the geometry turns into an approach.
  s.position.heading_true_deg = 0.0F;
  samples::process_sample(s, slot);
  // The responder gets the corrected phase and comes first. The 7 in the other calls is the tick
  // of the plain state.
  EXPECT_EQ(services->calls(), (std::vector<std::string>{"responder approach", "ambient 7", "instructor 7", "atis 7",
                                                         "live record 7", "live sample 7"}));
  const auto events = capture.events();
  // The correction is the one line logged for this snapshot, and it names both phases.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "phase corrected by the geometry");
  EXPECT_EQ(events[0].fields, "plugin=descent refined=approach");

  // Without a position: no correction, every follower still gets it.
  services->clear();
  // NaN makes the position unusable, so there is no distance to measure and the responder hears
  // the plug-in's own "descent".
  s.position.latitude_deg = kNan;
  services->live_link = false;
  samples::process_sample(s, slot);
  EXPECT_EQ(services->calls(), (std::vector<std::string>{"responder descent", "ambient 7", "instructor 7", "atis 7"}));
  EXPECT_FALSE(services->pictures.back().position_valid);

  // Without an aerodrome list the phase is left as the plug-in gave it.
  services->clear();
  services->aerodromes = nullptr;
  // The position is valid again, which leaves the missing list as the reason why the phase is not
  // corrected.
  s.position.latitude_deg = -34.5;
  samples::process_sample(s, slot);
  EXPECT_EQ(services->calls().front(), "responder descent");

  // Before the services are ready a snapshot is ignored.
  ServicesSlot empty;
  services->clear();
  samples::process_sample(s, empty);
  EXPECT_TRUE(services->calls().empty());
}

// A follower that fails ends the worker; later offers count as dropped
// instead of filling a queue nobody empties.
class FailingServices : public test::RecordingServices {
 public:
  // Throws from the middle of the fan-out, after the responder has been served and before the
  // followers behind it.
  void ambient_on_sample(const ipc::SimState&) override { throw std::runtime_error("ambient broke"); }
};

TEST(SampleWorker, AWorkerThatStopsMakesLaterOffersDrops) {
  logging::Capture capture;
  auto slot = std::make_shared<ServicesSlot>();
  slot->set(std::make_shared<FailingServices>());
  HeldWorker worker;
  auto handle = samples::start(slot, worker.launch());
  // Accepted, because the worker has not run yet and the queue is open.
  ASSERT_TRUE(samples::offer_sample(handle, snapshot(1)));
  // The exception has to be caught inside the job: one that left the thread's function would end
  // the whole test program through std::terminate. The error line checked below is how the stop
  // becomes visible.
  std::thread t([&] { worker.job(); });
  t.join();
  EXPECT_EQ(capture.count(logging::Level::error, "the sample worker stopped"), 1u);
  EXPECT_FALSE(samples::offer_sample(handle, snapshot(2)));
  // Counts the refused second offer alone. The first was accepted into the queue, so it is no drop
  // even though its follower failed.
  EXPECT_EQ(handle.dropped(), 1u);
}

}  // namespace
