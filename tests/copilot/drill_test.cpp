// The manoeuvre drills flown by a small kinematic aircraft: a coordinated
// turn at rate g·tan(bank)/v, dead reckoning on the system's sphere, sampled
// every 200 ms. The pilot flies each drill as briefed and reacts to the
// instructor's timing calls.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <avrel/common/log.hpp>
#include <avrel/copilot/drill.hpp>
#include <avrel/copilot/knowledge.hpp>
#include <avrel/navdata/geodesy.hpp>

namespace avrel::copilot::coach::drill_flights {
namespace {

constexpr double kG = 9.80665;
constexpr double kMsPerKt = 0.514444444;
constexpr double kVariation = 7.0;  // east: magnetic = true − 7

std::filesystem::path shipped_assets() {
  const char* root = std::getenv("AVREL_SOURCE_DIR");
  return std::filesystem::path(root != nullptr ? root : ".") / "data" / "assets" / "instructor";
}

CoachState shipped_state(Language language = Language::English) {
  auto tables = load_callouts(shipped_assets(), language);
  EXPECT_TRUE(tables) << tables.error().describe();
  CoachState state(tables ? std::move(*tables) : CalloutTables{}, InstructorMode::on);
  return state;
}

struct Aircraft {
  double zulu_s = 36000.0;
  SampleClock clock;
  double lat = -34.56;
  double lon = -58.42;
  double altitude_ft = 3000.0;
  double ias_kt = 100.0;
  double true_heading = 97.0;  // 090 magnetic
  double bank = 0.0;           // right positive
  double vso_kt = 48.0;
  bool on_ground = false;
  bool paused = false;

  double magnetic() const { return into_full_circle(true_heading - kVariation); }

  CoachSample sample() {
    CoachSample s;
    s.time = zulu_s;
    s.clock_s = clock.advance(zulu_s);
    s.position_valid = true;
    s.latitude_deg = lat;
    s.longitude_deg = lon;
    s.altitude_ft = altitude_ft;
    s.indicated_airspeed_kt = ias_kt;
    s.groundspeed_kt = ias_kt;
    s.heading_mag_deg = magnetic();
    s.heading_true_deg = into_full_circle(true_heading);
    s.bank_deg = bank;
    s.vso_kt = vso_kt;
    s.on_ground = on_ground;
    s.paused = paused;
    return s;
  }

