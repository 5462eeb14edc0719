/*
 * Checks how flight samples become statistics, and how those statistics become debrief findings,
 * JSON and spoken lines. Flight feeds simulated samples to the trackers, which build up a
 * FlightStats; flight_debrief_findings turns that and a RadioTally into ranked findings, which the
 * writers and renderers then format. Many FlightDebrief tests skip the simulation and fill
 * FlightStats directly, so that a single value can sit at a limit. The FlightStats tests call the
 * trackers and read the stored values. Sample order matters, because the trackers compare a sample
 * with what came before it.
 */
#include <avrel/copilot/debrief.hpp>
#include <avrel/copilot/debrief_records.hpp>
#include <avrel/copilot/flight_stats.hpp>
#include <avrel/copilot/state.hpp>

#include <avrel/phraseology/number.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace avrel::copilot::coach {
namespace {

// A flight scripted at 5 Hz: each helper flies some seconds of one kind and
// feeds every sample to the trackers as the instructor step does.
class Flight {
 public:
  // Tests change sample between steps and read stats afterwards. A value set in sample stays in
  // force until it is overwritten, so a helper has to reset whatever the next stretch must not
  // inherit.
  CoachSample sample;
  FlightStats stats;
  BriefedValues briefed;

  Flight() {
    sample.on_ground = true;
    sample.phase = "parked";
    sample.gear_down = true;
  }

