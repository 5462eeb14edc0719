// The executor's run lifecycle, driven through a fake carrier that records
// every effect: start, delivery outcomes, the read-back gap drawn from the
// seed, the settling window after a pause, reminders, finishing, pools and
// aborts.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "avrel/scenarios/splitmix.hpp"
#include "fake_carrier.hpp"

namespace {

using namespace scenarios_test;
using avrel::efb::AbortReason;
using avrel::efb::CompletedBy;
using avrel::efb::StepStatus;

// Five steps: a clearance (read-back), take-off (auto), a steep turn (report),
// an altitude command (report) and the circuit to land (auto).
const char* const five_steps = R"({"id":"plan-5","departure":"SADF","destination":"SADF","name":"Local",
  "steps":[
    {"id":"clr-1","action":{"kind":"clearance","limit":"SADF","squawk":"4621"}},
    {"id":"tko-1","action":{"kind":"phase","phase":"taxiAndTakeoff"}},
    {"id":"man-1","action":{"kind":"manoeuvre","manoeuvre":"steepTurn","altitudeFt":3000}},
    {"id":"alt-1","action":{"kind":"command","command":{"kind":"altitude","altitudeFt":4500}}},
    {"id":"lnd-1","action":{"kind":"phase","phase":"circuitAndLanding"}}]})";

sc::FlightSample lifecycle_at(std::uint64_t t, bool paused = false) {
  sc::FlightSample s;
  s.time_ms = t;
  s.paused = paused;
  s.on_ground = true;
  s.real_weather = sc::TriState::no;
  return s;
}

TEST(ScenariosSplitMix, MatchesAnIndependentImplementation) {
  // Reference values from a SplitMix64 written separately in Python.
  struct Case {
    std::uint64_t seed;
    std::uint64_t draws[3];
  };
  const Case table[] = {
      {0, {0xe220a8397b1dcdafULL, 0x6e789e6aa1b965f4ULL, 0x06c45d188009454fULL}},
      {42, {0xbdd732262feb6e95ULL, 0x28efe333b266f103ULL, 0x47526757130f9f52ULL}},
  };
  for (const Case& c : table) {
    sc::SplitMix64 rng(c.seed);
    for (std::uint64_t d : c.draws) EXPECT_EQ(rng.next(), d) << c.seed;
  }
  sc::SplitMix64 rng(42);
  EXPECT_DOUBLE_EQ(rng.uniform(), 0.7415648787718233);
  EXPECT_DOUBLE_EQ(rng.uniform(), 0.1599103928769201);
}

TEST(ScenariosLifecycle, StartIssuesTheFirstStepOnce) {
  sc::Executor ex = sc::Executor::create(plan_from(five_steps), "run-1", 42, t0);
  EXPECT_EQ(ex.state(), sc::RunState::armed);
  FakeCarrier c{ex, {}, {}};
  c.start(t0);
  EXPECT_EQ(c.log, (std::vector<std::string>{"0 notify started", "0 deliver 0"}));
  EXPECT_TRUE(ex.start(t0 + 10).empty()) << "a second start returns nothing";
  EXPECT_EQ(ex.state(), sc::RunState::running);
  const auto& p = ex.run().steps[0];
  EXPECT_EQ(p.status, StepStatus::active);
  EXPECT_EQ(p.said, "step 0");
  EXPECT_EQ(p.issued_at, "2026-05-28T20:26:40.000Z");
  EXPECT_EQ(p.step_rev, 0U);
  EXPECT_TRUE(ex.dirty());
}

