// The instructor's per-sample step with the shipped callout files: which lines
// each mode speaks, the severity floor it hands the monitor, the debrief
// offer, and a whole scripted flight, flown again across midnight UTC.

#include <avrel/copilot/observe.hpp>

#include <avrel/copilot/flight_checks.hpp>
#include <avrel/copilot/knowledge.hpp>
#include <avrel/copilot/monitor.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace avrel::copilot::coach::observe_step {
namespace {

// Falls back to the working directory when the variable is unset, so a run without it has to start
// in the source root.
std::filesystem::path shipped_assets() {
  const char* root = std::getenv("AVREL_SOURCE_DIR");
  return std::filesystem::path(root != nullptr ? root : ".") / "data" / "assets" / "instructor";
}

// EXPECT rather than ASSERT, since ASSERT returns without a value and does not compile in a
// function that has to return one. After a failed load the state is built on empty tables, so
// later checks in the test are likely to fail too; the message with the loader's description is
// the one to read first.
CoachState shipped_state(InstructorMode mode, Language language = Language::English) {
  auto tables = load_callouts(shipped_assets(), language);
  EXPECT_TRUE(tables) << tables.error().describe();
  return CoachState(tables ? std::move(*tables) : CalloutTables{}, mode);
}

std::vector<std::string> keys_of(const std::vector<CoachLine>& lines) {
  std::vector<std::string> out;
  for (const CoachLine& l : lines) out.push_back(l.key);
  return out;
}

// A takeoff roll with two things left wrong, the parking brake and the flaps, both at 0.6.
// banked_and_pitched inherits the ground speed of 30 kt, which the rendering test later uses as a
// taxi speed.
CoachSample rolling() {
  CoachSample s;
  s.on_ground = true;
  s.phase = "takeoff";
  s.indicated_airspeed_kt = 30.0;
  s.groundspeed_kt = 30.0;
  s.parking_brake_ratio = 0.6;
  s.flap_ratio = 0.6;
  s.engines_running = true;
  s.gear_down = true;
  s.visibility_sm = 10.0;
  return s;
}

// Starts from rolling() and clears its brake and flaps, so that bank, pitch and visibility are
// what is left to speak about. Tests that want a quiet sample level the bank and pitch and put the
// visibility back to 10.
CoachSample banked_and_pitched(double clock_s) {
  CoachSample s = rolling();
  s.clock_s = clock_s;
  s.on_ground = false;
  s.phase = "climb";
  s.parking_brake_ratio = 0.0;
  s.flap_ratio = 0.0;
  s.indicated_airspeed_kt = 80.0;
  s.height_above_ground_ft = 2000.0;
  s.altitude_ft = 2000.0;
  s.bank_deg = 65.0;    // a monitor warning
  s.pitch_deg = 30.0;   // a monitor caution
  s.visibility_sm = 2;  // monitor information
  return s;
}

// Two samples for each mode, 0.2 s apart: the roll, then the air. Mode on lets the warnings
// through, proactive also the caution and the information, off and quiet nothing. The takeoff is
// counted in all four modes, because the statistics must not depend on what is spoken.
TEST(Observe, EachModeSpeaksItsShareAndTheStatisticsAlwaysAdvance) {
  struct Case {
    InstructorMode mode;
    std::vector<std::string> roll;
    std::vector<std::string> air;
  };
  const std::vector<Case> cases = {
      {InstructorMode::off, {}, {}},
      {InstructorMode::quiet, {}, {}},
      {InstructorMode::on, {"takeoff-parking-brake", "takeoff-flaps"}, {"steep-bank-warning"}},
      {InstructorMode::proactive,
       {"takeoff-parking-brake", "takeoff-flaps", "parking-brake-set"},
       {"steep-bank-warning", "unusual-pitch", "marginal-vfr"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    CoachState state = shipped_state(c.mode);
    const facts::CoachContext context;
    const auto roll = observe(state, rolling(), context);
    EXPECT_EQ(keys_of(roll), c.roll);
    if (!roll.empty()) {
      EXPECT_EQ(roll[0].severity, Severity::warning);
    }
    EXPECT_EQ(keys_of(observe(state, banked_and_pitched(0.2), context)), c.air);
    EXPECT_EQ(state.stats.takeoffs.size(), 1u);
  }
}

// Tick 15 is 3.0 s, when 50 degrees has lasted long enough for the caution, and tick 16 is the
// first at 65 degrees. Mode on holds the caution back, and it must not count as spoken, or it
// could mute the warning. Proactive speaks the caution, and the warning then stays silent to the
// end of the run at tick 164.
TEST(Observe, ModeOnSpeaksTheSteepBankWarningAtOnceAfterAnUnspokenCaution) {
  struct Case {
    InstructorMode mode;
    std::vector<std::pair<long, std::string>> heard;  // fifths of a second, key
  };
  // 50 degrees for 3 s, then 65 degrees for 30 s.
  for (const Case& c : std::vector<Case>{{InstructorMode::on, {{16, "steep-bank-warning"}}},
                                         {InstructorMode::proactive, {{15, "steep-bank"}}}}) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    CoachState state = shipped_state(c.mode);
    const facts::CoachContext context;
    std::vector<std::pair<long, std::string>> heard;
    for (long tick = 0; tick < 15 + 150; ++tick) {
      CoachSample s = banked_and_pitched(static_cast<double>(tick) / 5.0);
      // Pitch and visibility go back to normal so that bank is the one cause of a line.
      s.pitch_deg = 0.0;
      s.visibility_sm = 10.0;
      // Ticks 0 to 15 are sixteen samples, which span the full 3.0 s. With fifteen the last would
      // be at 2.8 s, too early for the caution.
      s.bank_deg = tick < 16 ? 50.0 : 65.0;
      for (const CoachLine& line : observe(state, s, context)) heard.emplace_back(tick, line.key);
    }
    EXPECT_EQ(heard, c.heard);
  }
}

// The table has no entry for takeoff-parking-brake, which this roll raises in proactive mode. That
// callout is lost without stopping the ones after it, and the flap ratio 0.6 reaches the template
// as 60 per cent.
TEST(Observe, AnUnrenderableCalloutIsDroppedAndTheOthersStay) {
  auto tables = parse_callouts("[callouts]\ntakeoff-flaps = \"Flaps {percent}.\"\n"
                               "parking-brake-set = \"Brake.\"\n[facts]\n[phrases]\n",
                               Language::English);
  ASSERT_TRUE(tables) << tables.error().describe();
  CoachState state(std::move(*tables), InstructorMode::proactive);
  const auto lines = observe(state, rolling(), facts::CoachContext{});
  EXPECT_EQ(keys_of(lines), (std::vector<std::string>{"takeoff-flaps", "parking-brake-set"}));
  EXPECT_EQ(lines[0].text, "Flaps 60.");
}

// Samples a quarter second apart on the simulator's time of day, through the
// coach clock; quarters keep every sum exact, so a threshold reached exactly
// on a sample is reached on that sample whatever the time of day.
constexpr double kStep = 0.25;

// Flies a script through observe and logs what is said with its tick. The script changes the
// public sample and context and then steps, directly or through hold_s and vertical_to; a change
// with no step after it is not seen. One object is one flight, since the coach state, the clock
// and the log run on from start to end.
class Flight {
 public:
  struct Heard {
    long tick;
    std::string key;
    std::string text;
    // Compares the text as well, so the flight over midnight must match the morning one word for
    // word.
    friend bool operator==(const Heard&, const Heard&) = default;
  };

  CoachState state;
  CoachSample sample;
  facts::CoachContext context;
  std::vector<Heard> heard;
  long tick = 0;

  Flight(InstructorMode mode, double start_zulu) : state(shipped_state(mode)), zulu_(start_zulu) {
    sample.on_ground = true;
    sample.phase = "parked";
    sample.engines_running = true;
    sample.gear_down = true;
    sample.gear_retractable = true;
    sample.visibility_sm = 10.0;
    sample.qnh_hpa = 1013.0;
    sample.altimeter_hpa = 1013.0;
  }

  // The clock advances before observe reads clock_s, and the offer is asked for after observe has
  // taken in this sample. The time of day wraps at 86400 while tick counts on, so events of two
  // flights are compared by tick.
  void step() {
    sample.time = zulu_;
    // Has to carry on over the wrap: 86399.75 is followed by 0.0, which is still a quarter second
    // later.
    sample.clock_s = clock_.advance(zulu_);
    for (CoachLine& line : observe(state, sample, context)) heard.push_back({tick, line.key, std::move(line.text)});
    if (debrief_offer_due(state, sample)) heard.push_back({tick, "debrief-offer", phrase_or_empty(state, "debrief-offer")});
    zulu_ = std::fmod(zulu_ + kStep, 86400.0);
    ++tick;
  }
  // Rounds to whole steps: 5.0 s is 20 ticks.
  void hold_s(double seconds) {
    for (long i = 0; i < std::lround(seconds / kStep); ++i) step();
  }
  // Climbs or descends at the rate until the height above the field.
  void vertical_to(double agl, double fpm) {
    sample.vertical_speed_fpm = fpm;
    const double per_step = fpm / 60.0 * kStep;
    // Stops before the target is reached; the height is then set to agl without a step, so the
    // caller decides what the sample there looks like. At 700 ft/min a step is 2.92 ft. The rate
    // must point towards agl and not be zero: zero from above the target would loop without end,
    // and the opposite sign would jump there at once.
    while (fpm > 0 ? sample.height_above_ground_ft + per_step < agl : sample.height_above_ground_ft + per_step > agl) {
      sample.height_above_ground_ft += per_step;
      sample.altitude_ft = sample.height_above_ground_ft;
      step();
    }
    sample.height_above_ground_ft = agl;
    sample.altitude_ft = agl;
  }

  // The marks of the script, in ticks.
  long taxi = 0, roll = 0, items = 0, gear = 0, sag = 0, touchdown = 0;

  // The marks are taken as the script runs and the tests add offsets to them, so a leg can grow
  // without new expectations as long as each mark stays beside its event. The field is at sea
  // level, so height and altitude are set together.
  void fly_the_circuit() {
    hold_s(5.0);
    taxi = tick;
    sample.phase = "taxi";
    // Too fast from the first taxi sample, which proactive mode reports on that very tick.
    sample.groundspeed_kt = 26.0;
    hold_s(3.0);
    sample.groundspeed_kt = 5.0;
    hold_s(3.0);
    roll = tick;
    sample.phase = "takeoff";
    sample.parking_brake_ratio = 0.6;
    sample.flap_ratio = 0.6;
    // One knot a step puts 25 kt at roll + 25, where both takeoff lines come. The proactive brake
    // line comes earlier, at roll + 4, with the speed at 4 kt.
    for (int ias = 0; ias <= 60; ias += 1) {
      if (ias == 25) items = tick;
      sample.indicated_airspeed_kt = ias;
      sample.groundspeed_kt = ias;
      step();
    }
    sample.parking_brake_ratio = 0.0;
    sample.flap_ratio = 0.0;
    sample.on_ground = false;
    sample.phase = "climb";
    sample.indicated_airspeed_kt = 75.0;
    sample.groundspeed_kt = 75.0;
    context.cleared_altitude_ft = 5000.0;
    vertical_to(990.0, 700.0);
    gear = tick;
    // This sample is the first to draw gear-still-down. The ones before it climbed faster, at 700
    // ft/min, but stayed below 990 ft.
    sample.height_above_ground_ft = sample.altitude_ft = 1000.0;
    sample.vertical_speed_fpm = 301.0;
    step();
    // Raised straight after that one sample, before the climb goes on.
    sample.gear_down = false;
    vertical_to(5000.0, 1000.0);
    sample.vertical_speed_fpm = 0.0;
    hold_s(10.0);
    sag = tick;
    // 310 ft low for 24 ticks. The line comes 20 ticks after sag, which is 5 s, so a shorter hold
    // would leave it out.
    sample.height_above_ground_ft = sample.altitude_ft = 4690.0;
    hold_s(6.0);
    sample.height_above_ground_ft = sample.altitude_ft = 5000.0;
    hold_s(10.0);
    // With no cleared altitude left, the descent is not a departure from 5000 ft.
    context.cleared_altitude_ft.reset();
    sample.phase = "descent";
    vertical_to(500.0, -1000.0);
    sample.phase = "approach";
    sample.gear_down = true;
    sample.indicated_airspeed_kt = sample.groundspeed_kt = 65.0;
    vertical_to(1.0, -700.0);
    // The last sample in the air, at 1 ft and -700 ft/min. The touchdown sample already has a
    // vertical speed of zero, so the recorded sink of 700 has to come from before the contact.
    step();
    touchdown = tick;
    sample.on_ground = true;
    sample.phase = "landing";
    sample.height_above_ground_ft = sample.altitude_ft = 0.0;
    sample.vertical_speed_fpm = 0.0;
    // 45 steps from 55 down to 11 kt, then 120 more at 10 kt, take the run 165 ticks past the
    // touchdown. The offer is due at 80, which leaves room to show that it is not repeated.
    for (double gs = 55.0; gs > 10.0; gs -= 1.0) {
      sample.indicated_airspeed_kt = sample.groundspeed_kt = gs;
      step();
    }
    sample.indicated_airspeed_kt = sample.groundspeed_kt = 10.0;
    sample.phase = "taxi";
    hold_s(30.0);
  }

 private:
  SampleClock clock_;
  double zulu_;
};

std::vector<std::pair<long, std::string>> ticks_and_keys(const std::vector<Flight::Heard>& heard) {
  std::vector<std::pair<long, std::string>> out;
  for (const auto& h : heard) out.emplace_back(h.tick, h.key);
  return out;
}

// The logs are compared whole, so an extra callout anywhere in the flight fails just as a missing
// one does.
TEST(Observe, AScriptedFlightInModeOnAndProactive) {
  Flight on(InstructorMode::on, 36000.0);
  on.fly_the_circuit();
  const long offer = on.touchdown + 80;  // 20 s after the touchdown
  EXPECT_EQ(ticks_and_keys(on.heard), (std::vector<std::pair<long, std::string>>{{on.items, "takeoff-parking-brake"},
                                                                               {on.items, "takeoff-flaps"},
                                                                               {on.gear, "gear-still-down"},
                                                                               {on.sag + 20, "altitude-deviation"},
                                                                               {offer, "debrief-offer"}}));
  ASSERT_EQ(on.heard.size(), 5u);
  EXPECT_NE(on.heard[1].text.find("60"), std::string::npos) << on.heard[1].text;
  EXPECT_NE(on.heard[3].text.find("310"), std::string::npos) << on.heard[3].text;
  EXPECT_NE(on.heard[3].text.find("below"), std::string::npos) << on.heard[3].text;
  ASSERT_EQ(on.state.stats.landings.size(), 1u);
  EXPECT_DOUBLE_EQ(on.state.stats.landings[0].touchdown_sink_fpm, 700.0);

  // Flies the same script, so the touchdown falls on the same tick and the offer worked out from
  // the first flight holds here too.
  Flight proactive(InstructorMode::proactive, 36000.0);
  proactive.fly_the_circuit();
  EXPECT_EQ(ticks_and_keys(proactive.heard),
            (std::vector<std::pair<long, std::string>>{{proactive.taxi, "taxi-too-fast"},
                                                       {proactive.roll + 4, "parking-brake-set"},
                                                       {proactive.items, "takeoff-parking-brake"},
                                                       {proactive.items, "takeoff-flaps"},
                                                       {proactive.gear, "gear-still-down"},
                                                       {proactive.sag + 20, "altitude-deviation"},
                                                       {offer, "debrief-offer"}}));
  EXPECT_NE(proactive.heard[0].text.find("26"), std::string::npos) << proactive.heard[0].text;
}

// The start is worked back from the morning's touchdown tick, which the same script reaches again.
// Midnight then falls 40 ticks after the touchdown, halfway through the 20 s wait, where a wait
// measured in raw time of day would go wrong.
TEST(Observe, TheSameFlightAcrossMidnightGivesTheSameLinesAtTheSameOffsets) {
  Flight morning(InstructorMode::proactive, 36000.0);
  morning.fly_the_circuit();
  // Touch down at 23:59:50; the offer is due at 00:00:10.
  const double start = 86390.0 - static_cast<double>(morning.touchdown) * kStep;
  Flight midnight(InstructorMode::proactive, start);
  midnight.fly_the_circuit();
  EXPECT_EQ(midnight.heard, morning.heard);
  ASSERT_FALSE(midnight.heard.empty());
  EXPECT_EQ(midnight.heard.back().key, "debrief-offer");
  EXPECT_EQ(midnight.heard.back().tick, midnight.touchdown + 80);
}

// Ticks are fifths of a second. The first landing's 20 s end at tick 110, when the aircraft is
// already down to 14 kt, yet the offer waits for 20 s after the second: 60 + 100 = 160.
// landings_offered is then 2, which covers both landings, and running on to tick 299 shows that no
// other offer follows. Quiet mode records the landings as well but offers nothing.
TEST(Observe, TheDebriefOfferComesOnceAfterTwoLandingsAndNotInQuietMode) {
  for (const InstructorMode mode : {InstructorMode::on, InstructorMode::quiet}) {
    CoachState state = shipped_state(mode);
    const facts::CoachContext context;
    CoachSample s = banked_and_pitched(0.0);
    s.bank_deg = s.pitch_deg = 0.0;
    s.visibility_sm = 10.0;
    std::vector<long> offers;
    auto run = [&](long from, long to) {
      for (long tick = from; tick < to; ++tick) {
        s.clock_s = static_cast<double>(tick) / 5.0;
        observe(state, s, context);
        if (debrief_offer_due(state, s)) offers.push_back(tick);
      }
    };
    run(0, 10);  // airborne
    s.on_ground = true;
    s.indicated_airspeed_kt = s.groundspeed_kt = 50.0;
    run(10, 50);  // first touchdown at tick 10, rolling fast
    s.on_ground = false;
    run(50, 60);
    s.on_ground = true;
    run(60, 70);  // second touchdown at tick 60
    s.indicated_airspeed_kt = s.groundspeed_kt = 14.0;
    run(70, 300);
    ASSERT_EQ(state.stats.landings.size(), 2u);
    if (mode == InstructorMode::on) {
      EXPECT_EQ(offers, std::vector<long>{160});
      EXPECT_EQ(state.landings_offered, 2u);
    } else {
      EXPECT_TRUE(offers.empty());
    }
  }
}

TEST(Observe, ShippedCalloutsRenderEveryMonitorAndCheckLineInBothLanguages) {
  // One sample per line, with the slots the monitor and the checks give it.
  std::set<std::string> keys;
  for (const Language language : {Language::English, Language::Spanish}) {
    SCOPED_TRACE(phraseology::language_code(language));
    CoachState state = shipped_state(InstructorMode::proactive, language);
    std::vector<Callout> made;
    // Each call has its own state, so a callout made in one scene cannot hold back the same one in
    // the next. The callback spoils a sample that is otherwise level, with good visibility, and
    // has the last word over the values set here.
    const auto monitor = [&](const std::function<void(CoachSample&, facts::CoachContext&)>& set, bool ground) {
      CoachState fresh = shipped_state(InstructorMode::proactive, language);
      CoachSample s = banked_and_pitched(0.0);
      s.bank_deg = s.pitch_deg = 0.0;
      s.visibility_sm = 10.0;
      s.height_above_ground_ft = 3500.0;
      s.on_ground = ground;
      facts::CoachContext c;
      set(s, c);
      for (const double t : {0.0, 3.0}) {  // 3 s later, only what needed the time
        s.clock_s = t;
        for (Callout& callout : flight_monitor(fresh, s, c)) made.push_back(std::move(callout));
      }
    };
    // The 30 kt ground speed left over from rolling() is what makes this taxi too fast.
    monitor([](CoachSample& s, facts::CoachContext&) { s.phase = "taxi", s.parking_brake_ratio = 0.6; }, true);
    // 80 kt is above a vne of 70 and below a vso of 90, so one sample breaks both limits, which no
    // real aircraft could. The negative bank tries the other side.
    monitor([](CoachSample& s, facts::CoachContext&) { s.vne_kt = 70.0, s.vso_kt = 90.0, s.bank_deg = -61.0; }, false);
    monitor([](CoachSample& s, facts::CoachContext&) { s.vfe_kt = 70.0, s.flap_ratio = 0.5, s.bank_deg = 50.0; }, false);
    // 10 kg at 40 kg/h lasts 15 minutes, and the 25 kg of the next call 37.5 minutes, to try two
    // levels of low fuel.
    monitor([](CoachSample& s, facts::CoachContext&) { s.pitch_deg = -30.0, s.fuel_kg = 10.0, s.fuel_flow_kg_h = 40.0; },
            false);
    monitor([](CoachSample& s, facts::CoachContext&) { s.fuel_kg = 25.0, s.fuel_flow_kg_h = 40.0; }, false);
    monitor(
        [](CoachSample& s, facts::CoachContext& c) {
          s.phase = "approach", s.gear_retractable = true, s.gear_down = false, s.vertical_speed_fpm = -1600.0, s.height_above_ground_ft = 400.0;
          // Wind from 90 at 30 kt is 40 degrees off a runway heading of 130, about 19 kt across.
          s.qnh_hpa = 1020.0, s.altimeter_hpa = 1013.0, s.visibility_sm = 2.0, s.wind_from_deg = 90.0, s.wind_kt = 30.0;
          c.metar.emplace().clouds = {{navdata::CloudCover::Overcast, 800, {}}};
          c.aerodrome.emplace();
          c.aerodrome->icao = "SABE";
          c.aerodrome->name = "Aeroparque";
          c.aerodrome->distance_nm = 8.0;
          c.aerodrome->tower_khz = 118850;
          c.aerodrome->runway = "13";
          c.aerodrome->runway_heading_deg = 130.0;
          c.airspaces = {{"C", "Buenos Aires", {}, {}}, {"CTR", "Aeroparque", {}, {}}};
        },
        false);
    // Every check at once: a takeoff roll with everything wrong, then the air.
    FlightChecksMemory memory;
    facts::CoachContext c;
    auto& a = c.aerodrome.emplace();
    a.tower_khz = 118850;
    a.ground_khz = 121750;
    c.squawk = 4721;
    c.profile_max_fuel_imbalance_kg = 10.0;
    CoachSample s = rolling();
    // 40 kg apart, against the 10 kg that the profile allows.
    s.fuel_left_kg = 80.0;
    s.fuel_right_kg = 40.0;
    s.engine_type = 0;
    s.lowest_mixture_ratio = 0.5;
    s.qnh_hpa = 1013.0;
    s.temperature_c = 15.0;
    s.elevator_trim_ratio = 0.9;
    // The ground frequency during a takeoff roll, where the tower is on 118.850.
    s.com1_khz = 121750;
    for (Callout& callout : flight_checks(memory, s, c, {}, language)) made.push_back(std::move(callout));
    // The sample is replaced but the memory is not, so the checks in the air run with what the
    // roll left in it.
    s = banked_and_pitched(31.0);
    s.fuel_left_kg = 80.0;
    s.fuel_right_kg = 40.0;
    s.gear_retractable = true;
    s.height_above_ground_ft = 1000.0;
    s.vertical_speed_fpm = 500.0;
    s.fuel_kg = 10.0;
    s.fuel_flow_kg_h = 40.0;
    s.heading_mag_deg = 0.0;
    const CheckTargets targets{2000.0, 270.0};
    for (double t : {31.0, 32.0, 62.0, 63.0}) {  // on 2000 ft and 270, then off both
      s.clock_s = t;
      s.altitude_ft = t < 62.0 ? 2000.0 : 2400.0;
      s.heading_mag_deg = t < 62.0 ? 270.0 : 330.0;
      s.bank_deg = 0.0;
      for (Callout& callout : flight_checks(memory, s, c, targets, language)) made.push_back(std::move(callout));
    }
    // Ten more seconds off both targets with nothing else changed, for a check that needs a
    // deviation to last.
    s.clock_s = 73.0;
    for (Callout& callout : flight_checks(memory, s, c, targets, language)) made.push_back(std::move(callout));

    for (const Callout& callout : made) {
      keys.insert(callout.key);
      const auto line = render_callout(state, callout.key, callout.slots, callout.severity);
      // Stops the test here, because the next line reads through the result.
      ASSERT_TRUE(line) << callout.key;
      // A brace still in the text would be a slot that the template names and nothing filled.
      EXPECT_EQ(line->text.find('{'), std::string::npos) << callout.key << ": " << line->text;
    }
    EXPECT_FALSE(phrase_or_empty(state, "debrief-offer").empty());
  }
  // The set merges repeats and the two languages, so 29 is the number of different keys. It shifts
  // when a callout no longer fires for these samples or another one starts to, so a new callout
  // needs a sample above as well as a new count.
  EXPECT_EQ(keys.size(), 18u + 11u) << ::testing::PrintToString(keys);
}

}  // namespace
}  // namespace avrel::copilot::coach::observe_step
