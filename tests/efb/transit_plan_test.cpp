// The transit plan reader: every refusal with its exact reason, the value
// rules (codes, squawks, names, numbers tested before rounding), the step
// defaults and the hand-over to a new run record.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "avrel/common/json/reader.hpp"
#include "avrel/efb/transit_endpoints.hpp"
#include "avrel/efb/transit_plan.hpp"
#include "avrel/efb/transit_run.hpp"

namespace {

namespace tp = avrel::efb::transit_plan;
namespace json = avrel::common::json;
namespace cmd = avrel::efb::command;
using avrel::efb::EmergencyKind;
using avrel::efb::Technique;
using tp::ReportKind;
using tp::StepCompletion;
using tp::StepSpeaker;

// Checks how a transit plan is read from a JSON value: which inputs are refused and with what
// exact reason, and how accepted values are cleaned, rounded and given defaults. The helpers below
// build plan text around a single step or a list, parse it here, and hand the value to the plan
// reader. Refusal tests compare the reason text, while the others go through the accepting helpers
// and compare fields. The last tests carry a plan over into a run record, repeat a read to compare
// results, and check the waiting times before an ended run is sent again.
json::Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  // On text that does not parse, an empty value is returned after the recorded failure, so the
  // test goes on without reading a result that is not there.
  return v ? *v : json::Value();
}

// A valid plan around the given steps (a JSON array text) and extra members.
std::string plan_text(std::string_view steps, std::string_view extra = "") {
  // Extra members go after the steps and must bring their own leading comma. Both arguments are
  // pasted unchecked, which lets tests put a wrong type, such as an object or null, in place of
  // the steps array.
  std::string s = R"({"id":"plan-1","departure":"LEMD","destination":"LEBL","steps":)";
  s += steps;
  s += extra;
  s += "}";
  return s;
}

std::string one_step(std::string_view step) { return plan_text("[" + std::string(step) + "]"); }

// The additional members belong to the step, beside its action, and not to the action itself. The
// fixed id st-1 is what the expected reasons quote.
std::string with_action(std::string_view action, std::string_view more = "") {
  return one_step(R"({"id":"st-1","action":)" + std::string(action) + std::string(more) + "}");
}

// Failures are recorded with EXPECT, because the ASSERT macros return without a value and cannot
// be used in a function that returns one. An empty plan stands in after a failure so that callers
// can carry on.
tp::TransitPlan accepted(const std::string& text) {
  auto plan = tp::parse_plan(parsed(text));
  EXPECT_TRUE(plan.has_value()) << text << " -> " << (plan ? "" : plan.error().reason);
  return plan ? *plan : tp::TransitPlan{};
}

tp::PlanStep accepted_step(const std::string& text) {
  const tp::TransitPlan plan = accepted(text);
  EXPECT_EQ(plan.steps.size(), 1U) << text;
  // Taking the front of an empty list is undefined, so a default step is returned once the size
  // check has recorded the failure.
  return plan.steps.empty() ? tp::PlanStep{} : plan.steps.front();
}

std::string steps_of(std::size_t n, std::string_view element) {
  std::string s = "[";
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) s += ",";
    std::string e(element);
    // The first @ in the element becomes 1000 plus the index, so "st@" gives st1000, st1001 and so
    // on. This keeps ids distinct and long enough; an element without the mark is repeated
    // unchanged.
    if (auto at = e.find("@"); at != std::string::npos) e.replace(at, 1, std::to_string(1000 + i));
    s += e;
  }
  return s + "]";
}

// Pairs a complete plan text with the whole reason expected for it, not a part of the message.
struct Refusal {
  std::string plan;
  std::string reason;
};

