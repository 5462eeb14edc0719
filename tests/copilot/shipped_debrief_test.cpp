// The shipped callout files render every line of a flight debrief, in both
// languages, with the slots the debrief gives them.

#include <avrel/copilot/debrief.hpp>
#include <avrel/copilot/knowledge.hpp>
#include <avrel/copilot/state.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

namespace avrel::copilot::coach::shipped_debrief {
namespace {

std::filesystem::path shipped_assets() {
  const char* root = std::getenv("AVREL_SOURCE_DIR");
  return std::filesystem::path(root != nullptr ? root : ".") / "data" / "assets" / "instructor";
}

// Every finding but the good ones that the bad ones exclude.
FlightStats troubled_flight() {
  FlightStats s;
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
  takeoff.briefed_vr_kt = 55.0;
  takeoff.liftoff_ias_kt = 70.0;
  takeoff.briefed_vy_kt = 74.0;
  takeoff.climb_average_kt = 60.0;
  takeoff.briefed_flap_height_ft = 400.0;
  takeoff.flap_retraction_agl_ft = 200.0;
  s.takeoffs = {takeoff};
  s.landings = {LandingRecord{100.0, 700.0, 60.0, 1200.0, 40.0, true}};
  s.briefing_check = BriefingCheckCounts{3, 2, 1};
  s.fastest_taxi_kt = 30.0;
  return s;
}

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
  s.instructor_briefed = true;
  return s;
}

TEST(ShippedDebrief, EveryFindingRendersInBothLanguages) {
  const RadioTally troubled_radio{20, 5, 3, 4, 2};
  const RadioTally smooth_radio{8, 8, 0, 0, 0};
  std::set<std::string> seen;
  for (const Language language : {Language::English, Language::Spanish}) {
    SCOPED_TRACE(phraseology::language_code(language));
    auto tables = load_callouts(shipped_assets(), language);
    ASSERT_TRUE(tables) << tables.error().describe();
    const CoachState state(std::move(*tables), InstructorMode::on);
    EXPECT_FALSE(phrase_or_empty(state, "debrief-nothing").empty());
    FlightStats unbriefed;  // the one finding the troubled flight's checked briefing excludes
    unbriefed.takeoffs = {TakeoffRecord{}};
    for (const auto& [stats, radio] : {std::pair{troubled_flight(), troubled_radio},
                                       {smooth_flight(), smooth_radio},
                                       {unbriefed, RadioTally{}}}) {
      auto lines = render_flight_debrief(flight_debrief_findings(stats, radio), language);
      const std::vector<Lesson> lessons = {{"Crosswind landings", false}, {"Engine failure after takeoff", true}};
      lines.push_back(*debrief_study_lines(lessons));
      for (const PhraseLine& line : lines) {
        seen.insert(line.key);
        const auto text = render_callout(state, line.key, line.slots, Severity::information);
        ASSERT_TRUE(text) << line.key;
        EXPECT_EQ(text->text.find('{'), std::string::npos) << line.key << ": " << text->text;
      }
    }
  }
  EXPECT_EQ(seen.size(), 34u + 4u);  // every finding, the three heading lines and the study line
}

}  // namespace
}  // namespace avrel::copilot::coach::shipped_debrief
