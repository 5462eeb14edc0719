// The shipped callout files render every line of a flight debrief, in both
// languages, with the slots the debrief gives them.

#include <avrel/copilot/debrief.hpp>
#include <avrel/copilot/knowledge.hpp>
#include <avrel/copilot/state.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>

namespace avrel::copilot::coach::shipped_debrief {
namespace {

// Without the variable the path starts at the working directory, so the tests then have to run
// from the source root. The null check comes first because a path cannot be built from a null
// pointer.
std::filesystem::path shipped_assets() {
  const char* root = std::getenv("AVREL_SOURCE_DIR");
  return std::filesystem::path(root != nullptr ? root : ".") / "data" / "assets" / "instructor";
}

// Every finding but the good ones that the bad ones exclude.
FlightStats troubled_flight() {
  FlightStats s;
  // Loops over pointers so that the assignment reaches the members of s and not copies of them.
  for (Exceedance* limit : {&s.vne, &s.vfe, &s.bank, &s.stall, &s.sink}) {
    *limit = Exceedance{12.0, 4.0, 2, false};
  }
  s.altitude_deviations = 2;
  s.worst_altitude_deviation_ft = 310.0;
  s.leanest_mixture = MixtureLow{60.0, 3000.0};
  s.worst_trim_percent = 30.0;
  s.fuel_imbalance = FuelImbalance{40.0, 20.0};
  s.lowest_endurance = FuelEndurance{35.0, 45.0};
  s.squawk_mismatch = SquawkMismatch{4721, 75.0};
  s.not_replying_s = 90.0;
  s.icing = IcingExposure{120.0, -3.0};
  TakeoffRecord takeoff;
  takeoff.parking_brake_roll = true;
  // Each briefed figure is missed by a wide margin: lift-off 15 kt late, climb 14 kt slow, and
  // flaps up at 200 ft where 400 ft was briefed.
  takeoff.briefed_vr_kt = 55.0;
  takeoff.liftoff_ias_kt = 70.0;
  takeoff.briefed_vy_kt = 74.0;
  takeoff.climb_average_kt = 60.0;
  takeoff.briefed_flap_height_ft = 400.0;
  takeoff.flap_retraction_agl_ft = 200.0;
  s.takeoffs = {takeoff};
  s.landings = {LandingRecord{100.0, 700.0, 60.0, 1200.0, 40.0, true}};
  // The counts are right, wrong and missing items, in that order, so this briefing has 2 wrong and
  // 1 missing.
  s.briefing_check = BriefingCheckCounts{3, 2, 1};
  s.fastest_taxi_kt = 30.0;
  return s;
}

// The counterpart of the troubled flight, for the findings that praise: lift-off and climb within
// 1 kt of the briefed speeds, a gentler landing, and a briefing with nothing wrong or missing.
FlightStats smooth_flight() {
  FlightStats s;
  s.airborne_s = 1800.0;
  TakeoffRecord takeoff;
  takeoff.briefed_vr_kt = 55.0;
  takeoff.liftoff_ias_kt = 56.0;
  takeoff.briefed_vy_kt = 74.0;
  takeoff.climb_average_kt = 73.0;
  s.takeoffs = {takeoff};
  s.landings = {LandingRecord{100.0, 200.0, 60.0, 600.0, 10.0, false}};
  s.briefing_check = BriefingCheckCounts{17, 0, 0};
  return s;
}

TEST(ShippedDebrief, EveryFindingRendersInBothLanguages) {
  const RadioTally troubled_radio{20, 5, 3, 4, 2};
  const RadioTally smooth_radio{8, 8, 0, 0, 0};
  // Collects the line keys over both languages and all four flights. A key met several times
  // counts once, so the total at the end shows whether some finding was never produced.
  std::set<std::string> seen;
  for (const Language language : {Language::English, Language::Spanish}) {
    SCOPED_TRACE(phraseology::language_code(language));
    auto tables = load_callouts(shipped_assets(), language);
    ASSERT_TRUE(tables) << tables.error().describe();
    // The tables are moved into the state, so from here on they are reached only through it.
    const CoachState state(std::move(*tables), InstructorMode::on);
    EXPECT_FALSE(phrase_or_empty(state, "debrief-nothing").empty());
    FlightStats unbriefed;  // the one finding the troubled flight's checked briefing excludes
    unbriefed.takeoffs = {TakeoffRecord{}};
    // No single flight can give every finding, since some exclude others. The last pair, with
    // empty statistics, brings in the heading for a flight that never took off.
    for (const auto& [stats, radio] : {std::pair{troubled_flight(), troubled_radio},
                                       {smooth_flight(), smooth_radio},
                                       {unbriefed, RadioTally{}},
                                       {FlightStats{}, RadioTally{}}}) {
      auto lines = render_flight_debrief(flight_debrief_findings(stats, radio), language);
      const std::vector<Lesson> lessons = {{"Crosswind landings", false}, {"Engine failure after takeoff", true}};
      // The study line does not come from the flight's findings, so it is added here to be
      // rendered like the rest.
      lines.push_back(*debrief_study_lines(lessons));
      for (const PhraseLine& line : lines) {
        seen.insert(line.key);
        const auto text = render_callout(state, line.key, line.slots, Severity::information);
        ASSERT_TRUE(text) << line.key;
        // A brace left in the text means the shipped phrase names a slot that the debrief did not
        // fill.
        EXPECT_EQ(text->text.find('{'), std::string::npos) << line.key << ": " << text->text;
      }
    }
  }
  // Every finding, the four heading lines (the flight's or the one of a
  // flight that never took off, to work on, well done) and the study line.
  EXPECT_EQ(seen.size(), 34u + 5u);
}

// What the pilot hears, line by line, in each language: one count of each
// said in the singular, a faulty briefing judged once although the instructor
// also briefed, and a flight that never left the ground told as such.
TEST(ShippedDebrief, OneVerdictPerBriefingAndEachCountInItsNumber) {
  // Counts of one throughout, so that a plural form in a shipped phrase shows up; 60 s airborne
  // must read as 1 minute.
  FlightStats once;
  once.airborne_s = 60.0;
  once.vne = Exceedance{12.0, 1.0, 1, false};
  once.stall = Exceedance{1.0, 1.0, 1, false};
  once.altitude_deviations = 1;
  once.worst_altitude_deviation_ft = 210.0;
  once.takeoffs = {TakeoffRecord{}};
  once.landings = {LandingRecord{100.0, 200.0, 60.0, 600.0, 10.0, false}};
  // Set together with a faulty check: the praise for a complete briefing must not appear beside
  // the line that counts the faults.
  once.instructor_briefed = true;
  once.briefing_check = BriefingCheckCounts{2, 5, 1};
  // Heard holds whole lines, compared exactly. Never holds fragments, looked for inside each
  // rendered line.
  const struct {
    Language language;
    FlightStats stats;
    std::vector<std::string> heard;  // in order
    std::vector<std::string> never;
  } cases[] = {
      {Language::English, once,
       {"Flight debrief: 1 minute airborne, 1 takeoff, 1 landing.",
        "You passed the never-exceed speed 1 time, up to 12 knots over, for 1 second.",
        "The stall warning sounded 1 time.", "1 altitude deviation, the worst 210 feet.",
        "Your takeoff briefing had 5 wrong and 1 missing item."},
       {"A complete takeoff briefing."}},
      {Language::Spanish, once,
       {"Debriefing del vuelo: 1 minuto en el aire, 1 despegue, 1 aterrizaje.",
        "Pasaste la velocidad nunca exceder 1 vez, hasta 12 nudos de más, durante 1 segundo.",
        "La alarma de pérdida sonó 1 vez.", "1 desvío de altitud, el peor de 210 pies.",
        "Tu briefing de despegue tuvo 5 ítems incorrectos y 1 faltante."},
       {"Un briefing de despegue completo."}},
      {Language::English, FlightStats{}, {"Flight debrief: we never left the ground."}, {"0 minutes", "0 takeoffs"}},
      {Language::Spanish, FlightStats{}, {"Debriefing del vuelo: no llegamos a despegar."}, {"0 minutos", "0 despegues"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(phraseology::language_code(c.language));
    auto tables = load_callouts(shipped_assets(), c.language);
    ASSERT_TRUE(tables) << tables.error().describe();
    const CoachState state(std::move(*tables), InstructorMode::on);
    std::vector<std::string> texts;
    for (const PhraseLine& line : render_flight_debrief(flight_debrief_findings(c.stats, {}), c.language)) {
      const auto text = render_callout(state, line.key, line.slots, Severity::information);
      ASSERT_TRUE(text) << line.key;
      texts.push_back(text->text);
    }
    auto at = texts.begin();
    for (const auto& want : c.heard) {
      // Each search starts where the last one ended, so the expected lines must come in this
      // order, though others may stand between them.
      at = std::find(at, texts.end(), want);
      ASSERT_NE(at, texts.end()) << want << " in " << ::testing::PrintToString(texts);
    }
    for (const auto& bad : c.never) {
      // Goes over all the lines again for each fragment, wherever the ordered search stopped.
      for (const auto& text : texts) EXPECT_EQ(text.find(bad), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace avrel::copilot::coach::shipped_debrief
