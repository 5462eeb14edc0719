// The flight monitor: each rule on the sample that triggers it and on the one
// just short of it, the repeat guard, the episode and per-aerodrome memories,
// and the severity floor the instructor step hands it.

#include <avrel/copilot/monitor.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace avrel::copilot::coach::monitor_rules {
namespace {

// A flight that triggers no rule, as the "quiet cruise" case proves. Tests change only the fields
// their rule looks at, so a new default here must stay clear of each limit: fuel lasts 100 / 20 =
// 5 hours, and 3500 ft above ground is over the 3000 ft below which the altimeter is checked.
CoachSample cruise() {
  CoachSample s;
  s.phase = "cruise";
  s.altitude_ft = 4500.0;
  s.height_above_ground_ft = 3500.0;
  s.indicated_airspeed_kt = 100.0;
  s.groundspeed_kt = 100.0;
  s.vne_kt = 160.0;
  s.vfe_kt = 85.0;
  s.vso_kt = 45.0;
  s.fuel_kg = 100.0;
  s.fuel_flow_kg_h = 20.0;
  s.qnh_hpa = 1013.0;
  s.altimeter_hpa = 1013.0;
  s.visibility_sm = 10.0;
  s.engines_running = true;
  s.gear_down = true;
  return s;
}

// Keeps the engines running from `cruise`, which the parking brake rule needs before it speaks.
CoachSample parked() {
  CoachSample s = cruise();
  s.on_ground = true;
  s.phase = "parked";
  s.height_above_ground_ft = 0.0;
  s.indicated_airspeed_kt = 0.0;
  s.groundspeed_kt = 0.0;
  return s;
}

// Runway and tower frequency stay unset, so a test that wants the crosswind rule or a tower slot
// has to fill them in. A distance above ten miles keeps the approach callout out of the way.
facts::CoachAerodrome aerodrome(std::string icao, double distance_nm) {
  facts::CoachAerodrome a;
  a.icao = icao;
  a.name = icao + " field";
  a.distance_nm = distance_nm;
  return a;
}

navdata::DecodedMetar metar(std::vector<navdata::MetarCloudLayer> clouds) {
  navdata::DecodedMetar m;
  m.clouds = std::move(clouds);
  return m;
}

// Slots are compared whole, so an extra or missing slot fails the case just like a wrong value.
struct Expected {
  std::string key;
  SlotMap slots;
};

// `set` edits a fresh sample and an empty context; `ground` picks whether that sample starts from
// `parked` or `cruise`.
struct RuleCase {
  const char* name;
  std::function<void(CoachSample&, facts::CoachContext&)> set;
  bool ground;
  std::vector<Expected> expected;
};

TEST(FlightMonitor, EachRuleFiresOnItsConditionAndNotJustShortOfIt) {
  using C = navdata::CloudCover;
  // Pairs of cases mark where a limit lies: 25 kt of taxi speed is quiet and 26 kt is not. Several
  // values also fix the rounding of the spoken numbers: 19 kg at 40 kg/h is 28.5 minutes, said as
  // 29, and 170.4 kt against a limit of 160 gives 170 and an excess of 10.
  const std::vector<RuleCase> cases = {
      {"quiet cruise", [](CoachSample&, facts::CoachContext&) {}, false, {}},
      {"taxi 26 kt", [](CoachSample& s, facts::CoachContext&) { s.phase = "taxi", s.groundspeed_kt = 26.0; }, true,
       {{"taxi-too-fast", {{"gs", "26"}}}}},
      {"taxi 25 kt", [](CoachSample& s, facts::CoachContext&) { s.phase = "taxi", s.groundspeed_kt = 25.0; }, true, {}},
      {"brake parked 2 kt", [](CoachSample& s, facts::CoachContext&) { s.parking_brake_ratio = 0.6, s.groundspeed_kt = 2.0; },
       true, {}},
      {"brake parked 4 kt", [](CoachSample& s, facts::CoachContext&) { s.parking_brake_ratio = 0.6, s.groundspeed_kt = 4.0; },
       true, {{"parking-brake-set", {}}}},
      {"brake taxi standing",
       [](CoachSample& s, facts::CoachContext&) { s.parking_brake_ratio = 0.6, s.phase = "taxi"; }, true,
       {{"parking-brake-set", {}}}},
      {"brake engines stopped",
       [](CoachSample& s, facts::CoachContext&) {
         // The same 4 kt with the brake set is called out when the engines run, so only the engine
         // flag silences it.
         s.parking_brake_ratio = 0.6, s.groundspeed_kt = 4.0, s.engines_running = false;
       },
       true, {}},
      {"overspeed", [](CoachSample& s, facts::CoachContext&) { s.indicated_airspeed_kt = 170.4; }, false,
       {{"overspeed", {{"excess", "10"}, {"ias", "170"}}}}},
      {"vne unknown", [](CoachSample& s, facts::CoachContext&) { s.indicated_airspeed_kt = 170.0, s.vne_kt = 0.0; },
       false, {}},
      {"flap overspeed",
       [](CoachSample& s, facts::CoachContext&) { s.flap_ratio = 0.5, s.indicated_airspeed_kt = 95.0; }, false,
       {{"flap-overspeed", {{"excess", "10"}, {"ias", "95"}}}}},
      {"flaps barely out",
       [](CoachSample& s, facts::CoachContext&) { s.flap_ratio = 0.1, s.indicated_airspeed_kt = 95.0; }, false, {}},
      {"slow with flaps",
       [](CoachSample& s, facts::CoachContext&) { s.vso_kt = 50.0, s.flap_ratio = 0.5, s.indicated_airspeed_kt = 52.0; },
       false, {}},
      {"slow clean",
       [](CoachSample& s, facts::CoachContext&) { s.vso_kt = 50.0, s.flap_ratio = 0.0, s.indicated_airspeed_kt = 54.0; },
       false, {{"approaching-stall", {{"ias", "54"}}}}},
      {"stall warning",
       [](CoachSample& s, facts::CoachContext&) {
         // These speeds and flaps are quiet in "slow with flaps", so here the stall warning alone
         // causes the callout.
         s.vso_kt = 50.0, s.flap_ratio = 0.5, s.indicated_airspeed_kt = 52.0, s.stall_warning = true;
       },
       false, {{"approaching-stall", {{"ias", "52"}}}}},
      {"bank 61 right", [](CoachSample& s, facts::CoachContext&) { s.bank_deg = 61.0; }, false,
       {{"steep-bank-warning", {{"bank", "61"}, {"right", "1"}}}}},
      {"bank 61 left", [](CoachSample& s, facts::CoachContext&) { s.bank_deg = -61.0; }, false,
       {{"steep-bank-warning", {{"bank", "61"}, {"left", "1"}}}}},
      {"bank 50 first sample", [](CoachSample& s, facts::CoachContext&) { s.bank_deg = 50.0; }, false, {}},
      {"nose up", [](CoachSample& s, facts::CoachContext&) { s.pitch_deg = 30.0; }, false,
       {{"unusual-pitch", {{"nose_up", "1"}, {"pitch", "30"}}}}},
      {"nose down", [](CoachSample& s, facts::CoachContext&) { s.pitch_deg = -26.0; }, false,
       {{"unusual-pitch", {{"nose_down", "1"}, {"pitch", "26"}}}}},
      {"sink low",
       [](CoachSample& s, facts::CoachContext&) { s.vertical_speed_fpm = -1600.0, s.height_above_ground_ft = 1000.0; },
       false, {{"high-descent-rate-low", {{"agl", "1000"}, {"rate", "1600"}}}}},
      {"sink at 1500 ft",
       [](CoachSample& s, facts::CoachContext&) { s.vertical_speed_fpm = -1600.0, s.height_above_ground_ft = 1500.0; },
       false, {}},
      {"gear up on final",
       [](CoachSample& s, facts::CoachContext&) {
         // The rule needs a descent: "gear up climbing out" differs only in its vertical speed and
         // stays silent.
         s.phase = "approach", s.gear_retractable = true, s.gear_down = false, s.vertical_speed_fpm = -500.0,
         s.height_above_ground_ft = 400.0;
       },
       false, {{"gear-up-on-final", {{"agl", "400"}}}}},
      {"gear up climbing out",
       [](CoachSample& s, facts::CoachContext&) {
         s.phase = "approach", s.gear_retractable = true, s.gear_down = false, s.vertical_speed_fpm = 300.0,
         s.height_above_ground_ft = 400.0;
       },
       false, {}},
      {"fuel 28.5 min", [](CoachSample& s, facts::CoachContext&) { s.fuel_kg = 19.0, s.fuel_flow_kg_h = 40.0; }, false,
       {{"low-fuel-warning", {{"minutes", "29"}}}}},
      {"fuel 30 min", [](CoachSample& s, facts::CoachContext&) { s.fuel_kg = 20.0, s.fuel_flow_kg_h = 40.0; }, false,
       {{"low-fuel-caution", {{"minutes", "30"}}}}},
      {"fuel 45 min", [](CoachSample& s, facts::CoachContext&) { s.fuel_kg = 30.0, s.fuel_flow_kg_h = 40.0; }, false,
       {}},
      {"no fuel flow", [](CoachSample& s, facts::CoachContext&) { s.fuel_kg = 1.0, s.fuel_flow_kg_h = 0.0; }, false, {}},
      {"altimeter 1.9 off",
       [](CoachSample& s, facts::CoachContext&) { s.altimeter_hpa = 1013.2, s.qnh_hpa = 1011.3; }, true, {}},
      {"altimeter off on the ground",
       [](CoachSample& s, facts::CoachContext&) { s.altimeter_hpa = 1013.2, s.qnh_hpa = 1011.0; }, true,
       {{"altimeter-mismatch", {{"altimeter", "QNH one zero one three"}, {"qnh", "QNH one zero one one"}}}}},
      {"altimeter off low",
       [](CoachSample& s, facts::CoachContext&) {
         // The settings differ by 2.2 hPa, enough for a callout, while 1.9 is not. In the air the
         // rule stops at exactly 3000 ft, so 2999 still speaks.
         s.altimeter_hpa = 1013.2, s.qnh_hpa = 1011.0, s.height_above_ground_ft = 2999.0;
       },
       false, {{"altimeter-mismatch", {{"altimeter", "QNH one zero one three"}, {"qnh", "QNH one zero one one"}}}}},
      {"altimeter off at 3000 ft",
       [](CoachSample& s, facts::CoachContext&) {
         s.altimeter_hpa = 1013.2, s.qnh_hpa = 1011.0, s.height_above_ground_ft = 3000.0;
       },
       false, {}},
      {"visibility 2.56", [](CoachSample& s, facts::CoachContext&) { s.visibility_sm = 2.56; }, false,
       {{"marginal-vfr", {{"visibility", "2.6"}}}}},
      {"ceiling 1200",
       [](CoachSample&, facts::CoachContext& c) {
         // Few clouds at 800 ft do not make a ceiling, so the broken layer at 1200 ft gives the
         // number.
         c.metar = metar({{C::Few, 800, {}}, {C::Broken, 1200, {}}});
       },
       false, {{"marginal-vfr", {{"ceiling", "1200"}}}}},
      {"few clouds only",
       [](CoachSample&, facts::CoachContext& c) { c.metar = metar({{C::Few, 800, {}}}); }, false, {}},
      {"strong wind", [](CoachSample& s, facts::CoachContext&) { s.wind_from_deg = 269.6, s.wind_kt = 25.0; }, false,
       {{"strong-wind", {{"direction", "270"}, {"speed", "25"}}}}},
      {"crosswind left",
       [](CoachSample& s, facts::CoachContext& c) {
         // Wind from 270 on runway heading 360 is 90 degrees to the left, so all 20 kt count as
         // crosswind. That speed alone is too low for the strong wind rule, which would add a
         // second callout.
         s.wind_from_deg = 270.0, s.wind_kt = 20.0;
         c.aerodrome = aerodrome("KXYZ", 30.0);
         c.aerodrome->runway_heading_deg = 360.0;
         c.aerodrome->runway = "36";
       },
       false, {{"crosswind-limit", {{"crosswind", "20"}, {"left", "1"}, {"runway", "36"}}}}},
      {"crosswind right",
       [](CoachSample& s, facts::CoachContext& c) {
         // The same wind comes from the right once the runway heading is 180.
         s.wind_from_deg = 270.0, s.wind_kt = 20.0;
         c.aerodrome = aerodrome("KXYZ", 30.0);
         c.aerodrome->runway_heading_deg = 180.0;
         c.aerodrome->runway = "18";
       },
       false, {{"crosswind-limit", {{"crosswind", "20"}, {"right", "1"}, {"runway", "18"}}}}},
      {"crosswind without a runway",
       [](CoachSample& s, facts::CoachContext& c) {
         // The heading is known and the wind is fully across, but without a runway name the rule
         // says nothing.
         s.wind_from_deg = 270.0, s.wind_kt = 20.0;
         c.aerodrome = aerodrome("KXYZ", 30.0);
         c.aerodrome->runway_heading_deg = 360.0;
       },
       false, {}},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // New for each case: a kept state would carry over repeat times and memories, and a callout
    // could be held back by an earlier case.
    CoachState state;
    CoachSample sample = c.ground ? parked() : cruise();
    facts::CoachContext context;
    c.set(sample, context);
    const auto out = flight_monitor(state, sample, context);
    std::vector<std::string> keys;
    for (const Callout& callout : out) keys.push_back(callout.key);
    // Stops the case on a wrong count, since the loop below indexes both lists by the same `i`;
    // the keys are printed to show which rule spoke.
    ASSERT_EQ(out.size(), c.expected.size()) << ::testing::PrintToString(keys);
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].key, c.expected[i].key);
      EXPECT_EQ(out[i].slots, c.expected[i].slots) << out[i].key;
    }
  }
}

