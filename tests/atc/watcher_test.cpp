// The tower's own calls, fed sample by sample as the ambient loop does: the
// circuit at San Fernando across midnight UTC, runway incursions, the
// transponder calls, the gate, controlled airspace and the transition altitude.
#include <avrel/atc/elapsed.hpp>
#include <avrel/atc/ground.hpp>
#include <avrel/atc/watcher.hpp>
#include <avrel/navdata/geodesy.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sadf.hpp"

namespace avrel::atc::testing {
namespace {

using clearance::ClearanceWatcher;
using navdata::position::EnteredRunway;
using navdata::position::LeftRunway;
using traffic_info::RunwayOccupancy;

// Seconds since midnight UTC for 23:59:50: 23 * 3600 + 59 * 60 + 50 = 86390. The tests that start
// here and go on with small numbers such as 9.0 check that elapsed time is measured across the
// wrap.
constexpr double k2359_50 = 86390.0;

// One simulator sample as the ambient loop sees it.
struct Sample {
  // Seconds of the UTC day. It starts again from 0 at midnight, so a later sample can carry a
  // smaller number than the one before it.
  double time = 0.0;
  navdata::LatLon at;
  // Degrees true. The tests add 90 or 180 to the runway heading without bringing the sum back
  // below 360, so values above 360 do occur.
  double track = 0.0;
  double height_ft = 0.0;  // above ground
  bool on_ground = false;
  double vs_fpm = 0.0;
  RunwayOccupancy runway = RunwayOccupancy::Clear;
  // Runway entries and exits that happened at this sample. They are handed to the watcher in the
  // order listed, after the leg and landing calls.
  std::vector<clearance::LocationChange> changes;
  // The flight phase decides how a runway entry is judged: the same entry is an incursion in
  // "taxi" or "parked" and an ordinary one in "landing" or "takeoff".
  std::string phase = "approach";
};

// The loop's order for one sample: runway status, the committed leg and its
// sequence call, the owed landing clearance, the day period, the location
// changes. Answers the template ids said.
struct Loop {
  // Must stay the first member: the watcher and the geometry below are initialised from it, and
  // members are initialised in order of declaration.
  navdata::AptAirport aerodrome = sadf_aerodrome();
  ClearanceWatcher watcher = clearance::new_watcher(aerodrome, Language::English, "23");
  // Carries the candidate leg and its start time from one sample to the next, so a Loop must be
  // fed in time order.
  clearance::LegCommit commit;
  // Dereferenced unchecked, so the fixture aerodrome has to have a runway end 23.
  RunwayGeometry geometry = *common::runway_geometry(aerodrome, "23");
  std::vector<ControllerResponse> said;

  void feed(const Sample& s) {
    // Set before anything is asked of the watcher, because the calls on final depend on it: an
    // occupied runway gives "continue-approach", a clear one "landing-clearance".
    watcher.runway_status = s.runway;
    // The leg as this one sample shows it. It can change from sample to sample, which is why the
    // sequence call below waits for step_leg to commit it.
    const CircuitLeg leg = common::circuit_leg(geometry, s.at.lat, s.at.lon, s.track, s.height_ft, s.on_ground,
                                               s.vs_fpm, false);
    // Stores an answer only when there is one, so a silent step leaves no trace in `said` and the
    // ids can be compared as a plain list.
    auto keep = [&](std::optional<ControllerResponse> r) {
      if (r) said.push_back(std::move(*r));
    };
    // step_leg answers only at the sample that commits a new leg, not while the leg goes on, so
    // circuit_sequence_call runs once for each committed leg.
    if (const auto committed = clearance::step_leg(commit, leg, s.time)) {
      // Having left the circuit is a committed leg too, but the sequence call takes it as "no leg"
      // instead of as a leg of its own.
      const auto passed = *committed == CircuitLeg::NotInCircuit ? std::nullopt : committed;
      keep(clearance::circuit_sequence_call(watcher, passed, "LV-ABC", s.time, 0));
    }
    // Uses the leg of this very sample, not the committed one: an owed clearance has to lapse as
    // soon as final is left, without the three seconds a commit takes. An aircraft already on the
    // ground no longer counts as being on final.
    keep(clearance::landing_clearance_call(watcher, "LV-ABC", s.time, leg == CircuitLeg::Final && !s.on_ground));
    for (const auto& change : s.changes) {
      // The day period must be set before vacate_contact_ground runs, because the goodbye in that
      // call is worded from it. The 0.0 stands for an unknown local time, so the period is worked
      // out from UTC and the longitude of a runway end.
      if (std::holds_alternative<LeftRunway>(change)) {
        clearance::set_day_period(watcher, clearance::day_period_word(0.0, s.time, aerodrome.runways[0].ends[0].lon));
      }
      keep(clearance::vacate_contact_ground(watcher, change, "LV-ABC", s.phase, s.time));
    }
  }
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const auto& r : said) out.push_back(r.template_id);
    return out;
  }
};

// A point `along` NM from the threshold of 23 along the runway and `left` NM to its left.
navdata::LatLon circuit_point(const RunwayGeometry& g, double along, double left) {
  // A negative `along` lies before the threshold, on the approach side. It becomes the reversed
  // bearing with a positive distance: -1.5 goes 1.5 NM along heading + 180.
  const auto a = navdata::destination_point(g.threshold_lat, g.threshold_lon, along >= 0 ? g.heading_true
                                                                                         : g.heading_true + 180.0,
                                            std::abs(along));
  // Turning 90 degrees left of the runway heading gives the side a left-hand circuit is flown on.
  // For example, along -1.5 and left 0.8 is a point on left base.
  return *navdata::destination_point(a->lat, a->lon, g.heading_true - 90.0, left);
}

// Lets the loops below count straight through midnight while the samples carry the time of day:
// 86399 stays 86399 and 86412 becomes 12. It is meant for times that are not negative.
double wrap(double t) { return std::fmod(t, 86400.0); }

