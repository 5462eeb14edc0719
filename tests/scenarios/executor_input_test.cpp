// What the pilot says during a run, through the fake carrier: read-backs and
// acknowledgements, reports and their delay, position requests asked,
// answered or left unanswered, abandoning a step by word or by straying off
// its altitude, the transcript, and the weather set at a step's minima.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_carrier.hpp"

namespace {

using namespace scenarios_test;
using avrel::efb::CompletedBy;
using avrel::efb::InterruptOutcome;
using avrel::efb::LineSpeaker;
using avrel::efb::StepStatus;
using R = sc::ReportItem;

// A read-back clearance, a direct expecting "overhead", then a steep turn at
// 3000 ft reported complete.
std::string plan_text(std::string_view extra = "") {
  return std::string(R"({"id":"plan-i","departure":"SADF","destination":"SAAR",
    "steps":[
      {"id":"clr-1","action":{"kind":"clearance","limit":"SAAR"},"completion":"readback"},
      {"id":"dct-1","action":{"kind":"command","command":{"kind":"direct","fix":"ROSAR"}},
       "completion":"report","report":"overheadFix"},
      {"id":"man-1","action":{"kind":"manoeuvre","manoeuvre":"steepTurn","altitudeFt":3000},
       "completion":"report"}])") + std::string(extra) + "}";
}

struct Flown {
  sc::Executor ex;
  FakeCarrier c{ex, {}, {}};
  explicit Flown(std::string_view extra = "", std::uint64_t seed = 4)
      : ex(sc::Executor::create(plan_from(plan_text(extra)), "run-1", seed, t0)) {
    sc::FlightSample s = cruise();
    s.time_ms = t0;
    c.tick(s);
    c.start(t0);
  }
  // Step 0 completed by read-back, step 1 completed by report: step `n` is delivered at `at`.
  void go_to(std::size_t n, std::uint64_t at) {
    if (n >= 1) c.carry(at, ex.complete_step(CompletedBy::pilot, StepStatus::done, at));
    if (n >= 2) c.carry(at, ex.complete_step(CompletedBy::pilot, StepStatus::done, at));
  }
};

TEST(ScenariosPilotInput, ReadbacksAndReportsByTheClock) {
  struct Row {
    std::string what;
    std::size_t step;
    sc::PilotInput input;
    std::uint8_t argument;
    std::uint64_t after_ms;
    bool handled;
    StepStatus status;
    std::optional<std::uint32_t> report_delay_s;
  };
  const std::vector<Row> table = {
      {"correct read-back at 3 s", 0, sc::PilotInput::ReadbackHeard, 1, 3000, true, StepStatus::done, {}},
      {"wrong read-back", 0, sc::PilotInput::ReadbackHeard, 0, 3000, false, StepStatus::active, {}},
      {"acknowledged", 0, sc::PilotInput::Acknowledge, 0, 3000, true, StepStatus::done, {}},
      {"read-back on a report step", 1, sc::PilotInput::ReadbackHeard, 1, 3000, false, StepStatus::active, {}},
      {"report at 3 s", 1, sc::PilotInput::Report, static_cast<std::uint8_t>(R::overheadFix), 3000, false,
       StepStatus::active, {}},
      {"report at 9 s", 1, sc::PilotInput::Report, static_cast<std::uint8_t>(R::overheadFix), 9000, true,
       StepStatus::done, 9},
      {"position for overhead", 1, sc::PilotInput::Report, static_cast<std::uint8_t>(R::position), 9500, true,
       StepStatus::done, 9},
      {"field in sight for overhead", 1, sc::PilotInput::Report, static_cast<std::uint8_t>(R::fieldInSight), 9000,
       false, StepStatus::active, {}},
      {"level ends a steep turn", 2, sc::PilotInput::Report, static_cast<std::uint8_t>(R::level), 20000, true,
       StepStatus::done, 20},
      {"an unknown input number is a report", 1, static_cast<sc::PilotInput>(9),
       static_cast<std::uint8_t>(R::overheadFix), 9000, true, StepStatus::done, 9},
      {"a report item out of the table", 1, sc::PilotInput::Report, 40, 9000, false, StepStatus::active, {}},
  };
  for (const Row& r : table) {
    Flown run;
    run.go_to(r.step, t0);
    EXPECT_EQ(run.c.pilot(r.input, r.argument, t0 + r.after_ms), r.handled) << r.what;
    const auto& p = run.ex.run().steps[r.step];
    EXPECT_EQ(p.status, r.status) << r.what;
    if (r.status == StepStatus::done) {
      ASSERT_TRUE(p.metrics.has_value()) << r.what;
      EXPECT_EQ(p.metrics->report_delay_s, r.report_delay_s) << r.what;
    }
  }
  EXPECT_FALSE(sc::Executor::create(plan_from(plan_text()), "run-1", 4, t0)
                   .pilot_report(sc::PilotInput::ReadbackHeard, 1, t0)
                   .handled)
      << "not running";
}

