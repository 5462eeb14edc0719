// The short answers: levels, positions and hand-offs, the weather, QNH and
// runway-condition questions, another aerodrome's METAR, the ATIS on
// request, the radio check and the QNH update, plus the lists of places and
// approaches the controller keeps. Every id they give renders in English and
// Spanish.
#include <avrel/atc/answers.hpp>
#include <avrel/common/log.hpp>
#include <avrel/navdata/metar.hpp>
#include <avrel/phraseology/catalog.hpp>

#include <gtest/gtest.h>

#include <set>

#include "conversation.hpp"

namespace avrel::atc::testing {
namespace {

using llm::Intent;
using Station = AerodromeStation;

// Wraps a number as an intent slot; cases where the pilot gives no number pass an empty optional
// instead.
llm::OptI32 feet(std::int32_t v) { return llm::Slot<std::int32_t>(v, 0.9F); }
llm::OptU16 hpa(std::uint16_t v) { return llm::Slot<std::uint16_t>(v, 0.9F); }

std::string slot(const ControllerResponse& r, const std::string& key) {
  const auto it = r.slots.find(key);
  return it == r.slots.end() ? std::string("<none>") : it->second;
}

// --- Levels -------------------------------------------------------------------

struct LevelReportCase {
  const char* name;
  // Without a value the plan is filed but names no cruising level.
  std::optional<std::uint32_t> cruising_ft;
  bool plan_closed;
  std::optional<std::int32_t> reported_ft;
  // Also picks the position, gate or airborne, so the flag and the coordinates agree.
  bool on_ground;
  // Decides whether the climb is spoken in feet or as a flight level.
  std::optional<std::int32_t> transition_alt_ft;
  const char* template_id;
  const char* altitude_words;  // "<none>" when no slot
  const char* readback;        // "" when none
};

// The climb needs an airborne aircraft, an open plan with a cruising level, a reported altitude
// and a gap of more than 400 ft. With 3000 ft reported, a plan for 3400 is only acknowledged,
// while 3401 brings the climb instruction.
TEST(Levels, LevelReportClimbsOnlyBelowAnOpenPlansCruisingLevel) {
  // The last two rows fix the wording: 12000 ft over a transition altitude of 3000 is said as a
  // flight level, and 5000 ft under one of 6000 stays in feet. The read-back item is in plain feet
  // both times.
  const LevelReportCase cases[] = {
      {"400 ft below is not worth a climb", 3400, false, 3000, false, std::nullopt, "level-acknowledged", "<none>", ""},
      {"just over 400 ft below", 3401, false, 3000, false, std::nullopt, "climb-instruction",
       "three four zero one feet", "3401"},
      {"on the ground", 9000, false, 3000, true, std::nullopt, "level-acknowledged", "<none>", ""},
      {"plan closed", 9000, true, 3000, false, std::nullopt, "level-acknowledged", "<none>", ""},
      {"no altitude said", 9000, false, std::nullopt, false, std::nullopt, "level-acknowledged", "<none>", ""},
      {"no cruising level", std::nullopt, false, 3000, false, std::nullopt, "level-acknowledged", "<none>", ""},
      {"above the transition altitude", 12000, false, 3000, false, 3000, "climb-instruction",
       "flight level one two zero", "12000"},
      {"below the transition altitude", 5000, false, 3000, false, 6000, "climb-instruction", "five thousand feet",
       "5000"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // A new controller for each row, so that nothing one answer changes can leak into the next.
    AerodromeController c = fixture_controller(Language::English);
    c.aerodrome.transition_alt = k.transition_alt_ft;
    c.flight_plan = FiledFlightPlan{.rules = "vfr", .destination = AerodromeName{"SAAR", "Rosario"}, .cruising_level_ft = k.cruising_ft,
                                    .closed = k.plan_closed};
    const auto r = answer_call(c, Call{k.on_ground ? kGate10 : kAirborne10NmEast, k.on_ground, Station::Tower,
                                       llm::ReportLevel{.callsign = text("LV-ABC"), .altitude_ft = k.reported_ft
                                                                                          ? feet(*k.reported_ft)
                                                                                          : llm::OptI32{}},
                                       "level"});
    // Stops the test before an empty answer is dereferenced.
    ASSERT_TRUE(r) << "no answer";
    EXPECT_EQ(r->template_id, k.template_id);
    EXPECT_EQ(slot(*r, "altitude"), k.altitude_words);
    EXPECT_EQ(slot(*r, "station"), "Testfield Tower");
    // Looks at the first character because comparing a const char* with "" would compare pointers.
    if (*k.readback == '\0') {
      EXPECT_TRUE(r->readback.empty());
    } else {
      EXPECT_EQ(r->readback, (TextMap{{"altitude", k.readback}}));
    }
  }
}

// An acceptable level is instructed together with the QNH. A missing or unusable one makes the
// controller ask for the level again, and a positive but unusable one also logs its reason.
TEST(Levels, LevelRequestIsTheTowersAndRefusedLevelsAreAskedAgain) {
  AerodromeController c = fixture_controller(Language::English);
  c.aerodrome.transition_alt = 3000;
  // FL050 is 5000 ft, so with a transition altitude of 3000 a request for 4000 falls in the layer
  // between, while 2500 lies below it.
  c.aerodrome.transition_level = "FL050";
  // Captures the controller by reference, so all requests in this test go to the same one.
  auto ask = [&](llm::OptI32 altitude, Station addressed) {
    return answer_call(c, Call{kAirborne10NmEast, false, addressed,
                               llm::RequestLevelChange{.callsign = text("LV-ABC"), .altitude_ft = altitude},
                               "request level"});
  };
  ground::set_aircraft_view(c, view_at(kAirborne10NmEast, false));

  // Addressed to Ground, answered by the Tower, without a station slot.
  auto r = ask(feet(2500), Station::Ground);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->template_id, "altitude-instruction");
  EXPECT_EQ(r->station, "Testfield Tower");
  EXPECT_FALSE(r->slots.contains("station"));
  EXPECT_EQ(slot(*r, "altitude"), "two thousand five hundred feet");
  EXPECT_EQ(slot(*r, "qnh"), "QNH one zero one three");
  // Slots hold spoken words and the read-back holds digits. The comparison covers the whole map,
  // so an extra item would fail too.
  EXPECT_EQ(r->readback, (TextMap{{"altitude", "2500"}, {"qnh", "1013"}}));

  // An empty reason means that no refusal is logged: -100 ft is treated like no altitude at all,
  // whereas 400 ft and 4000 ft each leave a line saying why.
  for (const auto& [altitude, why] : std::vector<std::pair<llm::OptI32, const char*>>{
           {std::nullopt, ""}, {feet(-100), ""}, {feet(400), "400 ft is not a level"},
           {feet(4000), "4000 ft is in the transition layer"}}) {
    SCOPED_TRACE(why);
    // Must exist before the request is made, or the line logged during it would be missed.
    avrel::common::logging::Capture log;
    r = ask(altitude, Station::Ground);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->template_id, "say-level");
    EXPECT_EQ(r->station, "Testfield Tower");
    EXPECT_TRUE(r->readback.empty());
    const auto events = log.events();
    // Found by message and not by place, so other lines logged by the same call do not matter.
    const auto line = std::find_if(events.begin(), events.end(),
                                   [](const auto& e) { return e.message == "level not approved"; });
    if (*why == '\0') {
      EXPECT_EQ(line, events.end());
    } else {
      // line is dereferenced next, so a missing log entry has to stop the test here.
      ASSERT_NE(line, events.end());
      EXPECT_NE(line->fields.find(why), std::string::npos) << line->fields;
    }
  }
}

// --- Positions and hand-offs ----------------------------------------------------

TEST(PositionsAndContact, ReportsAcknowledgedPositionAskedAndHandOffs) {
  // The manoeuvre report names no fix, so its acknowledgement has no next_fix slot; the direct
  // call below names one and gets it.
  AerodromeController c = fixture_controller(Language::English);
  auto r = answer_call(c, Call{kAirborne10NmEast, false, Station::Tower,
                               llm::ReportManoeuvre{.callsign = text("LV-ABC")}, "turning base"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->template_id, "position-report-acknowledged");
  EXPECT_FALSE(r->slots.contains("next_fix"));

  r = ground::position_report_acknowledged(c, kCallsign, Station::Tower, "ALPHA point");
  ASSERT_TRUE(r);
  EXPECT_EQ(slot(*r, "next_fix"), "ALPHA point");

  const ControllerResponse ask = ground::ask_position(c, kCallsign, Station::Ground);
  EXPECT_EQ(ask.template_id, "report-position");
  // The count is fixed so that an added slot is noticed, though only the station's text is
  // checked.
  EXPECT_EQ(ask.slots.size(), 2U);
  EXPECT_EQ(slot(ask, "station"), "Testfield Ground");

  // The frequency is in kHz: 118100 is spoken as "one one eight decimal one" and kept as bare
  // digits for the read-back. The first station is the one speaking, the second the one to call.
  const ControllerResponse to_tower = ground::contact_instruction(c, kCallsign, Station::Ground, Station::Tower, 118100);
  EXPECT_EQ(to_tower.template_id, "contact-instruction");
  EXPECT_EQ(to_tower.station, "Testfield Ground");
  EXPECT_FALSE(to_tower.slots.contains("station"));
  EXPECT_EQ(slot(to_tower, "next"), "Testfield Tower");
  EXPECT_EQ(slot(to_tower, "frequency"), "one one eight decimal one");
  EXPECT_EQ(to_tower.readback, (TextMap{{"frequency", "118100"}}));

  // Here the next station is given as text, so it can be a unit that has no Station value, and the
  // name is spoken as given.
  const ControllerResponse named =
      ground::contact_instruction_named(c, kCallsign, Station::Tower, "Ezeiza Control", 124825);
  EXPECT_EQ(named.station, "Testfield Tower");
  EXPECT_EQ(slot(named, "next"), "Ezeiza Control");
  EXPECT_EQ(named.readback, (TextMap{{"frequency", "124825"}}));
}

// --- Weather questions -------------------------------------------------------------

struct WeatherCase {
  const char* name;
  // No value means that the pilot asked without saying what; an unknown word is a different case
  // and gets no answer.
  std::optional<const char*> what;
  // The QNH the pilot says he has, to be checked against known_qnh.
  std::optional<std::uint16_t> stated;
  // Empty when the controller itself has no QNH.
  std::optional<std::uint16_t> known_qnh;
  // Set as the view's runway_friction; the rows tie its numbers to spoken conditions.
  std::optional<std::uint8_t> runway_condition;
  const char* template_id;  // "" for no answer
  const char* key;          // the slot that carries the answer
  const char* value;
  const char* readback_qnh;  // "" when no read-back item
};

// The question word picks the answer, and a stated QNH changes it. Against a known 1013, a stated
// 1013 is confirmed with nothing to read back, while 1012 gets "readback-incorrect" with 1013 in
// the correction slot and as the read-back item.
TEST(WeatherQuestions, RunwayConditionWindAndQnh) {
  // Codes 3 and 4 sit on either side of the change from wet to standing water. The last row uses
  // "QNH" in capitals to show that case counts.
  const WeatherCase cases[] = {
      {"no word and no QNH", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "weather-unavailable", "qnh",
       "<none>", ""},
      {"no word is a QNH question", std::nullopt, std::nullopt, 1013, std::nullopt, "qnh-report", "qnh",
       "QNH one zero one three", "1013"},
      {"stated QNH agrees", "qnh", 1013, 1013, std::nullopt, "qnh-confirmed", "qnh", "QNH one zero one three", ""},
      {"stated QNH is wrong", "qnh", 1012, 1013, std::nullopt, "readback-incorrect", "correction",
       "QNH one zero one three", "1013"},
      {"wind with gust", "wind", std::nullopt, 1013, std::nullopt, "wind-report", "wind",
       "wind three six zero degrees one zero knots, gusting two five knots", ""},
      {"dry", "runway_condition", std::nullopt, 1013, 0, "runway-condition-report", "condition", "dry", ""},
      {"3 is wet", "runway_condition", std::nullopt, 1013, 3, "runway-condition-report", "condition", "wet", ""},
      {"4 is water", "runway_condition", std::nullopt, 1013, 4, "runway-condition-report", "condition",
       "with standing water", ""},
      {"12 is ice", "runway_condition", std::nullopt, 1013, 12, "runway-condition-report", "condition", "icy", ""},
      {"15 is snow and ice", "runway_condition", std::nullopt, 1013, 15, "runway-condition-report", "condition",
       "with snow and ice", ""},
      {"no runway condition known", "runway_condition", std::nullopt, 1013, std::nullopt, "weather-unavailable",
       "condition", "<none>", ""},
      {"visibility is not asked of the controller", "visibility", std::nullopt, 1013, std::nullopt, "", "", "", ""},
      {"the word is compared exactly", "QNH", std::nullopt, 1013, std::nullopt, "", "", "", ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    AerodromeController c = fixture_controller(Language::English);
    c.weather.qnh_hpa = k.known_qnh;
    AircraftView view = view_at(kGate10, true);
    view.runway_friction = k.runway_condition;
    // Set for every row, although only the wind row checks it.
    view.gust_kt = 25;
    c.view = view;
    // No station is passed here, unlike in the answer_call tests; with the aircraft on the ground
    // at the gate the answer comes from Ground.
    const auto r = ground::decide(
        c,
        Intent{llm::RequestWeather{.callsign = text("LV-ABC"),
                                   .what = k.what ? text(*k.what) : llm::OptText{},
                                   .qnh_hpa = k.stated ? hpa(*k.stated) : llm::OptU16{}}},
        kGate10.lat, kGate10.lon, kCallsign, 0, "weather");
    // Such rows end here, because the checks below dereference the answer.
    if (*k.template_id == '\0') {
      EXPECT_FALSE(r) << describe(r);
      continue;
    }
    ASSERT_TRUE(r);
    EXPECT_EQ(r->template_id, k.template_id);
    EXPECT_EQ(slot(*r, k.key), k.value);
    EXPECT_EQ(slot(*r, "station"), "Testfield Ground");
    if (*k.readback_qnh == '\0') {
      EXPECT_TRUE(r->readback.empty());
    } else {
      EXPECT_EQ(r->readback, (TextMap{{"qnh", k.readback_qnh}}));
    }
    // An answer about the surface must also name the runway it concerns.
    if (k.runway_condition) {
      EXPECT_EQ(slot(*r, "runway"), "three six");
    }
  }
}

// --- Another aerodrome's METAR ----------------------------------------------------

TEST(WeatherReport, MetarInWords) {
  const AerodromeController c = fixture_controller(Language::English);
  // Decodes first, as a caller would, and then asks for the words.
  auto report = [&](std::string_view metar) {
    const auto decoded = navdata::decode_metar(metar);
    // Has to be EXPECT: the ASSERT macros return without a value, which a lambda that returns a
    // response does not allow.
    EXPECT_TRUE(decoded) << metar;
    return ground::weather_report(c, kCallsign, Station::Tower, "Ezeiza", decoded);
  };

  // Carries every group at once. The 4828 m are spoken as 4800, and M02 becomes "minus two".
  auto r = report("SAEZ 161200Z 23008G18KT 3SM -RA BR FEW015 BKN030 12/M02 Q1013");
  EXPECT_EQ(r.template_id, "weather-report");
  EXPECT_EQ(slot(r, "airport"), "Ezeiza");
  EXPECT_EQ(slot(r, "wind"), "wind two three zero degrees eight knots, gusting one eight knots");
  EXPECT_EQ(slot(r, "visibility"), "visibility four thousand eight hundred metres");  // 3 SM is 4828 m
  EXPECT_EQ(slot(r, "temperature"), "one two");
  EXPECT_EQ(slot(r, "dewpoint"), "minus two");
  EXPECT_EQ(slot(r, "qnh"), "QNH one zero one three");
  // The comma only shows that several items were joined, two weather groups here and two cloud
  // layers below; their wording is left open.
  EXPECT_NE(slot(r, "weather").find(", "), std::string::npos) << slot(r, "weather");
  EXPECT_NE(slot(r, "clouds").find(", "), std::string::npos) << slot(r, "clouds");
  // A report for another aerodrome is information, so nothing has to be read back.
  EXPECT_TRUE(r.readback.empty());

  // A North American aerodrome says a statute-mile METAR's own figure.
  AerodromeController us = fixture_controller(Language::English);
  // Both identifiers are changed together, so the aerodrome is the same one whichever is
  // consulted.
  us.aerodrome.ident = "KSEA";
  us.aerodrome.icao_code = "KSEA";
  // "2 1/2SM" contains a space, so the decoder must join two groups into one visibility; the
  // fractions below one mile have their own words.
  for (const auto& [group, words] : std::vector<std::pair<const char*, const char*>>{
           {"10SM", "visibility one zero"},
           {"3SM", "visibility three"},
           {"2 1/2SM", "visibility two and one half"},
           {"1SM", "visibility one"},
           {"3/4SM", "visibility three quarters"},
           {"1/4SM", "visibility one quarter"}}) {
    const auto decoded = navdata::decode_metar(std::string("KSEA 161253Z 18008KT ") + group + " FEW250 12/02 A3001");
    ASSERT_TRUE(decoded) << group;
    EXPECT_EQ(slot(ground::weather_report(us, kCallsign, Station::Tower, "Seattle", decoded), "visibility"), words)
        << group;
  }

  // Without weather or significant cloud the slots are left out altogether, not filled with empty
  // text.
  r = report("SAEZ 161200Z VRB03KT 9999 NSC 20/10 Q1021");
  EXPECT_EQ(slot(r, "wind"), "wind variable three knots");
  EXPECT_FALSE(r.slots.contains("weather"));
  EXPECT_FALSE(r.slots.contains("clouds"));

  // The QNH is said only for a plausible pressure.
  for (const auto& [pressure, words] : std::vector<std::pair<double, const char*>>{
           {1100.0, "QNH one one zero zero"}, {849.9, "<none>"}, {1100.5, "<none>"}, {1012.9996, "QNH one zero one three"}}) {
    // Built by hand to place the pressure exactly: 1100.0 is still said, 1100.5 and 849.9 are not,
    // and 1012.9996 is rounded to 1013 where cutting off the decimals would give 1012.
    navdata::DecodedMetar m;
    m.station = "SAEZ";
    m.qnh_hpa = pressure;
    EXPECT_EQ(slot(ground::weather_report(c, kCallsign, Station::Tower, "Ezeiza", m), "qnh"), words) << pressure;
  }

  // With no decoded report the answer still names the aerodrome that was asked about.
  r = ground::weather_report(c, kCallsign, Station::Tower, "San Fernando", std::nullopt);
  EXPECT_EQ(r.template_id, "weather-unavailable");
  EXPECT_EQ(slot(r, "airport"), "San Fernando");

  const AerodromeController es = fixture_controller(Language::Spanish);
  const auto calm = navdata::decode_metar("SADF 161200Z VRB02KT CAVOK 18/09 Q1015");
  ASSERT_TRUE(calm);
  EXPECT_EQ(slot(ground::weather_report(es, kCallsign, Station::Tower, "San Fernando", calm), "wind"),
            "viento variable dos nudos");
}

// --- ATIS, radio check, QNH update --------------------------------------------------

TEST(StationServices, AtisOnRequestRadioCheckAndQnhUpdate) {
  AerodromeController c = fixture_controller(Language::English);
  // Used while no broadcast is held; it is spoken as "Delta".
  c.atis_letter = 'D';
  c.weather.temperature_c = 18;
  c.aerodrome.transition_level = "FL030";
  auto r = answer_call(c, Call{kGate10, true, Station::Ground, llm::RequestAtis{.callsign = text("LV-ABC")}, "atis"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->template_id, "atis-report");
  EXPECT_EQ(r->station, "Testfield Ground");
  EXPECT_EQ(slot(*r, "letter"), "Delta");
  EXPECT_EQ(slot(*r, "runway"), "three six");
  // Only its presence is checked, not its wording.
  EXPECT_NE(slot(*r, "transition_level"), "<none>");
  // Of everything in the report, only the QNH has to be read back.
  EXPECT_EQ(r->readback, (TextMap{{"qnh", "1013"}}));

  // A broadcast already held is read as it is.
  AtisInformation held;
  // Differs from the controller's own runway and letter, so the answer shows which source was
  // used: "one eight" and "Kilo" replace "three six" and "Delta".
  held.report.runway = "18";
  held.letter = 'K';
  ground::set_atis_information(c, held);
  r = ground::atis_request(c, kCallsign, Station::Tower);
  ASSERT_TRUE(r);
  EXPECT_EQ(slot(*r, "letter"), "Kilo");
  EXPECT_EQ(slot(*r, "runway"), "one eight");

  for (const Language language : {Language::English, Language::Spanish}) {
    AerodromeController d = fixture_controller(language);
    r = answer_call(d, Call{kGate10, true, Station::Ground, llm::RadioCheck{.callsign = text("LV-ABC")}, "radio check"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->template_id, "radio-check");
    EXPECT_EQ(slot(*r, "station"), ground::station_name(d, Station::Ground));
    // Shows that the names of Ground and Tower differ in this language; if they were equal, the
    // check above could not tell which station had answered.
    EXPECT_NE(slot(*r, "station"), ground::station_name(d, Station::Tower));
  }

  // The view decides who calls: Ground while the aircraft is on the ground, Tower once it is
  // airborne. The same 1009 is used both times, so only the view differs.
  c.view = view_at(kGate10, true);
  ControllerResponse update = ground::qnh_update_call(c, kCallsign, 1009);
  EXPECT_EQ(update.template_id, "qnh-update");
  EXPECT_EQ(update.station, "Testfield Ground");
  EXPECT_EQ(slot(update, "qnh"), "QNH one zero zero niner");
  EXPECT_EQ(update.readback, (TextMap{{"qnh", "1009"}}));
  c.view = view_at(kAirborne10NmEast, false);
  update = ground::qnh_update_call(c, kCallsign, 1009);
  EXPECT_EQ(update.station, "Testfield Tower");
}

// --- Lists the controller keeps -------------------------------------------------------

TEST(ControllerLists, PlacesNearTheAerodromeAndPublishedApproaches) {
  AerodromeController c = fixture_controller(Language::English);
  const auto navaids = fixture_navaids();
  // Emptied first, so the one entry found below must come from the call under test.
  c.navaids.clear();
  ground::places_near_aerodrome(c, navaids);
  EXPECT_EQ(c.place_navaids.size(), navaids.size());
  // Guards the call to front(), which is undefined on an empty list.
  ASSERT_EQ(c.navaids.size(), 1U);
  EXPECT_EQ(c.navaids.front().ident, "TFD");

  // Without a reference point nothing is near.
  c.aerodrome = navdata::AptAirport{};
  // This second call on the same controller shows that both lists are rebuilt: the place list
  // keeps its size instead of doubling, and the earlier near navaid is gone.
  ground::places_near_aerodrome(c, navaids);
  EXPECT_EQ(c.place_navaids.size(), navaids.size());
  EXPECT_TRUE(c.navaids.empty());

  using navdata::cifp::ProcedureKind;
  // Fills in the identifier and the kind, which are what these rows vary.
  auto procedure = [](std::string ident, ProcedureKind kind) {
    navdata::cifp::CifpProcedure p;
    p.ident = std::move(ident);
    p.kind = kind;
    return p;
  };
  // I36, I36-Y and the second I36 merge into one ILS for runway 36. VDM names no runway and is
  // dropped, and RNV36 is skipped because it is a departure. The result starts with the ILS
  // although R36 comes first here, so it does not follow the input order.
  c.procedures = {procedure("R36", ProcedureKind::Approach), procedure("I36", ProcedureKind::Approach),
                  procedure("I36-Y", ProcedureKind::Approach), procedure("D18L", ProcedureKind::Approach),
                  procedure("I36", ProcedureKind::Approach),  procedure("VDM", ProcedureKind::Approach),
                  procedure("RNV36", ProcedureKind::Sid)};
  const std::vector<PublishedApproach> want = {{"ils", "36"}, {"rnav", "36"}, {"vor", "18L"}};
  EXPECT_EQ(ground::published_approaches(c), want);
}

// --- Catalog ---------------------------------------------------------------------------

phraseology::SlotMap answers_slot_map(const TextMap& m) { return phraseology::SlotMap(m.begin(), m.end()); }

// Builds the answers by direct calls, so that the catalog test can compare their ids with a fixed
// list. A new short answer needs a call here and its id in that list.
std::vector<ControllerResponse> every_short_answer(Language language) {
  std::vector<ControllerResponse> out;
  AerodromeController c = fixture_controller(language);
  c.view = view_at(kAirborne10NmEast, false);
  c.view.runway_friction = 5;
  c.view.gust_kt = 20;
  // The cruising level of 4500 is chosen for the two level reports below: 4400 is close enough to
  // be acknowledged, and 2500 is 2000 ft short and brings the climb.
  c.flight_plan = FiledFlightPlan{.rules = "vfr", .destination = AerodromeName{"SAAR", "Rosario"}, .cruising_level_ft = 4500};
  // A lambda without a return value, so ASSERT is allowed. It leaves only the lambda: the empty
  // answer is recorded as a failure and skipped, and the rest are still collected.
  auto keep = [&](std::optional<ControllerResponse> r) {
    ASSERT_TRUE(r);
    out.push_back(std::move(*r));
  };
  keep(ground::level_report(c, kCallsign, Station::Tower, 4400));
  keep(ground::level_report(c, kCallsign, Station::Tower, 2500));
  keep(ground::level_change_request(c, kCallsign, 3500));
  keep(ground::level_change_request(c, kCallsign, std::nullopt));
  keep(ground::position_report_acknowledged(c, kCallsign, Station::Tower, "ALPHA"));
  // The same id with and without a fix, so that the wording is tried both with the optional slot
  // and without it.
  keep(ground::position_report_acknowledged(c, kCallsign, Station::Tower, std::nullopt));
  out.push_back(ground::ask_position(c, kCallsign, Station::Ground));
  out.push_back(ground::contact_instruction(c, kCallsign, Station::Ground, Station::Tower, 118100));
  out.push_back(ground::contact_instruction_named(c, kCallsign, Station::Tower, "Ezeiza Control", 124825));
  for (const char* what : {"runway_condition", "wind", "qnh"}) {
    keep(ground::weather_request(c, kCallsign, Station::Tower, what, std::nullopt));
  }
  keep(ground::weather_request(c, kCallsign, Station::Tower, "qnh", 1013));
  keep(ground::weather_request(c, kCallsign, Station::Tower, "qnh", 1012));
  // Must follow the QNH questions above, which need a known value; from here on the controller has
  // none, and the ATIS request below runs in that state too.
  c.weather.qnh_hpa.reset();
  keep(ground::weather_request(c, kCallsign, Station::Tower, "qnh", std::nullopt));
  out.push_back(ground::weather_report(
      c, kCallsign, Station::Tower, "Ezeiza",
      navdata::decode_metar("SAEZ 161200Z 23008G18KT 3SM -RA BR FEW015 BKN030 12/M02 Q1013")));
  out.push_back(ground::weather_report(c, kCallsign, Station::Tower, "Ezeiza", std::nullopt));
  keep(ground::atis_request(c, kCallsign, Station::Tower));
  keep(ground::radio_check(c, kCallsign, Station::Ground));
  out.push_back(ground::qnh_update_call(c, kCallsign, 1009));
  return out;
}

// Ties the code to the phrase files: each id must have an entry in both languages and for both
// regions, and every wording of it must render with the slots the answer really carries.
TEST(ShortAnswerCatalog, EveryShortAnswerRendersInBothLanguages) {
  phraseology::Catalog catalog;
  const auto loaded = catalog.load_dir(AVREL_PHRASE_SEED);
  ASSERT_TRUE(loaded) << loaded.error().describe();
  // Compared as a whole with the ids seen, so both an answer that is no longer given and a new one
  // that is not listed fail the test.
  const std::set<std::string> ids = {
      "altitude-instruction", "atis-report", "climb-instruction", "contact-instruction", "level-acknowledged",
      "position-report-acknowledged", "qnh-confirmed", "qnh-report", "qnh-update", "radio-check",
      "readback-incorrect", "report-position", "runway-condition-report", "say-level", "weather-report",
      "weather-unavailable", "wind-report"};
  for (const Language language : {Language::English, Language::Spanish}) {
    // Started afresh for each language, or ids seen in English would hide ones missing in Spanish.
    std::set<std::string> seen;
    for (const ControllerResponse& r : every_short_answer(language)) {
      seen.insert(r.template_id);
      for (const std::string_view region : {"_base", "ar"}) {
        const auto* entry = catalog.lookup(r.template_id, phraseology::language_code(language), "ICAO", region);
        ASSERT_NE(entry, nullptr) << r.template_id << " " << phraseology::language_code(language);
        // Goes through all wordings of the entry, so a fault in just one alternative still shows.
        for (const phraseology::Template& wording : entry->collect_templates()) {
          const auto rendered = phraseology::template_::render(wording, answers_slot_map(r.slots));
          // The error is read only when rendering failed, because calling error() on a result that
          // holds a value is undefined.
          EXPECT_TRUE(rendered) << r.template_id << ": "
                                << (rendered ? "" : phraseology::describe(rendered.error()));
        }
      }
    }
    EXPECT_EQ(seen, ids) << phraseology::language_code(language);
  }
  // The responder's own answers, with the slots it gives them.
  const std::vector<std::pair<std::string, TextMap>> responder_answers = {
      {"traffic-none", {{"callsign", "Lima Victor Alfa Bravo Charlie"}}},
      {"already-advised", {{"callsign", "Lima Victor Alfa Bravo Charlie"}, {"previous", "taxi to holding point."}}},
      {"frequency-advice",
       {{"callsign", "x"}, {"airport", "San Fernando"}, {"service", "Tower"}, {"frequency", "one two zero decimal three"}}},
      {"navaid-advice",
       {{"callsign", "x"}, {"ident", "Sierra Alfa"}, {"kind", "VOR/DME"}, {"frequency", "one one three decimal one"},
        {"radial", "zero niner zero"}, {"distance", "three"}, {"has_dme", "1"}}},
      {"navaid-advice", {{"callsign", "x"}, {"ident", "Sierra"}, {"kind", "NDB"}, {"frequency", "three two five"},
                         {"distance", "one two"}}},
      {"frequency-unknown", {{"callsign", "x"}}},
      {"frequency-unknown", {{"callsign", "x"}, {"airport", "Rosario"}}},
  };
  // These slot maps are written by hand, so they must be kept in step with what the responder
  // sends. An id listed twice is tried with and without its optional slots, such as navaid-advice
  // for a VOR/DME with a radial and for an NDB without one.
  for (const char* code : {"en", "es"}) {
    for (const auto& [id, slots] : responder_answers) {
      const auto* entry = catalog.lookup(id, code, "ICAO", "_base");
      // Stops before a missing entry is dereferenced and names the id and language.
      ASSERT_NE(entry, nullptr) << id << " " << code;
      for (const phraseology::Template& wording : entry->collect_templates()) {
        EXPECT_TRUE(phraseology::template_::render(wording, answers_slot_map(slots))) << id << " " << code;
      }
    }
  }
}

}  // namespace
}  // namespace avrel::atc::testing
