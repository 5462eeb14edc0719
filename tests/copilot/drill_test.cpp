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
#include <tuple>
#include <algorithm>
#include <ostream>


#include <avrel/common/log.hpp>
#include <avrel/copilot/drill.hpp>
#include <avrel/copilot/knowledge.hpp>
#include <avrel/navdata/geodesy.hpp>

#include "../support/geodsolve.hpp"

namespace avrel::copilot::coach::drill_flights {
namespace {

constexpr double kG = 9.80665;
// One knot is 1852 m in 3600 s.
constexpr double kMsPerKt = 0.514444444;
constexpr double kVariation = 7.0;  // east: magnetic = true − 7

// Without AVREL_SOURCE_DIR the path is relative, so the assets are then found only when the tests
// run from the source root.
std::filesystem::path shipped_assets() {
  const char* root = std::getenv("AVREL_SOURCE_DIR");
  return std::filesystem::path(root != nullptr ? root : ".") / "data" / "assets" / "instructor";
}

// A load failure is recorded but does not end the test: the function still has to return a state,
// so it falls back to empty tables. The streamed error is evaluated only when the check fails, so
// tables.error() is not touched on success.
CoachState shipped_state(Language language = Language::English) {
  auto tables = load_callouts(shipped_assets(), language);
  EXPECT_TRUE(tables) << tables.error().describe();
  CoachState state(tables ? std::move(*tables) : CalloutTables{}, InstructorMode::on);
  return state;
}

// The simulated aircraft. A test or fly_drill sets bank, speed and altitude directly, fly() moves
// it through one interval, and sample() reports where it then is. Bank is the only control that
// changes the heading.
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

  // The wrap matters just east of north: 3 degrees true less 7 is -4, which has to read as 356.
  double magnetic() const { return into_full_circle(true_heading - kVariation); }

  // Not const, because each call feeds the zulu time to the clock. The clock has to see the times
  // in order: clock_s runs on when zulu_s falls back to 0 at midnight, and the drills measure time
  // by clock_s.
  CoachSample sample() {
    CoachSample s;
    s.time = zulu_s;
    s.clock_s = clock.advance(zulu_s);
    s.position_valid = true;
    s.latitude_deg = lat;
    s.longitude_deg = lon;
    s.altitude_ft = altitude_ft;
    s.indicated_airspeed_kt = ias_kt;
    // There is no wind in this model, so the speed over the ground equals the airspeed.
    s.groundspeed_kt = ias_kt;
    s.heading_mag_deg = magnetic();
    s.heading_true_deg = into_full_circle(true_heading);
    s.bank_deg = bank;
    s.vso_kt = vso_kt;
    s.on_ground = on_ground;
    s.paused = paused;
    return s;
  }

  // Turns first, then moves along the new heading, with the bank held for the whole interval. At
  // 45 degrees and 100 kt the rate is 9.80665 / 51.44 = 0.191 rad/s, about 10.9 degrees a second
  // or 2.2 degrees in a 0.2 s step. The airspeed divides here, so it must not be zero.
  void fly(double dt) {
    zulu_s = std::fmod(zulu_s + dt, 86400.0);
    // Checked after the time has moved on: in a paused simulator the zulu clock still runs while
    // the aircraft stands still.
    if (paused) return;
    const double v = ias_kt * kMsPerKt;
    true_heading = into_full_circle(true_heading + kG * std::tan(bank * navdata::DEG_TO_RAD) / v * dt *
                                                       navdata::RAD_TO_DEG);
    const auto next = navdata::destination_point(lat, lon, true_heading, v * dt / navdata::METRES_PER_NM);
    // A failed ASSERT returns from fly() alone, not from its caller, so whoever calls fly() has to
    // look at HasFatalFailure() afterwards.
    ASSERT_TRUE(next);
    lat = next->lat;
    lon = next->lon;
  }
};

// One thing the pilot does, until it is done.
struct PilotMove {
  // A straight or a turn ends by the pilot's own count; wait_for ends only when the instructor
  // speaks.
  enum class Kind : std::uint8_t { straight, turn, wait_for } kind;
  double amount = 0.0;  // straight: seconds; turn: degrees, positive right
  double max_bank = 0.0;
  std::string key;  // wait_for: the instructor's line that ends it
};
PilotMove straight(double seconds) { return {PilotMove::Kind::straight, seconds, 0.0, {}}; }
// The sign of degrees picks the side, while max_bank is a plain size: turn(-45, 25) is 45 degrees
// to the left at no more than 25 of bank.
PilotMove turn(double degrees, double max_bank) { return {PilotMove::Kind::turn, degrees, max_bank, {}}; }
PilotMove wait_for(std::string key) { return {PilotMove::Kind::wait_for, 0.0, 0.0, std::move(key)}; }

struct Said {
  double at = 0.0;  // seconds after the drill began
  std::string key;
  SlotMap slots;
};

// What one flight leaves behind: the lines in the order they were said, the drill as it stood
// after its last step, and the time of that step. The brief is kept apart from said, so a list of
// expected lines starts after it.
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
  // This sample fixes both the drill's targets and the zero of all the times in the flight, so the
  // aircraft must be set up before the call.
  const CoachSample first = aircraft.sample();
  NewDrill made = new_drill(choice.kind, choice.left, params, first);
  flight.drill = std::move(made.drill);
  flight.brief = std::move(made.brief);
  const double start = first.clock_s;
  std::size_t step = 0;
  double step_began = 0.0;
  double turned = 0.0;
  double since_script = 0.0;
  // 20000 steps of 0.2 s are 4000 s. The bound ends the loop even if a move never gets done, such
  // as a wait for a line that is not said.
  for (int i = 0; i < 20000; ++i) {
    // The first pass steps the drill with the aircraft where it was briefed, at t = 0; movement
    // starts with the second.
    if (i > 0) {
      aircraft.fly(dt);
      // Carrying on would fly from a position that was not updated, so the flight so far is handed
      // back and the test has to check for the failure itself.
      if (::testing::Test::HasFatalFailure()) return flight;
    }
    CoachSample s = aircraft.sample();
    const double t = s.clock_s - start;
    // The disturbance changes the aircraft's fields after the sample was taken, so a second sample
    // is needed for the drill to see the change at this same t rather than one step late.
    if (disturb) {
      disturb(aircraft, t);
      s = aircraft.sample();  // the same zulu time: the clock stands
    }
    // The drill is stepped before the pilot acts, so a line said now can end a wait in this same
    // pass.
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
          // Exact equality is right here, as both sides hold the t of this pass. Only the last
          // line of the current sample counts; the same key said earlier, before the wait began,
          // does not end it.
          done = !flight.said.empty() && flight.said.back().key == m.key && flight.said.back().at == t;
          break;
        case PilotMove::Kind::turn: {
          const double remaining = std::fabs(m.amount) - turned;
          // Rolls out smoothly: with 45 degrees of bank the cap stops binding 15 degrees before
          // the end, and with 5 degrees left the bank is 15. At 100 kt and 0.2 s a step then takes
          // about 11 percent of what remains, so the turn closes in without swinging past. The
          // inner max keeps an overshoot from giving a bank the other way.
          const double bank = std::min(m.max_bank, 3.0 * std::max(remaining, 0.0));
          aircraft.bank = m.amount < 0.0 ? -bank : bank;
          // The bank shrinks with the remainder, which therefore nears zero without reaching it; a
          // small threshold has to end the turn.
          done = remaining < 0.05;
          break;
        }
      }
      if (done) {
        ++step;
        step_began = t;
        turned = 0.0;
        // The next turn gets its bank in this pass, so that the coming interval is already flown
        // and counted as part of it. Without this the roll-in would come one step late.
        if (step < script.size() && script[step].kind == PilotMove::Kind::turn) {
          const double r = script[step].max_bank;
          aircraft.bank = script[step].amount < 0.0 ? -r : r;
        } else {
          aircraft.bank = 0.0;
        }
      }
    } else {
      aircraft.bank = 0.0;
      // With linger 0 the flight ends on the first sample after the last move, because one step of
      // dt is already more than 0. The drill has still been stepped with that sample.
      since_script += dt;
      if (since_script > linger) return flight;
    }
    // Degrees turned in the next interval, as the pilot counts them.
    const double v = aircraft.ias_kt * kMsPerKt;
    // Same formula as in fly() and with the bank fly() will use next, so by the time the pilot
    // looks at it again this count matches the heading change really flown. It is a size without a
    // sign, so left and right turns share the test against the amount.
    turned += std::fabs(kG * std::tan(aircraft.bank * navdata::DEG_TO_RAD) / v * dt * navdata::RAD_TO_DEG);
  }
  // Reached only when the step limit runs out; the drill is then neither complete nor stopped.
  return flight;
}