  void fly(double dt) {
    zulu_s = std::fmod(zulu_s + dt, 86400.0);
    if (paused) return;
    const double v = ias_kt * kMsPerKt;
    true_heading = into_full_circle(true_heading + kG * std::tan(bank * navdata::DEG_TO_RAD) / v * dt *
                                                       navdata::RAD_TO_DEG);
    const auto next = navdata::destination_point(lat, lon, true_heading, v * dt / navdata::METRES_PER_NM);
    ASSERT_TRUE(next);
    lat = next->lat;
    lon = next->lon;
  }
};

// One thing the pilot does, until it is done.
struct PilotMove {
  enum class Kind : std::uint8_t { straight, turn, wait_for } kind;
  double amount = 0.0;  // straight: seconds; turn: degrees, positive right
  double max_bank = 0.0;
  std::string key;  // wait_for: the instructor's line that ends it
};
PilotMove straight(double seconds) { return {PilotMove::Kind::straight, seconds, 0.0, {}}; }
PilotMove turn(double degrees, double max_bank) { return {PilotMove::Kind::turn, degrees, max_bank, {}}; }
PilotMove wait_for(std::string key) { return {PilotMove::Kind::wait_for, 0.0, 0.0, std::move(key)}; }

struct Said {
  double at = 0.0;  // seconds after the drill began
  std::string key;
  SlotMap slots;
};

struct Flight {
  std::vector<Said> said;
  Drill drill;
  PhraseLine brief;
  double seconds = 0.0;
};

// Flies the script from the drill's start until the drill completes or stops,
// or the script ends and `linger` seconds more have passed.
Flight fly_drill(Aircraft& aircraft, DrillChoice choice, DrillParams params, std::vector<PilotMove> script,
                 double dt = 0.2, double linger = 120.0, std::function<void(Aircraft&, double)> disturb = {}) {
  Flight flight;
  const CoachSample first = aircraft.sample();
  NewDrill made = new_drill(choice.kind, choice.left, params, first);
  flight.drill = std::move(made.drill);
  flight.brief = std::move(made.brief);
  const double start = first.clock_s;
  std::size_t step = 0;
  double step_began = 0.0;
  double turned = 0.0;
  double since_script = 0.0;
  for (int i = 0; i < 20000; ++i) {
    if (i > 0) {
      aircraft.fly(dt);
      if (::testing::Test::HasFatalFailure()) return flight;
    }
    CoachSample s = aircraft.sample();
    const double t = s.clock_s - start;
    if (disturb) {
      disturb(aircraft, t);
      s = aircraft.sample();  // the same zulu time: the clock stands
    }
    for (auto& line : step_drill(flight.drill, s)) flight.said.push_back({t, line.key, line.slots});
    flight.seconds = t;
    if (flight.drill.complete || flight.drill.stopped) return flight;
    // The pilot's next move.
    if (step < script.size()) {
      PilotMove& m = script[step];
      bool done = false;
      switch (m.kind) {
        case PilotMove::Kind::straight:
          aircraft.bank = 0.0;
          done = t - step_began >= m.amount;
          break;
        case PilotMove::Kind::wait_for:
          aircraft.bank = 0.0;
          done = !flight.said.empty() && flight.said.back().key == m.key && flight.said.back().at == t;
          break;
        case PilotMove::Kind::turn: {
          const double remaining = std::fabs(m.amount) - turned;
          const double bank = std::min(m.max_bank, 3.0 * std::max(remaining, 0.0));
          aircraft.bank = m.amount < 0.0 ? -bank : bank;
          done = remaining < 0.05;
          break;
        }
      }
      if (done) {
        ++step;
        step_began = t;
        turned = 0.0;
        if (step < script.size() && script[step].kind == PilotMove::Kind::turn) {
          const double r = script[step].max_bank;
          aircraft.bank = script[step].amount < 0.0 ? -r : r;
        } else {
          aircraft.bank = 0.0;
        }
      }
    } else {
      aircraft.bank = 0.0;
      since_script += dt;
      if (since_script > linger) return flight;
    }
    // Degrees turned in the next interval, as the pilot counts them.
    const double v = aircraft.ias_kt * kMsPerKt;
    turned += std::fabs(kG * std::tan(aircraft.bank * navdata::DEG_TO_RAD) / v * dt * navdata::RAD_TO_DEG);
  }
  return flight;
}

std::vector<std::string> keys_of(const std::vector<Said>& said) {
  std::vector<std::string> keys;
  for (const auto& s : said) keys.push_back(s.key);
  return keys;
}

// The bank that flies a circle of this radius at this speed.
double bank_for_radius(double radius_nm, double speed_kt) {
  const double v = speed_kt * kMsPerKt;
  return std::atan(v * v / (kG * radius_nm * navdata::METRES_PER_NM)) * navdata::RAD_TO_DEG;
}

struct CleanCase {
  std::string id;
  std::vector<PilotMove> script;
  std::vector<std::string> said;  // the lines, in order, after the brief
};

TEST(DrillFlights, EveryDrillFlownCleanlyCompletesWithACleanDebrief) {
  const double tap_bank = bank_for_radius(0.5, 100.0);
  const std::vector<CleanCase> cases = {
      {"steep-turn-left", {turn(-360, 45)}, {"correct-roll-out"}},
      {"steep-turn-right", {turn(360, 45)}, {"correct-roll-out"}},
      {"orbit-right", {turn(360, 30)}, {"correct-roll-out"}},
      {"slow-flight", {straight(70)}, {}},
      {"straight-and-level", {straight(130)}, {}},
      {"turns-around-a-point", {turn(-360, tap_bank)}, {"correct-roll-out"}},
      {"turns-around-a-point-right", {turn(360, tap_bank)}, {"correct-roll-out"}},
      {"course-reversal", {turn(180, 30), straight(40)}, {"correct-roll-out"}},
      {"procedure-turn-left",
       {turn(-45, 25), wait_for("procedure-turn-now"), turn(225, 25), straight(40)},
       {"procedure-turn-now", "correct-roll-out"}},
      {"procedure-turn-right",
       {turn(45, 25), wait_for("procedure-turn-now"), turn(-225, 25), straight(40)},
       {"procedure-turn-now", "correct-roll-out"}},
      {"holding",
       {wait_for("holding-turn-now"), turn(180, 25), wait_for("holding-turn-now"), turn(180, 25),
        wait_for("holding-turn-now"), turn(180, 25), wait_for("holding-turn-now"), turn(180, 25), straight(70)},
       {"holding-turn-now", "correct-roll-out", "holding-turn-now", "correct-roll-out", "holding-turn-now",
        "correct-roll-out", "holding-turn-now", "correct-roll-out"}},
  };
  for (const Language language : {Language::English, Language::Spanish}) {
    CoachState state = shipped_state(language);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.id + " " + std::string(phraseology::language_code(language)));
      const auto choice = drill_kind_of(c.id);
      ASSERT_TRUE(choice);
      Aircraft aircraft;
      aircraft.ias_kt = choice->kind == DrillKind::slow_flight ? 55.0 : 100.0;
      common::logging::Capture capture;
      const Flight flight = fly_drill(aircraft, *choice, {}, c.script);
      ASSERT_FALSE(HasFatalFailure());
      EXPECT_TRUE(flight.drill.complete) << flight.seconds;
      EXPECT_EQ(keys_of(flight.said), c.said);
      const DrillDebrief debrief = drill_debrief(flight.drill);
      EXPECT_EQ(debrief.score, 100);
      EXPECT_EQ(debrief.lines, (std::vector<PhraseLine>{{"debrief-clean", {}}}));

      // Every line renders in the shipped words, and the closing line leads.
      EXPECT_TRUE(render_callout(state, flight.brief.key, flight.brief.slots, Severity::information));
      for (const auto& s : flight.said) EXPECT_TRUE(render_callout(state, s.key, s.slots, Severity::information)) << s.key;
      const auto closing = drill_end_line(state, flight.drill);
      ASSERT_TRUE(closing);
      EXPECT_EQ(closing->key, "drill-debrief");
      const auto complete = render_callout(state, "drill-complete", {{"score", "100"}}, Severity::information);
      const auto clean = render_callout(state, "debrief-clean", {}, Severity::information);
      ASSERT_TRUE(complete && clean);
      EXPECT_EQ(closing->text, complete->text + " " + clean->text);
      EXPECT_EQ(capture.count(common::logging::Level::warn, "instructor callout dropped"), 0U);
    }
  }
}