TEST(ScenariosLifecycle, ReadbackGapIsDrawnFromTheSeed) {
  // Seed 42: the delivery draws 0.7416 (emergency timing), the read-back gap
  // then draws 0.1599, giving 8000 + 0.1599 × 12000 = 9918 ms.
  sc::Executor ex = sc::Executor::create(plan_from(five_steps), "run-1", 42, t0);
  FakeCarrier c{ex, {}, {}};
  c.start(t0);
  c.complete(CompletedBy::readback, t0 + 3000);
  ASSERT_TRUE(ex.pending_issue().has_value());
  EXPECT_EQ(*ex.pending_issue(), (sc::PendingIssue{t0 + 3000 + 9918, 1, false}));
  EXPECT_EQ(ex.run().current_step_index, 1U);
  c.log.clear();
  c.tick(lifecycle_at(t0 + 3000 + 9917));
  EXPECT_TRUE(c.log.empty());
  c.tick(lifecycle_at(t0 + 3000 + 9918));
  EXPECT_EQ(c.log, (std::vector<std::string>{"12918 deliver 1"}));
}

TEST(ScenariosLifecycle, NextStepByCompletion) {
  struct Case {
    CompletedBy by;
    std::vector<std::string> effects;  // at completion
    std::optional<std::uint64_t> pending_at;
  };
  const std::vector<Case> table = {
      {CompletedBy::auto_, {}, t0 + 1000 + 5000},
      {CompletedBy::report, {"1000 deliver 1 after-report"}, std::nullopt},
      {CompletedBy::pilot, {"1000 deliver 1"}, std::nullopt},
      {CompletedBy::efb, {"1000 deliver 1"}, std::nullopt},
  };
  for (const Case& k : table) {
    sc::Executor ex = sc::Executor::create(plan_from(five_steps), "run-1", 7, t0);
    FakeCarrier c{ex, {}, {}};
    c.start(t0);
    c.log.clear();
    c.complete(k.by, t0 + 1000);
    EXPECT_EQ(c.log, k.effects) << static_cast<int>(k.by);
    EXPECT_EQ(ex.pending_issue() ? std::optional(ex.pending_issue()->at_ms) : std::nullopt, k.pending_at);
    EXPECT_EQ(ex.run().steps[0].status, StepStatus::done);
    EXPECT_EQ(ex.run().steps[0].completed_by, k.by);
    ASSERT_TRUE(ex.run().steps[0].metrics.has_value());
    EXPECT_EQ(ex.run().steps[0].metrics->duration_s, 1U);
  }
}

TEST(ScenariosLifecycle, LastStepFinishesAtOnce) {
  sc::Executor ex = sc::Executor::create(
      plan_from(R"({"id":"plan-1","departure":"SADF","destination":"SAAR",
                    "steps":[{"id":"clr-1","action":{"kind":"clearance","limit":"SAAR"}}]})"),
      "run-1", 1, t0);
  FakeCarrier c{ex, {}, {}};
  c.start(t0);
  c.log.clear();
  c.complete(CompletedBy::readback, t0 + 2000);
  EXPECT_EQ(c.log, (std::vector<std::string>{"2000 restore 0", "2000 notify completed", "2000 ended"}));
  EXPECT_EQ(ex.state(), sc::RunState::completed);
  EXPECT_EQ(ex.run().status, avrel::efb::RunStatus::completed);
  EXPECT_EQ(ex.run().ended_at, "2026-05-28T20:26:42.000Z");
  EXPECT_EQ(ex.run().current_step_index, 1U);
  EXPECT_TRUE(ex.abort(AbortReason::efb, t0 + 3000).empty());
}

TEST(ScenariosLifecycle, DeliveryOutcomes) {
  sc::Executor ex = sc::Executor::create(plan_from(five_steps), "run-1", 3, t0);
  FakeCarrier c{ex, {}, {}};
  c.answers.emplace_back(sc::outcome::NotReady{"instructor busy"});
  c.answers.emplace_back(sc::outcome::WaitForGround{false});
  c.start(t0);
  EXPECT_EQ(ex.run().steps[0].status, StepStatus::pending);
  c.tick(lifecycle_at(t0 + 4999));
  EXPECT_EQ(c.log.size(), 2U) << "not ready: tried again only after 5 s";
  c.tick(lifecycle_at(t0 + 5000));  // delivered again, answered "wait until airborne"
  EXPECT_EQ(c.log.back(), "5000 deliver 0");
  c.tick(lifecycle_at(t0 + 6000));
  EXPECT_EQ(c.log.back(), "5000 deliver 0") << "still on the ground";
  sc::FlightSample airborne = lifecycle_at(t0 + 7000);
  airborne.on_ground = false;
  c.tick(airborne);
  EXPECT_EQ(c.log.back(), "7000 deliver 0");
  EXPECT_EQ(ex.run().steps[0].status, StepStatus::active);
  // An outcome for another step, or a second one, is dropped.
  EXPECT_TRUE(ex.step_delivered(0, sc::outcome::Refused{"invalid", "x"}, t0 + 8000).empty());
  EXPECT_TRUE(ex.step_delivered(3, sc::outcome::Delivered{"x", false}, t0 + 8000).empty());
  EXPECT_EQ(ex.run().steps[0].status, StepStatus::active);
}

