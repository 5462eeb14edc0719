/*
 * Drives an executor through a scenario and turns the effects it returns into lines of text that a
 * test can compare. The effects from start, tick, complete and pilot all go to carry, which logs
 * each one through describe and, for a delivery, feeds the answer back into the executor at the
 * same time. What that answer causes is carried out at once, before the rest of the list, so the
 * log follows cause and effect. Tests set the answers and switches before the call that needs them
 * and read the log afterwards. The remaining helpers build plans and flight samples as input.
 */
#pragma once
// A fake carrier for executor tests: carries out every effect by recording
// it (with its time, relative to t0) and answers each DeliverStep with the
// outcome it is told to give, Delivered by default.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "avrel/common/json/reader.hpp"
#include "avrel/efb/transit_plan.hpp"
#include "avrel/scenarios/executor.hpp"

namespace scenarios_test {

namespace sc = avrel::scenarios;
namespace tp = avrel::efb::transit_plan;

// Times handed to the carrier are absolute and must not be earlier than this, because the unsigned
// subtraction of t0 would wrap to a huge number.
inline constexpr std::uint64_t t0 = 1'780'000'000'000;  // 2026-05-28T20:26:40Z

// A failed parse is reported but does not stop the test, since the fatal checks of GoogleTest work
// only in functions returning void. Bad input therefore yields an empty plan, and neither result
// is dereferenced without a value.
inline tp::TransitPlan plan_from(std::string_view text) {
  auto v = avrel::common::json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  auto plan = tp::parse_plan(v ? *v : avrel::common::json::Value());
  EXPECT_TRUE(plan.has_value()) << (plan ? "" : plan.error().reason);
  return plan ? *plan : tp::TransitPlan{};
}

inline std::string describe(const sc::ExecutorEffect& e) {
  // There is no catch-all overload, so a new kind of effect has to be given its own text here
  // before the visit compiles.
  struct V {
    std::string operator()(const sc::effect::DeliverStep& d) const {
      return "deliver " + std::to_string(d.step) + (d.after_report ? " after-report" : "");
    }
    std::string operator()(const sc::effect::PositionRequest&) const { return "position-request"; }
    std::string operator()(const sc::effect::Nudge& n) const {
      return "nudge " + std::to_string(n.step) + " #" + std::to_string(n.count);
    }
    std::string operator()(const sc::effect::WriteDatarefs& w) const {
      return "write " + std::to_string(w.writes.size());
    }
    std::string operator()(const sc::effect::RestoreDatarefs& r) const {
      return "restore " + std::to_string(r.datarefs.size());
    }
    std::string operator()(const sc::effect::EmergencyInjected& i) const {
      return "emergency " + std::string(avrel::efb::wire_text(i.kind)) +
             (i.engine ? " e" + std::to_string(*i.engine) : "");
    }
    std::string operator()(const sc::effect::Notify& n) const {
      // The names are looked up by the variant's index, so they must stay in the order of its
      // alternatives, with one name for each.
      static constexpr std::string_view names[] = {
          "started", "resumed", "completed", "touchdown", "aborted", "real-weather",
          "pool-started", "pool-waiting", "abandoned", "queue-changed"};
      std::string s = "notify " + std::string(names[n.event.index()]);
      // The kind is optional; without it the line is just "notify real-weather".
      if (const auto* w = std::get_if<sc::event::RealWeather>(&n.event); w && w->kind) {
        s += " " + std::string(avrel::efb::wire_text(*w->kind));
      }
      if (const auto* a = std::get_if<sc::event::Aborted>(&n.event)) {
        s += " " + std::string(avrel::efb::EnumTable<avrel::efb::AbortReason>::names[static_cast<std::size_t>(a->reason)]);
      }
      if (const auto* q = std::get_if<sc::event::QueueChanged>(&n.event)) s += " " + std::to_string(q->pending);
      if (const auto* b = std::get_if<sc::event::Abandoned>(&n.event)) s += " " + std::to_string(b->cause);
      return s;
    }
    std::string operator()(const sc::effect::RunEnded&) const { return "ended"; }
  };
  return std::visit(V{}, e);
}

struct FakeCarrier {
  sc::Executor& ex;
  std::vector<std::string> log;
  std::vector<sc::DeliveryOutcome> answers;  // used front first, then Delivered
  bool answer_position_requests = true;
  // While the pilot is on the air, in ms after t0: [from, to).
  std::pair<std::uint64_t, std::uint64_t> on_air{0, 0};

