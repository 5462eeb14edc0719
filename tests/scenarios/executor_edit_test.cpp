// The EFB's commands during a run (an edited plan, a skipped step) and the
// instructor's progress text with its one-line step summaries.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_carrier.hpp"

namespace {

using namespace scenarios_test;
using avrel::efb::CompletedBy;
using avrel::efb::StepStatus;

// The plainest step there is: a clearance with a limit and nothing else, leaving completion and
// report at their defaults. The tests about editing need steps that differ by id alone.
tp::PlanStep clearance(std::string id) {
  tp::PlanStep s;
  s.id = std::move(id);
  s.action = tp::action::Clearance{"SAAR", {}, {}, {}, {}};
  return s;
}

// Ids are the prefix and the index, so plan_of(3) holds st-0, st-1 and st-2. Two plans built with
// the same prefix share ids, and that is how an edit recognises steps it already has.
tp::TransitPlan plan_of(std::size_t n, std::string_view prefix = "st-", bool pool = false) {
  tp::TransitPlan p;
  p.id = "plan-e";
  p.name = "Edits";
  p.pool = pool;
  for (std::size_t i = 0; i < n; ++i) p.steps.push_back(clearance(std::string(prefix) + std::to_string(i)));
  return p;
}

// Reads the ids from the run record, not from the plan, so a comparison shows that the record
// followed the edit.
std::vector<std::string> ids(const sc::Executor& ex) {
  std::vector<std::string> out;
  for (const auto& p : ex.run().steps) out.push_back(p.step_id);
  return out;
}

TEST(ScenariosEditedPlan, IdenticalRemainingStepsChangeNothingVisible) {
  sc::Executor ex = sc::Executor::create(plan_of(3), "run-1", 1, t0);
  FakeCarrier c{ex, {}, {}};
  c.start(t0);
  // The edit arrives during a pause, the situation in which a real change is announced later. That
  // makes the silence checked at the end meaningful.
  sc::FlightSample paused = cruise();
  paused.paused = true;
  paused.time_ms = t0 + 1000;
  c.tick(paused);
  auto edited = plan_of(3);
  // The steps stay identical and just the time stamp differs. The run takes over the new stamp
  // even though there is nothing to carry out.
  edited.updated_at = "2026-05-28T20:00:00.000Z";
  const auto result = ex.apply_edited_plan(std::move(edited), t0 + 1500);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->empty());
  EXPECT_EQ(ex.run().plan_updated_at, "2026-05-28T20:00:00.000Z");
  c.log.clear();
  // Flown from 2000 to 8000 ms, past the 4000 ms after resuming at which a changed queue is
  // announced.
  c.fly(t0 + 2000, t0 + 8000, cruise());
  EXPECT_TRUE(c.only("notify queue-changed").empty());
}

TEST(ScenariosEditedPlan, AtMost120StepsAndRepeatedIdsSkipped) {
  sc::Executor ex = sc::Executor::create(plan_of(5), "run-1", 1, t0);
  FakeCarrier c{ex, {}, {}};
  c.start(t0);
  // Four completions leave st-0 to st-3 behind and st-4 being flown, so five steps have to survive
  // the edit.
  for (int i = 0; i < 4; ++i) c.complete(CompletedBy::pilot, t0);
  ASSERT_EQ(ex.evaluator()->step, 4U);
  auto edited = plan_of(130, "new-");
  // Lands behind new-0, new-1 and new-2, so the first new-1 keeps its place and this second one is
  // dropped.
  edited.steps.insert(edited.steps.begin() + 3, clearance("new-1"));  // a repeat: skipped, not counted
  edited.steps.insert(edited.steps.begin(), clearance("st-2"));       // already kept
  const auto result = ex.apply_edited_plan(std::move(edited), t0 + 1000);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->empty()) << "the step being flown goes on";
  // Five kept steps leave room for 115 new ones. new-0 sits at index 5, so index 119 holds
  // new-114; had the repeated new-1 used up a place, the last step would be new-113.
  ASSERT_EQ(ex.plan().steps.size(), 120U);
  EXPECT_EQ(ex.run().steps.size(), 120U);
  EXPECT_EQ(ex.plan().steps[4].id, "st-4");
  EXPECT_EQ(ex.plan().steps[5].id, "new-0");
  EXPECT_EQ(ex.plan().steps[119].id, "new-114");
  EXPECT_EQ(ex.run().steps[119].status, StepStatus::pending);
}