TEST(ScenariosLifecycle, RefusedLastStepCompletesTheRunAndClipsTheDetail) {
  sc::Executor ex = sc::Executor::create(
      plan_from(R"({"id":"plan-1","departure":"SADF","destination":"SAAR",
                    "steps":[{"id":"clr-1","action":{"kind":"clearance","limit":"SAAR"}}]})"),
      "run-1", 1, t0);
  FakeCarrier c{ex, {}, {}};
  c.answers.emplace_back(sc::outcome::Refused{"invalid", "  " + std::string(250, 'd') + " "});
  c.start(t0);
  EXPECT_EQ(c.log, (std::vector<std::string>{"0 notify started", "0 deliver 0", "0 restore 0",
                                             "0 notify completed", "0 ended"}));
  const auto& p = ex.run().steps[0];
  EXPECT_EQ(p.status, StepStatus::refused);
  EXPECT_EQ(p.refusal, "invalid");
  EXPECT_EQ(p.detail, std::string(199, 'd') + "\u2026");
  EXPECT_EQ(p.completed_at, "2026-05-28T20:26:40.000Z");
}

TEST(ScenariosLifecycle, SaidTextTrimmedAndClippedByCharacters) {
  sc::Executor ex = sc::Executor::create(plan_from(five_steps), "run-1", 1, t0);
  FakeCarrier c{ex, {}, {}};
  std::string said;
  for (int i = 0; i < 401; ++i) said += "\u00e9";
  c.answers.emplace_back(sc::outcome::Delivered{" " + said + "\n", false});
  c.start(t0);
  std::string expected;
  for (int i = 0; i < 399; ++i) expected += "\u00e9";
  EXPECT_EQ(ex.run().steps[0].said, expected + "\u2026");

  sc::Executor blank = sc::Executor::create(plan_from(five_steps), "run-2", 1, t0);
  FakeCarrier b{blank, {}, {}};
  b.answers.emplace_back(sc::outcome::Delivered{"   ", false});
  b.start(t0);
  EXPECT_EQ(blank.run().steps[0].said, std::nullopt);
}

TEST(ScenariosLifecycle, PauseDefersTheNextStepUntilFourSecondsAfter) {
  sc::Executor ex = sc::Executor::create(plan_from(five_steps), "run-1", 42, t0);
  FakeCarrier c{ex, {}, {}};
  c.start(t0);
  c.complete(CompletedBy::auto_, t0 + 1000);  // next step due at 6000
  c.log.clear();
  c.tick(lifecycle_at(t0 + 2000, true));
  c.tick(lifecycle_at(t0 + 7000, true));  // due, but paused
  c.tick(lifecycle_at(t0 + 20000));       // unpaused: settling until 24000
  c.tick(lifecycle_at(t0 + 23999));
  EXPECT_TRUE(c.log.empty());
  c.tick(lifecycle_at(t0 + 24000));
  EXPECT_EQ(c.log, (std::vector<std::string>{"24000 deliver 1"}));
}