TEST(TransitPlanRefusal, EveryReasonText) {
  // Both prefixes stop before the closing brace, so a row can add the one member under test and
  // close the object itself. The members already there are valid, so the added one is what gets
  // refused.
  const std::string clearance = R"({"kind":"clearance","limit":"LEBL")";
  const std::string manoeuvre = R"({"kind":"manoeuvre","manoeuvre":"steepTurn")";
  // Rows sit close to the limits. A step id of 3 characters fails where the 4 of st-1 pass, and 41
  // fails. A squawk needs four octal digits, so 0800 fails on its 8, and 7500, 7600 and 7700 are
  // refused although well formed. Turns must be whole, so 2.5 fails, while a bank of 61 is simply
  // too large. A command's own reader message is quoted after the step prefix.
  const std::vector<Refusal> table = {
      {"[]", "the plan is not an object"},
      {R"("plan")", "the plan is not an object"},
      {R"({"departure":"LEMD","destination":"LEBL"})", "id"},
      {R"({"id":"ab","departure":"LEMD","destination":"LEBL"})", "id"},
      {R"({"id":"-abc","departure":"LEMD","destination":"LEBL"})", "id"},
      {R"({"id":42,"departure":"LEMD","destination":"LEBL"})", "id"},
      {R"({"id":"plan-1","departure":"LEMDX","destination":"LEBL"})", "departure"},
      {R"({"id":"plan-1","departure":"LE-M","destination":"LEBL"})", "departure"},
      {R"({"id":"plan-1","departure":"LEMD"})", "destination"},
      {R"({"id":"plan-1","departure":"LEMD","destination":"LE"})", "destination"},
      // Too many steps is found before any step is looked at.
      {plan_text(steps_of(61, "1")), "steps: too many"},
      {plan_text("[1]"), "step is not an object"},
      {one_step(R"({"id":"abc","action":{}})"), "step.id"},
      {one_step(R"({"id":")" + std::string(41, 'a') + R"(","action":{}})"), "step.id"},
      {one_step(R"({"id":"ab.cd","action":{}})"), "step.id"},
      {one_step(R"({"action":{}})"), "step.id"},
      {with_action("[]"), "step st-1: action is not an object"},
      {with_action("{}"), "step st-1: action.kind"},
      {with_action(R"({"kind":"Clearance"})"), "step st-1: action.kind"},
      {with_action(R"({"kind":"clearance"})"), "step st-1: clearance.limit"},
      {with_action(R"({"kind":"clearance","limit":"LEBLX"})"), "step st-1: clearance.limit"},
      {with_action(clearance + R"(,"via":["A1","B2","C3","D4","E5","F6","G7","H8","I9"]})"),
       "step st-1: clearance.via"},
      {with_action(clearance + R"(,"via":["A"]})"), "step st-1: clearance.via"},
      {with_action(clearance + R"(,"via":["ABCDEF"]})"), "step st-1: clearance.via"},
      {with_action(clearance + R"(,"altitudeFt":25001})"), "step st-1: clearance.altitudeFt"},
      {with_action(clearance + R"(,"altitudeFt":"5000"})"), "step st-1: clearance.altitudeFt"},
      {with_action(clearance + R"(,"squawk":"7700"})"), "step st-1: clearance.squawk"},
      {with_action(clearance + R"(,"squawk":"7500"})"), "step st-1: clearance.squawk"},
      {with_action(clearance + R"(,"squawk":"7600"})"), "step st-1: clearance.squawk"},
      {with_action(clearance + R"(,"squawk":"0800"})"), "step st-1: clearance.squawk"},
      {with_action(clearance + R"(,"squawk":"123"})"), "step st-1: clearance.squawk"},
      {with_action(clearance + R"(,"squawk":""})"), "step st-1: clearance.squawk"},
      {with_action(clearance + R"(,"squawk":1234})"), "step st-1: clearance.squawk"},
      {with_action(clearance + R"(,"departureFrequencyKhz":136991})"),
       "step st-1: clearance.departureFrequencyKhz"},
      {with_action(clearance + R"(,"departureFrequencyKhz":121.5})"),
       "step st-1: clearance.departureFrequencyKhz"},
      {with_action(R"({"kind":"phase"})"), "step st-1: phase.phase"},
      {with_action(R"({"kind":"phase","phase":"cruise"})"), "step st-1: phase.phase"},
      {with_action(R"({"kind":"command","command":{"kind":"holding","inboundCourseDeg":1}})"),
       "step st-1: command: missing field `navaid`"},
      {with_action(R"({"kind":"command"})"),
       "step st-1: command: invalid type: null, expected internally tagged enum CommandRequest"},
      {with_action(R"({"kind":"command","command":{"kind":"transitAbort","runId":"r1"}})"),
       "step st-1: command: a session control is not a step"},
      {with_action(R"({"kind":"command","command":{"kind":"transitSkip","runId":"r1","stepId":"s2"}})"),
       "step st-1: command: a session control is not a step"},
      {with_action(
           R"({"kind":"command","command":{"kind":"transitEmergency","runId":"r1","emergency":"engineFire"}})"),
       "step st-1: command: a session control is not a step"},
      {with_action(R"({"kind":"manoeuvre"})"), "step st-1: manoeuvre.manoeuvre"},
      {with_action(R"({"kind":"manoeuvre","manoeuvre":"  "})"), "step st-1: manoeuvre.manoeuvre"},
      {with_action(R"({"kind":"manoeuvre","manoeuvre":5})"), "step st-1: manoeuvre.manoeuvre"},
      {with_action(manoeuvre + R"(,"turn":"up"})"), "step st-1: manoeuvre.turn"},
      {with_action(manoeuvre + R"(,"turn":"Left"})"), "step st-1: manoeuvre.turn"},
      // Ranges are tested before rounding: 4.9 would round to 5.
      {with_action(manoeuvre + R"(,"bankDeg":4.9})"), "step st-1: manoeuvre.bankDeg"},
      {with_action(manoeuvre + R"(,"bankDeg":61})"), "step st-1: manoeuvre.bankDeg"},
      {with_action(manoeuvre + R"(,"headingDeg":360.5})"), "step st-1: manoeuvre.headingDeg"},
      {with_action(manoeuvre + R"(,"headingDeg":-1})"), "step st-1: manoeuvre.headingDeg"},
      {with_action(manoeuvre + R"(,"altitudeFt":25001})"), "step st-1: manoeuvre.altitudeFt"},
      {with_action(manoeuvre + R"(,"turns":2.5})"), "step st-1: manoeuvre.turns"},
      {with_action(manoeuvre + R"(,"turns":4})"), "step st-1: manoeuvre.turns"},
      {with_action(manoeuvre + R"(,"minutes":0.4})"), "step st-1: manoeuvre.minutes"},
      {with_action(manoeuvre + R"(,"minutes":15.01})"), "step st-1: manoeuvre.minutes"},
      {with_action(R"({"kind":"command","command":{"kind":"holding","navaid":"ABC","inboundCourseDeg":90,"turn":"right"}})",
                   R"(,"holdLaps":6)"),
       "step st-1: holdLaps"},
      {with_action(R"({"kind":"command","command":{"kind":"holding","navaid":"ABC","inboundCourseDeg":90,"turn":"right"}})",
                   R"(,"holdLaps":1.5)"),
       "step st-1: holdLaps"},
      {with_action(R"({"kind":"command","command":{"kind":"approach","approach":"ils"}})",
                   R"(,"minimaFt":15001)"),
       "step st-1: minimaFt"},
      {with_action(R"({"kind":"command","command":{"kind":"vectors","approach":"ils"}})",
                   R"(,"minimaFt":"200")"),
       "step st-1: minimaFt"},
      {with_action(clearance + "}", R"(,"targets":{"speedKt":29})"), "step st-1: targets"},
      {with_action(clearance + "}", R"(,"targets":{"altitudeFt":"x"})"), "step st-1: targets"},
      {with_action(clearance + "}", R"(,"targets":{"headingDeg":361})"), "step st-1: targets"},
      {plan_text(R"([{"id":"st-1","action":{"kind":"phase","phase":"enroute"}},
                    {"id":"st-2","action":{"kind":"phase","phase":"enroute"}},
                    {"id":"st-2","action":{"kind":"phase","phase":"enroute"}}])"),
       "step st-2: duplicate id"},
      // The duplicate check comes last: a bad field on the repeat is what is reported.
      {plan_text(R"([{"id":"st-2","action":{"kind":"phase","phase":"enroute"}},
                    {"id":"st-2","action":{"kind":"clearance"}}])"),
       "step st-2: clearance.limit"},
  };
  for (const Refusal& r : table) {
    auto plan = tp::parse_plan(parsed(r.plan));
    // The stop here is needed because the next line reads the error, which does not exist if the
    // plan was accepted.
    ASSERT_FALSE(plan.has_value()) << r.plan;
    EXPECT_EQ(plan.error().reason, r.reason) << r.plan;
  }
}