// Runs samples 0.2 s apart while `set` shapes each; the callouts by sample time.
struct Timed {
  double t;
  std::string key;
};

// Plays a flight against one lasting `state`. A test edits `sample`, `context` or `floor` between
// calls to `run_s`, and the clock goes on from where the last call ended, so holds and repeat
// intervals span the calls.
class Watch {
 public:
  CoachState state;
  CoachSample sample = cruise();
  facts::CoachContext context;
  // The lowest severity to be spoken; an empty value silences everything.
  std::optional<Severity> floor = Severity::information;
  std::vector<Timed> heard;
  long tick = 0;  // fifths of a second, so that sample times are exact

  void run_s(double seconds) {
    // Rounds to the nearest whole number of samples, so that a product just under an integer does
    // not lose one.
    const long n = static_cast<long>(seconds * 5.0 + 0.5);
    for (long i = 0; i < n; ++i, ++tick) {
      sample.clock_s = static_cast<double>(tick) / 5.0;
      for (const Callout& c : flight_monitor(state, sample, context, floor)) heard.push_back({sample.clock_s, c.key});
    }
    // Moves the clock to the first sample not yet played, so a test that calls `flight_monitor`
    // directly afterwards gets the next time and not the last one again. A test that assigns a new
    // `sample` must call `run_s` before relying on this.
    sample.clock_s = static_cast<double>(tick) / 5.0;
  }
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    for (const Timed& t : heard) out.push_back(t.key);
    return out;
  }
};