  // The deviation applies to this one sample; a later step without an argument passes an empty one
  // again.
  void step(std::optional<double> deviation = std::nullopt) {
    track_flight(stats, sample, briefed, deviation);
    track_icing(stats, sample);
    // The clock moves on after tracking, so the first sample is seen at 0 s and clock_s holds the
    // time of the next sample.
    sample.clock_s += 0.2;
  }
  void fly_s(double seconds) {
    // Adding 0.5 rounds to the nearest whole sample: 4 s gives 20 steps, and a product a hair
    // under a whole number does not lose its last one.
    for (int i = 0; i < static_cast<int>(seconds * 5.0 + 0.5); ++i) {
      step();
    }
  }
  // Sets the state without feeding it to the trackers; call step or fly_s afterwards. Groundspeed
  // keeps its last value.
  void airborne(double agl, double ias, double vs) {
    sample.on_ground = false;
    sample.height_above_ground_ft = agl;
    // The ground is taken to lie at 400 ft, so 1,500 ft above it reads as an altitude of 1,900 ft.
    sample.altitude_ft = agl + 400.0;
    sample.indicated_airspeed_kt = ias;
    sample.vertical_speed_fpm = vs;
  }
  // Zeroes the vertical speed as well, so a touchdown sink rate can only come from the airborne
  // sample before it. Airspeed equals groundspeed, as in still air.
  void ground(double gs) {
    sample.on_ground = true;
    sample.height_above_ground_ft = 0.0;
    sample.groundspeed_kt = gs;
    sample.indicated_airspeed_kt = gs;
    sample.vertical_speed_fpm = 0.0;
  }
};

// Keeps the order and any repeated ids, so comparing the result also checks the ranking.
std::vector<std::string> ids(const FlightDebrief& debrief) {
  std::vector<std::string> out;
  for (const auto& finding : debrief.findings) {
    out.push_back(finding.id);
  }
  return out;
}

// Returns the first match, or null when the id is absent. The pointer refers into the debrief,
// which must outlive it.
const FlightFinding* find(const FlightDebrief& debrief, std::string_view id) {
  for (const auto& finding : debrief.findings) {
    if (finding.id == id) {
      return &finding;
    }
  }
  return nullptr;
}

// Taxi at 27 kt, a take-off roll with the parking brake at 0.6, a gear-down
// climb past 1,000 ft, 65 degrees of bank for 4 s, an altitude deviation of
// 310 ft and a 700 fpm touchdown.
Flight scripted_circuit() {
  Flight flight;
  flight.sample.phase = "taxi";
  flight.ground(27.0);
  flight.fly_s(60.0);
  flight.sample.phase = "takeoff";
  flight.sample.parking_brake_ratio = 0.6;
  for (int i = 0; i < 100; ++i) {
    // The roll runs from 5 to 54.5 kt in 20 s, which leaves the last ground sample well above the
    // 20 kt a take-off needs.
    flight.ground(5.0 + i * 0.5);
    flight.step();
  }
  flight.sample.parking_brake_ratio = 0.0;
  flight.sample.phase = "climb";
  for (int i = 0; i < 300; ++i) {
    // Height goes from 10 to 1,505 ft in 300 samples. The airspeed is held at 70 kt so that the
    // climb average has an exact expected value.
    flight.airborne(10.0 + i * 5.0, 70.0, 700.0);
    flight.step();
  }
  flight.sample.phase = "cruise";
  flight.airborne(1500.0, 95.0, 0.0);
  flight.fly_s(60.0);
  flight.sample.bank_deg = 65.0;
  flight.fly_s(4.0);
  flight.sample.bank_deg = 0.0;
  // One sample carries the deviation and the next ones carry none, so it counts as a single
  // altitude bust.
  flight.step(310.0);
  flight.fly_s(60.0);
  flight.sample.phase = "approach";
  for (int i = 0; i < 500; ++i) {
    flight.airborne(1500.0 - i * 3.0, 65.0, -450.0);
    flight.step();
  }
  // The last airborne sample carries the 700 fpm sink that the debrief reports, because ground()
  // sets the vertical speed to 0 on the next one.
  flight.airborne(0.5, 60.0, -700.0);
  flight.step();
  flight.sample.phase = "landing";
  // Rolling at 50 kt in the landing phase must not count as taxiing: the expected taxi speed stays
  // 27 kt.
  flight.ground(50.0);
  flight.fly_s(20.0);
  return flight;
}

TEST(FlightDebrief, ScriptedCircuitGivesItsFindingsInRankOrder) {
  const Flight flight = scripted_circuit();
  // The script feeds 1,922 samples. Dividing the clock by the 0.2 s step gives that count back and
  // shows that the whole flight ran.
  EXPECT_GT(flight.sample.clock_s / 0.2, 1400.0);

  const FlightDebrief debrief = flight_debrief_findings(flight.stats, RadioTally{});
  // Ranks run from safety through caution and technique to good. The empty radio tally adds no
  // finding of its own.
  EXPECT_EQ(ids(debrief), (std::vector<std::string>{"fd-bank", "fd-altitude-bust", "fd-parking-brake-roll",
                                                    "fd-firm-touchdown", "fd-no-briefing", "fd-taxi-fast",
                                                    "fd-good-stable"}));
  EXPECT_EQ(find(debrief, "fd-bank")->slots.at("worst"), "65");
  EXPECT_EQ(find(debrief, "fd-altitude-bust")->slots, (SlotMap{{"count", "1"}, {"worst", "310"}}));
  EXPECT_EQ(find(debrief, "fd-firm-touchdown")->slots.at("worst"), "700");
  EXPECT_EQ(find(debrief, "fd-taxi-fast")->slots.at("gs"), "27");
  // Twenty samples in a row at 65 degrees make one episode, not twenty.
  EXPECT_EQ(flight.stats.bank.episodes, 1u);
  EXPECT_EQ(debrief.takeoffs, 1u);
  EXPECT_EQ(debrief.landings, 1u);
  ASSERT_TRUE(flight.stats.takeoffs[0].climb_average_kt);
  EXPECT_DOUBLE_EQ(*flight.stats.takeoffs[0].climb_average_kt, 70.0);
}

// Each threshold just at and just past its limit.
// The bytes are those of Python's json.dumps(..., separators=(",", ":")) over
// the same object.
TEST(FlightDebrief, WrittenAsCompactJson) {
  // The 1,422 airborne samples last about 284 s, or 4.7 minutes, which is written as 5.
  std::string out;
  debrief_records::write_debrief(flight_debrief_findings(scripted_circuit().stats, RadioTally{}), out);
  EXPECT_EQ(out,
            R"({"airborneMinutes":5,"takeoffs":1,"landings":1,"findings":[{"id":"fd-bank","rank":"safety","slots":{"worst":"65"}},{"id":"fd-altitude-bust","rank":"safety","slots":{"count":"1","worst":"310"}},{"id":"fd-parking-brake-roll","rank":"safety","slots":{}},{"id":"fd-firm-touchdown","rank":"caution","slots":{"worst":"700"}},{"id":"fd-no-briefing","rank":"caution","slots":{}},{"id":"fd-taxi-fast","rank":"technique","slots":{"gs":"27"}},{"id":"fd-good-stable","rank":"good","slots":{}}]})");

  // The string is reused, so it is emptied to let each comparison see one written value.
  out.clear();
  debrief_records::write_debrief(FlightDebrief{{}, 12, 1, 1}, out);
  EXPECT_EQ(out, R"({"airborneMinutes":12,"takeoffs":1,"landings":1,"findings":[]})");
  out.clear();
  debrief_records::write_finding_rank(FindingRank::technique, out);
  EXPECT_EQ(out, R"("technique")");
}

TEST(FlightDebrief, SummaryKeepsOnlyFindingIds) {
  // The capitals in the first id and the 44 bytes of the second rule them out. The third has 3 +
  // 40 = 43 bytes, the longest length shown to pass.
  const std::vector<FlightFinding> findings = {
      {"FD-Stall", {}, FindingRank::safety},
      {"fd-" + std::string(41, 'a'), {}, FindingRank::safety},  // 44 bytes
      {"fd-" + std::string(40, 'a'), {}, FindingRank::caution},
      {"fd-taxi-fast", {{"gs", "27"}}, FindingRank::technique},
  };
  const auto kept = debrief_records::summary_findings(findings);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].id.size(), 43u);
  EXPECT_EQ(kept[0].rank, "caution");
  EXPECT_EQ(kept[1], (efb::session::DebriefFinding{"fd-taxi-fast", "technique", {{"gs", std::string("27")}}}));
}