TEST(TransitPlanRefusal, DisplayTextAndLongReasonsAreClipped) {
  const tp::PlanError e{"departure"};
  // The reason stays short for comparison, and the display text puts a fixed sentence in front of
  // it.
  EXPECT_EQ(e.display_text(), "the transit plan is not valid: departure");

  // A reader message that quotes a long text: the reason is cut to 200
  // characters, the last being "…".
  const std::string long_id(40, 'x');
  // The heading is given as a 400-character string, which the reader's message quotes. The id has
  // 40 characters, the longest accepted length, so the step prefix is also at its longest when the
  // cut is made.
  const std::string text = one_step(R"({"id":")" + long_id +
                                    R"(","action":{"kind":"command","command":{"kind":"heading","headingDeg":")" +
                                    std::string(400, 'q') + R"("}}})");
  auto plan = tp::parse_plan(parsed(text));
  ASSERT_FALSE(plan.has_value());
  const std::string& reason = plan.error().reason;
  // The cut takes text from the end, so the prefix naming the step and the field survives it.
  EXPECT_TRUE(reason.starts_with("step " + long_id + ": command: ")) << reason;
  EXPECT_TRUE(reason.ends_with("\u2026")) << reason;
  // 199 ASCII characters and the three bytes of "…".
  EXPECT_EQ(reason.size(), 199U + 3U);
}

TEST(TransitPlanSteps, CountLimitAndOptionalList) {
  // 60 steps is the last accepted count; the refusal table uses 61.
  EXPECT_EQ(accepted(plan_text(steps_of(60, R"({"id":"st@","action":{"kind":"phase","phase":"enroute"}})")))
                .steps.size(),
            60U);
  // Missing, null or wrongly shaped steps all give a plan without steps. That is more lenient than
  // a wrong element inside an array, which refuses the plan.
  EXPECT_TRUE(accepted(R"({"id":"plan-1","departure":"LEMD","destination":"LEBL"})").steps.empty());
  EXPECT_TRUE(accepted(plan_text(R"({"a":1})")).steps.empty());
  EXPECT_TRUE(accepted(plan_text("null")).steps.empty());
}