std::vector<std::string> keys_of(const std::vector<Said>& said) {
  std::vector<std::string> keys;
  for (const auto& s : said) keys.push_back(s.key);
  return keys;
}

// The bank that flies a circle of this radius at this speed.
double bank_for_radius(double radius_nm, double speed_kt) {
  // Solves tan(bank) = v² / (g · radius). For half a mile at 100 kt that is 2646.5 / (9.80665 ×
  // 926) = 0.291, a little over 16 degrees.
  const double v = speed_kt * kMsPerKt;
  return std::atan(v * v / (kG * radius_nm * navdata::METRES_PER_NM)) * navdata::RAD_TO_DEG;
}

// One drill with its script; id is the text that drill_kind_of() turns into a kind and a side.
struct CleanCase {
  std::string id;
  std::vector<PilotMove> script;
  std::vector<std::string> said;  // the lines, in order, after the brief
};

TEST(DrillFlights, EveryDrillFlownCleanlyCompletesWithACleanDebrief) {
  const double tap_bank = bank_for_radius(0.5, 100.0);
  // The scripts show the shape of each drill. A procedure turn to the right goes from 090 out to
  // 135 and then 225 degrees left to 270, so the two turns add up to a reversal. Holding has two
  // laps of two turns, which gives four turn-now calls with a roll-out call after each. The last
  // straight leaves time for the drill to finish.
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
  // Flying a drill yields keys and slots, no words, so both passes must give the same keys. The
  // language matters for the rendering checks at the end of the loop.
  for (const Language language : {Language::English, Language::Spanish}) {
    CoachState state = shipped_state(language);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.id + " " + std::string(phraseology::language_code(language)));
      const auto choice = drill_kind_of(c.id);
      ASSERT_TRUE(choice);
      Aircraft aircraft;
      // Slow flight aims at 1.1 × 48 = 52.8 kt and must not fall below it, so 55 keeps the flight
      // clean where 100 would be far from the target.
      aircraft.ias_kt = choice->kind == DrillKind::slow_flight ? 55.0 : 100.0;
      common::logging::Capture capture;
      const Flight flight = fly_drill(aircraft, *choice, {}, c.script);
      // fly_drill may have returned early after a failed move, which would make the checks below
      // report misleading differences.
      ASSERT_FALSE(HasFatalFailure());
      EXPECT_TRUE(flight.drill.complete) << flight.seconds;
      // The whole list is compared, so a correction given during a clean flight fails the test
      // just as a missing call does.
      EXPECT_EQ(keys_of(flight.said), c.said);
      const DrillDebrief debrief = drill_debrief(flight.drill);
      EXPECT_EQ(debrief.score, 100);
      EXPECT_EQ(debrief.lines, (std::vector<PhraseLine>{{"debrief-clean", {}}}));

      // Every line renders in the shipped words, and the closing line leads.
      EXPECT_TRUE(render_callout(state, flight.brief.key, flight.brief.slots, Severity::information));
      for (const auto& s : flight.said) EXPECT_TRUE(render_callout(state, s.key, s.slots, Severity::information)) << s.key;
      // The closing line is one text made of two callouts: the score line, then the debrief lines,
      // joined by a space. Both parts are rendered separately below to build the expected text.
      const auto closing = drill_end_line(state, flight.drill);
      ASSERT_TRUE(closing);
      EXPECT_EQ(closing->key, "drill-debrief");
      const auto complete = render_callout(state, "drill-complete", {{"score", "100"}}, Severity::information);
      const auto clean = render_callout(state, "debrief-clean", {}, Severity::information);
      ASSERT_TRUE(complete && clean);
      EXPECT_EQ(closing->text, complete->text + " " + clean->text);
      // The capture was opened before the flight, so this covers both the flight and the rendering
      // above.
      EXPECT_EQ(capture.count(common::logging::Level::warn, "instructor callout dropped"), 0U);
    }
  }
}

TEST(DrillFlights, TheTurnCountAndTheHoldTimesShapeTheCalls) {
  // Two turns: the roll-out call at 700 degrees, completion past 710 with the wings level.
  Aircraft aircraft;
  // The target is 2 × 360 = 720 degrees. The call at 700 leaves 20 degrees to roll out, and
  // completion does not wait for the full 720, since the pilot's bank fades as the turn closes.
  DrillParams two;
  two.turns = 2;
  Flight flight = fly_drill(aircraft, {DrillKind::steep_turn, false}, two, {turn(720, 45)});
  ASSERT_EQ(flight.said.size(), 1U);
  EXPECT_EQ(flight.said[0].key, "correct-roll-out");
  // The heading to roll out on is the one the drill began with, given as three digits.
  EXPECT_EQ(flight.said[0].slots, (SlotMap{{"heading", "090"}}));
  EXPECT_TRUE(flight.drill.complete);
  // std::get throws unless the drill holds turn progress, so this also pins which progress type a
  // steep turn uses.
  EXPECT_GE(std::get<TurnProgress>(flight.drill.progress).turned_deg, 710.0);

  // Holding: the turn-now call comes when the leg time has run, with its duration.
  Aircraft holder;
  // A step of 0.25 s is exact in binary, so 240 steps add up to 60.0 without rounding and the call
  // time can be compared directly; steps of 0.2 s would drift. Linger 0 ends the flight just after
  // the call, before a second one can come.
  flight = fly_drill(holder, {DrillKind::holding, false}, {}, {wait_for("holding-turn-now")}, 0.25, 0.0);
  ASSERT_EQ(flight.said.size(), 1U);
  EXPECT_DOUBLE_EQ(flight.said[0].at, 60.0);
  // A leg of 60 s is passed as one_minute, not as a number of seconds. Flags such as this and
  // right have the value "1" and choose wording.
  EXPECT_EQ(flight.said[0].slots, (SlotMap{{"one_minute", "1"}, {"right", "1"}}));
}

