// Emergencies during a run, through the fake carrier: the plan's schedule
// drawn at creation and kept on resumption, its injection when due, the
// abort after the landing when a single-engine aircraft lost its engine,
// declaration by the pilot or the squawk, weather kinds under real weather,
// and the EFB's emergency command with its refusals.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_carrier.hpp"

namespace {

using namespace scenarios_test;
using avrel::efb::AbortReason;
using avrel::efb::CompletedBy;
using avrel::efb::EmergencyKind;
using avrel::efb::InterruptOutcome;
using avrel::efb::StepStatus;
using K = EmergencyKind;

// Takes the emergencies member as JSON text without a leading comma and adds the comma itself;
// empty text leaves the member out. The clearance completes by readback, and the two enroute steps
// complete by themselves.
std::string three_step_plan(std::string_view emergencies) {
  return std::string(R"({"id":"plan-3","departure":"SADF","destination":"SAAR","name":"Trip",
    "steps":[
      {"id":"clr-1","action":{"kind":"clearance","limit":"SAAR"},"completion":"readback"},
      {"id":"enr-1","action":{"kind":"manoeuvre","manoeuvre":"straightAndLevel","altitudeFt":3100,"minutes":5},
       "completion":"auto"},
      {"id":"enr-2","action":{"kind":"manoeuvre","manoeuvre":"straightAndLevel","altitudeFt":3100,"minutes":5},
       "completion":"auto"}]
    )") + (emergencies.empty() ? "" : "," + std::string(emergencies)) + "}";
}

// Gives the milliseconds since t0 that a log line begins with: for "312000 ended" it returns
// 312000.
std::uint64_t time_of(const std::string& line) { return std::stoull(line.substr(0, line.find(' '))); }

TEST(ScenariosEmergency, ScheduleIsDrawnFromTheSeedAtCreation) {
  const auto plan = plan_from(three_step_plan(R"("emergencies":{"enabled":true,"kinds":["engineFire"],"max":1})"));
  sc::Executor ex = sc::Executor::create(plan, "run-1", 5, t0);
  // A second generator with the same seed repeats the draw. The schedules match as long as
  // create() uses its generator for nothing else before it draws the schedule, so an added earlier
  // draw would change the emergencies of every seed.
  sc::SplitMix64 rng(5);
  const auto expected = sc::failures::plan_emergency_schedule({K::engineFire}, 1, plan.steps, rng);
  ASSERT_EQ(ex.emergency_schedule(), expected);
  ASSERT_EQ(expected.size(), 1U);
  EXPECT_NE(expected[0].first, 0U) << "never on the first step";
  // A plan without an emergencies member gets no schedule, whatever the seed.
  EXPECT_TRUE(sc::Executor::create(plan_from(three_step_plan("")), "run-1", 5, t0).emergency_schedule().empty());
}