TEST(TransitPlanValues, CodesAndPlanLevelDefaults) {
  // Aerodrome codes, registration and aircraft type are trimmed and put in upper case: " lemd "
  // becomes LEMD. The name is not given, so it is built from the two cleaned codes.
  const tp::TransitPlan plan = accepted(
      R"({"id":"plan-1","departure":" lemd ","destination":"gcx","steps":[],"flightRules":"ifr",
          "pilotLevel":"novice","pool":true,"aircraft":{"registration":" ec-abc ","icaoType":"c172x"}})");
  EXPECT_EQ(plan.departure, "LEMD");
  EXPECT_EQ(plan.destination, "GCX");
  EXPECT_EQ(plan.name, "LEMD \u2192 GCX");
  EXPECT_EQ(plan.flight_rules, tp::FlightRules::ifr);
  EXPECT_EQ(plan.pilot_level, tp::PilotLevel::novice);
  EXPECT_TRUE(plan.pool);
  EXPECT_EQ(plan.aircraft.registration, "EC-ABC");
  EXPECT_EQ(plan.aircraft.icao_type, std::nullopt);  // five characters: dropped, not refused
  // Without the member, the limit is 2 and the requests are off.
  EXPECT_EQ(plan.position_requests, (tp::PlanPositionRequests{2, false}));
  EXPECT_EQ(plan.emergencies, tp::PlanEmergencies{});

  // Wrong types and unknown names in these optional members fall back to defaults and do not
  // refuse the plan. Names are matched with their case: "VFR" is unspecified and "Novice" is
  // other, although the lower-case forms are known.
  const tp::TransitPlan loose = accepted(plan_text(
      "[]", R"(,"flightRules":"VFR","pilotLevel":"Novice","pool":"yes","aircraft":[1],
             "emergencies":"x","positionRequests":3)"));
  EXPECT_EQ(loose.flight_rules, tp::FlightRules::unspecified);
  EXPECT_EQ(loose.pilot_level, tp::PilotLevel::other);
  EXPECT_FALSE(loose.pool);
  EXPECT_EQ(loose.aircraft, tp::PlanAircraft{});
}

TEST(TransitPlanValues, NameRule) {
  struct Case {
    std::string name_json;
    std::string expected;
  };
  // Control characters and text-direction marks are removed, not replaced by a space, and the ends
  // are trimmed. A name left empty, or one that is not a string, falls back to the route. The
  // escapes in raw strings are decoded by the JSON parser, while the repeated letter in the last
  // row is already UTF-8 in the text, so its 80 kept characters take 160 bytes.
  const std::vector<Case> table = {
      {R"("  \u0007 \t ")", "LEMD \u2192 LEBL"},
      {R"("")", "LEMD \u2192 LEBL"},
      {"12", "LEMD \u2192 LEBL"},
      {R"(" Morning\u202e circuit\u0085 ")", "Morning circuit"},
      {R"("\u2066Ruta\u2069 \u200fsur\u200e")", "Ruta sur"},
      {"\"" + std::string(100, 'n') + "\"", std::string(80, 'n')},
      // Characters, not bytes: 81 two-byte letters keep 80.
      {"\"" + [] { std::string s; for (int i = 0; i < 81; ++i) s += "\u00f1"; return s; }() + "\"",
       [] { std::string s; for (int i = 0; i < 80; ++i) s += "\u00f1"; return s; }()},
  };
  for (const Case& c : table) {
    EXPECT_EQ(accepted(plan_text("[]", R"(,"name":)" + c.name_json)).name, c.expected) << c.name_json;
  }
}

TEST(TransitPlanValues, UpdatedAtKeptExactlyOrDropped) {
  // The timestamp is checked but not normalised: the lower-case t, the fraction and the offset
  // come back as given. Text that is not a timestamp, or a number, leaves the field unset without
  // refusing the plan.
  EXPECT_EQ(accepted(plan_text("[]", R"(,"updatedAt":"2026-03-01t10:00:00.5+01:00")")).updated_at,
            "2026-03-01t10:00:00.5+01:00");
  EXPECT_EQ(accepted(plan_text("[]", R"(,"updatedAt":"yesterday")")).updated_at, std::nullopt);
  EXPECT_EQ(accepted(plan_text("[]", R"(,"updatedAt":1700000000)")).updated_at, std::nullopt);
}

TEST(TransitPlanValues, EmergenciesAndPositionRequests) {
  struct Case {
    std::string value;
    tp::PlanEmergencies expected;
  };
  // Unknown kinds are skipped and repeats are removed, keeping the first position. A maximum of
  // 2.5 rounds to 3, while 0, 4 and a string fall back to 1. The switch needs the boolean true and
  // at least one usable kind: the second row asks for it but is left with none, so it stays off.
  const std::vector<Case> table = {
      {R"({"kinds":["engineFire","turbulence","engineFire"],"max":2.5,"enabled":true})",
       {{EmergencyKind::engineFire, EmergencyKind::turbulence}, 3, true}},
      {R"({"kinds":["unknown","meteorStrike",7],"enabled":true})", {{}, 1, false}},
      {R"({"kinds":["radioFailure"],"max":0,"enabled":"true"})", {{EmergencyKind::radioFailure}, 1, false}},
      {R"({"kinds":["visibilityDrop"],"max":4})", {{EmergencyKind::visibilityDrop}, 1, false}},
      {R"({"kinds":"engineFire","max":"2","enabled":true})", {{}, 1, false}},
      {R"({"max":1.4})", {{}, 1, false}},
  };
  for (const Case& c : table) {
    EXPECT_EQ(accepted(plan_text("[]", R"(,"emergencies":)" + c.value)).emergencies, c.expected)
        << c.value;
  }
  // 4.5 is in range and rounds to 5. Below, 6 is out of range and gives the default 2 rather than
  // 5, and the number 1 does not count as true.
  EXPECT_EQ(accepted(plan_text("[]", R"(,"positionRequests":{"max":4.5,"enabled":true})"))
                .position_requests,
            (tp::PlanPositionRequests{5, true}));
  EXPECT_EQ(accepted(plan_text("[]", R"(,"positionRequests":{"max":6,"enabled":1})"))
                .position_requests,
            (tp::PlanPositionRequests{2, false}));
}