// Runs one whole circuit through the loop, with midnight falling on final. Final is first seen at
// 23:59:58 and committed three seconds later, at 00:00:01, while the runway is still occupied, so
// the pilot is told to continue. The landing clearance follows once the runway clears at 00:00:06
// and before touchdown at 00:00:12. That is less than 20 s after the previous call, so the usual
// spacing between calls must not hold it back.
TEST(ClearanceWatcher, LeftCircuitAcrossMidnightGivesTheFourCallsOnce) {
  Loop loop;
  const RunwayGeometry& g = loop.geometry;
  std::vector<Sample> samples;
  // Downwind from 23:59:35, base from 23:59:50, final from 23:59:58 with the
  // runway occupied until 00:00:06, touchdown at 00:00:12, off the runway at 00:00:20.
  for (double t = 86375.0; t < 86390.0; t += 1.0) {
    // Half a mile past the threshold and one mile to its left, flying against the runway heading.
    // Fifteen samples one second apart are far more than the three seconds a commit needs.
    samples.push_back({wrap(t), circuit_point(g, 0.5, 1.0), g.heading_true + 180.0, 1000.0});
  }
  for (double t = 86390.0; t < 86398.0; t += 1.0) {
    // Coming from the left side, a left base is flown with the runway heading plus 90, towards the
    // centreline. This leg gets no call of its own.
    samples.push_back({wrap(t), circuit_point(g, -1.5, 0.8), g.heading_true + 90.0, 800.0, false, -400.0});
  }
  for (double t = 86398.0; t < 86412.0; t += 1.0) {
    // Closes on the threshold at 0.07 NM a second: from -1.0 NM at the first sample to -1.0 + 13 *
    // 0.07 = -0.09 NM at the last, just short of the touchdown point.
    Sample s{wrap(t), circuit_point(g, -1.0 + (t - 86398.0) * 0.07, 0.0), g.heading_true, 400.0, false, -500.0};
    // Compares the unwrapped `t`, not `s.time`: 86406 is 00:00:06, whereas the wrapped time drops
    // to 0 in the middle of this loop.
    s.runway = t < 86406.0 ? RunwayOccupancy::OnRunway : RunwayOccupancy::Clear;
    samples.push_back(std::move(s));
  }
  Sample touchdown{12.0, circuit_point(g, 0.1, 0.0), g.heading_true, 0.0, true};
  touchdown.phase = "landing";
  // This entry must produce no call: in the landing phase, entering the runway is no incursion.
  touchdown.changes = {EnteredRunway{"23"}};
  samples.push_back(std::move(touchdown));
  // The landing roll, seven samples with no change of location, during which the tower must stay
  // silent.
  for (double t = 13.0; t < 20.0; t += 1.0) {
    samples.push_back({t, circuit_point(g, 0.3, 0.0), g.heading_true, 0.0, true, 0.0, RunwayOccupancy::Clear, {}, "landing"});
  }
  Sample off{20.0, circuit_point(g, 0.4, 0.02), g.heading_true - 90.0, 0.0, true};
  // The phase is already "taxi" when the runway is left, so the vacating call cannot depend on the
  // phase still being "landing" at that moment.
  off.phase = "taxi";
  off.changes = {LeftRunway{"23"}};
  samples.push_back(std::move(off));

  for (const Sample& s : samples) loop.feed(s);

  // The exact list also proves what is not said: no second sequence call on base, no repeated
  // landing clearance and no incursion at touchdown.
  EXPECT_EQ(loop.ids(), (std::vector<std::string>{"circuit-sequence", "continue-approach", "landing-clearance",
                                                  "vacate-contact-ground"}));
  // Stops the test here if a call is missing, since the lines below index four entries.
  ASSERT_EQ(loop.said.size(), 4U);
  // The readback holds the digit to compare the pilot's words with, while the slot holds the word
  // to be spoken.
  EXPECT_EQ(loop.said[0].readback, (TextMap{{"sequence", "1"}}));
  EXPECT_EQ(loop.said[0].slots.at("sequence"), "one");
  // The second call is "continue-approach", and this slot carries its reason, the occupied runway.
  EXPECT_EQ(loop.said[1].slots.count("on_runway"), 1U);
  EXPECT_EQ(loop.said[2].readback, (TextMap{{"runway", "23"}}));
  // San Fernando's ground works its own frequency: the pilot is sent there.
  EXPECT_EQ(loop.said[3].readback, (TextMap{{"frequency", "121650"}}));
  // The tower is still the one speaking, even though the frequency it gives belongs to ground.
  EXPECT_EQ(loop.said[3].station, "San Fernando Tower");
  EXPECT_TRUE(loop.said[3].slots.contains("service"));
  EXPECT_TRUE(loop.said[3].slots.contains("goodbye"));  // the day period is known by then
}

