// The controller's rules one by one: dispatch, read-back, ground movement,
// departure and arrival answers, position reports and the basics.
#include <avrel/atc/ground.hpp>
#include <avrel/common/log.hpp>
#include <avrel/navdata/geodesy.hpp>

#include <gtest/gtest.h>

#include <functional>

#include <cmath>

#include "conversation.hpp"

namespace avrel::atc::testing {
namespace {

using llm::Intent;

// Passes one point as the position of the call. It does not touch the controller's stored view, so
// a test whose answer depends on height, time or being on the ground has to call set_aircraft_view
// first.
std::optional<ControllerResponse> decide(AerodromeController& c, const Intent& intent, Point p, AerodromeStation st,
                                         std::string_view transcript) {
  return ground::decide(c, intent, p.lat, p.lon, kCallsign, static_cast<std::uint8_t>(st), transcript);
}

TEST(Decide, KindsTheResponderAnswersGetNoAnswerHere) {
  AerodromeController c = fixture_controller(Language::English);
  const auto cs = text("LV-ABC");
  // An empty answer means that decide leaves the call to its caller; it is not an error. A kind
  // that gains an answer in decide has to leave this list.
  for (const Intent& i : std::vector<Intent>{
           llm::RequestFrequency{.callsign = cs}, llm::RequestTraffic{.callsign = cs}, llm::Acknowledge{.callsign = cs},
           llm::FlightPlan{.callsign = cs}, llm::ReportLeavingZone{.callsign = cs}, llm::ReportOverFix{.callsign = cs},
           llm::RequestActivityInfo{.callsign = cs}, llm::SayAgain{.callsign = cs}, llm::Unrecognised{.heard = "x"}}) {
    EXPECT_FALSE(decide(c, i, kGate10, AerodromeStation::Ground, "LV-ABC")) << llm::intent::kind_name(i);
  }
}

TEST(Decide, InformationWordsAnywhereSetAtisGiven) {
  struct Case {
    std::string_view transcript;
    bool given;
  };
  for (const Case& c : {Case{"roger information bravo", true}, Case{"with información b", true},
                        Case{"information bravo, LV-ABC", false}, Case{"information", false},
                        Case{"information twelve", false}}) {
    // A new controller for each row, because atis_given stays set once a call has set it and would
    // carry over into the next.
    AerodromeController ctl = fixture_controller(Language::English);
    // The answer is dropped: the flag is set as a side effect, even for an acknowledgement that
    // gets no reply.
    decide(ctl, llm::Acknowledge{}, kGate10, AerodromeStation::Ground, c.transcript);
    EXPECT_EQ(ctl.atis_given, c.given) << c.transcript;
  }
  AerodromeController ctl = fixture_controller(Language::English);
  // The letter comes from the classified intent with an empty transcript, so the flag has two
  // independent sources, the slot and the words.
  decide(ctl, llm::InitialContact{.atis_letter = llm::CharSlot{U'C', 0.9F}}, kAirborne10NmEast,
         AerodromeStation::Tower, "");
  EXPECT_TRUE(ctl.atis_given);
}

TEST(Decide, EmergencyStates) {
  AerodromeController c = fixture_controller(Language::English);
  // The calls share one controller and the state builds up, so their order matters: a priority
  // request for a schedule leaves it at None, the urgency call raises it, the medical request
  // keeps it there and the mayday raises it to Distress.
  decide(c, llm::RequestPriority{.reason = text("schedule")}, kAirborne10NmEast, AerodromeStation::Tower, "");
  EXPECT_EQ(c.emergency, EmergencyState::None);
  decide(c, llm::Urgency{}, kAirborne10NmEast, AerodromeStation::Tower, "pan pan");
  EXPECT_EQ(c.emergency, EmergencyState::Urgency);
  decide(c, llm::RequestPriority{.reason = text("medical")}, kAirborne10NmEast, AerodromeStation::Tower, "");
  EXPECT_EQ(c.emergency, EmergencyState::Urgency);
  c.overhead_mode = 2;  // an emergency bypasses the overhead join
  // The transcript has the word "overhead" with the overhead join enabled, so without the
  // emergency going first this call could be answered with a join.
  const auto r = decide(c, llm::Emergency{.nature = text("medical")}, kAirborne10NmEast, AerodromeStation::Tower,
                        "mayday overhead");
  EXPECT_EQ(c.emergency, EmergencyState::Distress);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->template_id, "emergency-acknowledge");
  EXPECT_EQ(r->slots.at("medical"), "1");
  // Distress stays on the first controller, so the fuel call needs one that starts from None to
  // show that it raises the state by itself.
  AerodromeController f = fixture_controller(Language::English);
  decide(f, llm::Fuel{.emergency = llm::BoolSlot{true, 0.9F}}, kAirborne10NmEast, AerodromeStation::Tower, "");
  EXPECT_EQ(f.emergency, EmergencyState::Distress);
  AerodromeController g = fixture_controller(Language::English);
  const auto stand = decide(g, llm::Emergency{}, kGate10, AerodromeStation::Ground, "mayday");
  ASSERT_TRUE(stand);
  EXPECT_EQ(stand->template_id, "emergency-ground");
  // The aircraft is at the gate, so the answer must not speak of a blocked runway.
  EXPECT_FALSE(stand->slots.contains("on_runway"));
}

TEST(Decide, OverheadJoinSteps) {
  AerodromeController c = fixture_controller(Language::English);
  c.overhead_mode = 2;
  const Point p = kAirborne10NmEast;
  // Refreshes the view before every call, so each step is judged as an airborne aircraft ten miles
  // east.
  auto call = [&](std::string_view words) {
    ground::set_aircraft_view(c, view_at(p, false));
    return decide(c, llm::ReportPosition{}, p, AerodromeStation::Tower, words);
  };
  // A break before the initial point is dispatched as what it is.
  c.overhead_step = 1;
  // Step 1 means that the join was given and the initial point is awaited. The word "break" fits
  // step 2 only, so here it is an ordinary position report.
  EXPECT_EQ(call("LV-ABC break")->template_id, "position-acknowledged");
  c.overhead_step = 0;
  // "Initial" is accepted even at step 0, without a join given before, and moves the sequence on
  // to step 2.
  EXPECT_EQ(call("LV-ABC initial")->template_id, "overhead-report-break");
  EXPECT_EQ(c.overhead_step, 2);
  const auto landing = call("LV-ABC break");
  EXPECT_EQ(landing->template_id, "landing-clearance");
  // The landing clearance ends the sequence. Going back to 0 lets the same aircraft ask for
  // another join, as the next call does.
  EXPECT_EQ(c.overhead_step, 0);
  const auto join = call("request overhead join");
  EXPECT_EQ(join->template_id, "overhead-join");
  EXPECT_EQ(join->readback, (TextMap{{"runway", "36"}}));
  EXPECT_EQ(c.overhead_step, 1);
  // Only the tower, and in Spanish only in region "ar".
  EXPECT_NE(decide(c, llm::ReportPosition{}, p, AerodromeStation::Ground, "overhead")->template_id, "overhead-join");
  AerodromeController es = fixture_controller(Language::Spanish);
  es.overhead_mode = 2;
  es.region = "es";
  EXPECT_NE(decide(es, llm::ReportPosition{}, p, AerodromeStation::Tower, "overhead")->template_id, "overhead-join");
}

TEST(Decide, LandingRequestAndJoin) {
  AerodromeController c = fixture_controller(Language::English);
  // The view, not the point passed to decide, tells that the aircraft is on the ground; a landing
  // request from there makes no sense and the pilot is asked to say again what he wants.
  ground::set_aircraft_view(c, view_at(kGate10, true));
  EXPECT_EQ(decide(c, llm::RequestLanding{}, kGate10, AerodromeStation::Tower, "")->template_id, "say-request");
  c.view = AircraftView{};  // no simulator position: the landing path runs
  EXPECT_EQ(decide(c, llm::RequestLanding{}, kGate10, AerodromeStation::Tower, "")->template_id, "landing-clearance");
  // No leg was asked for, so the join is on the downwind. There is no other traffic yet, hence no
  // sequence number.
  const auto join = decide(c, llm::RequestJoin{}, kAirborne10NmEast, AerodromeStation::Tower, "");
  EXPECT_EQ(join->readback.at("leg"), "downwind");
  EXPECT_FALSE(join->slots.contains("sequence"));
  c.traffic_count = 2;
  struct Case {
    std::string_view leg, used, report;
  };
  // Only "base" and "straight_in" are taken as they are; another leg, or "Base" with a capital,
  // falls back to the downwind. The sequence number goes with base and final, since a downwind
  // join is asked to report downwind first.
  for (const Case& k : {Case{"base", "base", "final"}, Case{"straight_in", "final", "final"},
                        Case{"crosswind", "downwind", "downwind"}, Case{"Base", "downwind", "downwind"}}) {
    const auto r = ground::circuit_join(c, kCallsign, k.leg);
    EXPECT_EQ(r.readback.at("leg"), k.used) << k.leg;
    EXPECT_EQ(r.slots.at("report"), k.report) << k.leg;
    EXPECT_EQ(r.slots.contains("sequence"), k.used != "downwind") << k.leg;
  }
  // Two others are counted ahead, so this aircraft is number three.
  EXPECT_EQ(ground::circuit_join(c, kCallsign, "base").slots.at("sequence"), "three");
}

// A join read back, heard as a leg: the read-back of the joining instruction
// (its runway judged) 10 NM out or right after the instruction inside 4 NM;
// a minute after it, inside the circuit, the leg is a report of position.
TEST(Decide, AJoinReadBackWithTheWrongRunwayIsCorrectedInsideTheCircuitToo) {
  // Two miles west of the reference point is inside the 4 NM within which a spoken leg would
  // otherwise pass as a position report.
  const auto near = navdata::destination_point(kRefLat, kRefLon, 270.0, 2.0);
  ASSERT_TRUE(near);
  const Point inside{near->lat, near->lon};
  struct Case {
    std::string_view what;
    Point at;
    double after_s;
    std::string_view words;
    std::string_view want;
  };
  // The first four rows call 5 seconds after the instruction and are judged as read-backs; the
  // distance does not matter. The last calls after a minute, and the same leg is then a report,
  // even though its runway is the right one.
  for (const Case& k : {Case{"10 NM out, wrong runway", kAirborne10NmEast, 5.0, "left downwind runway 18, LV-ABC",
                             "readback-incorrect"},
                        Case{"2 NM out, wrong runway", inside, 5.0, "left downwind runway 18, LV-ABC",
                             "readback-incorrect"},
                        Case{"2 NM out, wrong runway in Spanish words", inside, 5.0, "izquierda viento en cola pista 18",
                             "readback-incorrect"},
                        Case{"2 NM out, right runway", inside, 5.0, "left downwind runway 36, LV-ABC", "readback-correct"},
                        Case{"2 NM out a minute later, a report", inside, 60.0, "downwind runway 36, LV-ABC",
                             "position-acknowledged"}}) {
    AerodromeController c = fixture_controller(Language::English);
    AircraftView v = view_at(k.at, false);
    v.now = 86390.0;
    ground::set_aircraft_view(c, v);
    const auto join = decide(c, llm::RequestJoin{}, k.at, AerodromeStation::Tower, "request join");
    ASSERT_TRUE(join) << k.what;
    // Despite its name this call stores all the items of the read-back as expected, not just a
    // code. Without it there would be nothing to judge the wrong runway against.
    ground::note_assigned_squawk(c, join->readback);
    // The clock is in seconds of the day: 86390 + 60 wraps to 50. A plain difference would be
    // negative, so elapsed time has to be taken round midnight.
    v.now = std::fmod(86390.0 + k.after_s, 86400.0);  // across midnight
    ground::set_aircraft_view(c, v);
    // The intent is a position report in every row. What makes it a read-back is the instruction
    // still open and its age, not the classification.
    const auto r = decide(c, llm::ReportPosition{.position = text("downwind")}, k.at, AerodromeStation::Tower, k.words);
    ASSERT_TRUE(r) << k.what;
    EXPECT_EQ(r->template_id, k.want) << k.what;
    if (k.want == "readback-incorrect") {
      EXPECT_EQ(r->slots.at("correction"), "runway three six") << k.what;
    }
  }
}

// A go-around or a climb-out is joined to the circuit before it is cleared to
// land, even with the runway occupied; once joined its next request is an
// approach as any other.
TEST(Decide, ClimbingAwayIsJoinedBeforeItIsClearedToLand) {
  // 1.3 NM north of the field (past runway 36's far end) and 2 NM out on its final.
  const auto out = navdata::destination_point(kRefLat, kRefLon, 0.0, 1.3);
  // This point lies south of the threshold, on the approach side of runway 36, while the other
  // lies about 0.1 NM beyond its far end.
  const auto final = navdata::destination_point(kOnRunway36.lat, kOnRunway36.lon, 180.0, 2.0);
  ASSERT_TRUE(out && final);
  const Point upwind{out->lat, out->lon};
  const Point on_final{final->lat, final->lon};
  const auto view = [&](Point p, double now, double vs) {
    // view_at gives 3000 ft and no particular motion, so the height, heading and climb that tell a
    // go-around from an approach are set here.
    AircraftView v = view_at(p, false);
    v.now = now;
    v.height_ft = 600.0;
    v.heading_deg = 0.0;
    v.vertical_speed_fpm = vs;
    return v;
  };
  struct Case {
    std::string_view what;
    Point at;
    double vs_fpm;
    bool went_around;
    double after_s;  // from the go-around (or the first view) to the call
    std::string_view first, then;
  };
  // The first row has no go-around; its climb of 700 ft a minute alone earns the join, and as it
  // is still climbing at the second call it is joined again. After a go-around the join is given
  // once and the next request is cleared to land. On final the go-around no longer counts, whether
  // the aircraft descends or is level.
  for (const Case& k : {Case{"climbing away after departure", upwind, 700.0, false, 10.0, "circuit-join", "circuit-join"},
                        Case{"5 s after a go-around", upwind, 0.0, true, 10.0, "circuit-join", "landing-clearance"},
                        Case{"four minutes after a go-around, still upwind", upwind, 0.0, true, 240.0, "circuit-join",
                             "landing-clearance"},
                        // A short circuit flown within three minutes and reported on final.
                        Case{"on final 90 s after a go-around", on_final, -500.0, true, 90.0, "landing-clearance",
                             "landing-clearance"},
                        Case{"level on final after a go-around", on_final, 0.0, true, 60.0, "landing-clearance",
                             "landing-clearance"},
                        Case{"descending on the approach", upwind, -500.0, false, 10.0, "landing-clearance",
                             "landing-clearance"}}) {
    AerodromeController c = fixture_controller(Language::English);
    // The first view is set before the go-around is reported because the report carries no time of
    // its own; the seconds of each row count from this view.
    ground::set_aircraft_view(c, view(upwind, 86395.0, k.vs_fpm));
    if (k.went_around) {
      ASSERT_TRUE(ground::go_around_report(c, kCallsign, std::nullopt)) << k.what;
    }
    // across midnight
    ground::set_aircraft_view(c, view(k.at, std::fmod(86395.0 + k.after_s, 86400.0), k.vs_fpm));
    const auto first = decide(c, llm::RequestLanding{}, k.at, AerodromeStation::Tower, "request landing");
    ASSERT_TRUE(first) << k.what;
    EXPECT_EQ(first->template_id, k.first) << k.what;
    if (k.first == "circuit-join") {
      EXPECT_EQ(first->readback.at("leg"), "downwind") << k.what;
    }
    // Nothing moves between the two requests, so a different answer can come only from what the
    // first one left in the controller.
    const auto then = decide(c, llm::RequestLanding{}, k.at, AerodromeStation::Tower, "request landing");
    EXPECT_EQ(then->template_id, k.then) << k.what;
  }
}

TEST(AnswerReadback, ElementPath) {
  AerodromeController c = fixture_controller(Language::English);
  // The runway in use is still the fixture's 36, so 09 counts as a runway crossed on the way. That
  // is why its other end, 27, passes as a hold short below, although 27 as the cleared runway is
  // wrong.
  c.expected_readback = {{"runway", "09"}, {"squawk", "0456"}, {"hold_short", "09"}, {"qnh", "1013"},
                         {"frequency", "121900"}, {"altitude", "3000"}, {"heading", "090"}, {"altimeter", "2992"}};
  using namespace llm::element;
  struct Case {
    std::string_view what;
    std::vector<llm::ReadbackElement> elements;
    // Three outcomes share this field: no value when no answer is due, an empty text for a correct
    // read-back, and otherwise the exact words of the correction.
    std::optional<std::string> correction;  // "" for correct, none for no answer
  };
  // Values are compared by meaning: "9" equals "09" and the number 456 equals "0456". One matching
  // runway is enough, so others read with it are taken as part of the route. Corrections come in a
  // fixed order with the level first, not in the order read: a wrong code followed by a wrong
  // level is answered with the level, then the code.
  for (const Case& k : std::vector<Case>{
           {"comparable forms agree", {Runway{"9"}, Squawk{456}}, ""},
           {"wrong runway", {Runway{"27"}}, "runway zero niner"},
           {"other end of the runway held short of", {HoldShort{"27"}}, ""},
           {"another runway held short of", {HoldShort{"18"}}, "hold short of runway zero niner"},
           {"wrong QNH", {QnhHpa{1012}}, "QNH one zero one three"},
           {"unchecked kinds only", {Taxiway{"A"}}, std::nullopt},
           {"assigned level, heading, frequency and altimeter agree",
            {Altitude{3000}, Heading{90}, FrequencyKhz{121900}, AltimeterInhg{2992}}, ""},
           {"a wrong level next to correct items", {Runway{"09"}, Altitude{5000}, Squawk{456}}, "three thousand feet"},
           {"a wrong heading", {Heading{100}}, "heading zero niner zero"},
           {"a wrong frequency", {FrequencyKhz{118300}}, "frequency one two one decimal niner"},
           {"a wrong altimeter", {AltimeterInhg{2988}}, "altimeter two niner niner two"},
           {"the route's runway beside the cleared one", {Runway{"09"}, Squawk{777}, Runway{"27"}},
            "squawk zero four five six"},
           {"every wrong element is corrected", {Runway{"27"}, Squawk{777}, QnhHpa{1013}},
            "runway zero niner, squawk zero four five six"},
           {"a wrong level is corrected first", {Squawk{777}, Altitude{5000}}, "three thousand feet, squawk zero four five six"},
           // "via Delta, runway 18, Charlie, runway 09": the route's runway beside the cleared one.
           {"a runway of the route read beside the cleared one", {Runway{"18"}, Runway{"09"}}, ""},
           {"a runway of the route read without the cleared one", {Runway{"18"}}, "runway zero niner"},
       }) {
    const auto r = ground::answer_readback(c, k.elements, kCallsign, AerodromeStation::Ground);
    if (!k.correction) {
      // A taxiway is not compared with anything, so a read-back made of nothing else gives no
      // verdict at all, neither correct nor incorrect.
      EXPECT_FALSE(r) << k.what;
      continue;
    }
    ASSERT_TRUE(r) << k.what;
    // The answer asks for nothing new to be read back. An item here would look like a new
    // clearance and replace the one being judged.
    EXPECT_TRUE(r->readback.empty());
    if (k.correction->empty()) {
      EXPECT_EQ(r->template_id, "readback-correct") << k.what;
    } else {
      EXPECT_EQ(r->template_id, "readback-incorrect") << k.what;
      EXPECT_EQ(r->slots.at("correction"), *k.correction) << k.what;
    }
  }
  // A route that crosses two runways: either hold short read back is right, a third is corrected with both.
  c.expected_readback = {{"hold_short", "09 36"}};
  // The stored text holds both runways with a space between them. 27 passes as the other end of
  // 09, while 04 matches neither and is told both.
  for (const auto& [read, correction] : std::vector<std::pair<std::string, std::string>>{
           {"36", ""}, {"27", ""}, {"04", "hold short of runway zero niner, hold short of runway three six"}}) {
    const auto r = ground::answer_readback(c, std::vector<llm::ReadbackElement>{HoldShort{read}}, kCallsign,
                                           AerodromeStation::Ground);
    ASSERT_TRUE(r) << read;
    EXPECT_EQ(r->template_id, correction.empty() ? "readback-correct" : "readback-incorrect") << read;
    if (!correction.empty()) {
      EXPECT_EQ(r->slots.at("correction"), correction);
    }
  }
  c.expected_readback = {{"squawk", "12a"}};
  // A stored code that is not a number counts as 0, so the 5 read back does not agree with it and
  // the correction speaks four zeros.
  EXPECT_EQ(ground::answer_readback(c, std::vector<llm::ReadbackElement>{Squawk{5}}, kCallsign, AerodromeStation::Ground)
                ->slots.at("correction"),
            "squawk zero zero zero zero");
  c.expected_readback.clear();
  // Without a clearance to compare with there is no answer, however wrong the element might be.
  EXPECT_FALSE(ground::answer_readback(c, std::vector<llm::ReadbackElement>{Squawk{5}}, kCallsign, AerodromeStation::Ground));
}

TEST(CheckReadback, WordPathHearsAnyExpectedValue) {
  AerodromeController c = fixture_controller(Language::English);
  c.expected_readback = {{"frequency", "121900"}};
  // Here the stored value itself, "121900", stands in the transcript, and that is enough for a
  // correct read-back.
  EXPECT_EQ(ground::check_readback(c, kCallsign, AerodromeStation::Ground, "121900 LV-ABC")->template_id,
            "readback-correct");
  // "One two one nine" is neither the expected frequency nor a clear wrong one, so the call is
  // left without an answer.
  EXPECT_FALSE(ground::check_readback(c, kCallsign, AerodromeStation::Ground, "one two one nine"));
  // Nothing expected: a radial report or any claim is taken as a position report.
  c.expected_readback.clear();
  EXPECT_EQ(ground::check_readback(c, kCallsign, AerodromeStation::Tower, "on the 090 radial 8 miles inbound")
                ->template_id,
            "position-report-radial");
  EXPECT_EQ(ground::check_readback(c, kCallsign, AerodromeStation::Tower, "downwind")->template_id,
            "position-acknowledged");
  // Nothing is expected and "roger" claims no position, so the fallback to a position report does
  // not apply.
  EXPECT_FALSE(ground::check_readback(c, kCallsign, AerodromeStation::Tower, "roger"));
}

// What the read-back's words say beside the elements read from it: a radial,
// a frequency or a level said wrong is corrected, a left-out hold short is
// asked for, and a hold short of the wrong end of the runway in use is wrong.
TEST(ReadbackWords, ItemsSaidBesideTheElementsAreJudged) {
  using namespace llm::element;
  struct Case {
    std::string_view what;
    TextMap expected;
    std::vector<llm::ReadbackElement> elements;
    std::string_view transcript;
    std::string_view want;        // template
    std::string_view correction;  // "correction" of "readback-incorrect", "missing" of "readback-incomplete"
  };
  // Four sets of expected items stand for a taxi, a departure, a route and a start-up clearance.
  // Which items they hold decides what may be asked for when it is left out.
  const TextMap taxi{{"runway", "36"}, {"hold_short", "09"}, {"squawk", "2713"}};
  const TextMap departure{{"runway", "36"}, {"radial", "090"}};
  const TextMap route{{"radial", "240"}, {"altitude", "3000"}, {"squawk", "1620"}};
  const TextMap startup{{"qnh", "1013"}, {"squawk", "4521"}};
  // A wrong item outranks a missing one: "climb 3000 feet, squawk 1621" leaves out the radial too,
  // yet only the code is corrected. A hold short, a radial, a level or a QNH left out is asked
  // for, but a runway is not: "radial 90" alone is a correct answer to runway 36 and radial 090.
  // Flight level 90 is taken as 9000 ft and so differs from 8000.
  for (const Case& k : std::vector<Case>{
           {"wrong radial", departure, {Runway{"36"}}, "runway 36, radial 100, LV-ABC", "readback-incorrect",
            "radial zero niner zero"},
           {"radial before its word", departure, {Runway{"36"}}, "the 100 radial runway 36", "readback-incorrect",
            "radial zero niner zero"},
           {"right radial", departure, {Runway{"36"}}, "runway 36, radial 090, LV-ABC", "readback-correct", ""},
           {"radial alone", departure, {}, "radial 90", "readback-correct", ""},
           {"wrong frequency", {{"frequency", "121900"}}, {}, "contact ground 121.7, LV-ABC", "readback-incorrect",
            "frequency one two one decimal niner"},
           {"right frequency", {{"frequency", "121900"}}, {}, "121.9, LV-ABC", "readback-correct", ""},
           {"wrong level beside a right QNH", {{"altitude", "4500"}, {"qnh", "1013"}}, {QnhHpa{1013}},
            "climbing to 5500, QNH 1013", "readback-incorrect", "four thousand five hundred feet"},
           {"flight level", {{"altitude", "8000"}}, {}, "climbing flight level 90", "readback-incorrect",
            "eight thousand feet"},
           {"hold short left out", taxi, {Runway{"36"}, Squawk{2713}}, "runway 36, squawk 2713",
            "readback-incomplete", "the hold short instruction"},
           // Every item read back wrong is corrected, the code too beside a right level.
           {"wrong squawk beside a right level", route, {}, "climb 3000 feet, squawk 1621, LV-ABC",
            "readback-incorrect", "squawk one six two zero"},
           {"wrong squawk beside a right level, classified", route, {Altitude{3000}}, "climb 3000 feet, squawk 1621",
            "readback-incorrect", "squawk one six two zero"},
           {"wrong level and wrong squawk", route, {Altitude{5000}, Squawk{1621}}, "climb 5000 feet, squawk 1621",
            "readback-incorrect", "three thousand feet, squawk one six two zero"},
           {"wrong squawk said with code", route, {}, "3000 feet, squawking code 1627", "readback-incorrect",
            "squawk one six two zero"},
           {"Spanish wrong code", route, {}, "ascendemos 3000 pies, código 1621", "readback-incorrect",
            "squawk one six two zero"},
           // The route, the level and the code are always read back: one left out is asked for.
           {"route clearance read back with the code alone", route, {}, "squawk 1620, LV-ABC", "readback-incomplete",
            "the departure radial and the altitude"},
           {"route clearance read back whole", route, {Squawk{1620}}, "radial 240, climb 3000 feet, squawk 1620",
            "readback-correct", ""},
           {"start-up read back without the QNH", startup, {Squawk{4521}}, "start-up approved, squawk 4521",
            "readback-incomplete", "the QNH"},
           {"start-up read back whole", startup, {Squawk{4521}}, "start-up approved, QNH 1013, squawk 4521",
            "readback-correct", ""},
           // A pressure setting read back with another figure is corrected, not asked for again.
           {"start-up read back with a wrong QNH", startup, {Squawk{4521}}, "start-up approved, QNH 1012, squawk 4521",
            "readback-incorrect", "QNH one zero one three"},
           {"Spanish wrong QNH", startup, {Squawk{4521}}, "puesta en marcha aprobada, QNH 1012, código 4521",
            "readback-incorrect", "QNH one zero one three"},
           {"wrong QNH before its word", startup, {Squawk{4521}}, "1012 QNH, squawk 4521", "readback-incorrect",
            "QNH one zero one three"},
           {"wrong QNH in words", startup, {Squawk{4521}}, "QNH one zero one two, squawk 4521", "readback-incorrect",
            "QNH one zero one three"},
           {"wrong QNH and wrong code", startup, {}, "QNH 1012, squawk 4522", "readback-incorrect",
            "QNH one zero one three, squawk four five two one"},
           {"wrong altimeter", {{"altimeter", "2992"}, {"squawk", "4521"}}, {Squawk{4521}},
            "altimeter 2991, squawk 4521", "readback-incorrect", "altimeter two niner niner two"},
           {"wrong altimeter with its point", {{"altimeter", "2992"}, {"squawk", "4521"}}, {Squawk{4521}},
            "altimeter 29.91, squawk 4521", "readback-incorrect", "altimeter two niner niner two"},
           {"right altimeter with its point", {{"altimeter", "2992"}, {"squawk", "4521"}}, {Squawk{4521}},
            "altimeter 29.92, squawk 4521", "readback-correct", ""},
           {"hold short of the crossed runway's other end", taxi, {Runway{"36"}, Squawk{2713}},
            "runway 36, holding short 27, squawk 2713", "readback-correct", ""},
           {"hold short of another runway", taxi, {Runway{"36"}}, "runway 36, holding short of runway 18",
            "readback-incorrect", "hold short of runway zero niner"},
           {"Spanish hold short", taxi, {Runway{"36"}}, "pista 36, mantenemos fuera de pista 09, código 2713", "readback-correct",
            ""},
           // Figures that reach the controller still said digit by digit, or
           // joined by hyphens, are judged as figures.
           {"start-up read back in words", startup, {Squawk{4521}}, "start-up approved, QNH one zero one three, squawk four five two one",
            "readback-correct", ""},
           {"code in hyphenated digits", taxi, {Runway{"36"}}, "runway 36, holding short 09, squawk 2-7-1-3",
            "readback-correct", ""},
           {"wrong code in words", route, {}, "radial two four zero, climb 3000 feet, squawk one six two one",
            "readback-incorrect", "squawk one six two zero"},
       }) {
    // Each row starts from a fresh controller because judging a read-back may change what the
    // controller remembers of it.
    AerodromeController c = fixture_controller(Language::English);
    c.expected_readback = k.expected;
    const auto r = decide(c, llm::Readback{.elements = k.elements}, kGate10, AerodromeStation::Ground, k.transcript);
    ASSERT_TRUE(r) << k.what;
    EXPECT_EQ(r->template_id, k.want) << k.what;
    // The last field of a row means the correction for one template and the missing item for the
    // other; for a correct read-back it is not looked at.
    if (k.want == "readback-incorrect") {
      EXPECT_EQ(r->slots.at("correction"), k.correction) << k.what;
    } else if (k.want == "readback-incomplete") {
      EXPECT_EQ(r->slots.at("missing"), k.correction) << k.what;
    }
    // The words alone, as the responder judges a call nobody classified.
    if (!k.elements.empty() || k.expected.contains("frequency")) {
      // The verdict has to be the same with and without the elements, so a call gets one answer
      // whichever way it reaches the controller.
      const auto words = ground::check_readback(c, kCallsign, AerodromeStation::Ground, k.transcript);
      ASSERT_TRUE(words) << k.what;
      EXPECT_EQ(words->template_id, k.want) << k.what;
    }
  }
  // Holding short of the runway in use: its own end only, the other end is
  // the holding point of the opposite direction.
  AerodromeController c = fixture_controller(Language::English);
  c.expected_readback = {{"runway", "36"}, {"hold_short", "36"}};
  // The intent is a report of holding short, yet the runway said is still judged against the
  // clearance. Said right, it is acknowledged as the report it is and not as a read-back.
  for (const auto& [transcript, want] : std::vector<std::pair<std::string_view, std::string_view>>{
           {"holding short of runway 18", "readback-incorrect"},
           {"holding short runway 36", "holding-short-acknowledged"}}) {
    const auto r = decide(c, llm::ReportHoldingShort{}, kHoldingPoint, AerodromeStation::Tower, transcript);
    ASSERT_TRUE(r) << transcript;
    EXPECT_EQ(r->template_id, want) << transcript;
  }
  // The element path keeps the same rule as the words: for the runway in use, 18 does not stand
  // for 36.
  EXPECT_EQ(ground::answer_readback(c, std::vector<llm::ReadbackElement>{HoldShort{"18"}}, kCallsign,
                                    AerodromeStation::Ground)
                ->template_id,
            "readback-incorrect");
}

// A clearance's items stay until a new clearance replaces them, the pilot
// leaves the frequency or the time for a read-back is over: a second
// read-back is judged, and so is a slow one.
TEST(ReadbackWords, ItemsOutliveACorrectReadBack) {
  using namespace llm::element;
  AerodromeController c = fixture_controller(Language::English);
  // Repeats the order of a live call: first drop what is out of date, then judge, then record the
  // answer. Judging before the expiry would still correct the pilot against an old clearance.
  const auto judge = [&](std::vector<llm::ReadbackElement> elements) -> std::string {
    ground::expire_readback(c, 121700);
    const auto r = ground::answer_readback(c, elements, kCallsign, AerodromeStation::Ground);
    if (!r) return "none";
    // The answers carry no read-back of their own, so recording one must leave the clearance's
    // items in place for the next attempt.
    ground::note_readback_answer(c, *r, 121700);
    return r->template_id;
  };
  const ControllerResponse clearance{.template_id = "taxi-clearance", .readback = {{"runway", "36"}, {"hold_short", "09"}}};
  c.view.now = 86300.0;  // the read-backs run across midnight
  // The two calls belong together: the first stores the items, the second notes the answer as a
  // clearance with the frequency it was given on.
  ground::note_assigned_squawk(c, clearance.readback);
  ground::note_readback_answer(c, clearance, 121700);
  EXPECT_EQ(judge({Runway{"36"}, HoldShort{"09"}}), "readback-correct");
  // Ten seconds after a correct read-back the items are still there, so a second one with the
  // wrong hold short is caught.
  c.view.now = 86310.0;
  EXPECT_EQ(judge({Runway{"36"}, HoldShort{"18"}}), "readback-incorrect");
  c.view.now = 0.0;  // 100 s after the clearance, past midnight
  EXPECT_EQ(judge({Runway{"27"}}), "readback-incorrect");
  c.view.now = 81.0;  // 181 s after it: over the time for a read-back
  // Only 81 seconds have passed since the last correction, but 181 since the clearance. The time
  // runs from the clearance, and wrong read-backs do not extend it.
  EXPECT_EQ(judge({Runway{"36"}}), "none");
  // Leaving the frequency the clearance was given on ends it as well.
  c.view.now = 500.0;
  ground::note_assigned_squawk(c, clearance.readback);
  ground::note_readback_answer(c, clearance, 121700);
  // The time has not moved since the clearance, so the change of frequency alone clears the items.
  ground::expire_readback(c, 118100);
  EXPECT_TRUE(c.expected_readback.empty());
  // The controller's own call ("vacate, contact Ground") is kept with the
  // frequency it went out on: on Ground its items are gone, on the tower not.
  const TextMap vacate{{"runway", "36"}};
  // The call goes out on 118100. A pilot now tuned to 121700 has left it and its items go; one
  // still on 118100 keeps them. The clock stands still, so time plays no part.
  for (const auto& [tuned, kept] : {std::pair{121700U, false}, std::pair{118100U, true}}) {
    // The third argument gives the frequency directly, since no answer to a pilot's call is there
    // to be recorded with it.
    ground::note_assigned_squawk(c, vacate, 118100);
    ground::expire_readback(c, tuned);
    EXPECT_EQ(!c.expected_readback.empty(), kept) << tuned;
    const std::vector<llm::ReadbackElement> wrong = {Runway{"27"}};
    // Runway 27 is wrong for the 36 expected. It is corrected while the items are kept and gets no
    // answer once they are gone.
    EXPECT_EQ(ground::answer_readback(c, wrong, kCallsign, AerodromeStation::Ground).has_value(), kept) << tuned;
  }
}

TEST(SayAgain, SpellsOnlyTheFirstElement) {
  const AerodromeController c = fixture_controller(Language::English);
  // With nothing named to repeat, the answer has a single slot and so no "element".
  EXPECT_EQ(ground::say_again(c, kCallsign, {}, AerodromeStation::Tower).slots.size(), 1U);
  const std::vector<std::string> two = {"QNH", "runway"};
  // An abbreviation is spelled letter by letter in the phonetic alphabet; the second name,
  // "runway", is not used.
  EXPECT_EQ(ground::say_again(c, kCallsign, two, AerodromeStation::Tower).slots.at("element"), "Quebec November Hotel");
}

TEST(NoteAssignedSquawk, ParsesOnlyPlainCodes) {
  struct Case {
    std::string_view squawk;
    std::optional<std::uint16_t> want;
  };
  // A leading plus and leading zeros are accepted, so "+0042" is 42. A minus, a trailing letter, a
  // sign alone or no digits give no code, and 70000 does not fit the 16 bits of the field.
  for (const Case& k : {Case{"+0042", 42}, Case{"-42", std::nullopt}, Case{"12a", std::nullopt},
                        Case{"70000", std::nullopt}, Case{"", std::nullopt}, Case{"+", std::nullopt}}) {
    AerodromeController c = fixture_controller(Language::English);
    ground::note_assigned_squawk(c, {{"squawk", std::string(k.squawk)}, {"runway", "36"}});
    EXPECT_EQ(c.assigned_squawk, k.want) << k.squawk;
    // A code that cannot be read does not stop the other items from being stored.
    EXPECT_EQ(c.expected_readback.at("runway"), "36");
  }
  AerodromeController c = fixture_controller(Language::English);
  ground::note_assigned_squawk(c, {{"squawk", "1234"}});
  // An answer without items leaves the expected ones as they were; otherwise any plain reply would
  // wipe out the clearance before it is read back.
  ground::note_assigned_squawk(c, {});
  EXPECT_EQ(c.expected_readback.at("squawk"), "1234");
  ground::note_assigned_squawk(c, {{"runway", "36"}});
  // The new clearance has no code, but the one assigned earlier stays with the aircraft.
  EXPECT_EQ(c.assigned_squawk, 1234);
}

TEST(TaxiClearance, CodeOnlyUntilAssignedAndNoRouteAnswers) {
  AerodromeController c = fixture_controller(Language::English);
  // The code was given before, so the taxi clearance does not repeat it. The start-up approval
  // does, and with this code, not a new one.
  c.assigned_squawk = 1234;
  const auto taxi = ground::taxi_clearance(c, kGate10.lat, kGate10.lon, kCallsign, AerodromeStation::Ground);
  ASSERT_TRUE(taxi);
  EXPECT_FALSE(taxi->slots.contains("squawk"));
  EXPECT_EQ(ground::startup_approved(c, kCallsign, AerodromeStation::Ground).readback.at("squawk"), "1234");
  // The runway in use crossed on the way is held short of by its end in use:
  // from taxiway B north of 09/27 back to the apron for runway 09.
  ground::set_runway_in_use(c, "09");
  // This is the second node of taxiway B, so the way back passes B, the crossing and A before it
  // reaches C. The crossing is left out of the spoken taxiways and shows up as the hold short.
  const Point on_b{-33.9974, -58.0};
  const auto taxi09 = ground::taxi_clearance(c, on_b.lat, on_b.lon, kCallsign, AerodromeStation::Ground);
  ASSERT_TRUE(taxi09);
  EXPECT_EQ(taxi09->template_id, "taxi-clearance");
  EXPECT_EQ(taxi09->readback.at("hold_short"), "09");
  EXPECT_EQ(taxi09->slots.at("taxiways"), "Bravo, Alfa, Charlie");
  // An unknown runway in use gives no answer; a graph too small to route gives no route.
  ground::set_runway_in_use(c, "05");
  EXPECT_FALSE(ground::taxi_clearance(c, kGate10.lat, kGate10.lon, kCallsign, AerodromeStation::Ground));
  navdata::AptAirport bare = fixture_aerodrome();
  // Five edges leave only taxiway C from node 1 to node 6. Gate 10 is beside it, but nothing leads
  // on to runway 36.
  bare.taxi_edges.resize(5);  // too few taxiways to route on
  AerodromeController b = ground::new_controller(bare, Language::English, "36");
  // The capture has to exist before the call to see its message; the count below then shows that
  // the missing route is logged exactly once.
  avrel::common::logging::Capture capture;
  const auto none = ground::taxi_clearance(b, kGate10.lat, kGate10.lon, kCallsign, AerodromeStation::Ground);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->template_id, "taxi-no-route");
  // The runway and a code are still given and read back. There is no hold short, because without a
  // route no crossing is known.
  EXPECT_EQ(none->readback, (TextMap{{"runway", "36"}, {"squawk", "2713"}}));
  EXPECT_FALSE(none->slots.contains("atis"));
  EXPECT_EQ(capture.count(avrel::common::logging::Level::debug, "no taxi route; the limit without the route is the answer"),
            1U);
  // Without any taxi node there is nothing to search.
  bare.taxi_nodes.clear();
  bare.taxi_edges.clear();
  AerodromeController e = ground::new_controller(bare, Language::English, "36");
  EXPECT_EQ(ground::taxi_clearance(e, kGate10.lat, kGate10.lon, kCallsign, AerodromeStation::Ground)->template_id,
            "taxi-no-route");
}