TEST(TransitPlanValues, NumbersAreRangeTestedThenRounded) {
  struct Case {
    std::string more;  // action members after "kind"
    tp::action::Manoeuvre expected;
  };
  using M = tp::action::Manoeuvre;
  // Builds the expected action by applying a small edit to a bare steep turn, so fields a row does
  // not set must stay unset in the result as well.
  const auto steep = [](auto edit) {
    M m;
    m.manoeuvre = tp::ManoeuvreKind::steepTurn;
    edit(m);
    return m;
  };
  // A heading of 0 becomes 360, and 359.5 rounds to the same value. Altitudes go to the nearest
  // hundred, so 149 gives 100 and 150 gives 200. Bank is rounded to whole degrees, turns accept
  // 3.0 because its value is whole, and minutes keep their fraction. Null counts as absent.
  const std::vector<Case> table = {
      {R"("headingDeg":0)", steep([](M& m) { m.heading_deg = 360; })},
      {R"("headingDeg":359.5)", steep([](M& m) { m.heading_deg = 360; })},
      {R"("headingDeg":180.4)", steep([](M& m) { m.heading_deg = 180; })},
      {R"("headingDeg":360)", steep([](M& m) { m.heading_deg = 360; })},
      {R"("altitudeFt":149)", steep([](M& m) { m.altitude_ft = 100; })},
      {R"("altitudeFt":150)", steep([](M& m) { m.altitude_ft = 200; })},
      {R"("altitudeFt":25000)", steep([](M& m) { m.altitude_ft = 25000; })},
      {R"("bankDeg":44.5,"turn":"left")", steep([](M& m) { m.bank_deg = 45; m.turn = avrel::efb::Turn::left; })},
      {R"("turns":2)", steep([](M& m) { m.turns = 2; })},
      {R"("turns":3.0)", steep([](M& m) { m.turns = 3; })},
      {R"("minutes":0.5)", steep([](M& m) { m.minutes = 0.5; })},
      {R"("minutes":1.5)", steep([](M& m) { m.minutes = 1.5; })},
      {R"("minutes":null,"turns":null)", steep([](M&) {})},
  };
  for (const Case& c : table) {
    const tp::PlanStep step =
        accepted_step(with_action(R"({"kind":"manoeuvre","manoeuvre":"steepTurn",)" + c.more + "}"));
    const auto* m = std::get_if<M>(&step.action);
    // The pointer is null if the step holds another kind of action; stopping here prevents the
    // comparison below from reading through it.
    ASSERT_NE(m, nullptr) << c.more;
    EXPECT_EQ(*m, c.expected) << c.more;
  }

  // Covers cleaning and rounding in one step: codes, fixes and squawk are trimmed, and letters are
  // put in upper case. The altitude 5049 goes down to 5000, and 118000.4 kHz to 118000.
  const tp::PlanStep clearance = accepted_step(with_action(
      R"({"kind":"clearance","limit":" lebl","via":["sie"," pdt12 "],"altitudeFt":5049,
          "squawk":" 1234 ","departureFrequencyKhz":118000.4})",
      R"(,"targets":{"altitudeFt":3450,"headingDeg":0.2,"speedKt":120.5})"));
  const auto& c = std::get<tp::action::Clearance>(clearance.action);
  EXPECT_EQ(c, (tp::action::Clearance{"LEBL", {"SIE", "PDT12"}, 5000, "1234", 118000}));
  // The targets follow the same rules: 3450 rounds up to 3500, 0.2 rounds to 0 and so becomes 360,
  // and 120.5 becomes 121.
  EXPECT_EQ(clearance.targets, (tp::StepTargets{3500, 360, 121}));
}

TEST(TransitPlanValues, SpeedBelowRangeIsRefusedEvenWhenItRoundsIn) {
  // 29.9999999 would round to 30, but the range is tested first.
  auto plan = tp::parse_plan(parsed(with_action(R"({"kind":"clearance","limit":"LEBL"})",
                                                R"(,"targets":{"speedKt":29.9999999})")));
  ASSERT_FALSE(plan.has_value());
  EXPECT_EQ(plan.error().reason, "step st-1: targets");
  // Targets that are not an object are treated as absent, while an object with one bad number
  // refuses the plan.
  EXPECT_EQ(accepted_step(with_action(R"({"kind":"clearance","limit":"LEBL"})",
                                      R"(,"targets":[1,2])"))
                .targets,
            tp::StepTargets{});
  // A null squawk and a via list given as plain text are ignored. A squawk of the wrong type other
  // than null, such as the number 1234, is refused instead.
  EXPECT_EQ(accepted_step(with_action(R"({"kind":"clearance","limit":"LEBL","squawk":null,"via":"SIE"})"))
                .action,
            tp::StepAction(tp::action::Clearance{"LEBL", {}, std::nullopt, std::nullopt, std::nullopt}));
}

