// The run tasks: the start of the transit tasks, arming and disarming from
// the live answer, the run task that fetches and checks the armed plan and
// installs its run, the tick task, and the tower's transmissions.
#include "avrel/core/transit/transit.hpp"
#include "transit_detail.hpp"

#include <avrel/common/log.hpp>
#include <avrel/core/link/runtime.hpp>
#include <avrel/core/voice/render_turn.hpp>
#include <avrel/core/voice/standby.hpp>
#include <avrel/core/voice/understand.hpp>
#include <avrel/efb/records_time.hpp>
#include <avrel/efb/session_build.hpp>
#include <avrel/efb/transit_endpoints.hpp>
#include <avrel/scenarios/transit_text.hpp>

namespace avrel::core::transit {

namespace logging = common::logging;
namespace tp = ::avrel::efb::transit_plan;
namespace tr = ::avrel::efb::transit_run;
using namespace std::chrono_literals;

// apply_plan_edit returns this twice, before fetching the plan and again after, because the run
// can change while the fetch is awaited.
CommandRefusal not_being_flown() { return {atc::instruction::RefusalCode::Invalid, std::string(kNotFlown)}; }

std::uint64_t now_unix_ms(const efb::TransitState& state) noexcept { return clock_of(state).unix_ms(); }

// Uses the state's own clock when one is set, otherwise the system clock. Tasks keep the returned
// address while they sleep without holding the state, so a clock set here must outlive it.
common::Clock& clock_of(const efb::TransitState& state) noexcept {
  return state.clock != nullptr ? *state.clock : common::system_clock();
}

namespace detail {

// Like the other accessors below, this copies the handle under handles_mutex and lets the lock go
// before the caller uses it. The result is null until a handle is set, or once its owner has gone,
// so callers must check it.
std::shared_ptr<responder::AtcResponder> responder_of(efb::TransitState& s) {
  std::lock_guard g(s.handles_mutex);
  return s.responder.lock();
}
std::shared_ptr<TransitInstructor> instructor_of(efb::TransitState& s) {
  std::lock_guard g(s.handles_mutex);
  return s.instructor.lock();
}
std::shared_ptr<LiveSide> live_of(efb::TransitState& s) {
  std::lock_guard g(s.handles_mutex);
  return s.live.lock();
}
std::shared_ptr<TurnContext> radio_of(efb::TransitState& s) {
  std::lock_guard g(s.handles_mutex);
  return s.radio;
}
std::optional<asio::any_io_executor> executor_of(efb::TransitState& s) {
  std::lock_guard g(s.handles_mutex);
  return s.executor;
}
// Without an executor the task is dropped unstarted. spawn_tasks therefore has to store the
// executor before anything is spawned.
void spawn_on(efb::TransitState& s, asio::awaitable<void> task) {
  if (auto ex = executor_of(s)) runtime::spawn(*ex, std::move(task));
}

std::string schedule_text(const scenarios::EmergencySchedule& schedule) {
  std::string out = "[";
  for (const auto& [step, kind] : schedule) {
    // A length above 1 means an entry already follows the bracket, so the comma goes only between
    // entries. Steps 3 and 7 with kinds a and b give "[(3,a),(7,b)]", and an empty schedule gives
    // "[]".
    if (out.size() > 1) out += ",";
    out += "(" + std::to_string(step) + "," + std::string(emergency_name(kind)) + ")";
  }
  return out + "]";
}

}  // namespace detail

using namespace detail;

namespace {

void note_record_hook(efb::TransitState& state, const avrel::session::Record& record) {
  note_session_record(state, record);
}

// Waits `d` on the state's clock holding only the weak handle; false when the state went.
asio::awaitable<bool> sleep_weak(const std::weak_ptr<efb::TransitState>& weak, common::Duration d) {
  common::Clock* clock = nullptr;
  {
    auto s = weak.lock();
    if (!s) co_return false;
    // Only the clock's address leaves this block. The shared handle is dropped before the wait, so
    // a sleeping task cannot keep the state alive.
    clock = &clock_of(*s);
  }
  auto sleeping = clock->sleep_for(d);
  co_await std::move(sleeping);
  co_return !weak.expired();
}

// Until this time passes, apply_arm ignores arms, so a plan or run that could not be read is not
// fetched again on every live answer.
void set_retry(efb::TransitState& state) {
  const std::uint64_t at = now_unix_ms(state) + RETRY_AFTER_FAILURE_MS;
  std::lock_guard g(state.run_mutex);
  state.retry_at_ms = at;
}

// The plan's runways for the controller: departure, then destination.
std::optional<std::string> runway_of(const tp::PlanStep& step) {
  const auto* c = std::get_if<tp::action::Command>(&step.action);
  if (c == nullptr) return std::nullopt;
  return std::visit(
      [](const auto& v) -> std::optional<std::string> {
        // The lambda is instantiated for every command type. Only those with a runway member of
        // type optional string yield a value; commands without one, or with another type there,
        // give nothing.
        if constexpr (requires { v.runway; }) {
          if constexpr (std::is_same_v<std::decay_t<decltype(v.runway)>, std::optional<std::string>>) {
            return v.runway;
          }
        }
        return std::nullopt;
      },
      c->command);
}

}  // namespace

// With take-off 27L, vectors 18 and landing 22 in that order, the departure keeps 27L and the
// arrival ends as 22, because the first leaving step wins and each landing step overwrites the
// last.
std::vector<responder::PlanRunway> plan_runways(const tp::TransitPlan& plan) {
  // The departure's runway is the first a take-off or departure step names;
  // the destination's the last an arrival step names.
  std::optional<std::string> departure;
  std::optional<std::string> arrival;
  for (const tp::PlanStep& step : plan.steps) {
    const auto rwy = runway_of(step);
    if (!rwy || rwy->empty()) continue;
    // Not null here: runway_of gives a value only when the step's action is a command.
    const auto* c = std::get_if<tp::action::Command>(&step.action);
    namespace cmd = ::avrel::efb::command;
    const bool leaving = std::holds_alternative<cmd::Takeoff>(c->command) ||
                         std::holds_alternative<cmd::Departure>(c->command);
    const bool landing = std::holds_alternative<cmd::Approach>(c->command) ||
                         std::holds_alternative<cmd::Vectors>(c->command) ||
                         std::holds_alternative<cmd::Circling>(c->command) ||
                         std::holds_alternative<cmd::SideStep>(c->command) ||
                         std::holds_alternative<cmd::Circuit>(c->command) ||
                         std::holds_alternative<cmd::Landing>(c->command);
    if (leaving && !departure) departure = rwy;
    if (landing) arrival = rwy;
  }
  std::vector<responder::PlanRunway> out;
  // A side is left out when no step named its runway or the plan names no airport for it, so the
  // result holds zero, one or two entries.
  if (departure && !plan.departure.empty()) out.push_back({plan.departure, *departure});
  if (arrival && !plan.destination.empty()) out.push_back({plan.destination, *arrival});
  return out;
}

// ---- start ----

void spawn_tasks(efb::TransitState& state, std::weak_ptr<LiveSide> live, std::weak_ptr<responder::AtcResponder> responder,
                 std::shared_ptr<TurnContext> radio, asio::any_io_executor executor) {
  {
    std::lock_guard g(state.handles_mutex);
    // Each handle is stored only where none is alive yet, so calling again does not replace one in
    // use.
    if (state.live.expired()) state.live = std::move(live);
    if (state.responder.expired()) state.responder = std::move(responder);
    if (!state.radio) state.radio = std::move(radio);
    if (!state.executor) state.executor = std::move(executor);
  }
  state.note_record.store(&note_record_hook);
  // Runs left in the outbox by an earlier session are sent from here, without waiting for another
  // run to end.
  if (state.outbox && !state.draining.exchange(true)) spawn_on(state, drain_outbox(state.self));
  spawn_on(state, tick_task(state.self));
}

// Set apart from the other handles, and kept the same way: an instructor that is still alive is
// not replaced.
void set_instructor(efb::TransitState& state, std::weak_ptr<TransitInstructor> instructor) {
  std::lock_guard g(state.handles_mutex);
  if (state.instructor.expired()) state.instructor = std::move(instructor);
}

// Steps the state about once a second and ends when the state has gone. Each step is awaited
// before the next sleep, so steps never overlap, and a slow one delays the next.
asio::awaitable<void> tick_task(std::weak_ptr<efb::TransitState> weak) {
  for (;;) {
    auto sleeping = sleep_weak(weak, 1s);
    if (!co_await std::move(sleeping)) co_return;
    auto s = weak.lock();
    if (!s) co_return;
    if (s->blocking != nullptr) {
      // The step reads the controller behind its blocking lock.
      auto job = runtime::run_blocking(*s->blocking, [s] { on_state(*s); });
      // A job that throws costs only this step; the loop carries on with the next.
      try {
        co_await std::move(job);
      } catch (const std::exception&) {
      }
    } else {
      on_state(*s);
    }
  }
}

// ---- arming ----

void apply_arm(efb::TransitState& state, std::optional<::avrel::efb::live::TransitArm> arm) {
  // A unique_lock, because it has to be released by hand before the task is spawned.
  std::unique_lock lock(state.run_mutex);
  if (!arm) {
    // Disarming drops only a run that has not started. One being flown carries on and ends by its
    // own path.
    if (state.run && state.run->state() == scenarios::RunState::armed) {
      logging::info(kLogTarget, "transit: disarmed in the EFB", {{"channel", "net"}});
      state.run.reset();
    }
    // Forgetting both keys lets the same arm be considered afresh if it comes back after a disarm.
    state.refused_arm.reset();
    state.settled_arm.reset();
    return;
  }
  // The arming time is part of the key, so arming the same plan again later counts as a new arm
  // even after the earlier one was flown or refused.
  const ArmKey key{arm->plan_id, arm->armed_at};
  if (state.settled_arm == key) return;
  if (state.run) {
    const auto& run = state.run->run();
    // The arm already matches the installed run. An arm without a run id matches on the plan
    // alone.
    if (run.plan_id == arm->plan_id && (!arm->run_id || *arm->run_id == run.id)) return;
    // Another arm may replace a run that is still waiting, never one that has started.
    if (state.run->state() != scenarios::RunState::armed) return;
  }
  if (state.refused_arm == key) return;
  if (now_unix_ms(state) < state.retry_at_ms) return;
  lock.unlock();
  // One run task at a time. An arm arriving while one works is dropped, not queued, and is
  // considered again when a later call brings it.
  if (state.busy.exchange(true)) return;
  spawn_on(state, run_task(state.self, std::move(*arm)));
}

// ---- the run task ----

namespace {

// Clears the flag apply_arm set, on every way out of run_task including an exception. If it stayed
// set, no later arm would start a task.
struct BusyGuard {
  efb::TransitState& s;
  ~BusyGuard() { s.busy.store(false); }
};

// Takes the shared handle by value, so the state lives in the coroutine's frame through every
// await. No mutex is held across an await, which is why the installed run is checked again at the
// end.
asio::awaitable<void> run_task_body(std::shared_ptr<efb::TransitState> s, ::avrel::efb::live::TransitArm arm) {
  efb::TransitState& state = *s;
  const ArmKey key{arm.plan_id, arm.armed_at};
  // 2. The plan.
  auto fetching = ::avrel::efb::client::fetch_transit_plan(*state.client, arm.plan_id);
  auto fetched = co_await std::move(fetching);
  if (!fetched) {
    logging::warn(kLogTarget, "transit: the plan could not be read",
                  {{"channel", "net"}, {"plan", arm.plan_id}, {"error", ::avrel::efb::describe_error(fetched.error())}});
    set_retry(state);
    co_return;
  }
  // 3. The start time and the seed.
  const std::uint64_t start = now_unix_ms(state);
  const std::uint64_t seed = scenarios::transit::run_seed(arm.plan_id, start);
  // 4. The check.
  auto plan = tp::parse_plan(*fetched);
  if (!plan) {
    logging::warn(kLogTarget, "transit: the plan is not valid — not flown",
                  {{"channel", "net"}, {"plan", arm.plan_id}, {"error", plan.error().reason}});
    {
      std::lock_guard g(state.run_mutex);
      // Remembered so that apply_arm does not fetch and report the same bad plan again. Unlike a
      // failed read, this has no time limit: it lasts until a disarm or an arm with another key.
      state.refused_arm = key;
    }
    // The service still gets a record of the refusal: a run that ends at the moment it starts. It
    // is sent once and its verdict is only logged.
    tr::TransitRun aborted;
    aborted.id = scenarios::transit::run_id(start, seed);
    aborted.schema = 1;
    aborted.source = std::string(tr::run_source);
    aborted.plan_id = arm.plan_id;
    aborted.status = ::avrel::efb::RunStatus::aborted;
    aborted.abort_reason = ::avrel::efb::AbortReason::plan_invalid;
    aborted.started_at = ::avrel::efb::session::format_utc_ms(start);
    aborted.ended_at = aborted.started_at;
    stamp_run(state, aborted);
    auto sending = ::avrel::efb::client::send_transit_run(*state.client, aborted);
    auto sent = co_await std::move(sending);
    logging::info(kLogTarget, "transit: invalid plan reported",
                  {{"channel", "net"}, {"run", aborted.id}, {"verdict", verdict_name(report_verdict(sent))}});
    co_return;
  }
  std::optional<scenarios::Executor> built;
  // 5.-8. A run the service may hold.
  if (arm.run_id) {
    const std::string& run_id = *arm.run_id;
    tr::RemoteRunVerdict verdict;
    // A run that ended here must not be resumed even if the service still shows it as open, since
    // its last report may not have arrived. The outbox knows the runs waiting on disk,
    // ended_run_ids the recent ones of this process.
    bool ended_here = state.outbox && ::avrel::efb::transit_outbox::has_run(*state.outbox, run_id);
    if (!ended_here) {
      std::lock_guard g(state.run_mutex);
      ended_here = std::find(state.ended_run_ids.begin(), state.ended_run_ids.end(), run_id) != state.ended_run_ids.end();
    }
    if (ended_here) {
      verdict.kind = tr::RemoteRunVerdict::Kind::Ended;
      verdict.reason = std::string(tr::ended_here);
    } else {
      // Three waits allow four reads: at once, then after 2, 5 and 15 s, 22 s of waiting in all.
      // If the fourth still says Retry, it becomes Stop.
      constexpr std::array<common::Duration, 3> waits{2s, 5s, 15s};
      for (std::size_t attempt = 0;; ++attempt) {
        auto reading = ::avrel::efb::client::fetch_transit_run(*state.client, run_id);
        auto read = co_await std::move(reading);
        verdict = tr::judge_remote_run(read, arm.plan_id);
        if (verdict.kind != tr::RemoteRunVerdict::Kind::Retry) break;
        if (attempt >= waits.size()) {
          verdict.kind = tr::RemoteRunVerdict::Kind::Stop;
          break;
        }
        auto sleeping = clock_of(state).sleep_for(waits[attempt]);
        co_await std::move(sleeping);
      }
    }
    switch (verdict.kind) {
      case tr::RemoteRunVerdict::Kind::Stop:
      case tr::RemoteRunVerdict::Kind::Retry:
        logging::warn(kLogTarget, "transit: the run to resume could not be read — asked again later",
                      {{"channel", "net"}, {"run", run_id}});
        // Starting a new run here could split a flight the service still holds, so nothing is
        // installed and the arm is tried again after the retry time.
        set_retry(state);
        co_return;
      case tr::RemoteRunVerdict::Kind::Ended:
        logging::info(kLogTarget, "transit: not resumed — a new run",
                      {{"channel", "net"}, {"run", run_id}, {"why", verdict.reason}});
        // Leaves built empty, which sends the code on to create a new run for the same plan.
        break;
      case tr::RemoteRunVerdict::Kind::Resume:
        logging::info(kLogTarget, "transit: armed, resuming",
                      {{"channel", "net"},
                       {"plan", arm.plan_id},
                       {"run", run_id},
                       {"step", verdict.run ? verdict.run->current_step_index : 0},
                       {"seed", seed}});
        // The plan is moved out here or in the creation of a new run below, never in both, because
        // that one runs only while built is empty.
        built.emplace(scenarios::Executor::resume(std::move(*plan), std::move(*verdict.run), seed, start));
        break;
    }
  }
  // 9. A new run.
  if (!built) {
    const std::string id = scenarios::transit::run_id(start, seed);
    logging::info(kLogTarget, "transit: armed", {{"channel", "net"}, {"plan", arm.plan_id}, {"run", id}, {"seed", seed}});
    built.emplace(scenarios::Executor::create(std::move(*plan), id, seed, start));
  }
  // 10. Stamped, logged.
  stamp_run(state, built->run_record());
  logging::info(kLogTarget, "transit: waiting for the pilot to call",
                {{"channel", "net"},
                 {"seed", seed},
                 {"scheduled", schedule_text(built->emergency_schedule())},
                 {"steps", built->plan().steps.size()}});
  // Read now, since built is moved into the state before the flag is needed.
  const bool pool = built->plan().pool;
  // 11. Installed. A run that started meanwhile is never replaced: its
  // writes and its report would be lost with it.
  bool installed = false;
  {
    std::lock_guard g(state.run_mutex);
    if (state.run && state.run->state() != scenarios::RunState::armed) {
      logging::warn(kLogTarget, "transit: a run is being flown — the new arm is not installed",
                    {{"channel", "net"}, {"run", state.run->run().id}, {"plan", arm.plan_id}});
    } else {
      // The run, its cleared intentions and its arm change under one lock, so report_run, which
      // settles current_arm when a run ends, never sees the new run beside the old arm.
      state.run = std::move(built);
      state.intentions.reset();
      state.current_arm = key;
      installed = true;
    }
  }
  // 12. A training pool starts at once.
  if (installed && pool) {
    scenarios::Effects effects;
    {
      std::lock_guard g(state.run_mutex);
      // The run may have been disarmed since it was installed, hence the second look. start only
      // returns the effects; they are carried out after the mutex is released.
      if (state.run) effects = state.run->start(now_unix_ms(state));
    }
    if (!effects.empty()) {
      logging::info(kLogTarget, "transit: training pool started", {{"channel", "atc"}});
      if (state.blocking != nullptr) {
        auto job = runtime::run_blocking(*state.blocking, [s, e = std::move(effects)]() mutable {
          carry_out_effects(*s, std::move(e), nullptr);
        });
        co_await std::move(job);
      } else {
        carry_out_effects(state, std::move(effects), nullptr);
      }
    }
  }
}

}  // namespace

asio::awaitable<void> run_task(std::weak_ptr<efb::TransitState> weak, ::avrel::efb::live::TransitArm arm) {
  auto s = weak.lock();
  if (!s) co_return;
  BusyGuard guard{*s};
  // A failure is logged and goes no further, and the guard above clears busy afterwards.
  try {
    auto body = run_task_body(s, std::move(arm));
    co_await std::move(body);
  } catch (const std::exception& e) {
    logging::warn(kLogTarget, "transit: the run task failed", {{"channel", "net"}, {"error", e.what()}});
  }
}

// ---- a plan edited during the run ----

asio::awaitable<std::expected<void, CommandRefusal>> apply_plan_edit(std::shared_ptr<efb::TransitState> s,
                                                                     std::string run_id) {
  using Result = std::expected<void, CommandRefusal>;
  const auto refused = [](atc::instruction::RefusalCode code, std::string detail) -> Result {
    return std::unexpected(CommandRefusal{code, std::move(detail)});
  };
  using C = atc::instruction::RefusalCode;
  efb::TransitState& state = *s;
  auto plan_id = flown_plan_id(state, run_id);
  if (!plan_id) co_return std::unexpected(not_being_flown());
  auto fetching = ::avrel::efb::client::fetch_transit_plan(*state.client, *plan_id);
  auto fetched = co_await std::move(fetching);
  if (!fetched) {
    logging::warn(kLogTarget, "transit: the edited plan could not be read",
                  {{"channel", "net"}, {"plan", *plan_id}, {"error", ::avrel::efb::describe_error(fetched.error())}});
    co_return refused(C::Busy, "the edited plan could not be read; try again");
  }
  auto plan = tp::parse_plan(*fetched);
  if (!plan) co_return refused(C::Invalid, plan.error().display_text());
  if (plan->id != *plan_id) co_return refused(C::Invalid, "the plan read is not the run's");
  scenarios::CommandResult applied;
  {
    // The mutex was free during the fetch, so the run may have ended or been replaced. The edit is
    // applied only if the run with the requested id is still installed.
    std::lock_guard g(state.run_mutex);
    if (!state.run) co_return refused(C::Invalid, "no session");
    if (state.run->run().id != run_id) co_return std::unexpected(not_being_flown());
    applied = state.run->apply_edited_plan(std::move(*plan), now_unix_ms(state));
  }
  if (!applied) co_return std::unexpected(executor_refusal(applied.error()));
  logging::info(kLogTarget, "transit: the plan was edited during the run — steps to come updated",
                {{"channel", "net"}, {"run", run_id}});
  // The effects are carried out after run_mutex is released, on the blocking runner when there is
  // one. The job holds the shared handle, and the caller gets its answer only once they are done.
  if (state.blocking != nullptr) {
    auto job = runtime::run_blocking(*state.blocking, [s, e = std::move(*applied)]() mutable {
      carry_out_effects(*s, std::move(e), nullptr);
    });
    co_await std::move(job);
  } else {
    carry_out_effects(state, std::move(*applied), nullptr);
  }
  co_return Result{};
}

// ---- the tower's transmissions ----

std::optional<TransmissionPart> render_part(efb::TransitState& state, atc::ControllerResponse response) {
  // Without a radio there is nothing to render with. The caller gets no part, the same as when the
  // rendering fails.
  auto radio = radio_of(state);
  if (!radio) return std::nullopt;
  // A render function set on the radio comes first, then the pipeline's catalog. With neither, the
  // error is logged and the part is dropped.
  std::expected<std::string, std::string> text =
      radio->render ? radio->render(response)
                    : (radio->pipeline ? pipeline::render_response(pipeline::render_services(*radio->pipeline), response)
                                       : std::unexpected(std::string("no phrase catalog")));
  if (!text) {
    logging::warn(kLogTarget, "transit: a part did not render",
                  {{"channel", "atc"}, {"error", text.error()}, {"template", response.template_id}});
    return std::nullopt;
  }
  return TransmissionPart{std::move(response), std::move(*text)};
}

// Joins the parts into one transmission under the first part's station. Readback values are merged
// by name and a later part wins: altitude 5000 followed by altitude 6000 and heading 090 leaves
// 6000 and 090.
std::optional<atc::ControllerResponse> combine_parts(const std::vector<TransmissionPart>& parts) {
  if (parts.empty()) return std::nullopt;
  atc::TextMap readback;
  std::vector<std::string> texts;
  for (const TransmissionPart& p : parts) {
    for (const auto& [name, value] : p.response.readback) readback[name] = value;
    texts.push_back(p.text);
  }
  return atc::common::transit_said(scenarios::transit::join_part_texts(texts), parts.front().response.station,
                                   std::move(readback));
}

namespace {

// Calls done once the attempt is over, with true only if the transmission was said. Both a
// returned error and a thrown one are logged and end as false, so the caller learns the outcome
// either way.
asio::awaitable<void> say_transmission(atc::ControllerResponse response, std::shared_ptr<TurnContext> radio,
                                       std::function<void(bool)> done) {
  bool said = false;
  try {
    auto speaking = ambient::transmit_unprompted(std::move(response), "tower", ipc::PttChannel::Com1,
                                                 audio::resilience::SYNTHESIS_POLICY, radio);
    auto result = co_await std::move(speaking);
    if (result) {
      said = true;
    } else {
      logging::warn(kLogTarget, "transit: a transmission could not be said", {{"channel", "atc"}, {"error", result.error()}});
    }
  } catch (const std::exception& e) {
    logging::warn(kLogTarget, "transit: a transmission could not be said", {{"channel", "atc"}, {"error", e.what()}});
  }
  if (done) done(said);
}

}  // namespace

void say_parts(efb::TransitState& state, std::vector<TransmissionPart> parts, std::function<void(bool)> done) {
  auto radio = radio_of(state);
  auto combined = combine_parts(parts);
  auto ex = executor_of(state);
  if (!radio || !combined || !ex) {
    // Here done runs before say_parts returns, while otherwise the spawned task calls it later. A
    // caller must not hold a lock that done takes.
    if (done) done(false);
    return;
  }
  runtime::spawn(*ex, say_transmission(std::move(*combined), std::move(radio), std::move(done)));
}

}  // namespace avrel::core::transit