// The watcher's calls are said only when their station is the one COM1
// reaches, so it must name the tower exactly as the controller does, whatever
// the aerodrome's apt.dat rows hold (X-Plane's own rows at San Francisco,
// Providence and Heathrow).
TEST(ClearanceWatcher, NamesTheTowerAsTheControllerDoes) {
  // Starts from the San Fernando fixture and replaces only the names and frequencies, so runway 23
  // still exists for the controller and the watcher built from it.
  const auto with_rows = [](std::string ident, std::string name, std::vector<std::pair<navdata::FrequencyKind, std::string>> rows) {
    navdata::AptAirport a = sadf_aerodrome();
    a.ident = ident;
    a.icao_code = ident;
    a.name = std::move(name);
    // The fixture's own rows have to go, or its tower name could answer instead of the rows under
    // test.
    a.frequencies.clear();
    std::uint32_t khz = 118000;
    for (auto& [kind, row] : rows) {
      navdata::AptFrequency f;
      f.kind = kind;
      // Raises the counter first and then stores it, so each row gets a frequency of its own:
      // 118100, then 118200.
      f.khz = khz += 100;
      f.name = std::move(row);
      a.frequencies.push_back(std::move(f));
    }
    return a;
  };
  using K = navdata::FrequencyKind;
  struct Case {
    navdata::AptAirport aerodrome;
    std::string tower;  // as the controller says it in English
  };
  // Each row needs another source for the name. A bare "TWR" leaves only the aerodrome's name,
  // less "Intl". "PROVIDENCE TWR" wins over an aerodrome name that lacks the city, and its
  // capitals are lowered. "Heathrow Tower" is used without the "London" of the aerodrome's name.
  const Case cases[] = {
      {sadf_aerodrome(), "San Fernando Tower"},
      {with_rows("KSFO", "San Francisco Intl", {{K::ground, "GND"}, {K::tower, "TWR"}}), "San Francisco Tower"},
      {with_rows("KPVD", "THEODORE FRANCIS GREEN STATE", {{K::ground, "PROVIDENCE GND"}, {K::tower, "PROVIDENCE TWR"}}),
       "Providence Tower"},
      {with_rows("EGLL", "London Heathrow", {{K::ground, "Heathrow Ground"}, {K::tower, "Heathrow Tower"}}),
       "Heathrow Tower"},
  };
  for (const Case& k : cases) {
    for (const Language language : {Language::English, Language::Spanish}) {
      AerodromeController c = ground::new_controller(k.aerodrome, language, "23");
      ClearanceWatcher w = clearance::new_watcher(k.aerodrome, language, "23");
      // This equality is the rule that matters and is checked in both languages. The literal name
      // below is checked in English only.
      EXPECT_EQ(w.station, ground::station_name(c, AerodromeStation::Tower)) << k.aerodrome.ident;
      if (language == Language::English) {
        EXPECT_EQ(w.station, k.tower);
      }
    }
  }
}

// The tower's answer to a downwind report already named the leg to report
// next: the sequence call on joining downwind would tell the pilot another.
TEST(ClearanceWatcher, SequenceCallKeepsToTheAnswerGivenOnDownwind) {
  for (const bool answered : {false, true}) {
    ClearanceWatcher w = clearance::new_watcher(sadf_aerodrome(), Language::English, "23");
    if (answered) {
      // Stands for the controller's reply to the pilot's own report. It already told the pilot to
      // report base, so the call on downwind has to be dropped.
      clearance::note_controller_message(w, "position-acknowledged", {{"next_report", "base"}});
    }
    const auto call = clearance::circuit_sequence_call(w, CircuitLeg::Downwind, "LV-ABC", 100.0, 0);
    EXPECT_EQ(call.has_value(), !answered);
    // The next circuit's downwind is called again.
    clearance::circuit_sequence_call(w, CircuitLeg::Base, "LV-ABC", 200.0, 0);
    // Going through base and final ends the circuit, so the suppression must cover one downwind
    // only: the one at 600.0 is called whether or not the first was answered.
    clearance::circuit_sequence_call(w, CircuitLeg::Final, "LV-ABC", 300.0, 0);
    EXPECT_TRUE(clearance::circuit_sequence_call(w, CircuitLeg::Downwind, "LV-ABC", 600.0, 0)) << answered;
  }
}

// An occupied runway on final leaves a landing clearance owed. The first call with the aircraft
// off final cancels that debt, and being back on final a second later, with the runway clear, does
// not revive it.
TEST(ClearanceWatcher, OwedLandingClearanceLapsesWhenFinalIsLeft) {
  Loop loop;
  loop.watcher.runway_status = RunwayOccupancy::OnRunway;
  // Asserted because this call creates the debt. Without it, the two refusals below would hold for
  // the wrong reason.
  ASSERT_TRUE(clearance::circuit_sequence_call(loop.watcher, CircuitLeg::Final, "LV-ABC", 100.0, 0));
  loop.watcher.runway_status = RunwayOccupancy::Clear;
  EXPECT_FALSE(clearance::landing_clearance_call(loop.watcher, "LV-ABC", 101.0, false));
  EXPECT_FALSE(clearance::landing_clearance_call(loop.watcher, "LV-ABC", 102.0, true));
  // A touch-and-go the controller gave counts as the landing clearance.
  ClearanceWatcher w = clearance::new_watcher(loop.aerodrome, Language::English, "23");
  // Noted before final is reached, so the watcher already counts the landing as cleared and has
  // nothing to add there.
  clearance::note_controller_message(w, "touch-and-go", {});
  EXPECT_FALSE(clearance::circuit_sequence_call(w, CircuitLeg::Final, "LV-ABC", 100.0, 0));
}

// A radar talk-down on the tower's frequency clears the aircraft to land on
// its own last mile: the tower says nothing on final while it runs, and the
// landing it cleared is not cleared again once it completes.
TEST(ClearanceWatcher, ATalkDownOnTheFrequencyKeepsTheTowerOffFinal) {
  struct Case {
    const char* what;
    std::vector<const char*> heard;  // the talk-down's calls before the final leg
    bool tower_clears;
  };
  const Case cases[] = {
      {"no talk-down", {}, true},
      {"talk-down started", {"radar-approach-start"}, false},
      {"its first advisory heard", {"radar-approach-advisory"}, false},
      {"talk-down completed", {"radar-approach-start", "radar-approach-advisory", "radar-approach-completed"}, false},
  };
  for (const Case& k : cases) {
    ClearanceWatcher w = clearance::new_watcher(sadf_aerodrome(), Language::English, "23");
    // The calls are noted in the order they would be heard. The second case has the start and the
    // third only an advisory, so either one alone must be enough to mark the talk-down as running.
    for (const char* id : k.heard) clearance::note_controller_message(w, id, {});
    const auto call = clearance::circuit_sequence_call(w, CircuitLeg::Final, "LV-ABC", 100.0, 0);
    EXPECT_EQ(call.has_value(), k.tower_clears) << k.what;
    if (call) {
      EXPECT_EQ(call->template_id, "landing-clearance") << k.what;
    }
    // An occupied runway owes no continue-approach call either.
    w.runway_status = RunwayOccupancy::OnRunway;
    // Clears the landing clearance and the record of issued calls, so that only a running
    // talk-down can keep the tower silent. The completed talk-down therefore differs from above:
    // it was silent because the landing was cleared, and with that removed the tower speaks again.
    w.landing_cleared = false;
    w.issued.clear();
    const auto held = clearance::circuit_sequence_call(w, CircuitLeg::Final, "LV-ABC", 400.0, 0);
    EXPECT_EQ(held.has_value(), !w.talk_down) << k.what;
  }
}