TEST(TransitPlanSteps, CommandsKeptUnknownOrRefused) {
  // An approach name that is not known turns the command into an unknown one and the plan is still
  // accepted, unlike a command with a required field missing. Such a step is completed by a
  // readback.
  const tp::PlanStep unknown_approach = accepted_step(
      with_action(R"({"kind":"command","command":{"kind":"approach","approach":"gbas"}})"));
  EXPECT_EQ(std::get<tp::action::Command>(unknown_approach.action).command,
            avrel::efb::CommandRequest(cmd::Unknown{}));
  EXPECT_EQ(unknown_approach.completion, StepCompletion::readback);

  // Refreshing is accepted as a step, although the abort, skip and emergency commands for a run
  // are refused as session controls.
  const tp::PlanStep refresh = accepted_step(
      with_action(R"({"kind":"command","command":{"kind":"transitRefresh","runId":"r1"}})"));
  EXPECT_EQ(std::get<tp::action::Command>(refresh.action).command,
            avrel::efb::CommandRequest(cmd::TransitRefresh{"r1"}));

  // holdLaps belongs to holding steps only: anything elsewhere is ignored.
  const tp::PlanStep direct = accepted_step(with_action(
      R"({"kind":"command","command":{"kind":"direct","fix":"ABC"}})", R"(,"holdLaps":"lots","minimaFt":-5)"));
  EXPECT_EQ(direct.hold_laps, std::nullopt);
  EXPECT_EQ(direct.minima_ft, std::nullopt);

  const tp::PlanStep holding = accepted_step(with_action(
      R"({"kind":"command","command":{"kind":"holding","navaid":"ABC","inboundCourseDeg":90,"turn":"right"}})",
      R"(,"holdLaps":5)"));
  // 5 laps is accepted, and the refusal table shows 6 failing.
  EXPECT_EQ(holding.hold_laps, 5U);

  // weatherAtMinima is read only with a minimum.
  const std::string approach = R"({"kind":"command","command":{"kind":"approach","approach":"ils"}})";
  const tp::PlanStep with_minima =
      accepted_step(with_action(approach, R"(,"minimaFt":200.5,"weatherAtMinima":true)"));
  // 200.5 rounds to 201. The weather flag holds here because a minimum is present on an approach
  // step.
  EXPECT_EQ(with_minima.minima_ft, 201U);
  EXPECT_TRUE(with_minima.weather_at_minima);
  EXPECT_FALSE(accepted_step(with_action(approach, R"(,"weatherAtMinima":true)")).weather_at_minima);
  // A clearance has no minima, so the given 200 does not make the weather flag count.
  EXPECT_FALSE(accepted_step(with_action(R"({"kind":"clearance","limit":"LEBL"})",
                                         R"(,"minimaFt":200,"weatherAtMinima":true)"))
                   .weather_at_minima);
}