TEST(TaxiClearance, RouteNamesAndRunwayNamesFromTheGraph) {
  // Only neighbours merge; a runway name that matches no runway is said as it is.
  navdata::AptAirport a = fixture_aerodrome();
  // After these changes the way reads C, A, the crossing, A, C. The two stretches of A meet across
  // the runway and become one, while the two of C stay apart because A lies between them.
  for (auto& e : a.taxi_edges) {
    if (e.name == "B") {
      e.name = "A";
    }
    if (e.name == "09/27") {
      e.name = "H1/H2";
    }
  }
  // The last edge is the one that ends at the holding point of 36, so C comes up a second time at
  // the end of the route.
  a.taxi_edges.back().name = "C";
  AerodromeController c = ground::new_controller(a, Language::English, "36");
  c.atis_given = true;
  const auto r = ground::taxi_clearance(c, kGate10.lat, kGate10.lon, kCallsign, AerodromeStation::Ground);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->slots.at("taxiways"), "Charlie, Alfa, Charlie");
  // "H1/H2" belongs to no runway of the aerodrome, so the part before the slash is used as it
  // stands.
  EXPECT_EQ(r->readback.at("hold_short"), "H1");
  // A graph name "9/27" names the aerodrome's runway 09.
  for (auto& e : a.taxi_edges) {
    if (e.name == "H1/H2") {
      e.name = "9/27";
    }
  }
  // The controller holds an aerodrome of its own, so the renamed graph needs a new controller to
  // take effect.
  AerodromeController d = ground::new_controller(a, Language::English, "36");
  EXPECT_EQ(ground::taxi_clearance(d, kGate10.lat, kGate10.lon, kCallsign, AerodromeStation::Ground)
                ->readback.at("hold_short"),
            "09");
}