// The simulated traffic's aircraft told its sequence on downwind is ahead of
// the pilot's: the pilot's downwind is number two within a circuit's time of
// it, number one after (measured across midnight).
TEST(ClearanceWatcher, ChatterAheadInTheCircuitCountsInTheSequence) {
  struct Case {
    const char* what;
    // Time of day at which the other aircraft was given its sequence, or empty when there was
    // none.
    std::optional<double> traffic_at;
    double now;
    const char* sequence;
  };
  // 86370 is 23:59:30. At 00:00:30 it is 86400 - 86370 + 30 = 60 s old and still counts, making
  // the pilot number two. At 00:03:30 it is 240 s old and no longer counts.
  const Case cases[] = {
      {"no traffic sequenced", std::nullopt, 100.0, "1"},
      {"traffic sequenced a minute before", 86370.0, 30.0, "2"},
      {"traffic sequenced four minutes before", 86370.0, 210.0, "1"},
  };
  for (const Case& k : cases) {
    ClearanceWatcher w = clearance::new_watcher(sadf_aerodrome(), Language::English, "23");
    if (k.traffic_at) clearance::note_circuit_traffic(w, *k.traffic_at);
    // The count of traffic ahead is passed as 0, so a "2" can only come from the noted traffic.
    const auto call = clearance::circuit_sequence_call(w, CircuitLeg::Downwind, "LV-ABC", k.now, 0);
    ASSERT_TRUE(call) << k.what;
    EXPECT_EQ(call->readback.at("sequence"), k.sequence) << k.what;
  }
}

// Two separate limits apply: 20 s between any two calls, and 60 s before the same template is said
// again. Urgency lifts the first but not the second. Both limits are inclusive, so exactly 20 s or
// 60 s is enough.
TEST(ClearanceWatcher, GateSpacesCallsAndMeasuresAcrossMidnight) {
  struct Case {
    const char* name;
    double first;
    double second;
    const char* second_template;
    bool urgent;
    bool goes;
  };
  // The midnight rows use the same limits: from 86390 to 9 is 10 + 9 = 19 s, refused, and to 10 is
  // 20 s, allowed. From 86390 to 50 is 60 s, just enough for the same template.
  const Case cases[] = {
      {"19 s apart", 1000.0, 1019.0, "b", false, false},
      {"20 s apart", 1000.0, 1020.0, "b", false, true},
      {"same template within 60 s, urgent", 1000.0, 1059.0, "a", true, false},
      {"same template after 60 s", 1000.0, 1060.0, "a", false, true},
      {"urgent 1 s later", 1000.0, 1001.0, "b", true, true},
      {"23:59:50 then 00:00:09", k2359_50, 9.0, "b", false, false},
      {"23:59:50 then 00:00:10", k2359_50, 10.0, "b", false, true},
      {"same template 23:59:50 then 00:00:50", k2359_50, 50.0, "a", false, true},
  };
  const navdata::AptAirport aerodrome = sadf_aerodrome();
  for (const Case& c : cases) {
    ClearanceWatcher w = clearance::new_watcher(aerodrome, Language::English, "23");
    // A new watcher has no earlier call, so the first one must pass, and it sets the time that the
    // second is measured from.
    ASSERT_TRUE(clearance::emit(w, ControllerResponse{"a"}, c.first, false)) << c.name;
    EXPECT_EQ(clearance::emit(w, ControllerResponse{c.second_template}, c.second, c.urgent).has_value(), c.goes)
        << c.name;
  }
}

// The three seconds run from the first sample that shows the leg. Here that is 23:59:59, so
// 00:00:01 is two seconds in and 00:00:02 commits.
TEST(ClearanceWatcher, LegIsCommittedAfterThreeSecondsAcrossMidnight) {
  clearance::LegCommit commit;
  EXPECT_FALSE(clearance::step_leg(commit, CircuitLeg::Downwind, 86399.0));
  EXPECT_FALSE(clearance::step_leg(commit, CircuitLeg::Downwind, 1.0));
  EXPECT_EQ(clearance::step_leg(commit, CircuitLeg::Downwind, 2.0), CircuitLeg::Downwind);
  // Another leg restarts the time; a return to the committed leg drops the candidate.
  EXPECT_FALSE(clearance::step_leg(commit, CircuitLeg::Base, 3.0));
  // Back on the committed leg: there is nothing new to report, and the base seen at 3.0 is
  // forgotten.
  EXPECT_FALSE(clearance::step_leg(commit, CircuitLeg::Downwind, 5.0));
  // Base starts afresh here. Had the candidate from 3.0 been kept, this sample would be three
  // seconds in and would commit. Instead 8.0 is two seconds in and 9.0 commits.
  EXPECT_FALSE(clearance::step_leg(commit, CircuitLeg::Base, 6.0));
  EXPECT_FALSE(clearance::step_leg(commit, CircuitLeg::Base, 8.0));
  EXPECT_EQ(clearance::step_leg(commit, CircuitLeg::Base, 9.0), CircuitLeg::Base);
}