TEST(TransitPlanSteps, SpeakerCompletionAndReportDefaults) {
  struct Case {
    std::string action;
    std::string more;
    StepSpeaker speaker;
    StepCompletion completion;
    std::optional<ReportKind> report;
  };
  // These texts are shared by several rows, so the rows differ just in the step members that
  // override the defaults.
  const std::string holding =
      R"({"kind":"command","command":{"kind":"holding","navaid":"ABC","inboundCourseDeg":90,"turn":"right"}})";
  const std::string clearance = R"({"kind":"clearance","limit":"LEBL"})";
  const auto command = [](std::string_view inner) {
    return R"({"kind":"command","command":)" + std::string(inner) + "}";
  };
  using SC = StepCompletion;
  using RK = ReportKind;
  // Each action has its own defaults: an altitude command waits for a level report, a heading for
  // a readback, and a takeoff completes by itself. A given report matters just when completion is
  // "report", so "downwind" alone leaves a clearance on readback. A misspelt one such as
  // "Downwind" becomes complete. Manoeuvres default to the instructor, and because "ATC" in
  // capitals is not recognised, that default stays.
  const std::vector<Case> table = {
      {clearance, "", StepSpeaker::atc, SC::readback, std::nullopt},
      {clearance, R"(,"speaker":"ATC")", StepSpeaker::atc, SC::readback, std::nullopt},
      {clearance, R"(,"speaker":"instructor")", StepSpeaker::instructor, SC::readback, std::nullopt},
      {clearance, R"(,"completion":"report","report":"downwind")", StepSpeaker::atc, SC::report, RK::downwind},
      {clearance, R"(,"completion":"report","report":"Downwind")", StepSpeaker::atc, SC::report, RK::complete},
      {clearance, R"(,"report":"downwind")", StepSpeaker::atc, SC::readback, std::nullopt},
      {R"({"kind":"manoeuvre","manoeuvre":"chandelle"})", "", StepSpeaker::instructor, SC::report, RK::complete},
      {R"({"kind":"manoeuvre","manoeuvre":"my own"})", R"(,"speaker":"ATC")", StepSpeaker::instructor, SC::report, RK::complete},
      {R"({"kind":"manoeuvre","manoeuvre":"lostProcedure"})", R"(,"speaker":"atc")", StepSpeaker::atc, SC::report, RK::position},
      {R"({"kind":"phase","phase":"enroute"})", "", StepSpeaker::atc, SC::report, RK::position},
      {R"({"kind":"phase","phase":"taxiAndTakeoff"})", "", StepSpeaker::atc, SC::auto_, std::nullopt},
      {R"({"kind":"phase","phase":"taxiToParking"})", R"(,"completion":"report")", StepSpeaker::atc, SC::report, RK::complete},
      {holding, "", StepSpeaker::atc, SC::report, RK::holdEntered},
      {holding, R"(,"completion":"auto","report":"level")", StepSpeaker::atc, SC::auto_, std::nullopt},
      {holding, R"(,"completion":"report","report":"lapsComplete")", StepSpeaker::atc, SC::report, RK::lapsComplete},
      {command(R"({"kind":"radial","navaid":"ABC","radialDeg":90,"direction":"inbound"})"), "", StepSpeaker::atc, SC::report, RK::established},
      {command(R"({"kind":"direct","fix":"ABC"})"), "", StepSpeaker::atc, SC::report, RK::overheadFix},
      {command(R"({"kind":"divert","aerodrome":"LEBL"})"), "", StepSpeaker::atc, SC::report, RK::overheadFix},
      {command(R"({"kind":"altitude","altitudeFt":3000})"), "", StepSpeaker::atc, SC::report, RK::level},
      {command(R"({"kind":"report","point":"dme"})"), "", StepSpeaker::atc, SC::report, RK::position},
      {command(R"({"kind":"circuit","action":"joinDownwind"})"), "", StepSpeaker::atc, SC::report, RK::downwind},
      {command(R"({"kind":"goAround"})"), "", StepSpeaker::atc, SC::auto_, std::nullopt},
      {command(R"({"kind":"takeoff"})"), "", StepSpeaker::atc, SC::auto_, std::nullopt},
      {command(R"({"kind":"heading","headingDeg":90})"), "", StepSpeaker::atc, SC::readback, std::nullopt},
      {command(R"({"kind":"qnh"})"), "", StepSpeaker::atc, SC::readback, std::nullopt},
      {command(R"({"kind":"somethingNew"})"), "", StepSpeaker::atc, SC::readback, std::nullopt},
  };
  for (const Case& c : table) {
    // Speaker, completion and report are compared together, since the report is filled in or left
    // unset according to the completion.
    const tp::PlanStep step = accepted_step(with_action(c.action, c.more));
    EXPECT_EQ(step.speaker, c.speaker) << c.action << c.more;
    EXPECT_EQ(step.completion, c.completion) << c.action << c.more;
    EXPECT_EQ(step.report, c.report) << c.action << c.more;
  }
}

TEST(TransitPlanSteps, TechniqueAndRev) {
  struct Case {
    std::string action;
    Technique expected;
  };
  // Which techniques count depends on the action. Instrument is kept for a takeoff but not for a
  // landing, and forwardSlip is kept for a landing but not for a takeoff. A low approach given
  // softField and an enroute phase given crosswind both fall back to normal. In the last row
  // powerOff180 names the manoeuvre, not a technique, so it has no effect. Nothing here refuses
  // the plan.
  const std::vector<Case> table = {
      {R"({"kind":"phase","phase":"taxiAndTakeoff","technique":"shortField"})", Technique::shortField},
      {R"({"kind":"phase","phase":"taxiAndTakeoff","technique":"instrument"})", Technique::instrument},
      {R"({"kind":"phase","phase":"taxiAndTakeoff","technique":"forwardSlip"})", Technique::normal},
      {R"({"kind":"phase","phase":"circuitAndLanding","technique":"powerOff180"})", Technique::powerOff180},
      {R"({"kind":"phase","phase":"circuitAndLanding","technique":"instrument"})", Technique::normal},
      {R"({"kind":"phase","phase":"circuitAndLanding","technique":"ShortField"})", Technique::normal},
      {R"({"kind":"phase","phase":"circuitAndLanding","technique":3})", Technique::normal},
      {R"({"kind":"phase","phase":"enroute","technique":"crosswind"})", Technique::normal},
      {R"({"kind":"command","command":{"kind":"landing","landing":"land","technique":"forwardSlip"}})", Technique::forwardSlip},
      {R"({"kind":"command","command":{"kind":"landing","landing":"lowApproach","technique":"softField"}})", Technique::normal},
      {R"({"kind":"command","command":{"kind":"landing","landing":"touchAndGo","technique":"instrument"}})", Technique::normal},
      {R"({"kind":"command","command":{"kind":"takeoff","technique":"instrument"}})", Technique::instrument},
      {R"({"kind":"command","command":{"kind":"takeoff","technique":"powerOff180"}})", Technique::normal},
      {R"({"kind":"manoeuvre","manoeuvre":"powerOff180"})", Technique::normal},
  };
  for (const Case& c : table) {
    EXPECT_EQ(accepted_step(with_action(c.action)).technique, c.expected) << c.action;
  }
  const std::string enroute = R"({"kind":"phase","phase":"enroute"})";
  // A revision must be a whole number from 0 to 1000000. Values outside that, fractions and
  // strings give 0, the same as a missing one, so the reader treats a bad revision as unset.
  const std::vector<std::pair<std::string, std::uint32_t>> revs = {
      {R"(,"rev":7)", 7}, {R"(,"rev":1000000)", 1000000}, {R"(,"rev":1000001)", 0},
      {R"(,"rev":2.5)", 0}, {R"(,"rev":-1)", 0}, {R"(,"rev":"3")", 0}, {"", 0}};
  for (const auto& [more, rev] : revs) {
    EXPECT_EQ(accepted_step(with_action(enroute, more)).rev, rev) << more;
  }
}