TEST(FlightDebrief, ThresholdsSitJustPastTheirLimits) {
  struct Case {
    const char* what;
    FlightStats stats;
    RadioTally radio;
    const char* id;
    bool expected;
  };
  // Starts from default statistics and applies one change, so a case differs from an empty flight
  // only in what it names.
  const auto with = [](auto change) {
    FlightStats stats;
    change(stats);
    return stats;
  };
  // With 55 kt briefed, lifting off at 60 is 5 kt off and passes, while 49.5 is 5.5 kt off and is
  // reported. Being early counts as much as being late.
  const auto takeoff = [](double liftoff_ias) {
    TakeoffRecord record;
    record.briefed_vr_kt = 55.0;
    record.liftoff_ias_kt = liftoff_ias;
    return record;
  };
  const std::vector<Case> cases = {
      {"taxi 25 kt", with([](FlightStats& s) { s.fastest_taxi_kt = 25.0; }), {}, "fd-taxi-fast", false},
      {"taxi 25.1 kt", with([](FlightStats& s) { s.fastest_taxi_kt = 25.1; }), {}, "fd-taxi-fast", true},
      {"airborne 60 s", with([](FlightStats& s) { s.airborne_s = 60.0; }), {}, "fd-good-limits", false},
      {"airborne 61 s", with([](FlightStats& s) { s.airborne_s = 61.0; }), {}, "fd-good-limits", true},
      {"rotation 5 kt off", with([&](FlightStats& s) { s.takeoffs = {takeoff(60.0)}; }), {}, "fd-rotation", false},
      {"rotation 5.5 kt off", with([&](FlightStats& s) { s.takeoffs = {takeoff(49.5)}; }), {}, "fd-rotation", true},
      {"two say-agains", {}, {.say_again = 2}, "fd-say-again", false},
      {"three say-agains", {}, {.say_again = 3}, "fd-say-again", true},
      {"takeoff, no briefing", with([&](FlightStats& s) { s.takeoffs = {TakeoffRecord{}}; }), {}, "fd-no-briefing",
       true},
      {"takeoff, checked briefing",
       with([&](FlightStats& s) {
         // A take-off is recorded because the missing-briefing finding depends on one. The
         // presence of a briefing check, whatever its counts, is enough to withhold that finding.
         s.takeoffs = {TakeoffRecord{}};
         s.briefing_check = BriefingCheckCounts{3, 1, 0};
       }),
       {},
       "fd-no-briefing",
       false},
      {"takeoff, instructor briefed",
       with([&](FlightStats& s) {
         s.takeoffs = {TakeoffRecord{}};
         s.instructor_briefed = true;
       }),
       {},
       "fd-no-briefing",
       false},
      {"clean check", with([](FlightStats& s) { s.briefing_check = BriefingCheckCounts{5, 0, 0}; }), {},
       "fd-good-briefing", true},
  };
  for (const Case& c : cases) {
    const FlightDebrief debrief = flight_debrief_findings(c.stats, c.radio);
    // Compares presence with expectation, so a case fails both when its finding is missing and
    // when it appears unasked.
    EXPECT_EQ(find(debrief, c.id) != nullptr, c.expected) << c.what;
  }
}