TEST(ClearanceWatcher, SequenceNumberCountsTrafficAhead) {
  const navdata::AptAirport aerodrome = sadf_aerodrome();
  ClearanceWatcher w = clearance::new_watcher(aerodrome, Language::Spanish, "23");
  // Two aircraft ahead make the pilot number three. The spoken word follows the watcher's
  // language, while the readback stays a digit.
  const auto three = clearance::circuit_sequence_call(w, CircuitLeg::Downwind, "LV-ABC", 100.0, 2);
  ASSERT_TRUE(three);
  EXPECT_EQ(three->slots.at("sequence"), "tres");
  EXPECT_EQ(three->readback.at("sequence"), "3");
  EXPECT_EQ(three->station, "San Fernando Torre");
  // The pilot's number is the count plus one, which would wrap to 0 at the largest value, so it
  // has to stay at the maximum. The call comes 100 s after the first, beyond the 60 s a repeated
  // template must wait.
  const auto most = clearance::circuit_sequence_call(w, CircuitLeg::Downwind, "LV-ABC", 200.0, UINT64_MAX);
  ASSERT_TRUE(most);
  EXPECT_EQ(most->readback.at("sequence"), std::to_string(UINT64_MAX));
}

// A crossing clearance covers the strip and not one end of it: 05 and 23 are the two ends of the
// same runway, so either name permits an entry reported as "05". A takeoff clearance permits the
// entry as well.
TEST(ClearanceWatcher, EnteringARunwayWhileTaxiingIsAnIncursionUnlessCleared) {
  struct Case {
    const char* name;
    const char* crossing;  // the runway the controller cleared to cross, "" for none
    bool takeoff_cleared;
    const char* entered;
    const char* phase;
    bool incursion;
  };
  const Case cases[] = {
      {"no clearance", "", false, "05", "taxi", true},
      {"parked, no clearance", "", false, "23", "parked", true},
      {"cleared to cross that end", "05", false, "05", "taxi", false},
      {"cleared to cross the other end", "23", false, "05", "taxi", false},
      {"leading zero and case", "5", false, "05", "taxi", false},
      {"cleared for takeoff", "", true, "05", "taxi", false},
      {"landing", "", false, "23", "landing", false},
      {"takeoff roll phase", "", false, "23", "takeoff", false},
  };
  const navdata::AptAirport aerodrome = sadf_aerodrome();
  for (const Case& c : cases) {
    ClearanceWatcher w = clearance::new_watcher(aerodrome, Language::English, "23");
    // Tests the first character, so an empty string means that no crossing was cleared and no
    // message is noted.
    if (*c.crossing != 0) clearance::note_controller_message(w, "runway-crossing-approved", {{"runway", c.crossing}});
    if (c.takeoff_cleared) clearance::note_controller_message(w, "takeoff-clearance", {});
    const auto r = clearance::vacate_contact_ground(w, EnteredRunway{c.entered}, "LV-ABC", c.phase, 500.0);
    EXPECT_EQ(r.has_value(), c.incursion) << c.name;
    if (r) {
      EXPECT_EQ(r->template_id, "runway-incursion") << c.name;
    }
  }
  // Leaving the crossed runway without landing forgets it: the next entry is an incursion.
  ClearanceWatcher w = clearance::new_watcher(aerodrome, Language::English, "23");
  // The spaces around the name check that the runway is trimmed before it is compared.
  clearance::note_controller_message(w, "runway-crossing-approved", {{"runway", " 05 "}});
  EXPECT_FALSE(clearance::vacate_contact_ground(w, EnteredRunway{"05"}, "LV-ABC", "taxi", 500.0));
  // Reported under the other end's name, yet it still ends the crossing of 05. No vacating call is
  // due, because the aircraft never landed.
  EXPECT_FALSE(clearance::vacate_contact_ground(w, LeftRunway{"23"}, "LV-ABC", "taxi", 520.0));
  EXPECT_TRUE(clearance::vacate_contact_ground(w, EnteredRunway{"05"}, "LV-ABC", "taxi", 600.0));
}