TEST(ScenariosLifecycle, IssueDuringSettlingIsDeferred) {
  sc::Executor ex = sc::Executor::create(plan_from(five_steps), "run-1", 42, t0);
  FakeCarrier c{ex, {}, {}};
  c.tick(lifecycle_at(t0, true));
  c.tick(lifecycle_at(t0 + 1000));  // unpaused at 1000, before the run starts
  c.start(t0 + 2000);
  EXPECT_EQ(c.log, (std::vector<std::string>{"2000 notify started"}));
  ASSERT_TRUE(ex.pending_issue().has_value());
  c.tick(lifecycle_at(t0 + 4999));
  EXPECT_EQ(c.log.size(), 1U);
  c.tick(lifecycle_at(t0 + 5000));
  EXPECT_EQ(c.log.back(), "5000 deliver 0");
}

TEST(ScenariosLifecycle, RemindersForReadbackAndReportSteps) {
  struct Case {
    std::size_t step;  // the step to wait on: 0 read-back, 2 report
    std::vector<std::uint64_t> nudges_s;
  };
  const std::vector<Case> table = {
      {0, {30, 75, 120, 165, 210, 255}},  // six at most
      {2, {180, 300, 420, 540, 660, 780}},
  };
  for (const Case& k : table) {
    sc::Executor ex = sc::Executor::create(plan_from(five_steps), "run-1", 42, t0);
    FakeCarrier c{ex, {}, {}};
    c.start(t0);
    if (k.step == 2) {
      c.complete(CompletedBy::pilot, t0);  // step 1 delivered at once
      c.complete(CompletedBy::pilot, t0);  // step 2 delivered at once
    }
    c.log.clear();
    sc::FlightSample level;  // at the steep turn's 3000 ft, so it is not abandoned
    level.altitude_ft = 3000;
    level.agl_ft = 2500;
    c.fly(t0, t0 + 1'000'000, level);
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < k.nudges_s.size(); ++i) {
      expected.push_back(std::to_string(k.nudges_s[i] * 1000) + " nudge " + std::to_string(k.step) +
                         " #" + std::to_string(i + 1));
    }
    EXPECT_EQ(c.log, expected) << k.step;
  }
  // An auto step is never reminded.
  sc::Executor ex = sc::Executor::create(plan_from(five_steps), "run-1", 42, t0);
  FakeCarrier c{ex, {}, {}};
  c.start(t0);
  c.complete(CompletedBy::pilot, t0);
  c.log.clear();
  c.fly(t0, t0 + 400'000);
  EXPECT_TRUE(c.log.empty());
}

// A reminder due while the pilot is on the air (keyed, or in the quiet after
// a press) is given at the first tick after it, and the later ones count on
// from then: put off, never dropped.
TEST(ScenariosLifecycle, RemindersWaitWhileThePilotIsOnTheAir) {
  struct Case {
    const char* what;
    std::size_t step;                              // 0 read-back, 2 report
    std::pair<std::uint64_t, std::uint64_t> on_air;  // ms after the start
    std::vector<std::uint64_t> nudges_ms;
  };
  const std::vector<Case> table = {
      {"keyed across the first reminder", 0, {29'000, 34'000}, {34'000, 79'000, 124'000, 169'000, 214'000, 259'000}},
      {"keyed across the second", 0, {74'000, 76'000}, {30'000, 76'000, 121'000, 166'000, 211'000, 256'000}},
      {"on the air before and after, not across", 0, {10'000, 30'000}, {30'000, 75'000, 120'000, 165'000, 210'000, 255'000}},
      {"a report step", 2, {170'000, 200'000}, {200'000, 320'000, 440'000, 560'000, 680'000, 800'000}},
      {"on the air for the whole flight", 0, {0, 2'000'000}, {}},
  };
  for (const Case& k : table) {
    sc::Executor ex = sc::Executor::create(plan_from(five_steps), "run-1", 42, t0);
    FakeCarrier c{ex, {}, {}};
    c.start(t0);
    if (k.step == 2) {
      c.complete(CompletedBy::pilot, t0);
      c.complete(CompletedBy::pilot, t0);
    }
    c.log.clear();
    c.on_air = k.on_air;
    sc::FlightSample level;
    level.altitude_ft = 3000;
    level.agl_ft = 2500;
    c.fly(t0, t0 + 1'000'000, level);
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < k.nudges_ms.size(); ++i) {
      expected.push_back(std::to_string(k.nudges_ms[i]) + " nudge " + std::to_string(k.step) + " #" +
                         std::to_string(i + 1));
    }
    EXPECT_EQ(c.log, expected) << k.what;
  }
}