TEST(FlightMonitor, SteepBankHoldsThreeSecondsAndSharesItsRepeatWithTheWarning) {
  Watch w;
  w.sample.bank_deg = 50.0;
  w.run_s(10.0);
  ASSERT_EQ(w.heard.size(), 1u);
  EXPECT_EQ(w.heard[0].key, "steep-bank");
  EXPECT_NEAR(w.heard[0].t, 3.0, 1e-9);
  w.sample.bank_deg = 65.0;  // the caution of 7 s ago holds the warning back
  // The last sample here is at 29.8 s, still within 30 s of the caution at 3.0 s.
  w.run_s(20.0);
  EXPECT_EQ(w.heard.size(), 1u);
  w.run_s(10.0);  // 30 s after the caution
  ASSERT_EQ(w.heard.size(), 2u);
  EXPECT_EQ(w.heard[1].key, "steep-bank-warning");
  EXPECT_NEAR(w.heard[1].t, 33.0, 1e-9);

  // Levelling ends the episode: the next 50 degrees wait 3 s again.
  Watch again;
  again.sample.bank_deg = 50.0;
  again.run_s(2.0);
  // Forty degrees is below the limit and clears the start of the episode. Without that, the 2.0 s
  // before and the 2.8 s after would pass the three seconds together.
  again.sample.bank_deg = 40.0;
  again.run_s(1.0);
  again.sample.bank_deg = 50.0;
  again.run_s(2.8);
  EXPECT_TRUE(again.heard.empty());
  // The second bank began at 3.0 s and the samples so far end at 5.6 s; these two reach 6.0 s,
  // where the hold is complete.
  again.run_s(0.4);
  EXPECT_EQ(again.keys(), std::vector<std::string>{"steep-bank"});
}