TEST(ClearanceWatcher, VacatingWordsFollowTheAerodromesFrequencies) {
  navdata::AptAirport shared = sadf_aerodrome();
  // With one shared frequency there is nobody to hand the pilot over to, so the call has to say
  // something other than a new frequency.
  for (auto& f : shared.frequencies) f.khz = 120700;  // ground and tower on one frequency
  // Copied after the frequencies were changed, so it has the shared frequency as well and differs
  // from `shared` only in its missing stands.
  navdata::AptAirport no_stands = shared;
  no_stands.start_locations.clear();
  navdata::AptAirport no_tower = sadf_aerodrome();
  std::erase_if(no_tower.frequencies, [](const auto& f) { return f.kind == navdata::FrequencyKind::tower; });
  struct Case {
    const char* name;
    const navdata::AptAirport* aerodrome;
    Language language;
    // The slot that tells the wordings apart. A null pointer means that no call at all is
    // expected, as at an aerodrome without a tower.
    const char* slot;
    const char* value;
  };
  const Case cases[] = {
      {"shared frequency, stands", &shared, Language::English, "apron", "1"},
      {"shared frequency, no stands", &no_stands, Language::English, "report", "vacated"},
      {"shared frequency, no stands, Spanish", &no_stands, Language::Spanish, "report", "pista libre"},
      {"no tower", &no_tower, Language::English, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    ClearanceWatcher w = clearance::new_watcher(*c.aerodrome, c.language, "23");
    const auto r = clearance::vacate_contact_ground(w, LeftRunway{"23"}, "LV-ABC", "landing", 100.0);
    // Checks whether there is a call before the slot is read. The row with a null slot ends at the
    // `continue` below and never reaches `at`.
    ASSERT_EQ(r.has_value(), c.slot != nullptr) << c.name;
    if (!r) continue;
    EXPECT_EQ(r->slots.at(c.slot), c.value) << c.name;
    EXPECT_FALSE(r->slots.contains("frequency")) << c.name;
  }
  // The controller already said "runway-vacated": nothing more.
  ClearanceWatcher w = clearance::new_watcher(sadf_aerodrome(), Language::English, "23");
  clearance::note_controller_message(w, "runway-vacated", {});
  EXPECT_FALSE(clearance::vacate_contact_ground(w, LeftRunway{"23"}, "LV-ABC", "landing", 100.0));
}

// transponder_calls takes no time and does not go through the gate. The call emitted at 1000.0 can
// therefore neither delay these answers nor be pushed out of the record by them.
TEST(ClearanceWatcher, TransponderEventsAreAnsweredAtOnceAndNotRecorded) {
  ClearanceWatcher w = clearance::new_watcher(sadf_aerodrome(), Language::English, "23");
  ASSERT_TRUE(clearance::emit(w, ControllerResponse{"circuit-sequence"}, 1000.0, false));
  namespace ev = traffic_info::squawk_event;
  struct Case {
    traffic_info::SquawkEvent event;
    const char* template_id;
  };
  // An emergency code is answered by its kind: a general emergency is acknowledged and a radio
  // failure is answered blind, but the unlawful code gets no call.
  const Case cases[] = {
      {ev::WrongCode{4321, 1200}, "squawk-verify"},
      {ev::TransponderOff{}, "squawk-mode"},
      {ev::Ident{}, "squawk-identified"},
      {ev::EmergencyCode{traffic_info::EmergencySquawk::General}, "emergency-acknowledge"},
      {ev::EmergencyCode{traffic_info::EmergencySquawk::RadioFailure}, "radio-failure-blind"},
      {ev::EmergencyCode{traffic_info::EmergencySquawk::Unlawful}, nullptr},
  };
  for (const Case& c : cases) {
    const auto r = clearance::transponder_calls(w, c.event, "LV-ABC");
    ASSERT_EQ(r.has_value(), c.template_id != nullptr);
    if (!r) continue;
    EXPECT_EQ(r->template_id, c.template_id);
    EXPECT_EQ(r->slots.at("station"), "San Fernando Tower");
  }
  // The code to read back is the assigned 4321, the first value, and not the 1200 that the
  // transponder was sending.
  EXPECT_EQ(clearance::transponder_calls(w, ev::WrongCode{4321, 1200}, "LV-ABC")->readback,
            (TextMap{{"squawk", "4321"}}));
  // Still the values left by the emit above. If these calls were recorded, they would hold back
  // the tower's next ordinary call.
  EXPECT_EQ(w.last_call, 1000.0);
  EXPECT_EQ(w.issued.size(), 1U);
}

TEST(ClearanceWatcher, SquawkSamplesBecomeCallsAcrossMidnight) {
  ClearanceWatcher w = clearance::new_watcher(sadf_aerodrome(), Language::English, "23");
  traffic_info::SquawkWatch watch;
  std::vector<std::string> said;
  // Every sample carries 4321 as the assigned code, so only the time and the code being sent vary.
  const auto sample = [](double t, std::int32_t code) {
    return traffic_info::TransponderSample{t, code, 2, std::uint16_t{4321}};
  };
  // Assigned at 23:59:50, still wrong at 00:00:10; then 7600 twice and 7500.
  for (const auto& s : {sample(k2359_50, 1200), sample(9.0, 1200), sample(10.0, 1200), sample(11.0, 7600),
                        sample(12.0, 7600), sample(13.0, 7500)}) {
    // One sample can yield several events or none, and the watch remembers what was already
    // reported. The wrong code is 19 s old at 9.0 and gives nothing, 20 s old at 10.0 and gives
    // the verify call.
    for (const auto& event : traffic_info::squawk_events(watch, s)) {
      if (const auto r = clearance::transponder_calls(w, event, "LV-ABC")) said.push_back(r->template_id);
    }
  }
  // Two samples of 7600 give one call, and 7500 adds none.
  EXPECT_EQ(said, (std::vector<std::string>{"squawk-verify", "radio-failure-blind"}));
}

// With a known track the target's leg of the circuit decides: final and base count, downwind does
// not. Without a track, it counts within 3 NM of the threshold at a height above 50 ft and below
// 1500 ft.
TEST(ClearanceWatcher, TrafficOnApproachCountsByHeightAndTrack) {
  const navdata::AptAirport aerodrome = sadf_aerodrome();
  const RunwayGeometry g = *common::runway_geometry(aerodrome, "23");
  // Stands for a value the target does not report. An unknown track falls back to distance and
  // height, but an unknown height is never counted, even on final.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto at = [&](double along, double left) { return circuit_point(g, along, left); };
  struct Case {
    const char* name;
    clearance::ApproachTarget target;
    std::uint64_t count;
  };
  // Kept a little inside 3 NM so that the rows using it depend on height alone and not on rounding
  // at the limit.
  const navdata::LatLon three_nm_out = at(-2.99, 0.0);
  const navdata::LatLon on_final = at(-1.0, 0.0);
  const Case cases[] = {
      {"no track, 1499 ft, 3 NM", {three_nm_out.lat, three_nm_out.lon, 1499.0, nan}, 1},
      {"no track, 1500 ft", {three_nm_out.lat, three_nm_out.lon, 1500.0, nan}, 0},
      {"no track, 50 ft", {three_nm_out.lat, three_nm_out.lon, 50.0, nan}, 0},
      {"no track, 4 NM out", {at(-4.0, 0.0).lat, at(-4.0, 0.0).lon, 1000.0, nan}, 0},
      {"track along final", {on_final.lat, on_final.lon, 600.0, g.heading_true}, 1},
      {"track on base", {at(-1.5, 0.8).lat, at(-1.5, 0.8).lon, 800.0, g.heading_true + 90.0}, 1},
      {"track on downwind", {at(0.5, 1.0).lat, at(0.5, 1.0).lon, 1000.0, g.heading_true + 180.0}, 0},
      {"height unknown", {on_final.lat, on_final.lon, nan, g.heading_true}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clearance::traffic_on_approach(g, std::span(&c.target, 1), false), c.count) << c.name;
  }
  // The simulator's targets, heights above sea level: San Fernando lies at 10 ft.
  const std::vector<TrafficTarget> sim = {TrafficTarget{three_nm_out.lat, three_nm_out.lon, 1505.0},
                                          TrafficTarget{three_nm_out.lat, three_nm_out.lon, 1515.0}};
  // The aerodrome's 10 ft are taken off first: 1505 becomes 1495 and counts, while 1515 becomes
  // 1505 and is too high.
  EXPECT_EQ(clearance::traffic_on_approach(g, clearance::approach_targets(sim, aerodrome.elevation_ft), false), 1U);
}

// Without a track the count is by the distance to the threshold alone: the
// same as the exact distance says, just either side of 3 NM, wherever the
// threshold lies (the equator, the antimeridian, next to a pole), and for
// positions no bound holds.
TEST(ClearanceWatcher, TrafficOnApproachWithoutTrackCountsByTheExactDistance) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const navdata::LatLon threshold : {navdata::LatLon{-34.45, -58.58}, navdata::LatLon{0.0, 179.999},
                                          navdata::LatLon{-16.5, -179.9999}, navdata::LatLon{89.99, 20.0},
                                          navdata::LatLon{-89.999, -120.0}}) {
    // Filled in by hand because these thresholds belong to no aerodrome in the fixture. The
    // expected counts below use only the threshold's position.
    RunwayGeometry g;
    g.threshold_lat = threshold.lat;
    g.threshold_lon = threshold.lon;
    g.heading_true = 50.0;
    g.length_m = 1700.0;
    std::vector<clearance::ApproachTarget> targets;
    for (double bearing = 0.0; bearing < 360.0; bearing += 22.5) {
      // The limit is 3 * 1852 = 5556 m and includes the limit itself. The values one millimetre
      // either side would expose a shortcut that is only nearly exact.
      for (const double metres : {0.0, 100.0, 3000.0, 5555.0, 5555.999, 5556.0, 5556.001, 5557.0, 9000.0}) {
        // destination_point takes nautical miles, hence the division by 1852. A bearing and
        // distance for which it gives no point are left out.
        if (const auto p = navdata::destination_point(threshold.lat, threshold.lon, bearing, metres / 1852.0)) {
          targets.push_back({p->lat, p->lon, 800.0, nan});
        }
      }
    }
    // Three positions outside the usual ranges: a latitude that is not a number, a longitude one
    // full turn too far, and a latitude beyond the pole. The count must still agree with
    // distance_m for each of them.
    targets.push_back({nan, threshold.lon, 800.0, nan});
    targets.push_back({threshold.lat, threshold.lon + 360.0, 800.0, nan});
    targets.push_back({95.0, threshold.lon, 800.0, nan});
    std::uint64_t plain = 0;
    for (const auto& t : targets) {
      plain += navdata::distance_m(threshold.lat, threshold.lon, t.lat, t.lon) <= 5556.0 ? 1 : 0;
      // Each target is checked alone so that a mismatch names its position. A distance that is not
      // a number fails the comparison and so expects 0.
      EXPECT_EQ(clearance::traffic_on_approach(g, std::span(&t, 1), false),
                navdata::distance_m(threshold.lat, threshold.lon, t.lat, t.lon) <= 5556.0 ? 1U : 0U)
          << threshold.lat << " " << threshold.lon << " to " << t.lat << " " << t.lon;
    }
    // The whole list must give the sum of the single answers, so one target may not affect how
    // another is counted.
    EXPECT_EQ(clearance::traffic_on_approach(g, targets, false), plain);
  }
}