TEST(ScenariosLifecycle, PoolPlanWaitsInsteadOfEnding) {
  sc::Executor ex = sc::Executor::create(
      plan_from(R"({"id":"pool-1","departure":"SADF","destination":"SADF","pool":true,
                    "steps":[{"id":"clr-1","action":{"kind":"clearance","limit":"SADF"}}]})"),
      "run-1", 1, t0);
  FakeCarrier c{ex, {}, {}};
  c.start(t0);
  c.complete(CompletedBy::report, t0 + 1000);
  EXPECT_EQ(c.log, (std::vector<std::string>{"0 notify pool-started", "0 deliver 0",
                                             "1000 notify pool-waiting"}));
  EXPECT_TRUE(ex.finish_completed(t0 + 2000).empty()) << "announced once until a delivery";
  EXPECT_EQ(ex.state(), sc::RunState::running);
  EXPECT_EQ(ex.run().current_step_index, 1U);
}

TEST(ScenariosLifecycle, AbortOnceFromAnyLiveState) {
  sc::Executor armed = sc::Executor::create(plan_from(five_steps), "run-1", 1, t0);
  FakeCarrier c{armed, {}, {}};
  c.carry(t0, armed.abort(AbortReason::pilot, t0));
  EXPECT_EQ(c.log, (std::vector<std::string>{"0 restore 0", "0 notify aborted pilot", "0 ended"}));
  EXPECT_EQ(armed.run().abort_reason, AbortReason::pilot);
  EXPECT_EQ(armed.run().status, avrel::efb::RunStatus::aborted);
  EXPECT_TRUE(armed.abort(AbortReason::efb, t0).empty());
  EXPECT_TRUE(armed.start(t0).empty());

  sc::Executor running = sc::Executor::create(plan_from(five_steps), "run-2", 1, t0);
  FakeCarrier r{running, {}, {}};
  r.start(t0);
  r.carry(t0 + 61000, running.abort(AbortReason::efb, t0 + 61000));
  // The delivered step keeps its status and gets its metrics.
  EXPECT_EQ(running.run().steps[0].status, StepStatus::active);
  ASSERT_TRUE(running.run().steps[0].metrics.has_value());
  EXPECT_EQ(running.run().steps[0].metrics->duration_s, 61U);
  EXPECT_TRUE(running.tick(lifecycle_at(t0 + 70000)).empty());
}

TEST(ScenariosLifecycle, WeatherAtMinimaUnderRealOrUnknownWeatherIsNotApplied) {
  const char* plan = R"({"id":"plan-1","departure":"SADF","destination":"SAAR",
      "steps":[{"id":"app-1","action":{"kind":"command","command":{"kind":"approach","approach":"ils"}},
                "minimaFt":250,"weatherAtMinima":true}]})";
  for (sc::TriState weather : {sc::TriState::unknown, sc::TriState::yes}) {
    sc::Executor ex = sc::Executor::create(plan_from(plan), "run-1", 1, t0);
    FakeCarrier c{ex, {}, {}};
    if (weather == sc::TriState::yes) {
      sc::FlightSample s = lifecycle_at(t0);
      s.real_weather = weather;
      c.tick(s);
    }
    c.start(t0);
    EXPECT_EQ(c.log, (std::vector<std::string>{"0 notify started", "0 deliver 0", "0 notify real-weather"}));
    EXPECT_EQ(ex.run().steps[0].detail,
              "the simulator is flying real weather: the weather change was not made");
  }
}