TEST(TaxiToRunwayInUse, NotWhenAlreadyThereOrAirborne) {
  AerodromeController c = fixture_controller(Language::English);
  const auto threshold = navdata::LatLon{-33.9960, -58.0};
  auto south = [&](double metres) {
    // The distance is taken in nautical miles, hence the division by 1852: 450 m is about 0.243
    // NM.
    return *navdata::destination_point(threshold.lat, threshold.lon, 180.0, metres / 1852.0);
  };
  struct Case {
    std::string_view what;
    navdata::LatLon where;
    bool on_ground;
    bool taxi;
  };
  // The first row is some 670 m up the runway from the threshold, farther than the 450 m that
  // still gets a taxi clearance, so it is being on the runway that counts there and not the
  // distance. The second shows that the whole strip counts, up to its other end. The limit for
  // being there already lies between 300 m and 450 m.
  for (const Case& k : {Case{"on runway 36", {-33.990, -58.0}, true, false},
                        Case{"on runway 18's end of the same runway", {-33.981, -58.0}, true, false},
                        Case{"300 m from the threshold", south(300), true, false},
                        Case{"450 m from the threshold", south(450), true, true},
                        Case{"airborne", {kGate10.lat, kGate10.lon}, false, false},
                        Case{"at the stand", {kGate10.lat, kGate10.lon}, true, true}}) {
    // The view carries being on the ground, which separates the last two rows: they have the same
    // position and opposite answers.
    ground::set_aircraft_view(c, view_at({k.where.lat, k.where.lon}, k.on_ground));
    EXPECT_EQ(ground::taxi_to_runway_in_use(c, kCallsign, AerodromeStation::Ground, k.where.lat, k.where.lon).has_value(),
              k.taxi)
        << k.what;
  }
}