TEST(FlightMonitor, AWarningOnlyFloorLeavesTheUnspokenCautionUnremembered) {
  Watch w;
  w.floor = Severity::warning;
  w.sample.bank_deg = 50.0;
  // The samples run to 3.0 s, so the caution does fall due, but the floor drops it.
  w.run_s(3.2);
  EXPECT_TRUE(w.state.monitor.last_said.empty());
  w.sample.bank_deg = 65.0;
  // The warning comes on the very next sample. Had the dropped caution been remembered, the shared
  // 30 s repeat would have held it back, as in the test above.
  w.run_s(0.2);
  ASSERT_EQ(w.heard.size(), 1u);
  EXPECT_EQ(w.heard[0].key, "steep-bank-warning");
  EXPECT_NEAR(w.heard[0].t, 3.2, 1e-9);

  // No floor at all: nothing is queued or remembered, yet the airspace memory
  // follows the flight so that nothing already entered is announced later.
  Watch silent;
  silent.floor = std::nullopt;
  silent.sample.visibility_sm = 2.0;
  // The aircraft is inside this airspace from the first silent sample on.
  silent.context.airspaces = {{"C", "Bravo City", {}, {}}};
  silent.run_s(1.0);
  EXPECT_TRUE(silent.heard.empty());
  EXPECT_TRUE(silent.state.monitor.last_said.empty());
  EXPECT_FALSE(silent.state.monitor.marginal_vfr_ident);
  silent.floor = Severity::information;
  silent.run_s(0.2);
  // The poor visibility was never told, so it is still news once the floor opens. The airspace was
  // entered during the silence and is not announced.
  EXPECT_EQ(silent.keys(), std::vector<std::string>{"marginal-vfr"});
}