// --- Controlled airspace and the transition altitude ---------------------------

namespace as = navdata::airspace;

as::AirspaceVolume square(std::string name, as::AirspaceClass kind, double lat, double lon, as::VerticalLimit lower,
                          as::VerticalLimit upper) {
  // Half the side in degrees, so the square reaches 0.1 degrees from its centre in each direction.
  const double d = 0.1;
  return as::AirspaceVolume::make(std::move(name), std::move(kind),
                                  {{lat - d, lon - d}, {lat - d, lon + d}, {lat + d, lon + d}, {lat + d, lon - d}},
                                  lower, upper);
}

TEST(AirspaceWatch, ReportsEntryIntoControlledVolumesOnly) {
  // Used both as the top of the zone and as the floor of the TMA. Both limits are inclusive, so an
  // aircraft at exactly 3000 ft is in the two at once.
  const as::VerticalLimit msl3000{as::VerticalLimit::Kind::Msl, 3000, 0};
  const std::vector<as::AirspaceVolume> volumes = {
      square("SAN FERNANDO CTR", {as::AirspaceClass::Kind::ControlZone}, -34.45, -58.59, as::VerticalLimit::ground(),
             msl3000),
      square("BAIRES TMA", {as::AirspaceClass::Kind::Class, 'C'}, -34.45, -58.59, msl3000,
             as::VerticalLimit{as::VerticalLimit::Kind::FlightLevel, 0, 195}),
      square("ECHO", {as::AirspaceClass::Kind::Class, 'E'}, -34.45, -58.59, as::VerticalLimit::ground(),
             as::VerticalLimit::unlimited()),
      square("R-1", {as::AirspaceClass::Kind::Restricted}, -34.45, -58.59, as::VerticalLimit::ground(),
             as::VerticalLimit::unlimited()),
      square("AGL ZONE", {as::AirspaceClass::Kind::ControlZone}, -34.0, -58.0,
             as::VerticalLimit{as::VerticalLimit::Kind::Agl, 500, 0}, msl3000),
      // A second part of the TMA under the same name: one airspace to the watch.
      square("BAIRES TMA", {as::AirspaceClass::Kind::Class, 'C'}, -34.46, -58.6, msl3000,
             as::VerticalLimit{as::VerticalLimit::Kind::FlightLevel, 0, 195}),
  };
  // One watch is used for the whole flight, and each answer depends on which airspaces the sample
  // before was in. The checks cannot be reordered.
  clearance::AirspaceWatch watch;
  // First sample inside the zone: nothing; the next inside: nothing either.
  EXPECT_FALSE(clearance::airspace_context(watch, -34.45, -58.59, 1500.0, volumes, 3000));
  EXPECT_FALSE(clearance::airspace_context(watch, -34.45, -58.59, 1500.0, volumes, 3000));
  // Out and back in.
  EXPECT_FALSE(clearance::airspace_context(watch, -34.8, -58.59, 1500.0, volumes, 3000));
  // Only the zone is named, although the class E and restricted volumes were entered at the same
  // sample.
  EXPECT_EQ(clearance::airspace_context(watch, -34.45, -58.59, 1500.0, volumes, 3000),
            clearance::ProactiveTrigger(clearance::trigger::EnteredControlled{"SAN FERNANDO CTR", "CTR"}));
  // Climbing into the TMA at the transition altitude: the TMA, and the crossing never after.
  EXPECT_EQ(clearance::airspace_context(watch, -34.45, -58.59, 3000.0, volumes, 3000),
            clearance::ProactiveTrigger(clearance::trigger::EnteredControlled{"BAIRES TMA", "C"}));
  // At 3500 ft the aircraft is in both parts of the TMA, which share one name, so nothing new has
  // been entered.
  EXPECT_FALSE(clearance::airspace_context(watch, -34.45, -58.59, 3500.0, volumes, 3000));
  EXPECT_FALSE(clearance::airspace_context(watch, -34.45, -58.59, 3500.0, volumes, 3000));
  // Having left the zone below while staying in the TMA, back down into it: the zone again.
  EXPECT_EQ(clearance::airspace_context(watch, -34.45, -58.59, 3000.0, volumes, 3000),
            clearance::ProactiveTrigger(clearance::trigger::EnteredControlled{"SAN FERNANDO CTR", "CTR"}));
  // A zone whose floor is above ground counts only once the ground is known.
  clearance::AirspaceWatch agl;
  // This first sample lies outside every volume, so a later appearance inside one counts as an
  // entry and not as the starting position.
  EXPECT_FALSE(clearance::airspace_context(agl, -34.8, -58.0, 1000.0, volumes, std::nullopt));
  EXPECT_FALSE(clearance::airspace_context(agl, -34.0, -58.0, 1000.0, volumes, std::nullopt));
  // The floor of 500 ft above ground now lies at 520 ft above sea level, below the aircraft's 1000
  // ft. The sample before was not taken as inside, so the entry is still reported.
  agl.ground_elevation = 20.0;
  EXPECT_EQ(clearance::airspace_context(agl, -34.0, -58.0, 1000.0, volumes, std::nullopt),
            clearance::ProactiveTrigger(clearance::trigger::EnteredControlled{"AGL ZONE", "CTR"}));
}