TEST(Departure, RouteClearanceAltitudeAndDestination) {
  AerodromeController c = fixture_controller(Language::English);
  struct Case {
    std::int32_t elevation;
    std::optional<std::int32_t> transition_altitude;
    std::string_view altitude;
    std::string_view read_back;  // in feet, however it is said
  };
  // Above the transition altitude the level is a flight level; at it, or
  // with none known, in feet.
  for (const Case& k : {Case{499, std::nullopt, "three thousand feet", "3000"},
                        Case{500, std::nullopt, "three thousand five hundred feet", "3500"},
                        Case{-20, std::nullopt, "three thousand feet", "3000"},
                        Case{499, 3000, "three thousand feet", "3000"},
                        Case{1234, 3000, "flight level zero four zero", "4000"},
                        Case{1234, 4000, "four thousand feet", "4000"},
                        Case{1234, std::nullopt, "four thousand feet", "4000"}}) {
    c.aerodrome.elevation_ft = k.elevation;
    c.aerodrome.transition_alt = k.transition_altitude;
    const auto cleared = ground::route_clearance(c, kCallsign, std::nullopt, AerodromeStation::Delivery);
    EXPECT_EQ(cleared.slots.at("altitude"), k.altitude) << k.elevation;
    // The stored item stays in feet even where a flight level is spoken, so "flight level zero
    // four zero" is kept as 4000 and either way of saying it can be compared.
    EXPECT_EQ(cleared.readback.at("altitude"), k.read_back) << k.elevation;
  }
  // The loop leaves its last elevation behind, 1234 ft, so the clearance judged further down is
  // for 4000 ft.
  c.aerodrome.transition_alt.reset();
  {
    AerodromeController es = fixture_controller(Language::Spanish);
    es.aerodrome.elevation_ft = 1234;
    es.aerodrome.transition_alt = 3000;
    EXPECT_EQ(ground::route_clearance(es, kCallsign, std::nullopt, AerodromeStation::Delivery).slots.at("altitude"),
              "nivel de vuelo cero cuatro cero");
  }
  const auto r = ground::route_clearance(c, kCallsign, std::nullopt, AerodromeStation::Delivery);
  EXPECT_EQ(r.slots.at("destination"), "the destination in your flight plan");
  // The point 10 NM north of the field lies 7 NM north and 3 NM west of the VOR, a true bearing of
  // about 337; with the variation of -8 that is radial 345.
  EXPECT_EQ(r.slots.at("route"), "depart on the three four five radial of Tango Foxtrot Delta");
  // The level and the radial are read back with the code.
  EXPECT_EQ(r.readback, (TextMap{{"altitude", "4000"}, {"radial", "345"}, {"squawk", "2713"}}));
  EXPECT_EQ(r.station, "Testfield Ground");  // no delivery frequency here
  c.navaids.clear();
  // Without a radio aid there is no radial to depart on, and the slot is left out instead of being
  // filled with an empty text.
  EXPECT_FALSE(ground::route_clearance(c, kCallsign, "Rosario", AerodromeStation::Delivery).slots.contains("route"));
}