TEST(FlightMonitor, RepeatGuardWaitsItsIntervalOnTheContinuousClock) {
  Watch w;
  w.sample = parked();
  w.sample.phase = "taxi";
  w.sample.groundspeed_kt = 30.0;
  // Samples end at 119.8 s, so only the callout at 0 s is heard; the interval has run out at
  // exactly 120 s.
  w.run_s(120.0);
  EXPECT_EQ(w.heard.size(), 1u);
  w.run_s(0.2);
  ASSERT_EQ(w.heard.size(), 2u);
  EXPECT_NEAR(w.heard[1].t, 120.0, 1e-9);

  CoachState state;
  std::vector<Callout> list;
  // The last argument is the repeat interval in seconds. With 0.0 the same key passes twice at the
  // same time; with 1.0 no time has gone by since the last one, so it is refused and the list
  // stays as it was.
  EXPECT_TRUE(push_callout(state, list, 5.0, "x", Severity::information, "x", {}, 0.0));
  EXPECT_TRUE(push_callout(state, list, 5.0, "x", Severity::information, "x", {}, 0.0));
  EXPECT_FALSE(push_callout(state, list, 5.0, "x", Severity::information, "x", {}, 1.0));
  EXPECT_EQ(list.size(), 2u);
}

TEST(FlightMonitor, MarginalWeatherIsToldOncePerAerodrome) {
  Watch w;
  w.context.aerodrome = aerodrome("KAAA", 30.0);
  w.sample.visibility_sm = 2.5;
  w.run_s(1.0);
  w.sample.visibility_sm = 10.0;
  w.run_s(30.0);
  // The weather clears and worsens again at the same aerodrome, which does not make it news.
  w.sample.visibility_sm = 2.0;
  w.run_s(29.0);
  EXPECT_EQ(w.heard.size(), 1u);
  // Another aerodrome: tried on every sample until the repeat guard lets it through.
  w.context.aerodrome = aerodrome("KBBB", 30.0);
  // KBBB arrives at 60 s, while the callout of 0 s blocks repeats until 120 s.
  w.run_s(61.0);
  ASSERT_EQ(w.heard.size(), 2u);
  EXPECT_EQ(w.heard[1].key, "marginal-vfr");
  EXPECT_NEAR(w.heard[1].t, 120.0, 1e-9);
  // The ident may change only when the callout gets through. Stored at the first refused try, it
  // would have made KBBB count as told and kept it silent for good.
  EXPECT_EQ(w.state.monitor.marginal_vfr_ident, "KBBB");
}