TEST(DrillFlights, TheTurnCountAndTheHoldTimesShapeTheCalls) {
  // Two turns: the roll-out call at 700 degrees, completion past 710 with the wings level.
  Aircraft aircraft;
  DrillParams two;
  two.turns = 2;
  Flight flight = fly_drill(aircraft, {DrillKind::steep_turn, false}, two, {turn(720, 45)});
  ASSERT_EQ(flight.said.size(), 1U);
  EXPECT_EQ(flight.said[0].key, "correct-roll-out");
  EXPECT_EQ(flight.said[0].slots, (SlotMap{{"heading", "090"}}));
  EXPECT_TRUE(flight.drill.complete);
  EXPECT_GE(std::get<TurnProgress>(flight.drill.progress).turned_deg, 710.0);

  // Holding: the turn-now call comes when the leg time has run, with its duration.
  Aircraft holder;
  flight = fly_drill(holder, {DrillKind::holding, false}, {}, {wait_for("holding-turn-now")}, 0.25, 0.0);
  ASSERT_EQ(flight.said.size(), 1U);
  EXPECT_DOUBLE_EQ(flight.said[0].at, 60.0);
  EXPECT_EQ(flight.said[0].slots, (SlotMap{{"one_minute", "1"}, {"right", "1"}}));
}

// The pilot sags 120 ft, wanders 15 degrees off the inbound course, starts
// the first turn the wrong way, and stops the drill on the outbound leg.
TEST(DrillFlights, AFlawedHoldingScoresTen) {
  Aircraft aircraft;
  auto disturb = [](Aircraft& a, double t) {
    a.altitude_ft = t >= 5.0 && t < 15.0 ? 2880.0 : 3000.0;
  };
  std::vector<PilotMove> script = {straight(20), turn(-15, 5), turn(15, 5), wait_for("holding-turn-now"),
                                   turn(-40, 25),  turn(220, 25), straight(20)};
  Flight flight = fly_drill(aircraft, {DrillKind::holding, false}, {}, script, 0.2, 0.0, disturb);
  ASSERT_FALSE(flight.drill.complete);
  EXPECT_EQ(flight.drill.wrong_turns, 1);
  const auto said = keys_of(flight.said);
  EXPECT_NE(std::find(said.begin(), said.end(), "correct-turn-direction"), said.end());

  CoachState state = shipped_state();
  state.drill = flight.drill;
  const DrillDebrief debrief = drill_debrief(*state.drill);
  EXPECT_EQ(debrief.lines, (std::vector<PhraseLine>{{"debrief-altitude", {{"deviation", "120"}}},
                                                   {"debrief-heading", {{"deviation", "15"}}},
                                                   {"debrief-turn-direction", {{"right", "1"}}},
                                                   {"debrief-incomplete", {}}}));
  EXPECT_EQ(debrief.score, 10);
  const auto closing = stop_drill(state);
  ASSERT_TRUE(closing);
  const auto aborted = render_callout(state, "drill-aborted", {{"score", "10"}}, Severity::information);
  ASSERT_TRUE(aborted);
  EXPECT_EQ(closing->text.rfind(aborted->text, 0), 0U) << closing->text;
  EXPECT_FALSE(state.drill);
}

}  // namespace
}  // namespace avrel::copilot::coach::drill_flights