TEST(FlightDebrief, SlotTextsRoundAsSpokenAndNeverReadMinusZero) {
  FlightStats stats;
  // The code is held as the number 12 and shown with four digits as 0012.
  stats.squawk_mismatch = SquawkMismatch{12, 61.0};
  // Seconds are cut, not rounded: 75.9 reads 75.
  stats.not_replying_s = 75.9;
  // Temperatures round to the nearest degree. Here -0.4 must give 0 and not -0, while -0.6 further
  // down gives -1.
  stats.icing = IcingExposure{90.0, -0.4};
  auto debrief = flight_debrief_findings(stats, {});
  EXPECT_EQ(find(debrief, "fd-squawk-mismatch")->slots, (SlotMap{{"assigned", "0012"}, {"seconds", "61"}}));
  EXPECT_EQ(find(debrief, "fd-transponder-standby")->slots.at("seconds"), "75");
  EXPECT_EQ(find(debrief, "fd-pitot-heat-icing")->slots.at("oat"), "0");
  stats.icing->lowest_oat_c = -0.6;
  // 9999 is no valid transponder code, since its digits run from 0 to 7; the slot is held to the
  // highest one, 7777.
  stats.squawk_mismatch->assigned = 9999;
  debrief = flight_debrief_findings(stats, {});
  EXPECT_EQ(find(debrief, "fd-pitot-heat-icing")->slots.at("oat"), "-1");
  EXPECT_EQ(find(debrief, "fd-squawk-mismatch")->slots.at("assigned"), "7777");
}

TEST(FlightDebrief, EveryTakeoffIsJudgedOnItsOwn) {
  FlightStats stats;
  // Against 55 kt briefed these are 0, 9 and 10 kt off, so two of the three are reported.
  for (double ias : {55.0, 64.0, 45.0}) {
    TakeoffRecord record;
    record.briefed_vr_kt = 55.0;
    record.liftoff_ias_kt = ias;
    stats.takeoffs.push_back(record);
  }
  const FlightDebrief debrief = flight_debrief_findings(stats, {});
  int rotations = 0;
  for (const auto& finding : debrief.findings) {
    rotations += finding.id == "fd-rotation";
  }
  EXPECT_EQ(rotations, 2);
  // One exact rotation earns no praise while others were off.
  EXPECT_EQ(find(debrief, "fd-good-rotation"), nullptr);
  // Repeated ids are kept, one for each take-off. The missing briefing appears although a rotation
  // speed is set, because neither a briefing check nor an instructor briefing is recorded.
  EXPECT_EQ(improvement_ids(debrief), (std::vector<std::string>{"fd-no-briefing", "fd-rotation", "fd-rotation"}));
}

TEST(FlightDebrief, RenderedLinesSpeakTheAssignedCodeAndGroupByGood) {
  FlightStats stats;
  stats.squawk_mismatch = SquawkMismatch{12, 61.0};
  stats.airborne_s = 600.0;
  const auto lines = render_flight_debrief(flight_debrief_findings(stats, {.correct_readbacks = 4}), Language::English);
  // The six lines are the header, a heading with one finding to improve, and a heading with two
  // good ones.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], (PhraseLine{"debrief-flight-header",
                                  {{"landings", "0"}, {"landings_many", "1"}, {"minutes", "10"}, {"minutes_many", "1"},
                                   {"takeoffs", "0"}, {"takeoffs_many", "1"}}}));
  EXPECT_EQ(lines[1].key, "debrief-flight-improve");
  EXPECT_EQ(lines[2].key, "fd-squawk-mismatch");
  // The finding carries the digits 0012, while the rendered line must carry the spoken form; the
  // next check rules out the digits being passed straight through.
  EXPECT_EQ(lines[2].slots.at("assigned"), phraseology::number::squawk(12, Language::English));
  EXPECT_NE(lines[2].slots.at("assigned"), "0012");
  EXPECT_EQ(lines[3].key, "debrief-flight-good");
  EXPECT_EQ(lines[4].key, "fd-good-limits");
  EXPECT_EQ(lines[5], (PhraseLine{"fd-good-readbacks", {{"count", "4"}, {"count_many", "1"}}}));

  // With nothing left to improve, that heading disappears too. An empty debrief leaves the header
  // alone.
  stats.squawk_mismatch.reset();
  const auto good_only = render_flight_debrief(flight_debrief_findings(stats, {}), Language::Spanish);
  ASSERT_EQ(good_only.size(), 3u);
  EXPECT_EQ(good_only[1].key, "debrief-flight-good");
  EXPECT_EQ(render_flight_debrief(FlightDebrief{}, Language::English).size(), 1u);
}