TEST(ScenariosPilotInput, AcknowledgementDoesNotDoWhenAReadbackIsRequired) {
  sc::Executor ex = sc::Executor::create(plan_from(plan_text()), "run-1", 4, t0);
  FakeCarrier c{ex, {}, {}};
  c.answers.emplace_back(sc::outcome::Delivered{"cleared to SAAR", true});
  c.start(t0);
  EXPECT_FALSE(c.pilot(sc::PilotInput::Acknowledge, 0, t0 + 2000));
  EXPECT_EQ(ex.run().steps[0].status, StepStatus::active);
}

TEST(ScenariosPilotInput, WrongReadbackBringsTheReminderForward) {
  Flown run;
  EXPECT_FALSE(run.c.pilot(sc::PilotInput::ReadbackHeard, 0, t0 + 2000));
  run.c.log.clear();
  sc::FlightSample s = cruise();
  run.c.fly(t0 + 2000, t0 + 7000, s);
  EXPECT_EQ(run.c.log, (std::vector<std::string>{"6000 nudge 0 #1"}));
  // The pilot keys again at once to read back anew: the correction waits
  // until the pilot is off the air.
  Flown keyed;
  EXPECT_FALSE(keyed.c.pilot(sc::PilotInput::ReadbackHeard, 0, t0 + 2000));
  keyed.c.log.clear();
  keyed.c.on_air = {2200, 9000};
  keyed.c.fly(t0 + 2000, t0 + 10000, s);
  EXPECT_EQ(keyed.c.log, (std::vector<std::string>{"9000 nudge 0 #1"}));
}

TEST(ScenariosPilotInput, ReportAcceptanceTable) {
  tp::PlanStep plain;
  plain.action = tp::action::Clearance{};
  tp::PlanStep turn;
  turn.action = tp::action::Manoeuvre{tp::ManoeuvreKind::steepTurn, {}, {}, {}, {}, {}, {}, {}};
  tp::PlanStep spiral;
  spiral.action = tp::action::Manoeuvre{tp::ManoeuvreKind::steepSpiral, {}, {}, {}, {}, {}, {}, {}};
  struct Row {
    R reported;
    R expected;
    const tp::PlanStep* step;
    bool accepted;
  };
  const std::vector<Row> table = {
      {R::final, R::final, &plain, true},           {R::complete, R::lapsComplete, &plain, true},
      {R::complete, R::position, &plain, false},    {R::overheadFix, R::dme, &plain, true},
      {R::dme, R::position, &plain, true},          {R::downwind, R::base, &plain, false},
      {R::established, R::holdEntered, &plain, true}, {R::holdEntered, R::established, &plain, true},
      {R::lapsComplete, R::complete, &plain, true}, {R::level, R::complete, &turn, true},
      {R::level, R::complete, &spiral, false},      {R::level, R::complete, &plain, false},
      {R::position, R::fieldInSight, &plain, true}, {R::position, R::complete, &plain, false},
      {R::fieldInSight, R::position, &plain, false},
  };
  for (const Row& r : table) {
    EXPECT_EQ(sc::report_accepted(r.reported, r.expected, *r.step), r.accepted)
        << tp::report_kind_text(r.reported) << " for " << tp::report_kind_text(r.expected);
  }
}

// Flies `run` on the report step until a position request is asked; the time of asking.
std::optional<std::uint64_t> fly_until_request(Flown& run, std::uint64_t from, std::uint64_t to) {
  sc::FlightSample s = cruise();
  for (std::uint64_t t = from; t <= to; t += 200) {
    s.time_ms = t;
    run.c.tick(s);
    if (run.ex.position_request_open()) return t;
  }
  return std::nullopt;
}