TEST(ScenariosLifecycle, SameSeedSameEffectLog) {
  const auto script = [](std::uint64_t seed) {
    sc::Executor ex = sc::Executor::create(plan_from(five_steps), "run-1", seed, t0);
    FakeCarrier c{ex, {}, {}};
    c.start(t0);
    c.fly(t0, t0 + 40'000);
    c.complete(CompletedBy::readback, t0 + 40'000);
    c.fly(t0 + 40'000, t0 + 80'000);
    c.complete(CompletedBy::auto_, t0 + 80'000);
    c.fly(t0 + 80'000, t0 + 90'000);
    for (int i = 0; i < 3; ++i) c.complete(CompletedBy::report, t0 + 100'000);
    return c.log;
  };
  const auto first = script(2026);
  EXPECT_EQ(first, script(2026));
  EXPECT_EQ(first.back(), "100000 ended");
  EXPECT_NE(first, script(2027)) << "the read-back gap depends on the seed";
}

}  // namespace

namespace {

// The same five-step plan, flown by a finished or half-flown kept run.
avrel::efb::transit_run::TransitRun kept_run(const std::vector<std::pair<std::string, StepStatus>>& steps) {
  sc::Executor ex = sc::Executor::create(plan_from(five_steps), "run-kept", 9, t0 - 600'000);
  avrel::efb::transit_run::TransitRun run = ex.run();
  run.session_id = "session-1";
  run.steps.clear();
  for (const auto& [id, status] : steps) {
    avrel::efb::transit_run::StepProgress p;
    p.step_id = id;
    p.status = status;
    if (status != StepStatus::pending) p.said = "kept " + id;
    run.steps.push_back(p);
  }
  return run;
}

TEST(ScenariosResume, AllStepsFinishedCompletesOnStart) {
  const auto kept = kept_run({{"clr-1", StepStatus::done}, {"tko-1", StepStatus::done},
                              {"man-1", StepStatus::skipped}, {"alt-1", StepStatus::refused},
                              {"lnd-1", StepStatus::abandoned}});
  sc::Executor ex = sc::Executor::resume(plan_from(five_steps), kept, 1, t0);
  EXPECT_EQ(ex.state(), sc::RunState::armed);
  EXPECT_EQ(ex.run().id, "run-kept");
  EXPECT_EQ(ex.run().session_id, "session-1");
  FakeCarrier c{ex, {}, {}};
  c.start(t0);
  EXPECT_EQ(c.log, (std::vector<std::string>{"0 notify resumed", "0 restore 0", "0 notify completed", "0 ended"}));
  EXPECT_EQ(ex.run().status, avrel::efb::RunStatus::completed);
}

TEST(ScenariosResume, KeptStepsFirstDroppedStepsGoneNewStepsFresh) {
  // The kept run flew clr-1 and a step the plan no longer has; tko-1 was
  // active when the run was kept, so it is flown again.
  const auto kept = kept_run({{"old-1", StepStatus::done}, {"tko-1", StepStatus::active},
                              {"man-1", StepStatus::done}, {"clr-1", StepStatus::done}});
  sc::Executor ex = sc::Executor::resume(plan_from(five_steps), kept, 1, t0);
  std::vector<std::string> order;
  for (const auto& p : ex.run().steps) order.push_back(p.step_id);
  EXPECT_EQ(order, (std::vector<std::string>{"man-1", "clr-1", "tko-1", "alt-1", "lnd-1"}));
  EXPECT_EQ(ex.run().steps[0].said, "kept man-1");
  EXPECT_EQ(ex.run().steps[2].status, StepStatus::pending);
  EXPECT_EQ(ex.run().steps[2].said, std::nullopt);
  EXPECT_EQ(ex.run().current_step_index, 2U);
  FakeCarrier c{ex, {}, {}};
  c.start(t0);
  EXPECT_EQ(c.log, (std::vector<std::string>{"0 notify resumed", "0 deliver 2"}));
  const sc::Effects again = sc::Executor::resume(plan_from(five_steps), kept, 1, t0).start(t0);
  EXPECT_EQ(std::get<sc::event::Resumed>(std::get<sc::Notify>(again.front()).event),
            (sc::event::Resumed{3, 5}));
  // The plan's step order follows the run: step 2 is the take-off now.
  EXPECT_EQ(ex.plan().steps[2].id, "tko-1");
}

}  // namespace