TEST(FlightDebrief, StudyLineNamesTheFirstTwoTitledLessons) {
  // Blank and empty titles are passed over before the first two are taken, so Crosswind and Flaps
  // are named and Third is not. Flaps is flagged false, and the line asks for study; a lone lesson
  // flagged true gives review and no second slot.
  const std::vector<Lesson> lessons = {{"  ", true}, {"Crosswind", true}, {"", false}, {"Flaps", false}, {"Third", true}};
  EXPECT_EQ(debrief_study_lines(lessons),
            (PhraseLine{"debrief-study", {{"first", "Crosswind"}, {"second", "Flaps"}, {"study", "1"}}}));
  const std::vector<Lesson> done = {{"Crosswind", true}};
  EXPECT_EQ(debrief_study_lines(done), (PhraseLine{"debrief-study", {{"first", "Crosswind"}, {"review", "1"}}}));
  const std::vector<Lesson> blank = {{" ", false}};
  EXPECT_EQ(debrief_study_lines(blank), std::nullopt);
}

// Trackers on single samples.
TEST(FlightStats, LiftoffNeedsAGroundSampleBeforeItAndMoreThanTwentyKnots) {
  Flight first_airborne;
  // This overwrites the constructor's ground state before any step, so the trackers never see the
  // aircraft on the ground and record no take-off.
  first_airborne.airborne(500.0, 90.0, 0.0);
  first_airborne.fly_s(2.0);
  EXPECT_TRUE(first_airborne.stats.takeoffs.empty());

  Flight slow;
  slow.ground(20.0);
  slow.step();
  // Exactly 20 kt is not enough for a take-off, yet coming back down still records a landing. Its
  // sink is 0, not -300, as the aircraft was climbing.
  slow.airborne(2.0, 20.0, 300.0);
  slow.step();
  slow.ground(10.0);
  slow.step();
  EXPECT_TRUE(slow.stats.takeoffs.empty());
  ASSERT_EQ(slow.stats.landings.size(), 1u);
  EXPECT_EQ(slow.stats.landings[0].touchdown_sink_fpm, 0.0);  // climbing before touchdown
}

TEST(FlightStats, PausedSamplesChangeNothingAndAGapCountsAtMostTwoSeconds) {
  Flight flight;
  flight.airborne(3000.0, 100.0, 0.0);
  flight.step();
  const double before = flight.stats.airborne_s;
  flight.sample.paused = true;
  flight.sample.bank_deg = 80.0;
  // The next live sample comes at 100.4 s, after the counted one at 0 s. Of that gap only 2 s may
  // be added to the airborne time.
  flight.sample.clock_s += 100.0;
  flight.step();
  EXPECT_EQ(flight.stats.bank.episodes, 0u);
  EXPECT_EQ(flight.stats.airborne_s, before);
  flight.sample.paused = false;
  // The bank is still 80 degrees, so the first live sample opens the episode that the paused one
  // did not.
  flight.step();
  EXPECT_DOUBLE_EQ(flight.stats.airborne_s, before + 2.0);
  EXPECT_EQ(flight.stats.bank.episodes, 1u);
}

TEST(FlightStats, LimitsStartNoEpisodeAtTheirExactValue) {
  Flight flight;
  // Sink, bank and flap ratio sit at their limits. The airspeed is 10 kt over the flap speed, so
  // only the flap ratio of 0.1 holds that episode back.
  flight.airborne(1000.0, 100.0, -1500.0);
  flight.sample.bank_deg = -60.0;
  flight.sample.flap_ratio = 0.1;
  flight.sample.vfe_kt = 90.0;
  flight.fly_s(2.0);
  EXPECT_EQ(flight.stats.bank.episodes + flight.stats.sink.episodes + flight.stats.vfe.episodes, 0u);
  flight.sample.bank_deg = -61.0;
  flight.fly_s(1.0);
  // A second of level flight ends the first episode, so the bank to the other side starts another.
  flight.sample.bank_deg = 0.0;
  flight.fly_s(1.0);
  flight.sample.bank_deg = 62.0;
  flight.fly_s(1.0);
  EXPECT_EQ(flight.stats.bank.episodes, 2u);
  // The worst value is the excess over the limit, 62 - 60 = 2, whichever way the aircraft banks.
  EXPECT_DOUBLE_EQ(flight.stats.bank.worst, 2.0);
}