// The pilot sags 120 ft, wanders 15 degrees off the inbound course, starts
// the first turn the wrong way, and stops the drill on the outbound leg.
TEST(DrillFlights, AFlawedHoldingScoresTen) {
  Aircraft aircraft;
  // fly() does not change the altitude, so setting it on each sample is enough, and the value
  // outside the window must be given as well to bring the aircraft back up. The sag of 120 ft is
  // over the 100 ft tolerance.
  auto disturb = [](Aircraft& a, double t) {
    a.altitude_ft = t >= 5.0 && t < 15.0 ? 2880.0 : 3000.0;
  };
  // The 15 degrees left and 15 right bring the heading back before the turn is called. This hold
  // turns right, so 40 degrees left is the wrong way; 220 right then makes up for it, leaving the
  // net 180 of a proper turn. The final 20 s of outbound leg with linger 0 leave the drill
  // unfinished.
  std::vector<PilotMove> script = {straight(20), turn(-15, 5), turn(15, 5), wait_for("holding-turn-now"),
                                   turn(-40, 25),  turn(220, 25), straight(20)};
  Flight flight = fly_drill(aircraft, {DrillKind::holding, false}, {}, script, 0.2, 0.0, disturb);
  ASSERT_FALSE(flight.drill.complete);
  EXPECT_EQ(flight.drill.wrong_turns, 1);
  const auto said = keys_of(flight.said);
  EXPECT_NE(std::find(said.begin(), said.end(), "correct-turn-direction"), said.end());

  CoachState state = shipped_state();
  // A copy of the flown drill is put into the session, so that stop_drill() below closes it as if
  // it had been begun there.
  state.drill = flight.drill;
  const DrillDebrief debrief = drill_debrief(*state.drill);
  EXPECT_EQ(debrief.lines, (std::vector<PhraseLine>{{"debrief-altitude", {{"deviation", "120"}}},
                                                   {"debrief-heading", {{"deviation", "15"}}},
                                                   {"debrief-turn-direction", {{"right", "1"}}},
                                                   {"debrief-incomplete", {}}}));
  // An unfinished drill without other faults scores 70, as the control tests below show, so 30 of
  // the 90 points lost are for stopping early and 60 for the other three lines.
  EXPECT_EQ(debrief.score, 10);
  const auto closing = stop_drill(state);
  ASSERT_TRUE(closing);
  const auto aborted = render_callout(state, "drill-aborted", {{"score", "10"}}, Severity::information);
  ASSERT_TRUE(aborted);
  // rfind with position 0 can match only at the start, so this checks that the text begins with
  // the score line; the debrief lines follow it.
  EXPECT_EQ(closing->text.rfind(aborted->text, 0), 0U) << closing->text;
  EXPECT_FALSE(state.drill);
}


// --- Pacing ------------------------------------------------------------------

struct Timed {
  // Times are compared exactly. That works because they are sums of quarter seconds, which doubles
  // hold without rounding.
  double at;
  std::string key;
  friend bool operator==(const Timed&, const Timed&) = default;
};
// Lets GoogleTest print a timeline that differs as times and keys rather than raw bytes.
std::ostream& operator<<(std::ostream& os, const Timed& t) { return os << t.at << " " << t.key; }

// Straight and level for ten minutes, 150 ft low for the first minute and
// again from 90 to 100 s; every 250 ms from the zulu time given.
std::vector<Timed> altitude_sag_timeline(CoachingStyle style, double start_zulu) {
  SampleClock clock;
  // Has to be called with rising t, as each call moves the shared clock on.
  auto sample_at = [&](double t) {
    CoachSample s;
    s.time = std::fmod(start_zulu + t, 86400.0);
    s.clock_s = clock.advance(s.time);
    s.altitude_ft = (t < 60.0 || (t >= 90.0 && t < 100.0)) ? 2850.0 : 3000.0;
    s.indicated_airspeed_kt = 100.0;
    s.heading_mag_deg = 90.0;
    s.heading_true_deg = 97.0;
    return s;
  };
  CoachSample first = sample_at(0.0);
  // new_drill takes the target altitude from this sample. Left at 2850 ft, the sag itself would
  // become the height to hold and no correction would come.
  first.altitude_ft = 3000.0;
  DrillParams params;
  // Longer than the 150 s flown below, so the drill cannot complete and add a line of its own.
  params.seconds = 600.0;
  Drill drill = new_drill(DrillKind::straight_and_level, false, params, first).drill;
  drill.tracker.style = style;
  std::vector<Timed> said;
  for (int i = 0; i <= 600; ++i) {  // 150 s
    const double t = i * 0.25;
    // The first sample is reused rather than built again, because sample_at(0.0) would give the
    // low altitude.
    const CoachSample s = i == 0 ? first : sample_at(t);
    for (const auto& line : step_drill(drill, s)) said.push_back({s.clock_s - first.clock_s, line.key});
  }
  return said;
}