TEST(TransitPlanSteps, OtherManoeuvreKeepsItsFirstFortyCharacters) {
  // The name has 51 characters, beginning with a space. The first 40 are therefore the space and
  // 39 letters, which shows that the text is cut as given and not trimmed first.
  const std::string name = " " + std::string(50, 'z');
  const tp::PlanStep step =
      accepted_step(with_action(R"({"kind":"manoeuvre","manoeuvre":")" + name + R"("})"));
  // Getting the wrong alternative throws, so an action of another kind fails the test here rather
  // than giving a misleading comparison.
  const auto& m = std::get<tp::action::Manoeuvre>(step.action);
  EXPECT_EQ(m.manoeuvre, tp::ManoeuvreKind::other);
  EXPECT_EQ(m.other_name, name.substr(0, 40));
  // Matching is exact on the given text: a padded known name is another manoeuvre.
  EXPECT_EQ(std::get<tp::action::Manoeuvre>(
                accepted_step(with_action(R"({"kind":"manoeuvre","manoeuvre":"chandelle "})")).action)
                .manoeuvre,
            tp::ManoeuvreKind::other);
}

TEST(TransitPlanRun, PlanStartsARunRecord) {
  // Registration and type are given in lower case to show that the run receives the cleaned values
  // of the plan and not the raw text.
  const tp::TransitPlan plan = accepted(plan_text(
      R"([{"id":"st-1","action":{"kind":"phase","phase":"taxiAndTakeoff"}},
          {"id":"st-2","action":{"kind":"phase","phase":"enroute"}}])",
      R"(,"name":"Coast run","updatedAt":"2026-03-01T10:00:00Z","aircraft":{"registration":"lv-abc","icaoType":"c172"})"));
  // The facts are the part of a plan that a run needs. The step ids keep the plan's order.
  const auto facts = tp::plan_facts(plan);
  EXPECT_EQ(facts.plan_id, "plan-1");
  EXPECT_EQ(facts.plan_name, "Coast run");
  EXPECT_EQ(facts.plan_updated_at, "2026-03-01T10:00:00Z");
  EXPECT_EQ(facts.registration, "LV-ABC");
  EXPECT_EQ(facts.icao_type, "C172");
  EXPECT_EQ(facts.step_ids, (std::vector<std::string>{"st-1", "st-2"}));
  // The run is built from these facts alone, without the plan, and gets one step for each of the
  // two ids.
  const auto run = avrel::efb::transit_run::new_run("run-1", facts, "2026-03-01T10:05:00.000Z");
  EXPECT_EQ(run.steps.size(), 2U);
}

TEST(TransitPlanValues, SameValueSameResult) {
  // One value is parsed and then read twice, so a reader that changed its input or kept state
  // between calls would give two different plans.
  const json::Value v = parsed(plan_text(
      R"([{"id":"st-1","action":{"kind":"clearance","limit":"LEBL","via":["SIE"]}}])"));
  EXPECT_EQ(tp::parse_plan(v), tp::parse_plan(v));
}

// An ended run that could not be sent is tried again after these waits.
TEST(TransitRunSendRetry, DelayByFailuresSoFar) {
  // No failure and one failure both wait 15 seconds. The wait then doubles to 120, goes on to 300
  // and stays at 600 from the sixth failure. The largest 32-bit count is included because a delay
  // computed by repeated doubling, or an index taken from the count, would overflow there.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> table = {
      {0, 15}, {1, 15}, {2, 30}, {3, 60}, {4, 120}, {5, 300}, {6, 600}, {7, 600}, {4'294'967'295U, 600}};
  for (const auto& [failures, seconds] : table) {
    EXPECT_EQ(avrel::efb::transit_run::send_retry_delay(failures), seconds) << failures;
  }
}

}  // namespace