TEST(Departure, TailwindLimitAndRadialText) {
  AerodromeController c = fixture_controller(Language::English);
  c.wind_direction_deg = 360;
  c.wind_speed_kt = 10;
  // The wind is straight behind runway 18 at exactly 10 kt and the request passes: the limit
  // itself is still allowed.
  EXPECT_EQ(ground::takeoff_request(c, kCallsign, "18").template_id, "takeoff-clearance-requested");
  c.wind_direction_deg = 180;
  c.wind_speed_kt = 10;
  EXPECT_NEAR(ground::tailwind_component(c, "36"), 10.0, 1e-9);
  c.wind_direction_deg = 360;
  c.wind_speed_kt = 11;  // 11 cos 19° = 10.4 kt behind runway 20
  // The aerodrome has no runway 20; the direction comes from the number in the designator alone.
  const auto r = ground::takeoff_request(c, kCallsign, "20");
  EXPECT_EQ(r.template_id, "runway-request-tailwind");
  // The figure is spoken as a whole number, so the pilot hears the limit itself although the
  // unrounded value is above it.
  EXPECT_EQ(r.slots.at("tailwind"), "one zero");
  // A designator without a number gives no direction and a tailwind of 0, so the request is not
  // refused.
  EXPECT_EQ(ground::takeoff_request(c, kCallsign, "L").template_id, "takeoff-clearance-requested");
  struct Case {
    std::string_view designator;
    double want;
  };
  c.wind_direction_deg = 270;
  c.wind_speed_kt = 10;
  // The component is positive from behind and negative from ahead: wind from 270 is 10 for runway
  // 09, -10 for 27 and 0 across 36L. The side letter is ignored, and a number that is no runway
  // direction counts as no tailwind.
  for (const Case& k : {Case{"09", 10.0}, Case{"27", -10.0}, Case{"36L", 0.0}, Case{"L", 0.0}, Case{"99999", 0.0}}) {
    EXPECT_NEAR(ground::tailwind_component(c, k.designator), k.want, 1e-9) << k.designator;
  }
  EXPECT_EQ(ground::radial_text(5), "005");
  // Radials have three digits and run from 001 to 360, so 0 is written as north is spoken.
  EXPECT_EQ(ground::radial_text(0), "360");
}