TEST(ScenariosEditedPlan, ArmedRunIsReplacedAndAPoolGoesOnWithNewSteps) {
  // Before the start nothing has been flown, so nothing is kept in place: the edited list is taken
  // over in its own order, with st-1 behind the two new steps.
  sc::Executor armed = sc::Executor::create(plan_of(3), "run-1", 1, t0);
  auto edited = plan_of(2, "x-");
  edited.steps.push_back(clearance("st-1"));
  ASSERT_TRUE(armed.apply_edited_plan(std::move(edited), t0).has_value());
  EXPECT_EQ(ids(armed), (std::vector<std::string>{"x-0", "x-1", "st-1"}));
  EXPECT_EQ(armed.run().plan_name, "Edits") << "the run keeps its name";

  // A pool that runs out of steps waits for more instead of ending, as the pool-waiting notice
  // shows.
  sc::Executor pool = sc::Executor::create(plan_of(1, "st-", true), "run-2", 1, t0);
  FakeCarrier c{pool, {}, {}};
  c.start(t0);
  c.complete(CompletedBy::pilot, t0 + 1000);
  ASSERT_EQ(c.log.back(), "1000 notify pool-waiting");
  auto more = plan_of(1, "st-", true);
  more.steps.push_back(clearance("st-new"));
  const auto result = pool.apply_edited_plan(std::move(more), t0 + 2000);
  ASSERT_TRUE(result.has_value());
  // apply_edited_plan returns the commands and the carrier has to perform them; without this call
  // the delivery would not reach the log. Log lines start with the milliseconds since t0.
  c.carry(t0 + 2000, *result);
  EXPECT_EQ(c.log.back(), "2000 deliver 1");
  EXPECT_EQ(pool.run().steps[1].status, StepStatus::active);
}

TEST(ScenariosEditedPlan, DeferredIssueRetargetedOrTheRunFinishes) {
  sc::Executor ex = sc::Executor::create(plan_of(3), "run-1", 1, t0);
  FakeCarrier c{ex, {}, {}};
  c.start(t0);
  c.complete(CompletedBy::auto_, t0 + 1000);  // step 1 due at 6000
  auto edited = plan_of(1);
  // The edit puts st-9 where st-1 was while the issue of step 1 is still waiting. The issue keeps
  // its index and its due time of 6000 ms, and now stands for st-9.
  edited.steps.push_back(clearance("st-9"));
  ASSERT_TRUE(ex.apply_edited_plan(std::move(edited), t0 + 2000).has_value());
  ASSERT_TRUE(ex.pending_issue().has_value());
  EXPECT_EQ(*ex.pending_issue(), (sc::PendingIssue{t0 + 6000, 1, false}));
  // Just the finished st-0 is left. This plan is not a pool, so with nothing more to fly the run
  // ends at once.
  const auto finished = ex.apply_edited_plan(plan_of(1), t0 + 3000);
  ASSERT_TRUE(finished.has_value());
  c.carry(t0 + 3000, *finished);
  EXPECT_EQ(c.log.back(), "3000 ended");
  EXPECT_EQ(ex.apply_edited_plan(plan_of(1), t0 + 4000).error(),
            (sc::Refusal{"the transit session is over", "invalid"}));
}