TEST(ScenariosPositionRequest, AnsweredByAPositionReportThatAlsoCompletesTheStep) {
  Flown run(R"(,"positionRequests":{"enabled":true,"max":1})");
  run.go_to(1, t0);
  const auto asked = fly_until_request(run, t0, t0 + 3'600'000);
  ASSERT_TRUE(asked.has_value());
  EXPECT_GE(*asked, t0 + 60'000) << "not within a minute of the delivery";
  EXPECT_EQ(run.c.only("position-request").size(), 1U);
  const auto& i = run.ex.run().interrupts.at(0);
  EXPECT_EQ(i.kind, avrel::efb::InterruptKind::positionRequest);
  EXPECT_EQ(i.step_id, "dct-1");
  EXPECT_TRUE(run.c.pilot(sc::PilotInput::Report, static_cast<std::uint8_t>(R::position), *asked + 5000));
  EXPECT_EQ(run.ex.run().interrupts[0].outcome, InterruptOutcome::answered);
  EXPECT_EQ(run.ex.run().steps[1].status, StepStatus::done);
  EXPECT_EQ(run.ex.position_requests_left(), 0U);
}

TEST(ScenariosPositionRequest, UnansweredAfterTwoMinutesAndTheNextOnlyFourMinutesAfter) {
  Flown run(R"(,"positionRequests":{"enabled":true,"max":2})", 8);
  run.go_to(1, t0);
  const auto first = fly_until_request(run, t0, t0 + 3'600'000);
  ASSERT_TRUE(first.has_value());
  sc::FlightSample s = cruise();
  s.time_ms = *first + 119'800;
  run.c.tick(s);
  EXPECT_FALSE(run.ex.run().interrupts[0].outcome.has_value());
  const auto second = fly_until_request(run, *first + 120'000, *first + 7'200'000);
  EXPECT_EQ(run.ex.run().interrupts[0].outcome, InterruptOutcome::unanswered);
  ASSERT_TRUE(second.has_value());
  EXPECT_GE(*second, *first + 240'000);
  // Not asked on the radio: the decided request is dropped when the run ends.
  run.c.carry(*second + 1000, run.ex.abort(avrel::efb::AbortReason::pilot, *second + 1000));
  EXPECT_EQ(run.ex.run().interrupts[1].outcome, InterruptOutcome::unanswered);
}

TEST(ScenariosPositionRequest, NeverOnAReadbackStepOrOnTheGround) {
  Flown run(R"(,"positionRequests":{"enabled":true,"max":5})");
  EXPECT_FALSE(fly_until_request(run, t0, t0 + 1'800'000).has_value()) << "step 0 waits for a read-back";
  run.go_to(1, t0 + 1'800'000);
  sc::FlightSample s = on_ground(0);
  run.c.fly(t0 + 1'800'000, t0 + 3'600'000, s);
  EXPECT_TRUE(run.c.only("position-request").empty());
}

TEST(ScenariosAbandon, ByThePilotTheNextStepComesAtOnce) {
  Flown run;
  EXPECT_TRUE(run.c.pilot(sc::PilotInput::Abandon, 0, t0 + 5000));
  EXPECT_EQ(run.c.log, (std::vector<std::string>{"0 notify started", "0 deliver 0", "5000 notify abandoned 0",
                                                 "5000 deliver 1"}));
  EXPECT_EQ(run.ex.run().steps[0].status, StepStatus::abandoned);
  EXPECT_EQ(run.ex.run().steps[0].completed_by, CompletedBy::pilot);
}

TEST(ScenariosAbandon, ByDeviationAfterTwoMinutesAndOneOfStraying) {
  struct Row {
    std::string what;
    std::uint64_t strays_from_s;
    std::optional<std::uint64_t> back_at_s;  // one sample within 1000 ft
    std::uint64_t abandoned_ms;
  };
  const std::vector<Row> table = {
      {"from the delivery", 0, {}, 120'000},
      {"from 100 s", 100, {}, 160'000},
      {"back once at 150 s: the minute starts again at the next sample", 100, 150, 210'200},
  };
  for (const Row& r : table) {
    Flown run;
    run.go_to(2, t0);
    sc::FlightSample s = cruise();
    for (std::uint64_t t = 0; t <= 400'000 && run.c.only("notify abandoned").empty(); t += 200) {
      s.time_ms = t0 + t;
      const bool back = r.back_at_s && t == *r.back_at_s * 1000;
      s.altitude_ft = (t >= r.strays_from_s * 1000 && !back) ? 4001 : 3000;
      run.c.tick(s);
    }
    ASSERT_EQ(run.c.only("notify abandoned").size(), 1U) << r.what;
    EXPECT_EQ(run.c.only("notify abandoned")[0], std::to_string(r.abandoned_ms) + " notify abandoned 1")
        << r.what;
    EXPECT_EQ(run.ex.run().steps[2].status, StepStatus::abandoned);
    EXPECT_EQ(run.ex.run().steps[2].completed_by, CompletedBy::auto_);
  }
}

TEST(ScenariosTranscript, LinesCarryTheStepAndBlankTextsAreDropped) {
  sc::Executor armed = sc::Executor::create(plan_from(plan_text()), "run-1", 4, t0);
  armed.add_transcript_line(t0, LineSpeaker::pilot, std::nullopt, "too early");
  EXPECT_TRUE(armed.run().transcript.empty());

  Flown run;
  run.ex.clear_dirty();
  run.ex.add_transcript_line(t0 + 1000, LineSpeaker::atc, "SADF Tower", "  cleared to SAAR ");
  run.ex.add_transcript_line(t0 + 1000, LineSpeaker::pilot, std::nullopt, "");
  run.ex.add_transcript_line(t0 + 1000, LineSpeaker::pilot, std::nullopt, " \t ");
  ASSERT_EQ(run.ex.run().transcript.size(), 1U);
  const auto& line = run.ex.run().transcript[0];
  EXPECT_EQ(line.text, "cleared to SAAR");
  EXPECT_EQ(line.station, "SADF Tower");
  EXPECT_EQ(line.step_id, "clr-1");
  EXPECT_EQ(line.at, "2026-05-28T20:26:41.000Z");
  EXPECT_FALSE(run.ex.dirty()) << "a line alone does not send the report";
}

// X-Plane forms a region's clouds at its next weather update (within 60 s),
// while the visibility drops at once: the step's weather is written when the
// step is issued and the step is given once the clouds are there.
TEST(ScenariosWeatherAtMinima, WrittenWhenIssuedGivenOnceTheCloudsFormedAndRestoredAtTheEnd) {
  const char* plan = R"({"id":"plan-1","departure":"SADF","destination":"SAAR",
        "steps":[{"id":"app-1","action":{"kind":"command","command":{"kind":"approach","approach":"ils"}},
                  "minimaFt":250,"weatherAtMinima":true,"completion":"readback"}]})";
  struct Case {
    const char* name;
    std::function<void(sc::Executor&, FakeCarrier&, sc::FlightSample&)> after_start;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"flown: given at 60 s, its weather restored when it ends",
       [](sc::Executor&, FakeCarrier& c, sc::FlightSample& s) {
         s.time_ms = t0 + 59'800;
         c.tick(s);
         s.time_ms = t0 + 60'000;
         c.tick(s);
         c.pilot(sc::PilotInput::ReadbackHeard, 1, t0 + 64'000);
       },
       {"0 notify started", "0 write 5", "60000 deliver 0", "64000 restore 4", "64000 restore 0",
        "64000 notify completed", "64000 ended"}},
      {"the writes did not reach the simulator: given at once, nothing of its own to restore",
       [](sc::Executor& ex, FakeCarrier& c, sc::FlightSample& s) {
         ex.clear_minima_weather_mark();
         s.time_ms = t0 + 200;
         c.tick(s);
         c.pilot(sc::PilotInput::ReadbackHeard, 1, t0 + 4'000);
       },
       {"0 notify started", "0 write 5", "200 deliver 0", "4000 restore 0", "4000 notify completed",
        "4000 ended"}},
      {"skipped while the clouds form: its weather is restored all the same",
       [](sc::Executor& ex, FakeCarrier& c, sc::FlightSample&) {
         const auto skipped = ex.skip_step("app-1", t0 + 30'000);
         ASSERT_TRUE(skipped.has_value());
         c.carry(t0 + 30'000, *skipped);
       },
       {"0 notify started", "0 write 5", "30000 restore 4", "30000 restore 0", "30000 notify completed",
        "30000 ended"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    sc::Executor ex = sc::Executor::create(plan_from(plan), "run-1", 1, t0);
    FakeCarrier c{ex, {}, {}};
    sc::FlightSample s = cruise();
    s.time_ms = t0;
    c.tick(s);
    c.start(t0);
    k.after_start(ex, c, s);
    EXPECT_EQ(c.log, k.log);
    EXPECT_FALSE(ex.run().steps[0].detail.has_value()) << "simulator weather: no word of real weather";
  }
}

}  // namespace