TEST(FlightStats, SquawkMismatchIsStoredOnlyPastSixtyWholeSeconds) {
  struct Case {
    double seconds;
    std::uint32_t code;
    bool stored;
  };
  // Only whole seconds count: 60.8 is cut to 60, which is not past 60, while 61 is. The emergency
  // code 7700 is never a mismatch, even after 120 s.
  for (const Case c : {Case{60.8, 1200, false}, Case{61.0, 1200, true}, Case{120.0, 7700, false}}) {
    FlightStats stats;
    CoachSample sample;
    sample.on_ground = false;
    const TransponderValues values{.assigned = 4721, .code = c.code, .mode = 2};
    // Samples 0.2 s apart: the timer starts at 0 on the first one.
    for (int i = 0; i * 0.2 <= c.seconds + 1e-9; ++i) {
      sample.clock_s = i * 0.2;
      track_transponder(stats, sample, values);
    }
    EXPECT_EQ(stats.squawk_mismatch.has_value(), c.stored) << c.seconds << " " << c.code;
    if (c.stored) {
      EXPECT_NEAR(stats.squawk_mismatch->seconds, c.seconds, 1e-6);
      EXPECT_EQ(stats.squawk_mismatch->assigned, 4721);
    }
  }
}

TEST(FlightStats, IcingNeedsThePitotHeatKnownOff) {
  for (const std::optional<bool> heat : {std::optional<bool>{}, std::optional<bool>{false}}) {
    Flight flight;
    flight.airborne(4000.0, 100.0, 0.0);
    flight.sample.outside_air_temperature_c = -2.0;
    flight.sample.pitot_heat_on = heat;
    // The helper's altitude of 4,400 ft and its height of 4,000 ft both lie between 3,000 and
    // 6,000 ft, so the cloud condition holds in both runs.
    flight.sample.cloud_layers = std::vector<CoachCloudLayer>{{3000.0, 6000.0, 0.75}};
    flight.fly_s(70.0);
    // The only known heat value in the loop is off, so having a value here means known off; an
    // unknown heater must record nothing.
    EXPECT_EQ(flight.stats.icing.has_value(), heat.has_value());
  }
}

TEST(FlightStats, CalloutValuesKeepTheWorstAndTheLatestReserve) {
  FlightStats stats;
  CoachSample sample;
  const std::vector<Callout> callouts = {
      {"fuel-reserve", "fuel-reserve", {{"minutes", "40"}, {"reserve", "30"}}, Severity::caution, 0.0},
      {"fuel-reserve", "fuel-reserve", {{"minutes", "35"}, {"reserve", "45"}}, Severity::caution, 0.0},
      {"takeoff-trim", "takeoff-trim", {{"percent", "abc"}}, Severity::caution, 0.0},
      {"takeoff-mixture", "takeoff-mixture", {{"percent", "70"}, {"da", "3000"}}, Severity::caution, 0.0},
      {"takeoff-mixture", "takeoff-mixture", {{"percent", "70"}, {"da", "5000"}}, Severity::caution, 0.0},
  };
  // The callouts are taken in list order. The lower endurance of 35 minutes wins, and its reserve
  // rises from 30 to 45 with it.
  track_callout_values(stats, sample, callouts);
  ASSERT_TRUE(stats.lowest_endurance);
  EXPECT_EQ(stats.lowest_endurance->minutes, 35.0);
  EXPECT_EQ(stats.lowest_endurance->reserve_minutes, 45.0);
  // Text that is not a number leaves the value unset instead of storing a zero.
  EXPECT_FALSE(stats.worst_trim_percent);
  // Both mixtures are 70 percent; a tie does not replace the first, so its density altitude stays.
  EXPECT_EQ(stats.leanest_mixture->density_altitude_ft, 3000.0);
}

}  // namespace
}  // namespace avrel::copilot::coach