  // The effect is logged before it is answered. If step 2 is delivered at t0 + 400, "400 deliver
  // 2" comes first, then whatever step_delivered returned, then the effects left in this list.
  void carry(std::uint64_t now, const sc::Effects& effects) {
    for (const sc::ExecutorEffect& e : effects) {
      log.push_back(std::to_string(now - t0) + " " + describe(e));
      if (const auto* d = std::get_if<sc::effect::DeliverStep>(&e)) {
        sc::DeliveryOutcome o = sc::outcome::Delivered{"step " + std::to_string(d->step), false};
        if (!answers.empty()) {
          o = std::move(answers.front());
          // The answer is removed before the recursive call, so a delivery nested inside it takes
          // the next answer and not the same one again.
          answers.erase(answers.begin());
        }
        carry(now, ex.step_delivered(d->step, std::move(o), now));
      }
      if (std::holds_alternative<sc::effect::PositionRequest>(e) && answer_position_requests) {
        ex.position_request_asked(now);
      }
    }
  }
  void start(std::uint64_t now) { carry(now, ex.start(now)); }
  void tick(const sc::FlightSample& s) {
    // The default window of 0 to 0 is empty, so the pilot is off the air unless a test sets it. A
    // window of 400 to 800 covers the ticks at 400 and 600 but not 800.
    const std::uint64_t since = s.time_ms - t0;
    carry(s.time_ms, ex.tick(s, since >= on_air.first && since < on_air.second));
  }
  void complete(avrel::efb::CompletedBy by, std::uint64_t now) {
    carry(now, ex.complete_step(by, avrel::efb::StepStatus::done, now));
  }
  // Effects are carried out whether or not the report was handled; the flag is handed back for the
  // test to check.
  bool pilot(sc::PilotInput input, std::uint8_t argument, std::uint64_t now) {
    sc::PilotResult r = ex.pilot_report(input, argument, now);
    carry(now, r.effects);
    return r.handled;
  }
  // Ticks every 200 ms from `from` to `to` inclusive with the sample `s`.
  void fly(std::uint64_t from, std::uint64_t to, sc::FlightSample s = {}) {
    // The sample is a copy, so the caller's time stays as it was. From t0 to t0 + 500 the ticks
    // fall at 0, 200 and 400, as the end is reached only on a multiple of 200.
    for (std::uint64_t t = from; t <= to; t += 200) {
      s.time_ms = t;
      tick(s);
    }
  }
  // The log lines that start with `what` after the time.
  std::vector<std::string> only(std::string_view what) const {
    std::vector<std::string> out;
    for (const std::string& l : log) {
      const auto space = l.find(' ');
      // This is a match on the beginning of the text, so "deliver 1" also finds "deliver 10".
      if (l.compare(space + 1, what.size(), what) == 0) out.push_back(l);
    }
    return out;
  }
};

// The ground lies at 100 ft, so altitude and height above ground differ and a mix-up of the two
// shows.
inline sc::FlightSample cruise(double agl_ft = 3000, std::uint32_t engines = 1) {
  sc::FlightSample s;
  s.agl_ft = agl_ft;
  s.altitude_ft = agl_ft + 100;
  s.groundspeed_kt = 100;
  s.indicated_airspeed_kt = 100;
  s.engines_running = true;
  s.engine_count = engines;
  s.real_weather = sc::TriState::no;
  return s;
}

// Starts from the cruise sample at height 0 and changes only the ground flag and the ground speed.
// Indicated airspeed stays at 100 kt with the engines running, even for a ground speed of 0.
inline sc::FlightSample on_ground(double gs_kt, std::uint32_t engines = 1) {
  sc::FlightSample s = cruise(0, engines);
  s.on_ground = true;
  s.groundspeed_kt = gs_kt;
  return s;
}

}  // namespace scenarios_test