TEST(Arrival, RadialOfferedBeyondFiveMiles) {
  // The tag has to be the one the controller uses for arrivals, because the choice depends on seed
  // and tag together.
  const std::uint64_t offered = seed_offered("arrival", true);
  const std::uint64_t not_offered = seed_offered("arrival", false);
  auto at = [](double nm) { return *navdata::destination_point(-34.0, -58.0, 90.0, nm); };
  struct Case {
    double nm;
    std::uint64_t seed;
    bool radial;
  };
  // A radial needs both conditions: more than 5 NM from the field and a seed that offers one.
  // 4.999 fails the first, the third row fails the second.
  for (const Case& k : {Case{4.999, offered, false}, Case{5.1, offered, true}, Case{5.1, not_offered, false},
                        Case{12.0, offered, true}}) {
    AerodromeController c = fixture_controller(Language::English);
    c.flight_seed = k.seed;
    const auto p = at(k.nm);
    const auto r = ground::landing_or_arrival_radial(c, kCallsign, p.lat, p.lon, AerodromeStation::Tower);
    // The kind of fix may vary with the position, so the test only tells a fix from a plain
    // landing clearance.
    EXPECT_EQ(r.template_id != "landing-clearance", k.radial) << k.nm << " " << r.template_id;
  }
}