TEST(ScenariosEmergency, EngineFireOnASingleEngineAbortsOnTheGroundBelow40Knots) {
  sc::Executor ex = sc::Executor::create(
      plan_from(three_step_plan(R"("emergencies":{"enabled":true,"kinds":["engineFire"],"max":1})")), "run-1", 5, t0);
  // The first value of a schedule entry is the step index; it is needed below to find when that
  // step was delivered.
  const std::size_t scheduled = ex.emergency_schedule().at(0).first;
  FakeCarrier c{ex, {}, {}};
  sc::FlightSample air = cruise();
  air.time_ms = t0;
  c.tick(air);
  c.start(t0);
  c.complete(CompletedBy::readback, t0 + 3000);
  c.fly(t0 + 3000, t0 + 300'000, air);
  const auto injected = c.only("emergency");
  ASSERT_EQ(injected.size(), 1U);
  // The time is cut off before comparing because the moment of injection is drawn. The bounds
  // below check it instead: 20 to 90 seconds after the delivery of the scheduled step.
  EXPECT_EQ(injected[0].substr(injected[0].find(' ') + 1), "emergency engineFire e0");
  const auto deliveries = c.only("deliver " + std::to_string(scheduled));
  ASSERT_EQ(deliveries.size(), 1U);
  const std::uint64_t after_delivery = time_of(injected[0]) - time_of(deliveries[0]);
  EXPECT_GE(after_delivery, 20'000U);
  EXPECT_LE(after_delivery, 90'000U);
  ASSERT_TRUE(ex.active_emergency().has_value());
  // Marks an emergency that has to end the run. The abort itself waits until the aircraft is on
  // the ground and slow.
  EXPECT_TRUE(ex.active_emergency()->ends_run);
  // Held while the fire is flown: the auto step does not complete.
  EXPECT_EQ(c.log.back(), injected[0]);
  const auto& interrupt = ex.run().interrupts.at(0);
  EXPECT_EQ(interrupt.emergency, K::engineFire);
  EXPECT_EQ(interrupt.engine, std::nullopt) << "no engine number on a single-engine aircraft";
  EXPECT_EQ(interrupt.step_id, ex.plan().steps[scheduled].id);

  // A plan edit during a pause makes a QueueChanged due at the end of the
  // settling window; the abort in that same update drops it.
  sc::FlightSample paused = air;
  paused.paused = true;
  paused.time_ms = t0 + 301'000;
  c.tick(paused);
  auto edited = plan_from(three_step_plan(""));
  edited.steps.push_back(edited.steps.back());
  edited.steps.back().id = "enr-3";
  ASSERT_TRUE(ex.apply_edited_plan(std::move(edited), t0 + 301'500).has_value());
  air.time_ms = t0 + 302'000;
  c.tick(air);
  // Flight resumed at 302000, so at 306000 the four-second window closes and the notice is due. At
  // 45 kt the aircraft is still too fast for the abort, which lets the notice appear alone.
  sc::FlightSample rolling = on_ground(45);
  rolling.time_ms = t0 + 306'000;
  c.log.clear();
  c.tick(rolling);
  ASSERT_EQ(c.log.size(), 1U) << "45 kt: still rolling";
  EXPECT_EQ(c.log[0].rfind("306000 notify queue-changed ", 0), 0U) << c.log[0];
  // Pause again so the next window ends with the landing.
  paused.time_ms = t0 + 307'000;
  c.tick(paused);
  // Takes enr-3 out again. An edit that changed nothing would give no notice, and the last part of
  // the test needs one to be due.
  ASSERT_TRUE(ex.apply_edited_plan(plan_from(three_step_plan("")), t0 + 307'500).has_value());
  rolling.time_ms = t0 + 308'000;
  c.tick(rolling);
  c.log.clear();
  // Four seconds after the second resumption at 308000, the notice and the abort fall due in one
  // update, now that the speed is below 40 kt.
  rolling.groundspeed_kt = 39;
  rolling.time_ms = t0 + 312'000;
  c.tick(rolling);
  // The failure is restored first, then the abort is announced, then the run ends. The queue
  // notice is missing because news about coming steps has no use in a run that is over.
  EXPECT_EQ(c.log, (std::vector<std::string>{"312000 restore 0", "312000 notify aborted emergency", "312000 ended"}));
  EXPECT_EQ(ex.run().abort_reason, AbortReason::emergency);
  EXPECT_EQ(ex.run().interrupts.at(0).outcome, InterruptOutcome::restored);
  // 312 seconds after t0, which is therefore 20:26:40.
  EXPECT_EQ(ex.run().interrupts.at(0).restored_at, "2026-05-28T20:31:52.000Z");
}

// A running executor on a delivered enroute step, flown at `s` for a while.
struct Running {
  // The carrier works on this executor, so ex has to be declared first: members are built in the
  // order of their declaration. A copy of the struct would leave its carrier tied to the executor
  // of the original.
  sc::Executor ex = sc::Executor::create(plan_from(three_step_plan("")), "run-1", 9, t0);
  FakeCarrier c{ex, {}, {}};
  // Ticks one sample before starting, as the longer tests do. No step is completed here, so clr-1
  // is still the active step when a test takes over.
  explicit Running(sc::FlightSample s = cruise()) {
    s.time_ms = t0;
    c.tick(s);
    c.start(t0);
  }
};

TEST(ScenariosEmergency, CommandRefusalTable) {
  struct Row {
    std::string what;
    K kind;
    sc::FlightSample sample;
    bool started;
    bool flying_one;  // an engine failure is already flown
    std::optional<sc::Refusal> refusal;
  };
  sc::FlightSample unknown_weather = cruise();
  // Not knowing whether the weather is real is treated like real weather: the change is refused.
  unknown_weather.real_weather = sc::TriState::unknown;
  sc::FlightSample paused = cruise();
  paused.paused = true;
  // Both refusals share one message, and the code tells whether the aircraft was on the ground or
  // in the air.
  const sc::Refusal unsafe_ground{"it is not safe to inject that emergency here", "on_ground"};
  const sc::Refusal unsafe_air{"it is not safe to inject that emergency here", "airborne"};
  // The limits lie between neighbouring rows. On the ground a vacuum failure is allowed at 20 kt
  // and refused at 30, while an engine failure is refused even at a standstill. In the air an
  // engine failure at 1000 ft is refused, and so is an emergency during a pause.
  const std::vector<Row> table = {
      {"unknown kind", K::unknown, cruise(), true, false,
       sc::Refusal{"this version of AvrelATC does not know that emergency", "not_supported"}},
      {"armed", K::vacuumFailure, cruise(), false, false,
       sc::Refusal{"the transit session is not running", "invalid"}},
      {"one already flown", K::radioFailure, cruise(), true, true,
       sc::Refusal{"an emergency is already being flown", "emergency"}},
      {"weather under unknown weather", K::turbulence, unknown_weather, true, false,
       sc::Refusal{"the simulator is flying real weather: the weather change was not made", "invalid"}},
      {"engine on the ground", K::engineFailure, on_ground(0), true, false, unsafe_ground},
      {"vacuum at 20 kt", K::vacuumFailure, on_ground(20), true, false, std::nullopt},
      {"vacuum at 30 kt", K::vacuumFailure, on_ground(30), true, false, unsafe_ground},
      {"paused", K::turbulence, paused, true, false, unsafe_air},
      {"engine at 1000 ft", K::engineFailure, cruise(1000), true, false, unsafe_air},
      {"turbulence flown with another one", K::turbulence, cruise(), true, false, std::nullopt},
  };
  for (const Row& r : table) {
    // A new executor for each row, so that an emergency accepted in one row cannot cause a refusal
    // in the next.
    sc::Executor ex = sc::Executor::create(plan_from(three_step_plan("")), "run-1", 9, t0);
    sc::FlightSample s = r.sample;
    s.time_ms = t0 + 1000;
    if (r.started) ex.start(t0);
    if (r.flying_one) {
      ASSERT_TRUE(ex.inject_emergency_command(K::engineFailure, cruise()).has_value());
    }
    // A full copy of the run record. A refused command must leave the record equal to it, so the
    // checks have to come before any change.
    const auto before = ex.run();
    const sc::CommandResult result = ex.inject_emergency_command(r.kind, s);
    if (r.refusal) {
      ASSERT_FALSE(result.has_value()) << r.what;
      EXPECT_EQ(result.error(), *r.refusal) << r.what;
      EXPECT_EQ(ex.run(), before) << r.what << ": a refusal changes nothing";
    } else {
      ASSERT_TRUE(result.has_value()) << r.what << ": " << result.error().message;
      EXPECT_EQ(result->size(), 2U) << r.what;
    }
  }
}

TEST(ScenariosEmergency, EngineNumbersAndWhatIsLeftBeingFlown) {
  struct Row {
    K kind;
    std::uint32_t engines;
    bool flown;
    bool ends_run;
  };
  // Losing the engine ends the run unless there is a second one, and an engine count of 0 is
  // treated like a single engine. Magneto failure and partial power are flown but do not end it.
  // More wind or less visibility is recorded as an interrupt without becoming an active emergency.
  const std::vector<Row> table = {
      {K::engineFailure, 1, true, true},    {K::engineFailure, 2, true, false},
      {K::engineFire, 0, true, true},       {K::magnetoFailure, 1, true, false},
      {K::partialPower, 1, true, false},    {K::windIncrease, 1, false, false},
      {K::visibilityDrop, 1, false, false},
  };
  for (const Row& r : table) {
    Running run;
    sc::FlightSample s = cruise(3000, r.engines);
    s.time_ms = t0 + 1000;
    // inject_emergency hands back its commands directly, with no refusal to test for, and the
    // carrier performs them.
    run.c.carry(s.time_ms, run.ex.inject_emergency(r.kind, s));
    EXPECT_EQ(run.ex.active_emergency().has_value(), r.flown) << static_cast<int>(r.kind);
    if (r.flown) {
      EXPECT_EQ(run.ex.active_emergency()->ends_run, r.ends_run) << static_cast<int>(r.kind);
    }
    const auto& i = run.ex.run().interrupts.at(0);
    // With two engines the number of the failed one is drawn, so either is accepted. With one
    // engine or none no number is recorded.
    if (r.engines == 2) {
      ASSERT_TRUE(i.engine.has_value());
      EXPECT_TRUE(*i.engine == 1 || *i.engine == 2);
    } else {
      EXPECT_EQ(i.engine, std::nullopt);
    }
    // A visibility drop leaves no active emergency behind, so the executor remembers it in a state
    // of its own.
    EXPECT_EQ(run.ex.visibility_dropped(), r.kind == K::visibilityDrop);
    EXPECT_EQ(i.step_id, "clr-1");
  }
}

TEST(ScenariosEmergency, DeclaredBySquawkThenOverAfterTwoMinutes) {
  Running run;
  sc::FlightSample s = cruise();
  s.time_ms = t0 + 10'000;
  ASSERT_TRUE(run.ex.inject_emergency_command(K::electricalFailure, s).has_value());
  s.squawk = 7600;  // only counts for a radio failure
  s.time_ms = t0 + 20'000;
  run.c.tick(s);
  EXPECT_FALSE(run.ex.active_emergency()->declared);
  s.squawk = 7700;
  s.time_ms = t0 + 30'000;
  run.c.tick(s);
  ASSERT_TRUE(run.ex.active_emergency()->declared);
  // The outcome and the response time are written as soon as the squawk is seen, before the
  // emergency is over. 30 seconds after t0 is 20:27:10.
  EXPECT_EQ(run.ex.run().interrupts[0].outcome, InterruptOutcome::declared);
  EXPECT_EQ(run.ex.run().interrupts[0].responded_at, "2026-05-28T20:27:10.000Z");
  // The two minutes run from the declaration at 30000, not from the injection at 10000: 30000 plus
  // 120000 is 150000, so one millisecond earlier the emergency is still active.
  s.time_ms = t0 + 149'999;
  run.c.tick(s);
  EXPECT_TRUE(run.ex.active_emergency().has_value());
  s.time_ms = t0 + 150'000;
  run.c.tick(s);
  EXPECT_FALSE(run.ex.active_emergency().has_value());
}

TEST(ScenariosEmergency, NotDeclaredWithinThreeMinutes) {
  Running run;
  sc::FlightSample s = cruise();
  s.time_ms = t0 + 10'000;
  ASSERT_TRUE(run.ex.inject_emergency_command(K::radioFailure, s).has_value());
  // Injected at 10000, so three minutes end at 190000. The emergency is still there at 189800 and
  // gone on the tick at 190000, this time with the outcome notDeclared.
  run.c.fly(t0 + 10'000, t0 + 189'800, s);
  EXPECT_TRUE(run.ex.active_emergency().has_value());
  run.c.fly(t0 + 190'000, t0 + 190'000, s);
  EXPECT_FALSE(run.ex.active_emergency().has_value());
  EXPECT_EQ(run.ex.run().interrupts[0].outcome, InterruptOutcome::notDeclared);
}

TEST(ScenariosEmergency, ReadbackDuringAnEngineFailureIsHeldUntilItIsOver) {
  // Two engines, because on a single-engine aircraft this failure would be one that ends the run,
  // and the held readback could not be seen taking effect afterwards.
  Running run(cruise(3000, 2));
  sc::FlightSample s = cruise(3000, 2);
  s.time_ms = t0 + 1000;
  ASSERT_TRUE(run.ex.inject_emergency_command(K::engineFailure, s).has_value());
  EXPECT_TRUE(run.c.pilot(sc::PilotInput::ReadbackHeard, 1, t0 + 3000)) << "held counts as handled";
  EXPECT_EQ(run.ex.run().steps[0].status, StepStatus::active);
  EXPECT_FALSE(run.c.pilot(sc::PilotInput::Abandon, 0, t0 + 3500)) << "no abandoning during an engine failure";
  EXPECT_FALSE(run.c.pilot(sc::PilotInput::EmergencyOver, 0, t0 + 4000)) << "not declared yet";
  EXPECT_TRUE(run.ex.active_emergency().has_value());
  // Order matters: the emergency can be reported over only after it has been declared, as the
  // refused attempt above shows.
  run.c.pilot(sc::PilotInput::Declared, 0, t0 + 5000);
  run.c.pilot(sc::PilotInput::EmergencyOver, 0, t0 + 6000);
  EXPECT_FALSE(run.ex.active_emergency().has_value());
  s.time_ms = t0 + 7000;
  // The held readback takes effect on the first tick after the emergency is over. The step then
  // completes as if the readback had just been heard, with readback as the reason and the answer
  // counted as correct.
  run.c.tick(s);
  EXPECT_EQ(run.ex.run().steps[0].status, StepStatus::done);
  EXPECT_EQ(run.ex.run().steps[0].completed_by, CompletedBy::readback);
  EXPECT_EQ(run.ex.run().steps[0].metrics->readback_correct, true);
}

TEST(ScenariosEmergency, WeatherKindUnderRealWeatherIsDroppedWithAnEvent) {
  sc::Executor ex = sc::Executor::create(
      plan_from(three_step_plan(R"("emergencies":{"enabled":true,"kinds":["turbulence"],"max":1})")), "run-1", 5, t0);
  FakeCarrier c{ex, {}, {}};
  sc::FlightSample real = cruise();
  // Under real weather the simulator keeps control of the weather, so a scheduled turbulence
  // cannot be set up.
  real.real_weather = sc::TriState::yes;
  real.time_ms = t0;
  c.tick(real);
  c.start(t0);
  c.complete(CompletedBy::readback, t0 + 1000);
  // 200 seconds of flight outlast the 20 to 90 seconds after a delivery in which an injection
  // falls.
  c.fly(t0 + 1000, t0 + 200'000, real);
  EXPECT_EQ(c.only("notify real-weather").size(), 1U);
  EXPECT_EQ(c.only("notify real-weather")[0].substr(c.only("notify real-weather")[0].find(' ') + 1),
            "notify real-weather turbulence");
  // Dropping means that nothing is written to the simulator, nothing stays pending for a later try
  // and no interrupt enters the record. The single notice is all that remains of the emergency.
  EXPECT_TRUE(c.only("write").empty());
  EXPECT_FALSE(ex.pending_emergency().has_value());
  EXPECT_TRUE(ex.run().interrupts.empty());
}

TEST(ScenariosEmergency, ResumptionKeepsTheScheduleByStepIdAndCountsWhatWasFlown) {
  const std::string text = three_step_plan(R"("emergencies":{"enabled":true,"kinds":["vacuumFailure"],"max":2})");
  sc::Executor fresh = sc::Executor::create(plan_from(text), "run-1", 21, t0);
  // At most two emergencies and two steps after the first, so enr-1 and enr-2 each get one.
  ASSERT_EQ(fresh.emergency_schedule().size(), 2U);  // steps 1 and 2

  avrel::efb::transit_run::TransitRun kept = fresh.run();
  kept.steps[1].status = StepStatus::done;  // enr-1 flown: it moves first
  // The flown step moves to the front, giving enr-1, clr-1, enr-2. Entries follow their step by
  // id: the one for enr-1 goes from index 1 to 0 and is dropped as already passed, while enr-2
  // stays at 2. Keeping bare indexes would have moved the first failure onto clr-1.
  sc::Executor resumed = sc::Executor::resume(plan_from(text), kept, 21, t0);
  EXPECT_EQ(resumed.plan().steps[0].id, "enr-1");
  EXPECT_EQ(resumed.emergency_schedule(),
            (sc::EmergencySchedule{{2, K::vacuumFailure}})) << "enr-1's entry is behind; enr-2 stays at 2";

  // Interrupts already in the record count against the plan's maximum. With two of two used up
  // nothing is scheduled, although enr-2 has still to be flown.
  kept.interrupts.push_back({"2026-05-28T20:00:00.000Z", avrel::efb::InterruptKind::emergency, {}, K::vacuumFailure,
                             {}, {}, {}, {}});
  kept.interrupts.push_back(kept.interrupts.back());
  EXPECT_TRUE(sc::Executor::resume(plan_from(text), kept, 21, t0).emergency_schedule().empty())
      << "two flown of at most two";
}

}  // namespace