TEST(ScenariosEditedPlan, ChangeDuringAPauseAnnouncedOnceAfterTheWindow) {
  sc::Executor ex = sc::Executor::create(plan_of(3), "run-1", 1, t0);
  FakeCarrier c{ex, {}, {}};
  c.start(t0);
  sc::FlightSample s = cruise();
  s.paused = true;
  s.time_ms = t0 + 1000;
  c.tick(s);
  // Goes from three steps to five while paused. The change is accepted now, but its notice waits
  // until the simulator runs again.
  ASSERT_TRUE(ex.apply_edited_plan(plan_of(5), t0 + 1500).has_value());
  s.paused = false;
  c.log.clear();
  c.fly(t0 + 2000, t0 + 12'000, s);
  // Flight resumes at 2000 ms and the notice follows at 6000, once, although flying goes on to
  // 12000. The 4 matches the steps that follow st-0 in the five-step plan.
  EXPECT_EQ(c.only("notify queue-changed"), (std::vector<std::string>{"6000 notify queue-changed 4"}));
}

TEST(ScenariosSkip, OnlyTheStepBeingFlown) {
  sc::Executor ex = sc::Executor::create(plan_of(3), "run-1", 1, t0);
  const sc::Refusal refusal{"that step is not the one being flown", "invalid"};
  // Even the first step is refused before the start, since an armed run is not yet flying any
  // step.
  EXPECT_EQ(ex.skip_step("st-0", t0).error(), refusal) << "armed";
  FakeCarrier c{ex, {}, {}};
  c.start(t0);
  EXPECT_EQ(ex.skip_step("st-1", t0).error(), refusal);
  ASSERT_TRUE(ex.inject_emergency_command(avrel::efb::EmergencyKind::radioFailure, cruise()).has_value());
  const auto skipped = ex.skip_step("st-0", t0 + 1000);
  ASSERT_TRUE(skipped.has_value()) << "also while an emergency is flown";
  EXPECT_EQ(ex.run().steps[0].status, StepStatus::skipped);
  EXPECT_EQ(ex.run().steps[0].completed_by, CompletedBy::efb);
  // An automatic completion leaves a gap before the next step is issued, so at 2000 ms no step is
  // being flown and there is nothing to skip.
  c.complete(CompletedBy::auto_, t0 + 1000);
  EXPECT_EQ(ex.skip_step("st-1", t0 + 2000).error(), refusal) << "between steps";
}

TEST(ScenariosProgress, StepSummaries) {
  namespace cmd = avrel::efb::command;
  // Wraps a bare action in a step; the rows that need minima, laps or a technique set them on the
  // step afterwards.
  const auto step = [](tp::StepAction a) {
    tp::PlanStep s;
    s.id = "st-1";
    s.action = std::move(a);
    return s;
  };
  tp::PlanStep report = step(tp::action::Phase{tp::StepPhase::circuitAndLanding});
  report.minima_ft = 600;
  cmd::Holding holding;
  holding.navaid = "ROS";
  // Courses and headings are rounded and then padded to three digits: 89.6 reads 090, and the 5.4
  // in the table reads 005.
  holding.inbound_course_deg = 89.6;
  holding.turn = avrel::efb::Turn::left;
  tp::PlanStep hold = step(tp::action::Command{holding});
  cmd::Approach rnav;
  rnav.approach = avrel::efb::ApproachType::rnav;
  cmd::DmeArc arc;
  arc.navaid = "ROS";
  arc.arc_nm = 12.5;
  hold.hold_laps = 2;
  hold.technique = avrel::efb::Technique::instrument;
  struct Row {
    tp::PlanStep step;
    // The expected report is handed to step_summary beside the step and not read from it. When
    // empty, the text has no report part.
    std::optional<sc::ReportItem> expected;
    std::string text;
  };
  // The action comes first, followed by technique, laps or minima where set, and the report last.
  // Values are rounded for reading: a 12.5 NM arc shows as 13 and 4499.5 ft as 4500. An approach
  // without a runway says runway in use.
  const std::vector<Row> table = {
      {step(tp::action::Clearance{"SAAR", {"ROSAR", "GUALE"}, 3000, {}, {}}), {},
       "clearance to SAAR via ROSAR GUALE, 3000 ft"},
      {step(tp::action::Clearance{"SAAR", {}, {}, {}, {}}), {}, "clearance to SAAR"},
      {step(tp::action::Command{cmd::Heading{5.4, {}}}), {}, "heading 005"},
      {hold, sc::ReportItem::lapsComplete,
       "hold over ROS, inbound 090, left turns, technique instrument, 2 laps, report lapsComplete"},
      {step(tp::action::Manoeuvre{tp::ManoeuvreKind::steepTurn, {}, avrel::efb::Turn::right, 45, {}, {}, {}, {}}),
       {}, "manoeuvre steepTurn right, 45\u00b0 bank"},
      {report, sc::ReportItem::fieldInSight, "phase circuit and landing, minima 600 ft, report fieldInSight"},
      {step(tp::action::Command{rnav}), {},
       "approach rnav runway in use"},
      {step(tp::action::Command{arc}), {}, "DME arc 13 NM ROS"},
      {step(tp::action::Command{cmd::Altitude{4499.5}}), {}, "altitude 4500 ft"},
      {step(tp::action::Command{cmd::GoAround{}}), {}, "instruction goAround"},
  };
  for (const Row& r : table) EXPECT_EQ(sc::step_summary(r.step, r.expected), r.text);
}

TEST(ScenariosProgress, WhatIsFlownHowItIsJudgedAndWhatComesNext) {
  sc::Executor ex = sc::Executor::create(
      plan_from(R"({"id":"plan-p","departure":"SADF","destination":"SAAR","name":"Progress",
        "steps":[
          {"id":"clr-1","action":{"kind":"clearance","limit":"SAAR"},"completion":"readback"},
          {"id":"dct-1","action":{"kind":"command","command":{"kind":"direct","fix":"ROSAR"}},
           "completion":"report","report":"overheadFix"}]})"),
      "run-1", 1, t0);
  FakeCarrier c{ex, {}, {}};
  // The first delivery is answered with busy, which holds the opening step back and lets the test
  // see the state before the step has been given.
  c.answers.emplace_back(sc::outcome::NotReady{"busy"});
  c.start(t0);
  sc::RunProgress p = ex.describe_progress();
  EXPECT_EQ(p.plan_name, "Progress");
  EXPECT_EQ(p.step, "clearance to SAAR");
  EXPECT_EQ(p.judged_by, "to be given");
  EXPECT_EQ(p.next_step, "direct ROSAR, report overheadFix");
  // Within these five seconds the delivery is tried again and accepted, so the step is now judged
  // by its completion rule, a readback, and there is something said to show.
  c.fly(t0, t0 + 5000, cruise());
  EXPECT_EQ(ex.describe_progress().judged_by, "a readback");
  EXPECT_EQ(ex.describe_progress().said, "step 0");
  c.complete(CompletedBy::pilot, t0 + 6000);
  p = ex.describe_progress();
  EXPECT_EQ(p.judged_by, "the pilot's report: overheadFix");
  EXPECT_EQ(p.next_step, std::nullopt);
  EXPECT_EQ(p.steps_done, 1U);
  ASSERT_TRUE(ex.inject_emergency_command(avrel::efb::EmergencyKind::vacuumFailure, cruise()).has_value());
  EXPECT_EQ(ex.describe_progress().emergency, "vacuumFailure");
  // Skipping the last step ends the flying part, so the step, its words and its judging rule all
  // disappear. The skipped step counts as done, hence 2 of 2.
  c.carry(t0 + 7000, ex.skip_step("dct-1", t0 + 7000).value());
  p = ex.describe_progress();
  EXPECT_EQ(p.step, std::nullopt);
  EXPECT_EQ(p.said, std::nullopt);
  EXPECT_EQ(p.judged_by, std::nullopt);
  EXPECT_EQ(p.steps_done, 2U);
  EXPECT_EQ(p.steps_total, 2U);
}

}  // namespace