TEST(FlightMonitor, ControlledAirspaceIsAnnouncedOnEntryNotAtTakeoff) {
  Watch w;
  w.sample = parked();
  // Airspace the aircraft is in while parked counts as already entered, so taking off inside it
  // gives no callout.
  w.context.airspaces = {{"D", "Home Tower", {}, {}}};
  w.run_s(1.0);
  w.sample = cruise();
  w.run_s(1.0);
  EXPECT_TRUE(w.heard.empty());
  w.context.airspaces = {{"D", "Home Tower", {}, {}},
                         {"C", "Bravo City", {}, {}},
                         {"CTR", "Alpha Zone", {}, {}},
                         {"R", "Range 5", {}, {}},
                         {"E", "Airway", {}, {}}};
  // Of the five, D is already known, and R and E are not announced, which leaves the control zone
  // and the class C.
  std::vector<Callout> out = flight_monitor(w.state, w.sample, w.context);
  ASSERT_EQ(out.size(), 2u);  // in key order: "CTR|" sorts before "C|"
  EXPECT_EQ(out[0].slots, (SlotMap{{"control_zone", "1"}, {"name", "Alpha Zone"}}));
  EXPECT_EQ(out[1].slots, (SlotMap{{"letter", "C"}, {"name", "Bravo City"}}));
  // One sample later the same list brings nothing, since both entries are now remembered.
  w.sample.clock_s += 0.2;
  EXPECT_TRUE(flight_monitor(w.state, w.sample, w.context).empty());
}

TEST(FlightMonitor, ApproachingAerodromeFiresWhenTheContextsAerodromeChangesWithinTenMiles) {
  Watch w;
  w.context.aerodrome = aerodrome("KAAA", 12.0);
  w.run_s(1.0);
  // Only a change of aerodrome triggers the callout, so coming within ten miles of one already in
  // the context is not enough.
  w.context.aerodrome->distance_nm = 8.0;  // same aerodrome, now close: not on this sample
  w.run_s(1.0);
  EXPECT_TRUE(w.heard.empty());
  // Within ten miles by the exact distance; 9.6 is rounded to 10 only for the spoken slot.
  w.context.aerodrome = aerodrome("KBBB", 9.6);
  w.context.aerodrome->tower_khz = 118850;
  std::vector<Callout> out = flight_monitor(w.state, w.sample, w.context);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].slots,
            (SlotMap{{"distance_nm", "10"}, {"name", "KBBB field"}, {"tower", "one one eight decimal eight five"}}));
  // Each change of ident speaks again, even for KBBB a fifth of a second after its first callout.
  // That first one went to `out` and not to `heard`, so `keys` lists two.
  w.context.aerodrome = aerodrome("KAAA", 5.0);
  w.run_s(0.2);
  w.context.aerodrome = aerodrome("KBBB", 5.0);
  w.run_s(0.2);
  EXPECT_EQ(w.keys(), (std::vector<std::string>{"approaching-airport", "approaching-airport"}));

  CoachState spanish;
  // The language in the state's tables decides how the frequency is spelled out. A state with no
  // earlier aerodrome also counts the first one as a change.
  spanish.tables.language = Language::Spanish;
  facts::CoachContext sabe;
  sabe.aerodrome = aerodrome("SABE", 9.0);
  sabe.aerodrome->tower_khz = 118850;
  out = flight_monitor(spanish, cruise(), sabe);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].slots.at("tower"), "uno uno ocho decimal ocho cinco");
}