TEST(DrillPacing, EachCoachingStyleHasItsTimeline) {
  // The first sample is level; the sag starts 250 ms in.
  const double s0 = 0.25;
  struct Case {
    CoachingStyle style;
    std::vector<Timed> said;
  };
  // The first sag runs from 0.25 to just before 60 s. Subtle says it again after 30 s, and a third
  // saying would need the error to grow. Full repeats every 12 s, so its next would fall at 60.25,
  // after the sag has ended. Off speaks once an episode. By 90 s the error has been unseen for 30
  // s, so all three open with the plain correction again, and 10 s of sag is too short for a
  // repeat.
  const std::vector<Case> cases = {
      {CoachingStyle::subtle,
       {{s0, "correct-altitude-low"}, {s0 + 30.0, "still-altitude-low"}, {90.0, "correct-altitude-low"}}},
      {CoachingStyle::full,
       {{s0, "correct-altitude-low"},
        {s0 + 12.0, "correct-altitude-low"},
        {s0 + 24.0, "correct-altitude-low"},
        {s0 + 36.0, "correct-altitude-low"},
        {s0 + 48.0, "correct-altitude-low"},
        {90.0, "correct-altitude-low"}}},
      {CoachingStyle::off, {{s0, "correct-altitude-low"}, {90.0, "correct-altitude-low"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.style));
    EXPECT_EQ(altitude_sag_timeline(c.style, 36000.0), c.said);
    // The same flight across midnight UTC says the same at the same offsets.
    EXPECT_EQ(altitude_sag_timeline(c.style, 86400.0 - 50.0), c.said);
  }
}

TEST(DrillPacing, TheTrackerRepeatsByStyleAndStopsAtSixADrill) {
  // Subtle: a growing error is said again only once it is half as large again.
  CorrectionTracker subtle;
  // The order used throughout: record that the error was seen, ask what to do, and call mark_said
  // only if the line is spoken. An error that is decided but not marked would not count as said.
  subtle.record("correct-altitude-low", 150.0, 0.0);
  EXPECT_EQ(subtle.decide("correct-altitude-low", 150.0, 0.0), CorrectionDecision::correct);
  // The answer is false for the first saying and true for the repeat at 30 s below.
  EXPECT_FALSE(subtle.mark_said("correct-altitude-low", 150.0, 0.0));
  // Recording every second keeps the episode open; a gap of more than 20 s would start a new one,
  // and the decision at 30 s would be a fresh correction.
  for (double at = 1.0; at <= 30.0; at += 1.0) subtle.record("correct-altitude-low", 150.0, at);
  EXPECT_EQ(subtle.decide("correct-altitude-low", 150.0, 30.0), CorrectionDecision::still);
  EXPECT_TRUE(subtle.mark_said("correct-altitude-low", 150.0, 30.0));
  // Seen every second since the second saying.
  auto continued = [](CorrectionTracker t, double until, double value) {
    // The tracker is passed by value, so each check below continues from the same state at 30 s
    // and leaves that state as it was.
    for (double at = 31.0; at <= until; at += 1.0) t.record("correct-altitude-low", value, at);
    return t;
  };
  EXPECT_EQ(continued(subtle, 90.0, 200.0).decide("correct-altitude-low", 200.0, 90.0),
            CorrectionDecision::silent);  // not yet half as large again as the 150 said
  // Just enough on both counts: 61 s after the second saying, and 225 is exactly 1.5 × 150.
  EXPECT_EQ(continued(subtle, 91.0, 225.0).decide("correct-altitude-low", 225.0, 91.0), CorrectionDecision::still);
  EXPECT_EQ(continued(subtle, 80.0, 300.0).decide("correct-altitude-low", 300.0, 80.0),
            CorrectionDecision::silent);  // within 60 s of the second saying
  // A steadily shrinking error is left to the pilot.
  CorrectionTracker shrinking = continued(subtle, 99.0, 300.0);
  // After 74 s both values asked about below are past the 225 needed, so only the trend decides.
  // 240 continues the fall from 300 to 250 and stays silent, while 320 breaks it and is said.
  for (const auto& [at, v] : std::vector<std::pair<double, double>>{{100.0, 300.0}, {101.0, 280.0}, {102.0, 260.0},
                                                                    {103.0, 250.0}}) {
    shrinking.record("correct-altitude-low", v, at);
  }
  EXPECT_EQ(shrinking.decide("correct-altitude-low", 240.0, 104.0), CorrectionDecision::silent);
  EXPECT_EQ(shrinking.decide("correct-altitude-low", 320.0, 104.0), CorrectionDecision::still);
  // After more than 20 s unseen a new episode opens with the correction.
  CorrectionTracker later = continued(subtle, 60.0, 150.0);
  // Last seen at 60 s and now at 81 s, a gap of 21 s.
  later.record("correct-altitude-low", 150.0, 81.0);
  EXPECT_EQ(later.decide("correct-altitude-low", 150.0, 81.0), CorrectionDecision::correct);

  // Off and subtle: six sayings in a drill and the key stays quiet, even in a
  // new episode; full goes on.
  for (const auto style : {CoachingStyle::off, CoachingStyle::subtle, CoachingStyle::full}) {
    CorrectionTracker t;
    t.style = style;
    double now = 0.0;
    // Sightings 100 s apart each open a new episode, so every one gives the plain correction and
    // uses up one of the six sayings.
    for (int episode = 0; episode < 6; ++episode, now += 100.0) {
      t.record("correct-heading-off", 20.0, now);
      ASSERT_EQ(t.decide("correct-heading-off", 20.0, now), CorrectionDecision::correct);
      t.mark_said("correct-heading-off", 20.0, now);
    }
    // The seventh sighting, at 600 s, with the six sayings spent.
    t.record("correct-heading-off", 20.0, now);
    EXPECT_EQ(t.decide("correct-heading-off", 20.0, now),
              style == CoachingStyle::full ? CorrectionDecision::correct : CorrectionDecision::silent);
  }
  EXPECT_EQ(still_key("correct-bank-steep"), "still-bank-steep");
  // Not every correction has a form for an error that goes on; a key without one gives no value.
  EXPECT_EQ(still_key("correct-roll-out"), std::nullopt);
}

// --- The centre of turns around a point --------------------------------------

TEST(DrillTurnsAroundAPoint, TheCentreLiesHalfAMileAbeamOnTheSphere) {
  AVREL_NEEDS_LINUX_PEER("GeodSolve (geographiclib-tools)");
  // Without the outside tool there is nothing to compare with, so the test is skipped rather than
  // failed.
  if (!::avrel::test::have_geodsolve()) {
    GTEST_SKIP() << "GeodSolve (Debian package geographiclib-tools) is not installed; the oracle check is skipped.";
  }
  struct Start {
    double lat, lon, true_heading;
    bool left;
  };
  // Chosen for where spherical sums go wrong: both sides of one heading, high latitudes, one
  // degree from a pole, and the date line. At longitude 179.999, heading north with the point to
  // the right, the centre lies 0.0083 degrees further east, beyond 180.
  const std::vector<Start> starts = {{-34.5592, -58.4156, 97.0, true},  {-34.5592, -58.4156, 97.0, false},
                                     {47.449, -122.309, 340.0, true},   {69.5, 18.9, 10.0, false},
                                     {0.0, 179.999, 0.0, false},        {-89.0, 45.0, 270.0, true}};
  std::vector<std::string> lines;
  std::vector<Drill> drills;
  std::vector<PhraseLine> briefs;
  for (const auto& s : starts) {
    CoachSample sample;
    sample.position_valid = true;
    sample.latitude_deg = s.lat;
    sample.longitude_deg = s.lon;
    sample.heading_true_deg = s.true_heading;
    sample.heading_mag_deg = s.true_heading;
    NewDrill made = new_drill(DrillKind::turns_around_a_point, s.left, {}, sample);
    ASSERT_TRUE(made.drill.centre);
    char line[128];
    // The expected centre is 926 m, half of 1852, from the start at a right angle to the true
    // heading: 97 degrees gives a bearing of 7 for a left turn and 187 for a right one.
    std::snprintf(line, sizeof line, "%.10f %.10f %.10f 926", s.lat, s.lon,
                  into_full_circle(s.true_heading + (s.left ? -90.0 : 90.0)));
    lines.emplace_back(line);
    drills.push_back(std::move(made.drill));
    briefs.push_back(std::move(made.brief));
  }
  const auto direct = ::avrel::test::geodsolve("", 6371008.8, lines);
  // The loop below reads a reply for each start by index, so a short answer must end the test
  // here.
  ASSERT_EQ(direct.size(), starts.size());
  for (std::size_t i = 0; i < starts.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    ASSERT_GE(direct[i].size(), 2U);
    EXPECT_NEAR(drills[i].centre->lat, direct[i][0], 1e-9);
    // Longitudes that differ by a full circle are the same place: 180.007 and -179.993 have a
    // remainder of 0. The tolerance of 1e-9 degrees is about a tenth of a millimetre.
    EXPECT_NEAR(std::remainder(drills[i].centre->lon - direct[i][1], 360.0), 0.0, 1e-9);
    EXPECT_NEAR(drills[i].radius_nm * navdata::METRES_PER_NM, 926.0, 1e-6);
    EXPECT_EQ(briefs[i].slots.at("radius"), "0.5");
    EXPECT_EQ(briefs[i].slots.count(starts[i].left ? "left" : "right"), 1U);
  }
}

TEST(DrillTurnsAroundAPoint, WithoutAPositionThereIsNoCentreAndNoRadiusCheck) {
  CoachSample sample;
  sample.altitude_ft = 3000.0;
  // The centre is set once, when the drill is made. A valid position in a later sample does not
  // create one, so the radius is not judged for the rest of the drill.
  Drill drill = new_drill(DrillKind::turns_around_a_point, true, {}, sample).drill;
  EXPECT_FALSE(drill.centre);
  EXPECT_EQ(drill.radius_nm, 0.5);
  sample.position_valid = true;
  sample.latitude_deg = 10.0;
  sample.clock_s = 1.0;
  EXPECT_TRUE(step_drill(drill, sample).empty());
  EXPECT_EQ(drill.worst_radius_nm, 0.0);
}

TEST(DrillTurnRadius, TheRadiusOfACoordinatedTurn) {
  // Without bank there is no circle, as tan(0) would divide by zero. Zero, negative and NaN angles
  // are all reported as not valid rather than as a huge or negative radius.
  EXPECT_FALSE(drill::turn_radius_nm(0.0, 100.0).valid);
  EXPECT_FALSE(drill::turn_radius_nm(-10.0, 100.0).valid);
  EXPECT_FALSE(drill::turn_radius_nm(std::nan(""), 100.0).valid);
  // The tangent of 45 degrees is 1, so the radius is just v² / g, about 269.9 m or 0.1457 nautical
  // miles.
  const auto r = drill::turn_radius_nm(45.0, 100.0);
  ASSERT_TRUE(r.valid);
  EXPECT_NEAR(r.radius_nm, 0.1458, 0.0001);  // 51.44² / 9.80665 m
  // The bank the test pilot flies for half a mile gives half a mile back.
  EXPECT_NEAR(drill::turn_radius_nm(bank_for_radius(0.5, 100.0), 100.0).radius_nm, 0.5, 1e-6);
}

// --- The step's rules -----------------------------------------------------------

CoachSample level(double clock_s, double altitude_ft = 3000.0) {
  // Builds a sample by hand so that a rule can be tried at any clock time without flying there.
  // The clock is set directly, and the position and the paused and ground flags keep their
  // defaults.
  CoachSample s;
  s.clock_s = clock_s;
  s.altitude_ft = altitude_ft;
  s.indicated_airspeed_kt = 100.0;
  s.heading_mag_deg = 90.0;
  s.heading_true_deg = 97.0;
  s.vso_kt = 48.0;
  return s;
}

TEST(DrillRules, ManoeuvreIdsChooseKindAndSide) {
  // The match is exact in letter case and hyphens. An id without a side means left, except for
  // holding, which turns right and has no id for the other side.
  const std::vector<std::pair<std::string, std::optional<DrillChoice>>> cases = {
      {"orbit", DrillChoice{DrillKind::orbit, true}},
      {"orbit-right", DrillChoice{DrillKind::orbit, false}},
      {"steep-turn", DrillChoice{DrillKind::steep_turn, true}},
      {"turns-around-a-point", DrillChoice{DrillKind::turns_around_a_point, true}},
      {"procedure-turn", DrillChoice{DrillKind::procedure_turn, true}},
      {"procedure-turn-right", DrillChoice{DrillKind::procedure_turn, false}},
      {"holding", DrillChoice{DrillKind::holding, false}},
      {"Steep-Turn", std::nullopt},
      {"steep turn", std::nullopt},
      {"holding-left", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [id, expected] : cases) EXPECT_EQ(drill_kind_of(id), expected) << id;
}

TEST(DrillRules, BriefsCarryTheTargetsOfTheirKind) {
  const CoachSample s = level(0.0);
  EXPECT_EQ(new_drill(DrillKind::steep_turn, true, {}, s).brief,
            (PhraseLine{"brief-steep-turn",
                        {{"altitude", "3000"}, {"heading", "090"}, {"airspeed", "100"}, {"left", "1"},
                         {"bank", "45"}, {"radius", "0.5"}}}));
  EXPECT_EQ(new_drill(DrillKind::orbit, false, {}, s).brief.slots.at("bank"), "30");
  // The 52.8 kt target is rounded for speech.
  EXPECT_EQ(new_drill(DrillKind::slow_flight, false, {}, s).brief.slots.at("airspeed"), "53");  // 1.1 × 48
  EXPECT_EQ(new_drill(DrillKind::straight_and_level, false, {}, s).brief.slots.at("seconds"), "120");
  CoachSample north = s;
  // The course back is 180 + 180 = 360, and north is spoken as 360, not 000.
  north.heading_mag_deg = 180.0;
  EXPECT_EQ(new_drill(DrillKind::course_reversal, false, {}, north).brief.slots.at("target"), "360");
  // From 090 a right procedure turn goes out on 90 + 45 = 135 and comes back on the opposite
  // course, 270.
  EXPECT_EQ(new_drill(DrillKind::procedure_turn, false, {}, s).brief,
            (PhraseLine{"brief-procedure-turn",
                        {{"altitude", "3000"}, {"heading", "090"}, {"airspeed", "100"}, {"right", "1"},
                         {"leg", "135"}, {"target", "270"}}}));
  // The heading at the start becomes the inbound course and its opposite the outbound one. The
  // defaults are two laps with legs of one minute.
  EXPECT_EQ(new_drill(DrillKind::holding, false, {}, s).brief,
            (PhraseLine{"brief-holding",
                        {{"altitude", "3000"}, {"heading", "090"}, {"airspeed", "100"}, {"right", "1"},
                         {"one_minute", "1"}, {"laps", "2"}, {"inbound", "090"}, {"outbound", "270"}}}));
}

TEST(DrillRules, TolerancesAndTheOneLineASample) {
  struct Case {
    double altitude;
    std::vector<PhraseLine> said;
  };
  // The limit of 100 ft is itself allowed, and it is tested on the exact value, not the spoken
  // one: 2899.6 is 100.4 low, so it is corrected although the line says 100. A deviation of 100.5
  // is spoken as 101.
  for (const auto& c : std::vector<Case>{{3100.0, {}},
                                         {2899.6, {{"correct-altitude-low", {{"deviation", "100"}}}}},
                                         {3100.5, {{"correct-altitude-high", {{"deviation", "101"}}}}}}) {
    Drill drill = new_drill(DrillKind::straight_and_level, false, {}, level(0.0)).drill;
    EXPECT_EQ(step_drill(drill, level(0.0, c.altitude)), c.said) << c.altitude;
  }
  // Two deviations: the altitude is said; the heading 12 s later if it lasts.
  Drill drill = new_drill(DrillKind::straight_and_level, false, {}, level(0.0)).drill;
  CoachSample off = level(1.0, 3200.0);
  // The heading is now 20 degrees off as well, but a sample gives one line and altitude goes
  // first. At 12 s only 11 have passed since that line, so nothing is said; at 13 s the heading
  // gets its turn. From 070 the shorter way to 090 is right.
  off.heading_mag_deg = 70.0;
  EXPECT_EQ(step_drill(drill, off), (std::vector<PhraseLine>{{"correct-altitude-high", {{"deviation", "200"}}}}));
  off.clock_s = 12.0;
  EXPECT_TRUE(step_drill(drill, off).empty());
  off.clock_s = 13.0;
  EXPECT_EQ(step_drill(drill, off),
            (std::vector<PhraseLine>{{"correct-heading-off", {{"heading", "070"}, {"target", "090"}, {"right", "1"}}}}));

  // A bank 5 degrees off is none; the airspeed of slow flight must not fall below its target.
  Drill steep = new_drill(DrillKind::steep_turn, false, {}, level(0.0)).drill;
  // Puts the turn a quarter of the way round by hand, so that the bank is judged without flying
  // there.
  std::get<TurnProgress>(steep.progress).turned_deg = 90.0;
  CoachSample banked = level(1.0);
  banked.bank_deg = 50.0;
  EXPECT_TRUE(step_drill(steep, banked).empty());
  // The worst value is kept even when the deviation is within tolerance and nothing is said.
  EXPECT_EQ(steep.worst_bank_deg, 5.0);
  Drill slow = new_drill(DrillKind::slow_flight, false, {}, level(0.0)).drill;
  CoachSample slower = level(1.0);
  slower.indicated_airspeed_kt = 52.0;
  EXPECT_EQ(step_drill(slow, slower), (std::vector<PhraseLine>{{"correct-airspeed-slow", {{"deviation", "1"}}}}));
}

TEST(DrillRules, GuidanceFlagsAndTheTimeout) {
  // Deviations only: no timing calls, but the corrections still come.
  Drill holding = new_drill(DrillKind::holding, false, {}, level(0.0)).drill;
  holding.deviations_only = true;
  EXPECT_TRUE(step_drill(holding, level(60.0)).empty());
  // The call is marked as made although it was not spoken, so the drill's progress does not hang
  // on what the pilot hears.
  EXPECT_TRUE(std::get<HoldingProgress>(holding.progress).turn_now_called);
  EXPECT_EQ(step_drill(holding, level(61.0, 2800.0)).size(), 1U);

  // Paused: nothing said, the worst values still grow, the tracker untouched.
  Drill paused = new_drill(DrillKind::straight_and_level, false, {}, level(0.0)).drill;
  paused.guidance_paused = true;
  EXPECT_TRUE(step_drill(paused, level(5.0, 3300.0)).empty());
  EXPECT_EQ(paused.worst_altitude_ft, 300.0);
  EXPECT_TRUE(paused.tracker.entries.empty());

  // The simulator paused: the drill stands still.
  CoachSample frozen = level(5.0, 3300.0);
  // Unlike guidance_paused, which only silences the coach, this flag comes from the sample and
  // also stops the measuring, so the 300 ft leave no trace.
  frozen.paused = true;
  Drill standing = new_drill(DrillKind::straight_and_level, false, {}, level(0.0)).drill;
  EXPECT_TRUE(step_drill(standing, frozen).empty());
  EXPECT_EQ(standing.worst_altitude_ft, 0.0);

  // Half an hour: stopped, timed out, debriefed as incomplete.
  DrillParams long_one;
  // The drill must be longer than half an hour, or it would complete before the limit. It begins
  // at clock 100, so 1799 s have passed at 1899 and the limit of 1800 is reached at 1900.
  long_one.seconds = 4000.0;
  Drill endless = new_drill(DrillKind::straight_and_level, false, long_one, level(100.0)).drill;
  EXPECT_TRUE(step_drill(endless, level(1899.0)).empty());
  EXPECT_FALSE(endless.stopped);
  // The step that times out returns no line of its own; the two flags tell the caller to close the
  // drill.
  EXPECT_TRUE(step_drill(endless, level(1900.0)).empty());
  EXPECT_TRUE(endless.stopped && endless.timed_out);
  const auto lines = drill_debrief(endless).lines;
  EXPECT_EQ(lines.back().key, "debrief-incomplete");
}

TEST(DrillRules, AHoldingLegLeftBeforeFiftySecondsIsShort) {
  // Fifty seconds is itself long enough; only less counts as short. The turned heading moves the
  // drill from its first leg to phase 1, and that is when the leg is measured.
  for (const auto& [left_at, short_legs] : std::vector<std::pair<double, int>>{{49.0, 1}, {50.0, 0}}) {
    Drill holding = new_drill(DrillKind::holding, false, {}, level(0.0)).drill;
    CoachSample turning = level(left_at);
    turning.heading_mag_deg = 125.0;  // 35 degrees into the turn
    turning.heading_true_deg = 132.0;
    step_drill(holding, turning);
    EXPECT_EQ(std::get<HoldingProgress>(holding.progress).phase, 1) << left_at;
    EXPECT_EQ(holding.legs_short, short_legs) << left_at;
  }
}

TEST(DrillRules, AProcedureTurnStartedTheWrongWayIsCalledOnce) {
  Aircraft aircraft;
  // After 45 degrees right the turn back has to go left, but the pilot carries on right for
  // another 60. The slot names the correct side, left, not the one flown, and the extra 10 s show
  // that the line does not repeat while the heading stays wrong.
  const Flight flight = fly_drill(aircraft, {DrillKind::procedure_turn, false},
                                  {}, {turn(45, 25), wait_for("procedure-turn-now"), turn(60, 25)}, 0.2, 10.0);
  const auto said = keys_of(flight.said);
  EXPECT_EQ(std::count(said.begin(), said.end(), "correct-procedure-turn-direction"), 1);
  const auto wrong = std::find_if(flight.said.begin(), flight.said.end(),
                                  [](const Said& s) { return s.key == "correct-procedure-turn-direction"; });
  ASSERT_NE(wrong, flight.said.end());
  EXPECT_EQ(wrong->slots, (SlotMap{{"left", "1"}}));
  const auto debrief = drill_debrief(flight.drill);
  const auto found = std::find_if(debrief.lines.begin(), debrief.lines.end(),
                                  [](const PhraseLine& l) { return l.key == "debrief-procedure-turn-direction"; });
  ASSERT_NE(found, debrief.lines.end());
  EXPECT_EQ(found->slots, (SlotMap{{"left", "1"}}));
}

TEST(DrillDebriefs, PenaltiesAddUpAndTheScoreStopsAtZero) {
  Drill d = new_drill(DrillKind::straight_and_level, false, {}, level(0.0)).drill;
  d.worst_airspeed_kt = 40.0;  // not measured in straight and level
  // Needed for a clean result: without it the debrief would add the incomplete line and take off
  // points.
  d.complete = true;
  EXPECT_EQ(drill_debrief(d), (DrillDebrief{{{"debrief-clean", {}}}, 100}));
  Drill bad = new_drill(DrillKind::steep_turn, true, {}, level(0.0)).drill;
  bad.worst_altitude_ft = 300.0;
  // Spoken values are rounded: 12.4 becomes 12 and the 9.5 of bank becomes 10.
  bad.worst_airspeed_kt = 12.4;
  bad.worst_bank_deg = 9.5;
  bad.rollout_error_deg = 25.0;
  const DrillDebrief debrief = drill_debrief(bad);
  EXPECT_EQ(debrief.lines, (std::vector<PhraseLine>{{"debrief-altitude", {{"deviation", "300"}}},
                                                   {"debrief-airspeed", {{"deviation", "12"}}},
                                                   {"debrief-bank", {{"deviation", "10"}, {"target", "45"}}},
                                                   {"debrief-rollout", {{"deviation", "25"}}},
                                                   {"debrief-incomplete", {}}}));
  EXPECT_EQ(debrief.score, 0);  // 110 of penalties
}

// --- Control of the running drill -----------------------------------------------

TEST(DrillControl, BeginStopAndReplace) {
  CoachState state = shipped_state();
  CoachSample parked = level(0.0);
  parked.on_ground = true;
  // A drill cannot begin on the ground or with the instructor off. Both refusals return no brief
  // and leave the state without a drill.
  EXPECT_FALSE(begin_drill_default(state, {DrillKind::holding, false}, parked));
  EXPECT_FALSE(state.drill);
  state.mode = InstructorMode::off;
  EXPECT_FALSE(begin_drill_default(state, {DrillKind::holding, false}, level(0.0)));
  EXPECT_FALSE(state.drill);
  EXPECT_FALSE(stop_drill(state));

  // Quiet still allows drills; among the modes tried here only off refuses them.
  state.mode = InstructorMode::quiet;
  state.style = CoachingStyle::full;
  const auto first = begin_drill_default(state, {DrillKind::steep_turn, true}, level(0.0));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->key, "brief-steep-turn");
  // The style is copied from the session into the drill's tracker when the drill begins.
  EXPECT_EQ(state.drill->tracker.style, CoachingStyle::full);
  DrillParams params;
  params.bank_deg = 60.0;
  // Beginning a drill while another runs replaces it: the caller gets only the new brief, with no
  // closing line for the steep turn. The 60 degrees given here take the place of the orbit's usual
  // 30.
  const auto second = begin_drill(state, {DrillKind::orbit, false}, params, level(1.0));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->key, "brief-orbit");
  EXPECT_EQ(state.drill->kind, DrillKind::orbit);
  EXPECT_EQ(state.drill->params.bank_deg, 60.0);

  const auto stopped = stop_drill(state);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->key, "drill-debrief");
  const auto aborted = render_callout(state, "drill-aborted", {{"score", "70"}}, Severity::information);
  const auto incomplete = render_callout(state, "debrief-incomplete", {}, Severity::information);
  ASSERT_TRUE(aborted && incomplete);
  EXPECT_EQ(stopped->text, aborted->text + " " + incomplete->text);
  EXPECT_FALSE(state.drill);
  // clear_drill() drops the drill without words and tells whether there was one to drop.
  EXPECT_FALSE(clear_drill(state));
  begin_drill_default(state, {DrillKind::holding, false}, level(2.0));
  EXPECT_TRUE(clear_drill(state));
  EXPECT_FALSE(state.drill);
}

