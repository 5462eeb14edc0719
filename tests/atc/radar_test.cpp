// The radar unit: contact, levels, read-backs, the unprompted hand-off or
// release, vectors to final and the approach clearance; the waiting
// instructions; and every radar answer rendered in both languages.
#include <avrel/atc/radar.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/phraseology/catalog.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <variant>

namespace avrel::atc::operations {
namespace {

namespace ins = instruction;

// Runway 11 at Ezeiza, final course 110 true, ILS at 3000 ft, elevation 67 ft.
constexpr double kThrLat = -34.8222;
// The test positions are laid out from this threshold and course, so changing either one shifts
// the expected distances and headings.
constexpr double kThrLon = -58.5358;
constexpr double kCourse = 110.0;

// A complete setup, built anew on each call. Tests change single fields of their own copy, so no
// change leaks into another test.
RadarApproachSetup ils11() {
  RadarApproachSetup s;
  s.destination = "SAEZ";
  s.runway = "11";
  s.next_unit = NextUnit{"Ezeiza Tower", 118600};
  s.approach_kind = "ils";
  s.threshold_lat = kThrLat;
  s.threshold_lon = kThrLon;
  s.course_deg = kCourse;
  s.approach_altitude_ft = 3000;
  s.elevation_ft = 67;
  return s;
}

// With the transition altitude at 3000 ft, the approach level of 3000 is still spoken in feet,
// while a higher level such as 9000 becomes flight level 090.
RadarUnit arrival_unit() {
  RadarUnit u;
  u.unit = "Ezeiza Approach";
  u.owner = "SAEZ";
  u.khz = 119900;
  u.levels.elevation_ft = 67;
  u.levels.transition_altitude_ft = 3000;
  // The setup goes in through the same function the tests call later, so a second call with an
  // equal setup is seen as no change.
  update_radar_unit(u, ils11());
  return u;
}

// The aircraft `along` NM out on the extended centre line and `lateral` NM
// right of it (seen flying inbound).
RadarFlightView view_at(double along, double lateral, double altitude_ft = 5000.0, double heading = kCourse,
                        double time_s = 43'200.0) {
  // Adding 180 to the inbound course points away from the runway, here along 290. The sideways
  // step is taken second, from that point on the line.
  auto p = navdata::destination_point(kThrLat, kThrLon, kCourse + 180.0, along);
  if (lateral != 0.0) {
    // The sign picks the side and the distance stays positive: right of the inbound course 110 is
    // 200, left is 20.
    p = navdata::destination_point(p->lat, p->lon, kCourse + (lateral > 0.0 ? 90.0 : -90.0), std::abs(lateral));
  }
  // With no variation, true and magnetic headings are equal, so the headings in the tables can be
  // compared directly with the spoken ones.
  RadarFlightView v;
  v.magnetic_variation_deg = 0.0;
  v.latitude = p->lat;
  v.longitude = p->lon;
  v.altitude_ft = altitude_ft;
  v.heading_true_deg = heading;
  v.time_s = time_s;
  return v;
}

// Flattens an answer to one line: template id, slots, then the read-back items after a bar. A
// function that returns a plain response can be passed too, since it converts to the optional.
std::string shown(const std::optional<ControllerResponse>& r) {
  if (!r) {
    return "none";
  }
  std::string out = r->template_id;
  for (const auto& [k, v] : r->slots) {
    // The callsign and station are left out, so the expected strings hold only what the
    // instruction itself says.
    if (k != "callsign" && k != "station") {
      out += " " + k + "=" + v;
    }
  }
  if (!r->readback.empty()) {
    out += " |";
    for (const auto& [k, v] : r->readback) {
      out += " " + k + "=" + v;
    }
  }
  return out;
}

TEST(RadarUnit, ChangedApproachSendsTheUnitBackToInitial) {
  RadarUnit u = arrival_unit();
  u.phase = RadarPhase::Cleared;
  // An equal setup leaves the phase alone, so repeated updates do not undo a clearance already
  // given.
  update_radar_unit(u, ils11());
  EXPECT_EQ(u.phase, RadarPhase::Cleared);
  RadarApproachSetup other = ils11();
  // Only the next unit's frequency differs, and that is enough to start the approach again.
  other.next_unit->khz = 118650;
  update_radar_unit(u, other);
  EXPECT_EQ(u.phase, RadarPhase::Initial);
  u.phase = RadarPhase::Vectoring;
  other.course_deg = std::nan("");
  update_radar_unit(u, other);  // a NaN course counts as a change, even against itself
  EXPECT_EQ(u.phase, RadarPhase::Initial);
  u.phase = RadarPhase::Vectoring;
  // Losing the setup resets the phase as well, so no vectoring goes on without an approach to aim
  // at.
  update_radar_unit(u, std::nullopt);
  EXPECT_EQ(u.phase, RadarPhase::Initial);
  EXPECT_FALSE(u.setup);
}

// A level is spoken only when the aircraft is not already near it: 5000 ft gets a descent to 3000,
// 3100 ft gets none. A climbing arrival gets its planned level, and neither an approach nor
// vectors.
TEST(RadarUnit, RadarContactPutsInTheLevelAndFixesVectorsOnce) {
  struct Row {
    const char* name;
    bool arrival;
    double altitude_ft;
    double vs_fpm;
    // Empty means no plan, while 0 is a real planned level. Both departure rows end in a bare
    // radar contact, one being near its level and the other having none.
    std::optional<std::int32_t> planned;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"arrival high", true, 5000, 0, std::nullopt,
       "radar-contact altitude=three thousand feet approach=ILS descend=1 runway=one one vectors=1 | altitude=3000"},
      {"arrival 100 ft off the level", true, 3100, 0, std::nullopt,
       "radar-contact approach=ILS runway=one one vectors=1"},
      {"arrival climbing", true, 5000, 350, 9000, "radar-contact climb=1 altitude=flight level zero niner zero | altitude=9000"},
      {"departure near its planned level 0", false, 150, 0, 0, "radar-contact"},
      {"departure without a plan", false, 2000, 1500, std::nullopt, "radar-contact"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RadarUnit u = arrival_unit();
    u.approach_role = row.arrival;
    u.planned_altitude_ft = row.planned;
    if (!row.arrival) {
      // A departure has no approach setup, so its answer carries no approach, runway or vectors.
      update_radar_unit(u, std::nullopt);
    }
    // The position is the same in all rows, so the answers differ only through altitude, vertical
    // speed, role and plan.
    RadarFlightView v = view_at(20, 5, row.altitude_ft);
    v.vertical_speed_fpm = row.vs_fpm;
    auto r = radar_contact(u, "LV-ABC", v);
    // The level's slot order is the map's: compare as sets of words.
    std::string got = shown(r);
    std::string want = row.expected;
    // Splits at spaces and sorts the pieces. Values of several words are broken up as well, so the
    // unsorted text is printed on failure to keep it readable.
    auto words = [](std::string s) {
      std::vector<std::string> w;
      std::size_t i = 0;
      while (i < s.size()) {
        std::size_t j = s.find(' ', i);
        // The last word has no space after it. Taking the end of the text instead gives the full
        // word and ends the loop.
        if (j == std::string::npos) j = s.size();
        w.push_back(s.substr(i, j - i));
        i = j + 1;
      }
      std::ranges::sort(w);
      return w;
    };
    EXPECT_EQ(words(got), words(want)) << got;
    EXPECT_TRUE(u.contact);
  }
  // Climbing at radar contact: no vectors for the unit's life, until an approach request.
  RadarUnit u = arrival_unit();
  RadarFlightView climbing = view_at(20, 5);
  climbing.vertical_speed_fpm = 350;
  radar_contact(u, "LV-ABC", climbing);
  EXPECT_TRUE(u.no_vectors);
  climbing.vertical_speed_fpm = 0;
  // The aircraft is level now, yet vectors stay off, because the flag outlives the climb that set
  // it.
  EXPECT_EQ(radar_contact(u, "LV-ABC", climbing).slots.count("vectors"), 0U);
  // Asking for an approach is what lifts the flag.
  approach_request(u, "LV-ABC", climbing);
  EXPECT_FALSE(u.no_vectors);
}

// Items are stored as text and heard as typed values, so forms are matched by meaning: level 80
// equals 8000 ft and runway 9 equals 09. An element that was not asked for gives no answer.
TEST(RadarUnit, ReadBacksAreCheckedAgainstTheLastItemsGiven) {
  using namespace llm::element;
  struct Row {
    const char* name;
    TextMap expected;
    std::vector<llm::ReadbackElement> heard;
    std::optional<std::int32_t> transition;
    std::string answer;
  };
  const std::vector<Row> rows = {
      {"flight level form", {{"altitude", "8000"}}, {Altitude{80}}, std::nullopt, "readback-correct"},
      {"heading in three digits", {{"heading", "090"}}, {Heading{90}}, std::nullopt, "readback-correct"},
      {"frequency 5 kHz off", {{"frequency", "118600"}}, {FrequencyKhz{118605}}, std::nullopt, "readback-correct"},
      {"frequency 6 kHz off", {{"frequency", "118600"}}, {FrequencyKhz{118606}}, std::nullopt,
       "readback-incorrect correction=one one eight decimal six"},
      {"runway without its zero", {{"runway", "09"}}, {Runway{"9"}}, std::nullopt, "readback-correct"},
      {"only a taxiway", {{"runway", "09"}}, {Taxiway{"A"}}, std::nullopt, "none"},
      {"nothing expected", {}, {Altitude{3000}}, std::nullopt, "none"},
      {"wrong level above the transition", {{"altitude", "12000"}}, {Altitude{11000}}, 6000,
       "readback-incorrect correction=flight level one two zero"},
      {"wrong level in feet", {{"altitude", "12000"}}, {Altitude{11000}}, std::nullopt,
       "readback-incorrect correction=one two thousand feet"},
      {"first wrong item decides", {{"heading", "270"}, {"squawk", "4521"}}, {Squawk{4521}, Heading{260}},
       std::nullopt, "readback-incorrect correction=heading two seven zero"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RadarUnit u = arrival_unit();
    // Replaces the 3000 ft of the shared unit. With 6000 a level of 12,000 is corrected as flight
    // level 120, and with none it is spoken in feet.
    u.levels.transition_altitude_ft = row.transition;
    // Filled in directly, in place of an instruction given earlier.
    u.expected_readback = row.expected;
    EXPECT_EQ(shown(check_readback(u, row.heard, "LV-ABC")), row.answer);
    EXPECT_EQ(u.expected_readback, row.expected);  // a second read-back meets the same items
  }
  // A wrong level is corrected with the instruction's verb, from the aircraft's altitude.
  struct Verb {
    double altitude_ft;
    std::string answer;
  };
  // The level due is 3000 ft. From 2000 the correction says climb, from 5000 descend, and at 3100
  // the aircraft is close enough for maintain.
  for (const Verb& v : {Verb{2000.0, "readback-incorrect climb=1 correction=three thousand feet"},
                        Verb{5000.0, "readback-incorrect correction=three thousand feet descend=1"},
                        Verb{3100.0, "readback-incorrect correction=three thousand feet maintain=1"}}) {
    RadarUnit u = arrival_unit();
    u.expected_readback = {{"altitude", "3000"}};
    // The last argument is the aircraft's altitude. The rows above leave it out, and their
    // corrections carry no verb.
    EXPECT_EQ(shown(check_readback(u, std::vector<llm::ReadbackElement>{Altitude{4000}}, "LV-ABC", v.altitude_ft)),
              v.answer);
  }
}

TEST(RadarUnit, DepartureIsReleasedOnceAtItsLevel) {
  RadarUnit u = arrival_unit();
  update_radar_unit(u, std::nullopt);
  u.approach_role = false;
  // The aircraft will be at 5700 ft, 300 ft below this, which already counts as being at its
  // level.
  u.planned_altitude_ft = 6000;
  RadarFlightView v = view_at(20, 0, 5700);
  v.vertical_speed_fpm = 300;
  radar_contact(u, "LV-ABC", v);
  // Just above the limit: 501 ft/min holds the release back, 500 lets it through.
  v.vertical_speed_fpm = 501;
  EXPECT_EQ(shown(handoff_or_release(u, "LV-ABC", v, std::nullopt)), "none");
  v.vertical_speed_fpm = 500;
  EXPECT_EQ(shown(handoff_or_release(u, "LV-ABC", v, NextUnit{"Buenos Aires Control", 128500})),
            "contact-instruction frequency=one two eight decimal five next=Buenos Aires Control | frequency=128500");
  EXPECT_TRUE(u.released);
  // Position and climb are unchanged, so only the released flag keeps the instruction from being
  // repeated.
  EXPECT_EQ(shown(handoff_or_release(u, "LV-ABC", v, std::nullopt)), "none");
}

// Distance is measured from the threshold and not along the centre line: 28 NM out and 10 NM aside
// make 29.7 NM, just inside the limit.
TEST(RadarUnit, ArrivalIsVectoredFromThirtyMiles) {
  RadarUnit u = arrival_unit();
  radar_contact(u, "LV-ABC", view_at(31, 0));
  EXPECT_EQ(shown(handoff_or_release(u, "LV-ABC", view_at(31, 0), std::nullopt)), "none");
  const auto r = handoff_or_release(u, "LV-ABC", view_at(28, 10, 5000, 290.0), std::nullopt);  // 29.7 NM
  ASSERT_TRUE(r);
  EXPECT_EQ(r->template_id, "radar-vector");
  // The first vector states its purpose; a later one does not carry this slot.
  EXPECT_EQ(r->slots.at("purpose"), "1");
  // The level was given at radar contact and is not said again.
  EXPECT_EQ(r->readback.count("altitude"), 0U);
  EXPECT_EQ(r->readback.count("heading"), 1U);
  EXPECT_EQ(u.phase, RadarPhase::Vectoring);
}

TEST(RadarUnit, ApproachRequestLinedUpIsClearedWithoutAHeading) {
  RadarUnit u = arrival_unit();
  // On the centre line at the approach altitude, heading 100 is only 10 degrees off the course
  // 110, so no intercept heading is needed and none is read back.
  const auto r = approach_request(u, "LV-ABC", view_at(10, 0, 3000, 100.0));
  EXPECT_EQ(shown(r),
            "radar-approach-clearance altitude=three thousand feet approach=ILS distance=one zero miles localizer=1 "
            "runway=one one | altitude=3000 runway=11");
  EXPECT_EQ(u.phase, RadarPhase::Cleared);
  // 1 stands for the right of the inbound line. It is kept so that a later crossing to the other
  // side can be recognised.
  EXPECT_EQ(u.side, 1.0);
  RadarUnit none = arrival_unit();
  // With no setup there is no approach to clear, and the request still gets an answer instead of
  // silence.
  update_radar_unit(none, std::nullopt);
  EXPECT_EQ(shown(approach_request(none, "LV-ABC", view_at(10, 0))), "approach-unavailable-radar");
}

TEST(RadarVectors, HeadingsAreMagneticToTheNearestFive) {
  // The variation is taken off first: 93 - 10 = 83, and the nearest five is 85.
  EXPECT_EQ(given_heading(93.0, 10.0), 85);
  // North is given as 360, whether reached from above as here, 2 to 0, or from below, 357.6 to
  // 360.
  EXPECT_EQ(given_heading(2.0, 0.0), 360);
  EXPECT_EQ(given_heading(357.6, 0.0), 360);
  EXPECT_EQ(given_heading(10.0, 20.0), 350);
  RadarApproachSetup s = ils11();
  // With the field at 67 ft this is 2000 ft of height, which gives the least distance expected
  // here, 8 NM. The 5067 below makes 5000 ft and 14 NM.
  s.approach_altitude_ft = 2067;
  EXPECT_EQ(final_fix_distance_nm(s), 8.0);
  s.approach_altitude_ft = 5067;
  EXPECT_NEAR(final_fix_distance_nm(s), 14.0, 1e-9);
  // An altitude below the field still gives 8 NM, so the distance never becomes negative.
  s.approach_altitude_ft = 0;
  EXPECT_EQ(final_fix_distance_nm(s), 8.0);
}

// Both conditions must hold: at least 45 s since the last vector and at least 25 degrees between
// its heading and the one due. Past midnight the time is folded, so 86,390 to 35 counts as 45 s.
TEST(RadarVectors, NewVectorsWaitFortyFiveSecondsAndTwentyFiveDegrees) {
  struct Row {
    const char* name;
    double last_time;
    double now;
    int offset_deg;  // of the last heading from the one due now
    bool given;
  };
  const std::vector<Row> rows = {
      {"30 s later", 43'200, 43'230, 90, false},
      {"45 s later, 20 degrees", 43'200, 43'245, 20, false},
      {"45 s later, 25 degrees", 43'200, 43'245, 25, true},
      {"across midnight, 20 s", 86'390, 10, 90, false},
      {"across midnight, 45 s", 86'390, 35, 90, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RadarUnit u = arrival_unit();
    u.contact = true;
    const RadarFlightView v = view_at(25, 12, 3000, 290.0, row.now);
    // The heading due now, found on a copy.
    RadarUnit probe = u;
    // The copy has no last vector, so neither the time nor the angle condition applies and the due
    // heading comes out at once.
    probe.phase = RadarPhase::Vectoring;
    const auto due = radar_vector(probe, "LV-ABC", v);
    ASSERT_TRUE(due);
    // The read-back holds digits as text, such as "090". std::stoi reads them in base ten even
    // with a leading zero.
    const auto heading = static_cast<std::uint16_t>(std::stoi(due->readback.at("heading")));
    u.phase = RadarPhase::Vectoring;
    // Places the earlier heading a known angle from the due one. The remainder keeps it within the
    // circle: 350 + 20 becomes 10.
    u.last_vector = LastVector{static_cast<std::uint16_t>((heading + row.offset_deg) % 360), row.last_time};
    const auto r = radar_vector(u, "LV-ABC", v);
    EXPECT_EQ(r.has_value(), row.given) << shown(r);
    if (r) {
      EXPECT_EQ(r->template_id, "radar-vector");
      EXPECT_EQ(r->slots.count("purpose"), 0U);
    }
  }
}

// A cleared aircraft is handed to the tower once it is close to the line and roughly on course:
// 0.2 NM with 15 degrees off passes, 0.4 NM does not. Crossing the line is tolerated at 0.8 NM and
// corrected at 1.2 NM.
TEST(RadarVectors, ClearedAircraftIsHandedOffOrCorrected) {
  struct Row {
    const char* name;
    double lateral;
    double heading;
    std::optional<double> last_vector_at;
    std::string answer;
  };
  const std::vector<Row> rows = {
      {"established", 0.2, 125, std::nullopt,
       "contact-instruction frequency=one one eight decimal six next=Ezeiza Tower | frequency=118600"},
      {"still on its side", 0.4, 125, std::nullopt, "none"},
      {"crossed 0.8 NM", -0.8, 140, std::nullopt, "none"},
      {"crossed 1.2 NM", -1.2, 140, std::nullopt,
       "radar-vector heading=one three zero intercept=1 left=1 localizer=1 | heading=130"},
      {"crossed 1.2 NM, 30 s after a vector", -1.2, 140, 43'170, "none"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RadarUnit u = arrival_unit();
    u.contact = true;
    u.phase = RadarPhase::Cleared;
    // The aircraft came from the right, so a negative lateral in the table means it has gone
    // through the line.
    u.side = 1.0;
    if (row.last_vector_at) {
      // 43,170 is 30 s before the view's default time, so the 45 s wait holds back even a
      // correction.
      u.last_vector = LastVector{90, *row.last_vector_at};
    }
    // In the corrected row the aircraft flies 140 on the left of the line. Turning to 130 is a
    // left turn, and 130 still leads back towards the course 110.
    EXPECT_EQ(shown(radar_vector(u, "LV-ABC", view_at(6, row.lateral, 2000, row.heading))), row.answer);
  }
}

// A VOR approach is worded with the final course where an ILS has the localizer. At 0.6 NM no
// distance is spoken, and the read-back keeps 6000 ft although the level is spoken as 060.
TEST(RadarVectors, ApproachClearanceWordsTheCourseDistanceAndLevel) {
  RadarUnit vor = arrival_unit();
  RadarApproachSetup s = ils11();
  s.approach_kind = "vor";
  s.approach_altitude_ft = 6000;
  update_radar_unit(vor, s);
  vor.levels.transition_altitude_ft = 5000;
  auto r = radar_approach(vor, "LV-ABC", view_at(0.6, 0), std::nullopt);
  EXPECT_EQ(shown(r),
            "radar-approach-clearance altitude=flight level zero six zero approach=VOR final_course=1 runway=one one | "
            "altitude=6000 runway=11");
  vor.levels.transition_altitude_ft.reset();
  // 120 NM is spoken as 99, the largest distance given.
  r = radar_approach(vor, "LV-ABC", view_at(120, 0), Intercept{85, ins::TurnSide::Right});
  EXPECT_EQ(r.slots.at("distance"), "niner niner miles");
  EXPECT_EQ(r.slots.at("altitude"), "six thousand feet");
  EXPECT_EQ(r.slots.at("right"), "1");
  EXPECT_EQ(r.readback.at("heading"), "085");
  // An intercept heading inside the clearance counts as a vector, so the wait before the next one
  // starts at this moment.
  EXPECT_EQ(vor.last_vector, (LastVector{85, 43'200.0}));
  // The items of the latest instruction are what the next read-back is checked against.
  EXPECT_EQ(vor.expected_readback, r.readback);
}

// A single unit goes through the whole exchange, so each answer depends on the calls before it and
// the lines cannot be reordered.
TEST(RadarDispatch, TheUnitAnswersEveryCallOnItsFrequency) {
  RadarUnit u = arrival_unit();
  const auto cs = llm::TextSlot{"LV-ABC", 0.9F};
  const RadarFlightView v = view_at(10, 0, 3000, 100.0);
  // Nothing has been instructed yet, so a read-back gets no answer and does not count as the first
  // contact.
  EXPECT_EQ(shown(radar_unit_answer(u, llm::Readback{.callsign = cs, .elements = {llm::element::Altitude{3000}}},
                                    "LV-ABC", v, false)),
            "none");
  EXPECT_FALSE(u.contact);
  // The first real call brings radar contact whatever it asks for, here even a taxi request.
  EXPECT_EQ(radar_unit_answer(u, llm::RequestTaxi{.callsign = cs}, "LV-ABC", v, false)->template_id, "radar-contact");
  EXPECT_EQ(shown(radar_unit_answer(u, llm::Acknowledge{.callsign = cs}, "LV-ABC", v, false)), "none");
  EXPECT_EQ(radar_unit_answer(u, llm::RadioCheck{.callsign = cs}, "LV-ABC", v, false)->template_id, "radio-check");
  // The request names no level, so the unit asks for one.
  EXPECT_EQ(radar_unit_answer(u, llm::RequestLevelChange{.callsign = cs}, "LV-ABC", v, false)->template_id,
            "say-level");
  EXPECT_EQ(radar_unit_answer(u, llm::Emergency{.callsign = cs}, "LV-ABC", v, false)->template_id,
            "emergency-acknowledge");
  EXPECT_EQ(radar_unit_answer(u, llm::RequestApproach{.callsign = cs}, "LV-ABC", v, false)->template_id,
            "radar-approach-clearance");
  // The same view was cleared just above. With the last argument true, a position report is
  // answered by the hand-off to the tower.
  EXPECT_EQ(shown(radar_unit_answer(u, llm::ReportPosition{.callsign = cs}, "LV-ABC", v, true)),
            "contact-instruction frequency=one one eight decimal six next=Ezeiza Tower | frequency=118600");
  EXPECT_EQ(u.phase, RadarPhase::HandedOff);
}

// The choice runs from ground to air: slow taxi holds position, downwind is extended, final is
// refused. A climb at 8 NM allows only a heading, and level flight at 12 NM offers an orbit and
// then the heading.
TEST(StandbyInstructions, TheSituationChoosesHowToWait) {
  using List = std::vector<ins::Instruction>;
  struct Row {
    const char* name;
    StandbySituation situation;
    std::variant<List, StandbyRefusal> expected;
  };
  auto ground = [](double kt) {
    StandbySituation s;
    s.on_ground = true;
    s.ground_speed_kt = kt;
    return s;
  };
  auto air = [](std::optional<double> heading, std::optional<double> nm, double vs) {
    StandbySituation s;
    s.heading_deg = heading;
    s.distance_nm = nm;
    s.vertical_speed_fpm = vs;
    // Far above the 30 kt that refuses a rolling aircraft, so speed may count only together with
    // being on the ground.
    s.ground_speed_kt = 100;
    return s;
  };
  StandbySituation downwind = air(50.0, 2.0, 0.0);
  downwind.circuit_leg = CircuitLeg::Downwind;
  StandbySituation final_leg = air(230.0, 2.0, -500.0);
  final_leg.circuit_leg = CircuitLeg::Final;
  StandbySituation holding = air(10.0, 12.0, 0.0);
  // The inbound course is 229.5, and the instruction expected below rounds it to 230.
  holding.holding = PublishedHolding{std::nullopt, "FDO", 229.5, std::nullopt, ins::TurnSide::Left};
  ins::Holding at_fdo;
  at_fdo.navaid = "FDO";
  at_fdo.inbound_course_deg = 230;
  at_fdo.turn = ins::TurnSide::Left;
  const ins::Circuit orbit{ins::CircuitActionKind::Orbit, std::nullopt, ins::TurnSide::Left};
  // Where several ways to wait are possible their order counts: published holding, then orbit,
  // then present heading.
  const std::vector<Row> rows = {
      {"taxiing at 29 kt", ground(29), List{ins::HoldPosition{}}},
      {"rolling at 30 kt", ground(30), StandbyRefusal::Rolling},
      {"downwind", downwind,
       List{ins::Circuit{ins::CircuitActionKind::ExtendDownwind, std::nullopt, std::nullopt}}},
      {"final", final_leg, StandbyRefusal::OnFinal},
      {"climbing out 8 NM", air(359.6, 8.0, 400), List{ins::Heading{360, std::nullopt}}},
      {"climbing out without a heading", air(std::nullopt, 8.0, 400), StandbyRefusal::NoHeading},
      {"12 NM level", air(90.0, 12.0, 0), List{orbit, ins::Heading{90, std::nullopt}}},
      {"near a holding", holding, List{at_fdo, orbit, ins::Heading{10, std::nullopt}}},
      {"20 NM, nothing known", air(std::nullopt, 20.0, 0), StandbyRefusal::NoHeading},
  };
  // Turns both outcomes, a list or a refusal, into text, so one comparison covers them and a
  // failure is readable. A field that matters to a new row has to be printed here to be compared.
  auto text = [](const std::variant<List, StandbyRefusal>& v) {
    if (const auto* r = std::get_if<StandbyRefusal>(&v)) {
      return std::string(standby_refusal_text(*r));
    }
    std::string out;
    for (const auto& i : std::get<List>(v)) {
      out += std::string(ins::kind_name(i));
      if (const auto* h = std::get_if<ins::Heading>(&i)) out += " " + std::to_string(h->heading_deg);
      if (const auto* c = std::get_if<ins::Circuit>(&i)) {
        out += " " + std::to_string(static_cast<int>(c->action)) + (c->turn ? " turn" : "");
      }
      if (const auto* h = std::get_if<ins::Holding>(&i)) {
        out += " " + h->navaid + " " + std::to_string(h->inbound_course_deg) +
               (h->turn == ins::TurnSide::Left ? " left" : " right");
      }
      out += ";";
    }
    return out;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(text(standby_instructions(row.situation)), text(row.expected));
  }
}

TEST(RadarCatalog, EveryRadarAnswerRendersInBothLanguages) {
  phraseology::Catalog catalog;
  const auto loaded = catalog.load_dir(AVREL_PHRASE_SEED);
  // The rest needs the catalog, so the test stops here on failure. The message is built only then,
  // so the error is not read after a successful load.
  ASSERT_TRUE(loaded) << loaded.error().describe();
  for (const Language language : {Language::English, Language::Spanish}) {
    std::vector<ControllerResponse> answers;
    RadarUnit u = arrival_unit();
    u.language = language;
    u.atis_letter = 'k';
    answers.push_back(radar_contact(u, "LV-ABC", view_at(20, 5)));
    // 25 NM out and 12 NM aside make 27.7 NM, within the 30 NM limit, so there is a vector to take
    // out of the optional.
    answers.push_back(*handoff_or_release(u, "LV-ABC", view_at(25, 12, 5000, 290.0), std::nullopt));
    answers.push_back(approach_request(u, "LV-ABC", view_at(10, 0, 3000, 100.0)));
    answers.push_back(radar_approach(u, "LV-ABC", view_at(12, 3), Intercept{80, ins::TurnSide::Left}));
    u.phase = RadarPhase::Cleared;
    u.side = 1.0;
    // The clearance above recorded its intercept heading at the same time of day. Left in place,
    // the 45 s wait would hold back the correction, and the next line would have no answer to
    // take.
    u.last_vector.reset();
    answers.push_back(*radar_vector(u, "LV-ABC", view_at(6, -1.2, 2000, 140)));
    answers.push_back(level_request(u, "LV-ABC", 4000, view_at(20, 5)));
    answers.push_back(level_request(u, "LV-ABC", std::nullopt, view_at(20, 5)));
    // 2000 ft matches neither the 3000 ft of the approach nor the 4000 ft asked for, so the answer
    // is a correction.
    answers.push_back(*check_readback(u, std::vector<llm::ReadbackElement>{llm::element::Altitude{2000}}, "LV-ABC"));
    answers.push_back(plain_reply(u, "radio-check", "LV-ABC"));
    answers.push_back(plain_reply(u, "emergency-acknowledge", "LV-ABC"));
    answers.push_back(contact_instruction(u, "LV-ABC"));
    // Without a setup the last two calls give the other wordings: an unavailable approach and a
    // contact instruction without the tower from the setup.
    update_radar_unit(u, std::nullopt);
    answers.push_back(approach_request(u, "LV-ABC", view_at(10, 0)));
    answers.push_back(contact_instruction(u, "LV-ABC"));
    for (const ControllerResponse& r : answers) {
      for (const std::string_view region : {"_base", "ar"}) {
        const auto* entry = catalog.lookup(r.template_id, phraseology::language_code(language), "ICAO", region);
        // The entry is used through the pointer right below, so a missing one has to stop the
        // test.
        ASSERT_NE(entry, nullptr) << r.template_id;
        // Every wording of the entry is rendered with the answer's own slots, so one alternative
        // that cannot be filled fails the test even when the others can.
        for (const phraseology::Template& wording : entry->collect_templates()) {
          const auto text =
              phraseology::template_::render(wording, phraseology::SlotMap(r.slots.begin(), r.slots.end()));
          EXPECT_TRUE(text) << r.template_id << ": " << (text ? "" : phraseology::describe(text.error()));
        }
      }
    }
  }
}

}  // namespace
}  // namespace avrel::atc::operations