TEST(AirspaceWatch, TransitionAltitudeIsReportedOnceClimbingThroughIt) {
  const std::vector<as::AirspaceVolume> none;
  clearance::AirspaceWatch from_below;
  EXPECT_FALSE(clearance::airspace_context(from_below, -34.45, -58.59, 2999.0, none, 3000));
  // Reaching the altitude exactly is enough. From 2999 to 3000 ft is already a crossing, with the
  // altitude itself carried in the trigger.
  EXPECT_EQ(clearance::airspace_context(from_below, -34.45, -58.59, 3000.0, none, 3000),
            clearance::ProactiveTrigger(clearance::trigger::CrossedTransitionAltitude{3000}));
  // Descending is not reported, and it does not arm the watch again: the climb to 3100 ft that
  // follows stays silent.
  EXPECT_FALSE(clearance::airspace_context(from_below, -34.45, -58.59, 2000.0, none, 3000));
  EXPECT_FALSE(clearance::airspace_context(from_below, -34.45, -58.59, 3100.0, none, 3000));
  clearance::AirspaceWatch at_it;
  // A first sample already at the altitude has nothing below it to have climbed from, so neither
  // this one nor the climb after it is a crossing.
  EXPECT_FALSE(clearance::airspace_context(at_it, -34.45, -58.59, 3000.0, none, 3000));
  EXPECT_FALSE(clearance::airspace_context(at_it, -34.45, -58.59, 3500.0, none, 3000));

  ClearanceWatcher w = clearance::new_watcher(sadf_aerodrome(), Language::Spanish, "23");
  const auto r = clearance::airspace_and_transition(w, clearance::trigger::CrossedTransitionAltitude{3000}, "LV-ABC",
                                                    100.0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->template_id, "transition-altitude");
  EXPECT_EQ(r->slots.at("altitude"), "tres mil");
  // Not urgent: a second call 10 s later waits for the gate.
  EXPECT_FALSE(clearance::airspace_and_transition(
      w, clearance::trigger::EnteredControlled{"SAN FERNANDO CTR", "CTR"}, "LV-ABC", 110.0));
}

// A local time, when given, decides by itself. Otherwise solar time is UTC plus the longitude at
// 15 degrees an hour: 58.6 W is about 3.9 hours behind, so 11:00 UTC is about 07:05 and still
// "dawn".
TEST(ClearanceWatcher, DayPeriodFromLocalOrSolarTime) {
  EXPECT_EQ(clearance::day_period_word(10 * 3600.0, 0.0, 0.0), "morning");
  // No local time: UTC 02:00 at 58.6 W is about 22:06 solar time.
  EXPECT_EQ(clearance::day_period_word(0.0, 2 * 3600.0, -58.6), "night");
  EXPECT_EQ(clearance::day_period_word(0.0, 11 * 3600.0, -58.6), "dawn");
  EXPECT_EQ(clearance::day_period_word(20 * 3600.0, 0.0, 0.0), "evening");
}

}  // namespace
}  // namespace avrel::atc::testing