TEST(DrillControl, AClosingLineWithoutItsDebriefWordsIsSaidAlone) {
  // A table with a single callout: the score line can be rendered, but there are no words for the
  // debrief line that should follow it.
  auto tables = parse_callouts("[callouts]\ndrill-aborted = \"Stopped, {score}.\"\n", Language::English);
  ASSERT_TRUE(tables);
  CoachState state(std::move(*tables), InstructorMode::on);
  state.drill = new_drill(DrillKind::holding, false, {}, level(0.0)).drill;
  const auto line = stop_drill(state);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text, "Stopped, 70.");
  state.drill = new_drill(DrillKind::holding, false, {}, level(0.0)).drill;
  // A complete drill asks for another score line, which this table lacks.
  state.drill->complete = true;
  EXPECT_FALSE(stop_drill(state));  // no "drill-complete" to say
}

TEST(DrillControl, GuidanceChangesAndHoldLimits) {
  CoachState state = shipped_state();
  using Kind = GuidanceOutcome::Kind;
  using Refusal = GuidanceOutcome::Refusal;
  EXPECT_EQ(change_hold(state, PauseGuidance{}).kind, Kind::no_drill);
  begin_drill_default(state, {DrillKind::steep_turn, false}, level(0.0));
  EXPECT_EQ(change_hold(state, PauseGuidance{}).kind, Kind::changed);
  // Asking for the same thing twice changes nothing and is reported as such, so the caller can
  // tell the pilot so.
  EXPECT_EQ(change_hold(state, PauseGuidance{}).kind, Kind::already_so);
  EXPECT_EQ(change_hold(state, ResumeGuidance{}).kind, Kind::changed);
  EXPECT_EQ(change_hold(state, DeviationsOnly{}).kind, Kind::changed);
  EXPECT_EQ(change_hold(state, EverythingGuidance{}).kind, Kind::changed);
  // Leg times and laps belong to a holding pattern; a steep turn refuses them whatever the values
  // are.
  EXPECT_EQ(change_hold(state, HoldChange{90.0, {}, {}}).refusal, Refusal::not_a_holding);

  begin_drill_default(state, {DrillKind::holding, false}, level(0.0));
  struct Case {
    HoldChange change;
    std::optional<HoldParams> after;  // none: refused as out of range
  };
  // Legs may last 30 to 120 s and laps run from 1 to 4, limits included. NaN compares false with
  // both limits, so a test for too low or too high would let it through. The rows share one drill
  // and depend on their order: a field left empty keeps what an earlier row set, which is why 4
  // laps come with legs of 120 s.
  const std::vector<Case> cases = {
      {{29.0, {}, {}}, std::nullopt},
      {{121.0, {}, {}}, std::nullopt},
      {{std::nan(""), {}, {}}, std::nullopt},
      {{{}, 0, {}}, std::nullopt},
      {{{}, 5, {}}, std::nullopt},
      {{45.0, 7, {}}, std::nullopt},
      {{30.0, {}, {}}, HoldParams{30.0, 2, HoldSide::right}},
      {{120.0, 1, {}}, HoldParams{120.0, 1, HoldSide::right}},
      {{{}, 4, {}}, HoldParams{120.0, 4, HoldSide::right}},
      {{{}, {}, HoldSide::left}, HoldParams{120.0, 4, HoldSide::left}},
  };
  for (const auto& c : cases) {
    const HoldParams before = state.drill->hold;
    const GuidanceOutcome outcome = change_hold(state, c.change);
    if (c.after) {
      EXPECT_EQ(outcome.kind, Kind::applied);
      EXPECT_EQ(outcome.hold, *c.after);
      EXPECT_EQ(state.drill->hold, *c.after);
    } else {
      EXPECT_EQ(outcome.kind, Kind::refused);
      EXPECT_EQ(outcome.refusal, Refusal::out_of_range);
      // A refusal changes no field at all: with 45 s and 7 laps the valid leg time is not taken
      // over either.
      EXPECT_EQ(state.drill->hold, before);
    }
  }
  // The line speaks the values passed in, not those of the running drill, which has 4 laps here.
  // Whole minutes are said as minutes, so 120 s becomes 2 and 45 stays in seconds.
  const auto told = announce_hold_change(state, HoldParams{120.0, 3, HoldSide::left});
  ASSERT_TRUE(told);
  EXPECT_EQ(*told, "Hold changed: 2 minute legs, left turns, laps: 3.");
  EXPECT_EQ(announce_hold_change(state, HoldParams{45.0, 1, HoldSide::right}),
            "Hold changed: 45 second legs, right turns, laps: 1.");
}

