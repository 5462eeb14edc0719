// The instructor's pure rules: the situation record and its stage, the
// guessed next call, the spoken fuel grade, the winds-aloft words, the
// awareness line, the real-world aircraft around and the departure route.

#include <avrel/copilot/instructor.hpp>

#include <cstdlib>

#include <gtest/gtest.h>

namespace avrel::copilot::instructor {
namespace {

// Builds a flying sample that is the same each time but for its vertical speed. Rows that share a
// distance can then differ in stage only through the climb or descent. The position is fixed too,
// so the distance under test has to come from the context or the responder, not from these
// coordinates.
coach::CoachSample airborne_sample(double vs_fpm) {
  coach::CoachSample s;
  s.position_valid = true;
  s.latitude_deg = -34.45;
  s.longitude_deg = -58.59;
  s.on_ground = false;
  s.vertical_speed_fpm = vs_fpm;
  s.altitude_ft = 1500.0;
  return s;
}

// The tower frequency is set but the ground frequency is not. The tests below rely on both: the
// tower suppresses the nearest-tower search, and the missing ground frequency is filled in by hand
// where a station name is checked.
facts::CoachContext context_at(double distance_nm) {
  facts::CoachContext c;
  facts::CoachAerodrome a;
  a.icao = "SADF";
  a.name = "San Fernando";
  a.distance_nm = distance_nm;
  a.bearing_deg = 45.0;  // the aerodrome lies northeast: the aircraft is southwest of it
  a.tower_khz = 120'700;
  c.aerodrome = a;
  return c;
}

// Runs build_situation over one row per stage. The samples are built by copying and changing one
// field at a time (parked, then running, then taxiing), so each step isolates the one input that
// moves the stage on.
TEST(InstructorSituation, StageFollowsTheGroundTheRunwayTheDistanceAndTheClimb) {
  struct Case {
    const char* name;
    coach::CoachSample sample;
    std::string surface;
    std::optional<double> distance;
    std::uint8_t stage;
  };
  coach::CoachSample parked;
  parked.position_valid = true;
  parked.on_ground = true;
  coach::CoachSample running = parked;
  running.engines_running = true;
  coach::CoachSample taxiing = running;
  taxiing.groundspeed_kt = 3.0;
  // On-ground and engines-running stay true in this copy. Without the position check the row would
  // come out as engines running, so STAGE_UNKNOWN shows that an invalid position overrides the
  // other fields.
  coach::CoachSample invalid = running;
  invalid.position_valid = false;
  // The airborne rows come in pairs that differ in one input. At 4 NM, a climb of 500 fpm is
  // departing and level flight is near the aerodrome. At a descent of 400 fpm, 12 NM is arriving
  // and 20 NM is en route, so the arrival limit lies between those two distances. The last row
  // climbs at 500 fpm like the departing one, but without an aerodrome there is no distance to
  // judge by and the stage falls to en route.
  const std::vector<Case> cases = {
      {"no position", invalid, "", 1.0, STAGE_UNKNOWN},
      {"parked", parked, "on apron", 1.0, STAGE_PARKED},
      {"engines running", running, "", 1.0, STAGE_ENGINES_RUNNING},
      {"taxiing at 3 kt", taxiing, "on taxiway A", 1.0, STAGE_TAXIING},
      // The runway wins over stopped and taxiing.
      {"lined up", running, "on runway 23", 1.0, STAGE_ON_RUNWAY},
      {"climbing 4 NM out", airborne_sample(500.0), "", 4.0, STAGE_DEPARTING},
      {"level 4 NM out", airborne_sample(0.0), "", 4.0, STAGE_NEAR_AERODROME},
      {"descending 12 NM out", airborne_sample(-400.0), "", 12.0, STAGE_ARRIVING},
      {"descending 20 NM out", airborne_sample(-400.0), "", 20.0, STAGE_EN_ROUTE},
      {"no aerodrome", airborne_sample(500.0), "", std::nullopt, STAGE_EN_ROUTE},
  };
  for (const auto& c : cases) {
    // A row without a distance gets an empty context, which means no aerodrome at all rather than
    // an aerodrome at distance zero.
    facts::CoachContext context = c.distance ? context_at(*c.distance) : facts::CoachContext{};
    context.surface = c.surface;
    const auto s = build_situation(c.sample, context, std::nullopt, 121'700, 0, std::nullopt, std::nullopt);
    EXPECT_EQ(s.stage, c.stage) << c.name;
  }
}

// Two distances compete here: 4 NM in the context and 20 NM in the responder's view. A climb at 4
// NM would be departing, as the table above shows, so the en-route stage can only come from the 20
// NM.
TEST(InstructorSituation, TheResponderDistanceWinsAndTheDirectionIsFromTheAerodrome) {
  AerodromeSituationView around;
  around.distance_nm = 20.0;
  const auto s = build_situation(airborne_sample(500.0), context_at(4.0), around, 0, 0, std::nullopt, std::nullopt);
  EXPECT_EQ(s.stage, STAGE_EN_ROUTE);
  ASSERT_TRUE(s.aerodrome);
  // The context holds the bearing from the aircraft to the field, 45 degrees. The word describes
  // where the aircraft is as seen from the field, so the bearing is reversed: 45 + 180 = 225,
  // southwest.
  EXPECT_EQ(s.aerodrome->direction_word, "southwest");
  // With eight sectors of 45 degrees centred on the compass points, north runs from 337.5 to 22.5.
  // This value sits exactly on the edge with northwest and must go to north.
  EXPECT_EQ(compass_word(337.5), "north");
  // Negative input is wrapped before the sector is chosen: -90 + 360 = 270, which is west.
  EXPECT_EQ(compass_word(-90.0), "west");
}

TEST(InstructorSituation, TunedStationAndNearestTowerComeFromTheNearbyList) {
  facts::CoachContext context;
  facts::NearbyAerodromeFact distant;
  distant.icao = "SABE";
  distant.name = "Aeroparque";
  distant.distance_nm = 12.0;
  distant.tower_khz = 118'850;
  distant.ground_khz = 121'900;
  // Copying the first aerodrome leaves both with the same ground frequency, 121.900, so the tuned
  // frequency alone cannot tell them apart. Only the identifier, name, distance and tower
  // frequency are changed.
  facts::NearbyAerodromeFact close_by = distant;
  close_by.icao = "SADM";
  close_by.name = "Moron";
  close_by.distance_nm = 9.0;
  close_by.tower_khz = 119'100;
  // The farther aerodrome is put first on purpose, so that list order and distance order disagree.
  context.nearby = {distant, close_by};
  const auto s = build_situation(airborne_sample(0.0), context, std::nullopt, 121'900, 3, std::nullopt, std::nullopt);
  // Both aerodromes match 121.900, and the one named is the first in the list although it is 12 NM
  // away and the other 9 NM. The station lookup therefore follows list order.
  EXPECT_EQ(s.tuned_station, "Aeroparque (SABE) ground");
  ASSERT_TRUE(s.nearest_tower);
  // The tower search goes by distance instead: 9 NM beats 12 NM, although that entry comes second
  // in the list.
  EXPECT_EQ(s.nearest_tower->ident, "SADM");
  // An aerodrome of the context with its own tower leaves no nearest tower.
  context.aerodrome = context_at(2.0).aerodrome;
  // The aerodrome taken from context_at has a tower on 120.700, which is enough to leave the field
  // empty even though the nearby list still holds two towers.
  EXPECT_FALSE(build_situation(airborne_sample(0.0), context, std::nullopt, 0, 0, std::nullopt, std::nullopt)
                   .nearest_tower);
  // COM1 on the aerodrome's own frequency names its station, though the
  // aerodrome is not among the nearby ones.
  context.aerodrome->ground_khz = 121'650;
  // Neither nearby entry uses 121.650, so the name can only have come from the context's own
  // aerodrome.
  EXPECT_EQ(build_situation(airborne_sample(0.0), context, std::nullopt, 121'650, 0, std::nullopt, std::nullopt)
                .tuned_station,
            "San Fernando (SADF) ground");
}

// Ceiling states as the rows use them: 0 is unknown, 1 is known to have no ceiling, and 2 is a
// ceiling with its height in feet. Feet stay 0 in the first two states, so a reader must look at
// the state before using the height.
TEST(InstructorSituation, CeilingFromTheMetarOrTheSimulatorCloudBase) {
  struct Case {
    const char* name;
    std::optional<navdata::DecodedMetar> metar;
    std::optional<double> cloud_base_m;
    std::uint8_t state;
    std::uint32_t feet;
  };
  navdata::DecodedMetar scattered;
  // Few and scattered layers do not count as a ceiling, so this report gives state 1 although it
  // lists a layer at 1500 ft.
  scattered.clouds = {{navdata::CloudCover::Few, 1500, {}}, {navdata::CloudCover::Scattered, 3000, {}}};
  navdata::DecodedMetar broken;
  // The lower few layer is passed over and the broken one gives the height, so the expected value
  // is 2500 and not 1500.
  broken.clouds = {{navdata::CloudCover::Few, 1500, {}}, {navdata::CloudCover::Broken, 2500, {}}};
  navdata::DecodedMetar cavok;
  // The cloud list is left empty here and in the next two reports. What separates them is the raw
  // text: CAVOK and SKC state that there is no ceiling, while a report that names no cloud at all
  // leaves it unknown.
  cavok.raw = "SADF 171200Z 23010KT CAVOK 25/10 Q1013";
  navdata::DecodedMetar skc;
  skc.raw = "SADF 171200Z 23010KT 9999 SKC 25/10 Q1013";
  navdata::DecodedMetar nothing;
  nothing.raw = "SADF 171200Z 23010KT 9999 25/10 Q1013";
  // A METAR takes precedence even when it says nothing about cloud: the "nothing said" row also
  // has a 300 m simulator base, yet the state stays 0. Without a METAR the same base is converted
  // to feet, 300 x 3.28084 = 984.25, which gives 984. A base of 0.0 means no ceiling, which
  // differs from an absent base, where nothing is known.
  const std::vector<Case> cases = {
      {"few and scattered", scattered, std::nullopt, 1, 0}, {"broken", broken, std::nullopt, 2, 2500},
      {"cavok", cavok, std::nullopt, 1, 0},                 {"skc", skc, std::nullopt, 1, 0},
      {"nothing said", nothing, 300.0, 0, 0},               {"simulator base", std::nullopt, 300.0, 2, 984},
      {"simulator layers make no ceiling", std::nullopt, 0.0, 1, 0}, {"simulator says nothing", std::nullopt, std::nullopt, 0, 0},
  };
  for (const auto& c : cases) {
    facts::CoachContext context;
    context.metar = c.metar;
    const auto s = build_situation(airborne_sample(0.0), context, std::nullopt, 0, 0, c.cloud_base_m, std::nullopt);
    EXPECT_EQ(s.ceiling_state, c.state) << c.name;
    EXPECT_EQ(s.ceiling_ft, c.feet) << c.name;
  }
}

// The guess depends on two inputs together: the situation and the list of calls that may come
// next. The cases change one while holding the other, to show that neither settles it alone.
TEST(InstructorSituation, GuessedCallOnlyWhenTheStageExpectsIt) {
  Situation s;
  s.on_ground = 1;
  s.stage = STAGE_ENGINES_RUNNING;
  s.last_atc_message = "startup-approved";
  const std::vector<std::uint8_t> stopped = {CALL_TAXI, 1};
  EXPECT_EQ(guess_next_call(s, stopped), CALL_TAXI);
  s.stage = STAGE_PARKED;  // engines stopped: no guess
  EXPECT_EQ(guess_next_call(s, stopped), std::nullopt);
  Situation downwind;
  downwind.on_ground = 0;
  downwind.circuit_leg = LEG_DOWNWIND;
  const std::vector<std::uint8_t> circuit = {CALL_DOWNWIND, CALL_FINAL};
  // The list holds both the downwind and the final call, and the leg picks between them. Changing
  // only the leg to final, below, changes the answer with the same list.
  EXPECT_EQ(guess_next_call(downwind, circuit), CALL_DOWNWIND);
  downwind.circuit_leg = LEG_FINAL;
  EXPECT_EQ(guess_next_call(downwind, circuit), CALL_FINAL);
  const std::vector<std::uint8_t> en_route = {16, 4};
  // The aircraft is still on final here. The leg does not produce a call by itself when the list
  // of expected calls offers nothing that fits.
  EXPECT_EQ(guess_next_call(downwind, en_route), std::nullopt);
}

TEST(InstructorWords, FuelGradesAndWindsAloftQuestions) {
  // The grade is matched as a whole name after trimming and without regard to case: "  JetA1 " and
  // "jeta" are found. An inner space breaks the match, so "Jet A1" has no spoken form, and neither
  // has "100LL" without its AVGAS prefix. A caller has to handle the empty result.
  const std::vector<std::pair<std::string_view, std::optional<std::string_view>>> grades = {
      {"  JetA1 ", "JET A-1"}, {"jeta", "JET A"},           {"AVGAS100LL", "AVGAS 100LL"},
      {"100LL", std::nullopt}, {"Jet A1", std::nullopt},    {"sustainable", "SAF"},
  };
  for (const auto& [text, spoken] : grades) EXPECT_EQ(fuel_grade_words(text), spoken) << text;

  // A question needs two things to count: wind or temperature, and a mention of height. "what is
  // the wind" lacks the height, and "how high is the cloud base" lacks the wind or temperature, so
  // both are refused.
  const std::vector<std::pair<std::string_view, bool>> questions = {
      {"what is the wind at flight level 100", true},
      {"what is the wind", false},
      {"temperatura a 3000 pies", true},
      {"¿Qué viento hay en altura?", true},
      {"el viento militar", true},  // "mil" matches inside a longer word
      {"how high is the cloud base", false},
  };
  for (const auto& [question, asks] : questions) EXPECT_EQ(asks_winds_aloft(question), asks) << question;
}

// A small phrase table with gaps left in it. There is no phrase for the on-runway stage or for
// most operator kinds, so the tests can see what awareness_line does when a word is missing. The
// stage word is in Spanish to tell a table phrase from the built-in English.
coach::CalloutTables awareness_tables() {
  coach::CalloutTables t;
  t.phrases["awareness-line"] = "{operator} | {stage} | {com1} {who} | {ceiling} | {tcas}/{real}";
  t.phrases["stage-taxiing"] = "rodando";
  t.phrases["awareness-com-unknown"] = "no COM1";
  t.phrases["awareness-com-nobody"] = "nobody";
  t.phrases["awareness-operator-unknown"] = "someone";
  t.phrases["awareness-operator-airline"] = "airline";
  t.phrases["awareness-wake-medium"] = "medium";
  t.phrases["awareness-callsign"] = "callsign {callsign}";
  t.phrases["awareness-ceiling-unknown"] = "ceiling unknown";
  t.phrases["awareness-ceiling-none"] = "no ceiling";
  return t;
}

// Each situation is a copy of the one before with a few fields changed, so a field not mentioned
// keeps its earlier value. That matters for the tuned station and the ceiling height below.
TEST(InstructorAwareness, EachPlaceholderFromItsPhraseOrNumber) {
  const auto tables = awareness_tables();
  struct Case {
    const char* name;
    Situation s;
    std::string line;
  };
  Situation unknown;
  Situation on_runway;
  on_runway.stage = STAGE_ON_RUNWAY;  // no phrase: the built-in English
  on_runway.com1_khz = 121'500;
  on_runway.ceiling_state = 2;
  on_runway.ceiling_ft = 1200;
  on_runway.traffic_count = 3;
  on_runway.real_traffic_count = 2;
  Situation airline = on_runway;
  airline.stage = STAGE_TAXIING;
  // An empty call sign and a wake value without a phrase in the table add nothing, so the operator
  // part is the single word "airline" with no stray comma.
  airline.callsign = CallsignBlock{"", 1, 5};
  airline.tuned_station = "San Fernando (SADF) ground";
  // The height of 1200 ft is still set from the copied situation. The line must say "no ceiling"
  // because the state decides and the height is ignored.
  airline.ceiling_state = 1;
  Situation medium = airline;
  // Kind 7 has no phrase and is left out, while the wake phrase and the call sign are kept:
  // "medium, callsign ...".
  medium.callsign = CallsignBlock{"Lima Victor Alfa Bravo Charlie", 7, 1};
  // The tuned station is still set from the copy, so this row also shows that the COM1 label wins
  // when both are present.
  medium.com1_label = "San Fernando Ground";
  const std::vector<Case> cases = {
      {"nothing known", unknown, "someone | unknown | 0.000 no COM1 | ceiling unknown | 0/0"},
      {"runway", on_runway, "someone | on the runway | 121.500 nobody | 1200 ft | 3/2"},
      {"airline", airline, "airline | rodando | 121.500 San Fernando (SADF) ground | no ceiling | 3/2"},
      {"no kind phrase", medium,
       "medium, callsign Lima Victor Alfa Bravo Charlie | rodando | 121.500 San Fernando Ground | no ceiling | 3/2"},
  };
  for (const auto& c : cases) EXPECT_EQ(awareness_line(c.s, tables), c.line) << c.name;
  // The line template is the one phrase without a fallback. With an empty table there is no line
  // at all, not an empty string.
  EXPECT_EQ(awareness_line(unknown, coach::CalloutTables{}), std::nullopt);
}

// Checks the exact text, because the parts are optional and joined by semicolons. A part whose
// value is unknown must vanish together with its separator; the exception is COM1, which says that
// it is not reported.
TEST(InstructorSituation, TheOneLineTextForTheModel) {
  struct Case {
    const char* name;
    Situation s;
    std::string text;
  };
  Situation unknown;
  Situation parked;
  parked.stage = STAGE_TAXIING;
  parked.on_ground = 1;
  parked.callsign = CallsignBlock{"Lima Victor Alfa Bravo Charlie", 0, 0};
  // On the ground and 0.4 NM from the field, the text says "at San Fernando" and leaves out the
  // distance and direction. The runway in use appears because it is set here; the airborne
  // situation below has none and skips that part.
  parked.aerodrome = SituationAerodrome{"SADF", "San Fernando", std::string("23"), 0.4, "west", {}, {}, {}, {}};
  parked.surface = "on taxiway A";
  parked.com1_khz = 121'650;
  parked.tuned_station = "San Fernando Ground";
  parked.atis_letter = 'C';
  Situation away;
  away.stage = STAGE_EN_ROUTE;
  away.on_ground = 0;
  // A wake value of 255 adds no wake words, and the empty call sign adds no call sign, so the
  // operator part ends after "airline".
  away.callsign = CallsignBlock{"", 1, 255};
  // The distance is given to one decimal, 12.34 as 12.3. The altitude is rounded to a whole foot,
  // 3499.6 as 3500.
  away.aerodrome = SituationAerodrome{"SADF", "San Fernando", std::nullopt, 12.34, "north", {}, {}, {}, {}};
  away.altitude_ft = 3499.6;
  away.vertical_speed_fpm = -512.0;
  away.com1_khz = 119'050;
  away.com1_label = "Baires Approach";
  away.destination = "SAAR";
  Situation nobody = away;
  // With neither a label nor a tuned station but a frequency set, the text reads "no station
  // here". That is kept apart from "COM1 not reported", which stands for no frequency.
  nobody.com1_label.reset();
  // The sign of the vertical speed is printed for zero as well, hence "+0 fpm" in the expected
  // text.
  nobody.vertical_speed_fpm = 0.0;
  const std::vector<Case> cases = {
      {"nothing known", unknown, "stage: unknown; COM1 not reported"},
      {"taxiing at San Fernando", parked,
       "stage: taxiing; operator: ga, wake light, call sign on the radio \"Lima Victor Alfa Bravo Charlie\"; "
       "at San Fernando (SADF); runway in use 23; on taxiway A; COM1 121.650 = San Fernando Ground; ATIS C"},
      {"away from the field", away,
       "stage: airborne, away from the field; operator: airline; 12.3 nm north of San Fernando (SADF); "
       "3500 ft, -512 fpm; COM1 119.050 = Baires Approach; flight plan to SAAR"},
      {"no station on COM1", nobody,
       "stage: airborne, away from the field; operator: airline; 12.3 nm north of San Fernando (SADF); "
       "3500 ft, +0 fpm; COM1 119.050 = no station here; flight plan to SAAR"},
  };
  for (const auto& c : cases) EXPECT_EQ(situation_text(c.s), c.text) << c.name;
}

// The own aircraft sits at latitude and longitude zero heading north, so a position offset in
// degrees reads directly as a bearing. The QNH is standard, so the reported altitudes pass through
// unchanged until the last part of the test.
TEST(InstructorTraffic, DistanceAltitudeIdentAndClock) {
  TrafficView view;
  view.lat = 0.0;
  view.lon = 0.0;
  view.altitude_ft = 3000.0;
  view.heading_deg = 0.0;
  view.qnh_hpa = 1013.25;
  const double nm = 1.0 / 60.0;  // one minute of arc on the equator is one nautical mile, near enough
  TrafficReport r;
  r.hex = "e0659a";
  r.altitude_ft = 3500;
  struct Case {
    const char* name;
    double lat, lon;
    std::optional<std::int32_t> altitude;
    bool kept;
    std::uint8_t oclock;
  };
  // The 345-degree row uses cos 15 = 0.9659 and sin 15 = 0.2588. Its clock position is 345 / 30 =
  // 11.5, which rounds up to 12 and must not come out as 0. The close rows guard against reporting
  // the own aircraft as traffic: at 0.05 NM a 100 ft difference is dropped and 300 ft is kept.
  // Without an altitude only distance can decide, so 0.05 NM is dropped and 0.2 NM kept.
  const std::vector<Case> cases = {
      {"dead ahead", 10 * nm, 0.0, 3500, true, 12},
      {"to the right", 0.0, 10 * nm, 3500, true, 3},
      {"345 degrees", 10 * nm * 0.9659, -10 * nm * 0.2588, 3500, true, 12},
      {"at 25.0 NM", 24.95 * nm, 0.0, 3500, true, 12},
      {"beyond 25 NM", 25.2 * nm, 0.0, 3500, false, 0},
      {"own aircraft", 0.05 * nm, 0.0, 3100, false, 0},
      {"close but 300 ft above", 0.05 * nm, 0.0, 3300, true, 12},
      {"no altitude, close", 0.05 * nm, 0.0, std::nullopt, false, 0},
      {"no altitude, 0.2 NM", 0.2 * nm, 0.0, std::nullopt, true, 12},
  };
  for (const auto& c : cases) {
    r.lat = c.lat;
    r.lon = c.lon;
    r.altitude_ft = c.altitude;
    const auto fact = real_traffic_fact(view, r);
    // This has to be an assertion that stops the test, since the lines below read the fact
    // whenever it is present.
    ASSERT_EQ(fact.has_value(), c.kept) << c.name;
    if (!fact) continue;
    EXPECT_EQ(fact->oclock, c.oclock) << c.name;
    // With no registration in the report, the identifier falls back to the hex address in upper
    // case.
    EXPECT_EQ(fact->ident, "E0659A") << c.name;
    EXPECT_EQ(fact->altitude_ft.has_value(), c.altitude.has_value()) << c.name;
  }
  r.lat = 10 * nm;
  r.lon = 0.0;
  r.altitude_ft = 3500;
  r.registration = "LV-KDQ";
  view.qnh_hpa = 1023.25;  // ten hectopascals high: 270 ft more
  const auto fact = real_traffic_fact(view, r);
  ASSERT_TRUE(fact);
  EXPECT_EQ(fact->ident, "LV-KDQ");
  EXPECT_EQ(fact->altitude_ft, 3770);
  // The correction is 27 ft per hectopascal, so 10 x 27 = 270 and 3500 becomes 3770. The
  // difference from the own 3000 ft is 770, given to the nearest hundred as 800.
  EXPECT_EQ(fact->relative_ft, 800);
  // No latitude lies beyond 90 degrees, so a report like this gives no fact.
  r.lat = 95.0;
  EXPECT_FALSE(real_traffic_fact(view, r));
}

// departure_route compares the runway heading with the bearing to a fix. It tries the navigator's
// list first, then the plan's first fix, and the result carries which of the two it used.
TEST(InstructorBriefing, DepartureRouteFromTheFirstUsableFix) {
  BriefingInputs in;
  in.departure_position = navdata::LatLon{0.0, 0.0};
  // A fix due east (bearing 090) 30 NM away, behind an aerodrome entry.
  const double east = 0.5;
  in.navigator = {{"SADF", 0.0, 0.001, 1}, {"ROSAR", 0.0, east, 11}};
  // The bearing to ROSAR is 90, equal to the heading, so the route is straight out. The entry for
  // SADF comes first in the list but must be skipped.
  EXPECT_EQ(departure_route(in, true, 90.0), briefing::DepartureRoute(briefing::StraightOut{
                                                 briefing::FigureSource::navigator}));
  const auto turn = departure_route(in, true, 60.0);  // +30: a right turn
  ASSERT_TRUE(std::holds_alternative<briefing::Turn>(turn));
  EXPECT_EQ(std::get<briefing::Turn>(turn).side, 1);
  EXPECT_EQ(std::get<briefing::Turn>(turn).heading_deg, 90.0);
  EXPECT_EQ(std::get<briefing::Turn>(turn).toward, "ROSAR");
  // Magnetic 350 and a bearing of 020: a right turn onto 020.
  in.navigator = {{"NORTE", 0.4698, 0.1710, 11}};
  const auto across = departure_route(in, true, 350.0);
  ASSERT_TRUE(std::holds_alternative<briefing::Turn>(across));
  // The plain difference is 20 - 350 = -330, which would read as a left turn. Brought into the
  // range of half a circle it is +30, so the turn is to the right.
  EXPECT_EQ(std::get<briefing::Turn>(across).side, 1);
  EXPECT_EQ(std::get<briefing::Turn>(across).heading_deg, 20.0);
  // A navigator fix 0.8 NM away is ignored and the plan's fix is tried.
  in.navigator = {{"CLOSE", 0.0, 0.8 / 60.0, 11}};
  in.plan_fix = PlanFirstFix{0.0, -east, "OESTE", false};
  const auto plan = departure_route(in, true, 90.0);
  ASSERT_TRUE(std::holds_alternative<briefing::Turn>(plan));
  // The fix lies due west, bearing 270, with a heading of 90. The two are 180 degrees apart and
  // neither side is shorter, so the side is not checked.
  EXPECT_EQ(std::get<briefing::Turn>(plan).toward, "OESTE");
  EXPECT_EQ(std::get<briefing::Turn>(plan).source, briefing::FigureSource::efb_plan);
  // The plan fix is still usable at this point. The false flag alone makes the route unknown.
  EXPECT_TRUE(std::holds_alternative<briefing::DepartureUnknown>(departure_route(in, false, 90.0)));
}

TEST(InstructorBriefing, FiguresRulesAndEngines) {
  BriefingInputs in;
  // The runway heading and the wind are given as true directions, and the easterly variation of 5
  // is subtracted from both. The runway gives 95 - 5 = 90. The wind gives 2 - 5 = -3, which must
  // be wrapped to 357.
  in.runway = DepartureRunwayInput{95.0, 10.0, "SADF", "23", 120'700, 121'700};
  in.magnetic_variation_deg = 5.0;
  in.wind_from_deg = 2.0;
  in.fleet_aircraft = FleetSpeeds{};
  in.fleet_aircraft->vr = 55.0;
  in.fleet_aircraft->vx = 0.0;  // zero: absent
  in.fleet_aircraft->engine_count = 2;
  // In an ICAO flight plan, Y means IFR first and VFR later, so the departure is flown under IFR.
  in.plan_rules = "Y";
  const auto d = briefing_data(in);
  EXPECT_EQ(d.runway_heading, 90.0);
  EXPECT_EQ(d.wind_direction, 357.0);
  EXPECT_EQ(d.vr, (briefing::Figure{55.0, briefing::FigureSource::efb_profile}));
  EXPECT_FALSE(d.vx.exists());
  EXPECT_TRUE(d.ifr);
  EXPECT_TRUE(d.multi_engine);
  // The first of each inner pair is what the controller said, the second whether that alone makes
  // the rules known. The lower-case "vfr " with a trailing space is still recognised from the
  // plan, and "X" is not, so it needs the controller's word.
  const std::vector<std::pair<std::string, std::pair<FlightRules, bool>>> rules = {
      {"vfr ", {FlightRules::unknown, false}}, {"X", {FlightRules::unknown, false}}, {"X", {FlightRules::ifr, true}}};
  for (const auto& [text, controller] : rules) {
    in.plan_rules = text;
    in.controller_rules = controller.first;
    const auto r = briefing_data(in);
    EXPECT_EQ(r.rules_known, text == "vfr " || controller.second) << text;
  }
}

// The shipped callout files of both languages hold the awareness line with
// every word it asks for, and the three circuit-wind coaching lines.
TEST(InstructorAwareness, TheShippedFilesFillEveryPlaceholder) {
  // The assets are read from the source tree. Without the variable the working directory is used,
  // so the test must then be run from the root of the tree.
  const char* root = std::getenv("AVREL_SOURCE_DIR");
  const auto assets = std::filesystem::path(root != nullptr ? root : ".") / "data" / "assets" / "instructor";
  for (const auto language : {coach::Language::English, coach::Language::Spanish}) {
    const auto tables = coach::load_callouts(assets, language);
    ASSERT_TRUE(tables) << tables.error().describe();
    // Walks the stage values from zero up to and including en route, in both languages, since a
    // line has to be complete at each of them.
    for (std::uint8_t stage = 0; stage <= STAGE_EN_ROUTE; ++stage) {
      Situation s;
      s.stage = stage;
      s.com1_khz = 121'700;
      s.callsign = CallsignBlock{"Lima Victor Alfa Bravo Charlie", 0, 0};
      const auto line = awareness_line(s, *tables);
      ASSERT_TRUE(line);
      // An opening brace left in the line would be a placeholder that nothing filled and that
      // would be read out as it stands.
      EXPECT_EQ(line->find('{'), std::string::npos) << *line;
    }
    for (const char* key : {"circuit-wind-downwind", "circuit-wind-base", "circuit-wind-final"}) {
      const auto text = tables->phrase(key);
      ASSERT_TRUE(text) << key;
      // The phrase lookup returns the text with its braces in place. These lines must still hold
      // {runway}, or there would be no slot for the runway when the line is filled.
      EXPECT_NE(text->find("{runway}"), std::string::npos) << key;
    }
  }
}

}  // namespace
}  // namespace avrel::copilot::instructor