TEST(Arrival, ProcedureRequestGivesAFixOnTheGroundOrInTheAir) {
  AerodromeController c = fixture_controller(Language::English);
  ground::set_aircraft_view(c, view_at(kGate10, true));
  // On the ground the same request is taken as one for a departure, and gives the radial 345 that
  // the route clearance also uses.
  const auto dep = ground::arrival_clearance(c, kCallsign, kGate10.lat, kGate10.lon, AerodromeStation::Ground);
  ASSERT_TRUE(dep);
  EXPECT_EQ(dep->template_id, "departure-radial");
  EXPECT_FALSE(dep->slots.contains("runway"));
  EXPECT_EQ(dep->readback, (TextMap{{"radial", "345"}}));
  // This point is about 10 NM north-east of the VOR, on the far side from the arrival fix and
  // within DME range for an arc.
  const Point out{-33.80, -57.85};
  ground::set_aircraft_view(c, view_at(out, false));
  const auto arc = ground::arrival_clearance(c, kCallsign, out.lat, out.lon, AerodromeStation::Tower);
  ASSERT_TRUE(arc);
  EXPECT_EQ(arc->template_id, "dme-arc-clearance");
  // An arc clearance has three items to read back: the arc, the radial it leads to and the runway.
  EXPECT_EQ(arc->readback.at("runway"), "36");
  EXPECT_TRUE(arc->readback.contains("arc"));
  EXPECT_TRUE(arc->readback.contains("radial"));
  c.navaids.clear();
  EXPECT_FALSE(ground::arrival_clearance(c, kCallsign, out.lat, out.lon, AerodromeStation::Tower));
}

TEST(Arrival, RunwayChangeDropsTheHeldRequest) {
  AerodromeController c = fixture_controller(Language::English);
  // Setting the runway already in use is no change, so the request held back is kept. A real
  // change drops it, since it was made for the other runway.
  c.held_request = HeldRequest{held::Landing{}, AerodromeStation::Tower, 10.0};
  ground::set_runway_in_use(c, "36");
  EXPECT_TRUE(c.held_request);
  ground::set_runway_in_use(c, "18");
  EXPECT_FALSE(c.held_request);
  EXPECT_EQ(c.runway_in_use, "18");
}

TEST(PositionAndReadiness, RadialReportsAndClaims) {
  const AerodromeController c = fixture_controller(Language::English);
  struct Case {
    std::string_view transcript;
    AerodromeStation station;
    TextMap want;  // without callsign
  };
  const std::string_view id = "position-acknowledged";
  // The next report is the nearest multiple of 5 miles still ahead: inbound from 12 it is 10, from
  // 10 it is 5, and from 4 there is none left; outbound from 10 it is 15. Only the tower asks an
  // aircraft that is not ready to report ready; on Ground the same words are merely acknowledged.
  for (const Case& k : std::vector<Case>{
           {"on the 270 radial 12 miles inbound", AerodromeStation::Tower,
            {{"inbound", "1"}, {"radial", "two seven zero"}, {"report_distance", "one zero miles"}}},
           {"on the 270 radial 10 miles inbound", AerodromeStation::Tower,
            {{"inbound", "1"}, {"radial", "two seven zero"}, {"report_distance", "five miles"}}},
           {"on the 270 radial 4 miles inbound", AerodromeStation::Tower, {{"inbound", "1"}, {"radial", "two seven zero"}}},
           {"on the 360 radial 10 miles outbound", AerodromeStation::Tower,
            {{"outbound", "1"}, {"radial", "three six zero"}, {"report_distance", "one five miles"}}},
           {"passing through, proceeding to Rosario", AerodromeStation::Tower,
            {{"onward", "rosario"}, {"overflight", "1"}, {"runway", "three six"}}},
           {"downwind for landing", AerodromeStation::Tower, {{"next_report", "base"}, {"runway", "three six"}}},
           {"overhead the field on final", AerodromeStation::Tower,
            {{"in_sight", "1"}, {"next_report", "downwind"}, {"runway", "three six"}}},
           {"holding point runway 36 not ready", AerodromeStation::Tower, {{"report_ready", "1"}, {"runway", "three six"}}},
           {"holding point runway 36 not ready", AerodromeStation::Ground, {{"runway", "three six"}}},
           {"nothing to read here", AerodromeStation::Ground, {{"runway", "three six"}}},
       }) {
    auto r = ground::position_and_readiness(c, kCallsign, k.station, k.transcript);
    // The callsign is the same in each row and is taken out, so that the comparison covers every
    // other slot and an unexpected one fails too.
    r.slots.erase("callsign");
    EXPECT_EQ(r.slots, k.want) << k.transcript;
    EXPECT_TRUE(r.readback.empty());
    EXPECT_EQ(r.template_id, k.want.contains("radial") ? "position-report-radial" : id) << k.transcript;
  }
  // Told "number one in the circuit, report final" on downwind: the downwind
  // report keeps to it.
  AerodromeController sequenced = fixture_controller(Language::English);
  // The sequence is stored with the items of the instruction. Without it the same words would be
  // told to report base, as in the table above.
  ground::note_assigned_squawk(sequenced, {{"sequence", "1"}});
  EXPECT_EQ(ground::position_and_readiness(sequenced, kCallsign, AerodromeStation::Tower, "downwind for landing")
                .slots.at("next_report"),
            "final");
}