TEST(DrillControl, GuidanceStatusAndTheFactLine) {
  CoachState state = shipped_state();
  EXPECT_FALSE(guidance_status(state, 0.0));
  // Taken before the drill begins, as the baseline: the drill may only add its line at the end and
  // must leave the other facts as they are.
  const std::string without = guidance_facts(state, level(10.0), {}, "how do I hold?");
  begin_drill_default(state, {DrillKind::holding, false}, level(10.0));
  change_hold(state, DeviationsOnly{});
  const auto status = guidance_status(state, 130.0);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->elapsed_s, 120.0);
  // A clock reading before the drill's start gives 0, not -10.
  EXPECT_EQ(guidance_status(state, 0.0)->elapsed_s, 0.0);
  const std::string with = guidance_facts(state, level(130.0), {}, "how do I hold?");
  EXPECT_EQ(with, without + "\nDRILL RUNNING: holding, 2 minutes in, deviations only; hold with 60 s legs, right "
                            "turns, lap 0 of 2.");
}

TEST(DrillControl, ThePerSampleStepEndsDrillsAndExplainsHowToStopOnce) {
  CoachState state = shipped_state();
  state.style = CoachingStyle::full;
  // Touching down drops the drill without a word; paused on the ground keeps it.
  begin_drill_default(state, {DrillKind::straight_and_level, false}, level(0.0));
  CoachSample ground = level(1.0);
  ground.on_ground = true;
  ground.paused = true;
  EXPECT_TRUE(observe_drill(state, ground).empty());
  EXPECT_TRUE(state.drill);
  ground.paused = false;
  // Opened after the paused sample, so the one log entry counted belongs to the drop itself.
  common::logging::Capture capture;
  EXPECT_TRUE(observe_drill(state, ground).empty());
  EXPECT_FALSE(state.drill);
  EXPECT_EQ(capture.count(common::logging::Level::info, "drill ended on the ground"), 1U);

  // A repeated correction asks once per session how to stop the coaching.
  const auto how = render_callout(state, "coaching-how-to-stop", {}, Severity::information);
  ASSERT_TRUE(how);
  begin_drill_default(state, {DrillKind::straight_and_level, false}, level(0.0));
  std::vector<std::string> keys;
  // At 300 ft too high the full style speaks at 1, 13 and 25 s; the error ends before 37. The hint
  // follows the second saying, the first that is a repeat. The drill completes at 120 s with its
  // debrief, and the remaining samples find no drill and add nothing.
  for (double t = 1.0; t <= 130.0; t += 1.0) {
    for (const auto& line : observe_drill(state, level(t, t < 30.0 ? 3300.0 : 3000.0))) keys.push_back(line.key);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"correct-altitude-high", "correct-altitude-high", "coaching-how-to-stop",
                                            "correct-altitude-high", "drill-debrief"}));
  EXPECT_FALSE(state.drill);
  // Same session, new drill: the corrections come at the same times, but the hint has been used
  // up, as the direct request at the end also shows.
  begin_drill_default(state, {DrillKind::straight_and_level, false}, level(0.0));
  keys.clear();
  for (double t = 1.0; t <= 30.0; t += 1.0) {
    for (const auto& line : observe_drill(state, level(t, 3300.0))) keys.push_back(line.key);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"correct-altitude-high", "correct-altitude-high", "correct-altitude-high"}));
  EXPECT_FALSE(coach_how_to_stop_once(state));
}