TEST(FlightMonitor, APausedSampleGivesNothingAndChangesNothing) {
  Watch w;
  w.sample.bank_deg = 50.0;
  w.context.aerodrome = aerodrome("KAAA", 5.0);
  w.context.airspaces = {{"C", "Bravo City", {}, {}}};
  // One second leaves a steep bank episode open but not yet called, so the memory holds a running
  // start time that a pause could spoil.
  w.run_s(1.0);
  const MonitorMemory before = w.state.monitor;
  CoachSample paused = w.sample;
  paused.paused = true;
  // Each of these changes would alter the memory if the sample were used: level wings end the bank
  // episode, and the empty context drops the aerodrome and the airspace.
  paused.bank_deg = 0.0;
  paused.on_ground = true;
  facts::CoachContext elsewhere;
  EXPECT_TRUE(flight_monitor(w.state, paused, elsewhere).empty());
  EXPECT_EQ(w.state.monitor, before);
}

TEST(FlightMonitor, CrosswindSideAndHeadingAdvice) {
  struct Side {
    std::optional<double> runway;
    std::optional<double> wind;
    bool known;
    double speed;
    WindSide side;
  };
  // The side is named from the wind component across the runway. At 10 degrees off, 17 kt gives
  // 2.95 kt and no side, while 18 kt gives about 3.13 kt and a side. Missing, unknown or negative
  // wind gives none.
  for (const Side& c : std::vector<Side>{{360.0, 270.0, true, 20.0, WindSide::left},
                                         {180.0, 270.0, true, 20.0, WindSide::right},
                                         {360.0, 360.0, true, 20.0, WindSide::none},
                                         {360.0, 10.0, true, 17.0, WindSide::none},  // 2.95 kt across
                                         {360.0, 10.0, true, 18.0, WindSide::right},
                                         {360.0, 270.0, false, 20.0, WindSide::none},
                                         {std::nullopt, 270.0, true, 20.0, WindSide::none},
                                         {360.0, std::nullopt, true, 20.0, WindSide::none},
                                         {360.0, 270.0, true, -20.0, WindSide::none}}) {
    EXPECT_EQ(crosswind_side(c.runway, c.wind, c.known, c.speed), c.side);
  }
  // The difference is taken the short way through north: 350 to 5 is 15 degrees and still counts
  // as on heading, 350 to 6 is 16 and does not.
  EXPECT_EQ(heading_advice(350.0, 5.0, "x", 3), HeadingAdvice(OnHeading{3}));
  // The heading to turn to is rounded to the nearest five, here 6 to 5, but only after the 15
  // degree check, which uses the exact value. The flag is true for a turn to the right.
  EXPECT_EQ(heading_advice(350.0, 6.0, "x", 3), HeadingAdvice(TurnToHeading{"x", 5.0, true, 3}));
  EXPECT_EQ(heading_advice(10.0, 358.0, "x", 1), HeadingAdvice(OnHeading{1}));
  // 358 rounds up to 360 and is given as 0; the short way from 90 is to the left.
  EXPECT_EQ(heading_advice(90.0, 358.0, "y", 1), HeadingAdvice(TurnToHeading{"y", 0.0, false, 1}));
  // At exactly 180 degrees both ways are equally long, and the result is a left turn.
  EXPECT_EQ(heading_advice(0.0, 180.0, "z", 0), HeadingAdvice(TurnToHeading{"z", 180.0, false, 0}));
}

}  // namespace
}  // namespace avrel::copilot::coach::monitor_rules