// The kept name is made again on every change of what it is made from, and
// only then: each step below changes one thing, cumulatively.
TEST(Basics, KeptStationNameFollowsEveryChangeOfItsSources) {
  const AerodromeController c = fixture_controller(Language::English);
  navdata::AptAirport a = c.aerodrome;
  AerodromeStation station = AerodromeStation::Ground;
  Language language = Language::English;
  std::string region = "ar";
  struct Step {
    const char* what;
    std::function<void()> change;
  };
  // The steps run in this order on the same variables, which the lambdas hold by reference. The
  // two that use at(0) have to come before the rows are cleared, since at() throws on an empty
  // list.
  const std::vector<Step> steps = {
      {"the aerodrome renamed", [&] { a.name = "Otherfield"; }},
      {"a frequency row renamed", [&] { a.frequencies.at(0).name = "OTHERPLACE GND"; }},
      {"a frequency row of another kind", [&] { a.frequencies.at(0).kind = navdata::FrequencyKind::tower; }},
      {"a row added", [&] { a.frequencies.push_back({"CLEARANCE DEL", 121700, navdata::FrequencyKind::delivery}); }},
      {"the rows gone", [&] { a.frequencies.clear(); }},
      {"an ICAO code with a built-in name", [&] { a.icao_code = "SAEZ"; }},
      {"the ICAO code gone, another ident", [&] {
         a.icao_code.reset();
         a.ident = "SADF";
       }},
      {"another station", [&] { station = AerodromeStation::Tower; }},
      {"another language", [&] { language = Language::Spanish; }},
      {"another region", [&] { region = "us"; }},
  };
  ground::KeptStationName kept;
  EXPECT_EQ(kept.name(a, station, language, region), ground::aerodrome_station_name(a, station, language, region));
  EXPECT_EQ(kept.name(a, station, language, region), ground::aerodrome_station_name(a, station, language, region));
  // Two requests with the same sources make the name once; the second is answered from what was
  // kept.
  EXPECT_EQ(kept.made(), 1U);  // asked again, unchanged
  std::size_t made = kept.made();
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    EXPECT_EQ(kept.name(a, station, language, region), ground::aerodrome_station_name(a, station, language, region));
    // The count has to rise by exactly one with each step, even where the new name might read the
    // same: what is compared is the sources, not the result.
    EXPECT_EQ(kept.made(), ++made);
  }
}

TEST(Basics, StationNamesFallBackToTheFrequenciesPublished) {
  AerodromeController c = fixture_controller(Language::English);
  // No delivery frequency is published, so the name falls back to ground, then to tower. With no
  // frequencies at all even the ground station is called tower.
  EXPECT_EQ(ground::station_name(c, AerodromeStation::Delivery), "Testfield Ground");
  c.aerodrome.frequencies = {{"TWR", 118300, navdata::FrequencyKind::tower}};
  EXPECT_EQ(ground::station_name(c, AerodromeStation::Delivery), "Testfield Tower");
  c.aerodrome.frequencies.clear();
  EXPECT_EQ(ground::station_name(c, AerodromeStation::Ground), "Testfield Tower");
  c.aerodrome.icao_code = "SAEZ";  // a built-in spoken name wins over apt.dat's
  EXPECT_NE(ground::station_name(c, AerodromeStation::Tower), "Testfield Tower");
  // The callsign and station passed in are overwritten with the spoken callsign and the real
  // station name, so a caller cannot send out stale ones; the other slots pass through unchanged.
  const auto r = ground::reply_with(c, "x", kCallsign, AerodromeStation::Tower,
                                    {{"callsign", "old"}, {"station", "old"}, {"runway", "36"}}, {{"runway", "36"}});
  EXPECT_EQ(r.slots.at("callsign"), "Lima Victor Alfa Bravo Charlie");
  EXPECT_EQ(r.slots.at("station"), r.station);
  EXPECT_EQ(r.slots.at("runway"), "36");
  EXPECT_EQ(r.readback, (TextMap{{"runway", "36"}}));
  // 255 is no known station and is treated as Ground.
  EXPECT_EQ(ground::decide(c, llm::RequestInstructions{}, 0, 0, kCallsign, 255, "")->station,
            ground::station_name(c, AerodromeStation::Ground));
}

TEST(Basics, WeatherLetterAndFlightPlans) {
  AerodromeController c = fixture_controller(Language::English);
  WeatherFigures w = c.weather;
  // The same figures again do not count as new information. One changed figure moves the letter on
  // by one, and after Z it starts again at A.
  ground::update_weather(c, w);
  EXPECT_EQ(c.atis_letter, 'A');
  w.temperature_c = 20;
  ground::update_weather(c, w);
  EXPECT_EQ(c.atis_letter, 'B');
  c.atis_letter = 'Z';
  w.temperature_c = 21;
  ground::update_weather(c, w);
  EXPECT_EQ(c.atis_letter, 'A');
  EXPECT_EQ(ground::current_atis_letter(c), 'A');
  ground::set_atis_information(c, AtisInformation{std::nullopt, {}, 0.0, 'K'});
  // Once broadcast information with a letter of its own is set, that letter is used in place of
  // the controller's count.
  EXPECT_EQ(ground::current_atis_letter(c), 'K');

  FiledFlightPlan voice{.rules = "ifr", .destination = AerodromeName{"SAAR", "Rosario"}};
  FiledFlightPlan efb = voice;
  efb.from_efb_or_navigator = true;
  ground::set_flight_plan(c, voice);
  // No plan from the outside source removes only a plan that came from it. At the end of the test
  // the same call does remove one, because from_efb_or_navigator is set there.
  ground::set_flight_plan(c, std::nullopt);
  EXPECT_TRUE(c.flight_plan);  // a plan filed by voice stays
  c.flight_plan.reset();
  ground::set_flight_plan(c, efb);
  c.flight_plan->closed = true;
  // The source may hand over the same plan repeatedly, so an identical one must not open a closed
  // plan again. A new destination makes it another plan, and that one is open.
  ground::set_flight_plan(c, efb);
  EXPECT_TRUE(c.flight_plan->closed);  // the same plan again stays closed
  EXPECT_EQ(ground::open_ifr_plan(c), nullptr);
  efb.destination = AerodromeName{"SACO", "Córdoba"};
  ground::set_flight_plan(c, efb);
  EXPECT_NE(ground::open_ifr_plan(c), nullptr);
  ground::set_flight_plan(c, std::nullopt);
  EXPECT_FALSE(c.flight_plan);
}

TEST(GroundMovement, StartupSquawkAndWrongFrequencyAnswers) {
  AerodromeController c = fixture_controller(Language::English);
  const std::string cs = "Lima Victor Alfa Bravo Charlie";
  const auto startup = ground::startup_approved(c, kCallsign, AerodromeStation::Ground);
  // The whole map is compared, so an additional slot fails as well as a changed one.
  EXPECT_EQ(startup.slots, (TextMap{{"callsign", cs},
                                    {"qnh", "QNH one zero one three"},
                                    {"squawk", "two seven one three"},
                                    {"station", "Testfield Ground"},
                                    {"wind", "wind three six zero degrees one zero knots"}}));
  EXPECT_EQ(startup.readback, (TextMap{{"qnh", "1013"}, {"squawk", "2713"}}));
  c.weather.qnh_hpa.reset();
  // Without a known pressure the QNH is left out of the items, so the pilot is not asked to read
  // back a value he was never given.
  EXPECT_EQ(ground::startup_approved(c, kCallsign, AerodromeStation::Ground).readback, (TextMap{{"squawk", "2713"}}));
  c.assigned_squawk = 42;
  // A code is spoken with all four digits: 42 is said as 0042.
  EXPECT_EQ(ground::squawk_assigned(c, kCallsign, AerodromeStation::Ground).slots.at("squawk"), "zero zero four two");
  // The first station is the one that was called and answers; the second is the one the pilot is
  // sent to, whose name and frequency fill the slots. The zeros that end 118300 are not spoken,
  // but the item to read back keeps the full figure in kHz.
  const auto wrong = ground::wrong_frequency(c, kCallsign, AerodromeStation::Ground, AerodromeStation::Tower, 118300);
  EXPECT_EQ(wrong.station, "Testfield Ground");
  EXPECT_EQ(wrong.slots.at("service"), "Testfield Tower");
  EXPECT_EQ(wrong.slots.at("frequency"), "one one eight decimal three");
  EXPECT_EQ(wrong.readback, (TextMap{{"frequency", "118300"}}));
}

}  // namespace
}  // namespace avrel::atc::testing