// Every drill line the code can make, with the slots it fills, says something
// in both shipped languages.
TEST(DrillWords, BothLanguagesSayEveryDrillLine) {
  const SlotMap side{{"left", "1"}};
  const SlotMap feet{{"deviation", "150"}};
  const SlotMap heading{{"heading", "070"}, {"target", "090"}, {"right", "1"}};
  const SlotMap bank{{"bank", "52"}, {"target", "45"}};
  const SlotMap radius{{"radius", "0.7"}};
  const SlotMap brief{{"altitude", "3000"}, {"heading", "090"}, {"airspeed", "100"}};
  // Takes base by value, so the shared maps stay unchanged; a name found in both gets the value
  // from more.
  auto with = [](SlotMap base, const SlotMap& more) {
    for (const auto& [k, v] : more) base[k] = v;
    return base;
  };
  // The call to turn in the hold appears twice, since the length of the leg reaches the words
  // either as seconds or as minutes.
  const std::vector<PhraseLine> lines = {
      {"brief-steep-turn", with(brief, {{"left", "1"}, {"bank", "45"}, {"radius", "0.5"}})},
      {"brief-orbit", with(brief, {{"right", "1"}, {"bank", "30"}, {"radius", "0.5"}})},
      {"brief-slow-flight", with(brief, {{"seconds", "60"}})},
      {"brief-straight-and-level", with(brief, {{"seconds", "120"}})},
      {"brief-turns-around-a-point", with(brief, {{"left", "1"}, {"radius", "0.5"}})},
      {"brief-course-reversal", with(brief, {{"target", "270"}})},
      {"brief-procedure-turn", with(brief, {{"right", "1"}, {"leg", "135"}, {"target", "270"}})},
      {"brief-holding", with(brief, {{"right", "1"}, {"one_minute", "1"}, {"laps", "2"}, {"inbound", "090"},
                                     {"outbound", "270"}})},
      {"correct-altitude-high", feet}, {"correct-altitude-low", feet}, {"still-altitude-high", feet},
      {"still-altitude-low", feet}, {"correct-airspeed-fast", feet}, {"correct-airspeed-slow", feet},
      {"still-airspeed-fast", feet}, {"still-airspeed-slow", feet}, {"correct-heading-off", heading},
      {"still-heading-off", heading}, {"correct-bank-steep", bank}, {"correct-bank-shallow", bank},
      {"still-bank-steep", bank}, {"still-bank-shallow", bank}, {"correct-radius-growing", radius},
      {"correct-radius-shrinking", radius}, {"still-radius-growing", radius}, {"still-radius-shrinking", radius},
      {"correct-roll-out", {{"heading", "360"}}}, {"correct-procedure-turn-direction", side},
      {"correct-turn-direction", side}, {"procedure-turn-now", side},
      {"holding-turn-now", with(side, {{"seconds", "45"}})}, {"holding-turn-now", with(side, {{"minutes", "2"}})},
      {"drill-complete", {{"score", "100"}}}, {"drill-timed-out", {{"score", "40"}}},
      {"drill-aborted", {{"score", "70"}}}, {"drill-debrief", {{"score", "70"}}},
      {"debrief-altitude", feet}, {"debrief-airspeed", feet}, {"debrief-bank", {{"deviation", "7"}, {"target", "45"}}},
      {"debrief-heading", feet}, {"debrief-rollout", feet}, {"debrief-radius", {{"deviation", "0.3"}}},
      {"debrief-leg-short", {{"count", "2"}}}, {"debrief-turn-direction", side},
      {"debrief-procedure-turn-direction", side}, {"debrief-incomplete", {}}, {"debrief-clean", {}},
      {"guidance-hold-changed", with(side, {{"one_minute", "1"}, {"laps", "3"}})}, {"coaching-how-to-stop", {}},
  };
  for (const Language language : {Language::English, Language::Spanish}) {
    const CoachState state = shipped_state(language);
    common::logging::Capture capture;
    for (const auto& line : lines) {
      const auto said = render_callout(state, line.key, line.slots, Severity::information);
      ASSERT_TRUE(said) << line.key;
      // Each slot given that the words use shows through.
      for (const auto& [name, value] : line.slots) {
        // A value of "1" mostly marks a flag that picks wording, such as left or one_minute, so it
        // need not appear in the text. The other slots are checked only where the unfilled phrase
        // names them in braces, as a language may leave one out.
        if (value != "1" && state.tables.callouts.at(line.key).source.find("{" + name + "}") != std::string::npos) {
          EXPECT_NE(said->text.find(value), std::string::npos) << line.key << ": " << said->text;
        }
      }
    }
    // A dropped line is also logged as a warning, so none may appear for either language.
    EXPECT_EQ(capture.count(common::logging::Level::warn, "instructor callout dropped"), 0U);
  }
}

}  // namespace
}  // namespace avrel::copilot::coach::drill_flights
