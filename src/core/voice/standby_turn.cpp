// One transmission's turn under the standby rule.
#include "avrel/core/voice/standby.hpp"

#include <mutex>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <avrel/common/log.hpp>

namespace avrel::core {

namespace logging = common::logging;

std::string_view delivery_name(Delivery d) noexcept {
  switch (d) {
    case Delivery::OnTime:
      return "OnTime";
    case Delivery::CallBack:
      return "CallBack";
    case Delivery::Superseded:
      return "Superseded";
    case Delivery::Stale:
      return "Stale";
  }
  return "OnTime";
}

namespace pipeline {

void remember_dropped_answer(TurnPipeline& p, std::string_view text) {
  p.unheard.with([&](std::optional<std::string>& held) { held = std::string(text); });
}

}  // namespace pipeline

// ---- the work and the budget -----------------------------------------------------------

namespace resilience {

struct TurnWork::State {
  explicit State(asio::any_io_executor ex) : bell(std::move(ex)) {}
  mutable std::mutex m;
  std::optional<TurnAnswer> outcome;
  bool finished = false;
  audio::Doorbell bell;
};


namespace {

std::optional<TurnAnswer> turn_work_take(TurnWork::State& s) {
  std::lock_guard lock(s.m);
  return std::exchange(s.outcome, std::nullopt);
}

// The outcome is kept in the same step as the work's last wake-up, so that an
// outcome woken by the tick that ends the budget is already there when the
// budget is looked at.
asio::awaitable<void> turn_work_run(std::shared_ptr<TurnWork::State> state, asio::awaitable<TurnAnswer> work) {
  TurnAnswer out;
  try {
    out = co_await std::move(work);
  } catch (...) {
    out = turn::Failed{"turn", "the turn's work stopped before it gave an outcome.", 0};
  }
  {
    std::lock_guard lock(state->m);
    state->outcome = std::move(out);
    state->finished = true;
  }
  state->bell.ring();
}

}  // namespace

// The work runs as a task of its own so that it goes on while the standby is
// said; it is bounded by its own retry budgets, so it is not cancelled when
// the handle goes (the turn is only dropped when the runtime stops).
TurnWork::TurnWork(asio::any_io_executor ex, asio::awaitable<TurnAnswer> work)
    : state_(std::make_shared<State>(ex)) {
  // On a strand of its own: the work races its answer against timers, and the
  // loser's cancellation must not run beside its completion on another worker.
  asio::co_spawn(asio::make_strand(ex), turn_work_run(state_, std::move(work)), asio::detached);
}

TurnWork::~TurnWork() = default;

bool TurnWork::done() const {
  std::lock_guard lock(state_->m);
  return state_->finished;
}

asio::awaitable<std::optional<TurnAnswer>> race_budget(TurnWork& work, audio::Clock& clock, audio::Duration budget) {
  using namespace asio::experimental::awaitable_operators;
  const std::shared_ptr<TurnWork::State> state = work.state();
  const audio::Instant deadline = clock.now() + budget;
  for (;;) {
    if (auto out = turn_work_take(*state)) {
      co_return out;
    }
    const audio::Instant now = clock.now();
    if (now >= deadline) {
      // Work woken by the same tick as the timer gets its turn first: the
      // outcome then wins over the budget.
      auto ex = co_await asio::this_coro::executor;
      co_await asio::post(ex, asio::use_awaitable);
      co_return turn_work_take(*state);
    }
    auto wake = state->bell.wait();
    auto timer = clock.sleep_for(deadline - now);
    co_await (std::move(wake) || std::move(timer));
  }
}

asio::awaitable<TurnAnswer> join_with_standby(TurnWork& work, asio::awaitable<void> standby) {
  const std::shared_ptr<TurnWork::State> state = work.state();
  co_await std::move(standby);
  for (;;) {
    if (auto out = turn_work_take(*state)) {
      co_return std::move(*out);
    }
    co_await state->bell.wait();
  }
}

}  // namespace resilience

// ---- the turn ------------------------------------------------------------------------------

namespace standby {

std::atomic<std::uint32_t>& callbacks() noexcept {
  static std::atomic<std::uint32_t> counter{0};
  return counter;
}

Delivery classify_late(bool keyed_again, audio::Duration elapsed) noexcept {
  if (keyed_again) {
    return Delivery::Superseded;
  }
  return elapsed <= kCallBackWindow ? Delivery::CallBack : Delivery::Stale;
}

namespace {

asio::awaitable<TurnAnswer> turn_without_work() {
  co_return TurnAnswer{turn::Failed{"recognition", "nothing is set up to understand the transmission.", 0}};
}

// Steps 7 to 13: the answer goes on the air.
void turn_deliver(TurnContext& ctx, turn::Answer& answer, ipc::PttChannel channel, Delivery delivery) {
  const std::uint32_t perceived = perceived_ms(answer.timings);
  logging::info(kAnswerLogTarget, "answering",
                {{"text", answer.said},
                 {"fast_path", answer.fast_path},
                 {"perceived_ms", perceived},
                 {"recognition_ms", answer.timings.recognition_ms},
                 {"interpret_ms", answer.timings.classify_ms},
                 {"synthesis_first_byte_ms", answer.timings.first_byte_ms},
                 {"synthesis_first_audio_ms", answer.timings.first_audio_ms},
                 {"channel", "atc"}});
  if (perceived > kPerceivedBudgetMs) {
    logging::warn(kAnswerLogTarget, "turn exceeded the latency budget",
                  {{"perceived_ms", perceived}, {"budget_ms", kPerceivedBudgetMs}, {"channel", "atc"}});
  }
  if (delivery == Delivery::CallBack) {
    logging::info(kAnswerLogTarget, "calling the pilot back with the answer", {{"text", answer.said}, {"channel", "atc"}});
  }
  if (ctx.proactive) {
    // The pilot spoke: an instruction followed up so far no longer applies.
    ambient::release_follow_up(*ctx.proactive);
    ambient::note_controller_transmission(*ctx.proactive, answer.template_id);
    // An answer that is itself such an instruction is followed up afresh.
    // The issue time is the controller's latest sample (from `waiting`).
    if (answer.decision && ctx.waiting) {
      if (auto expectation = ambient::expectation_of_answer(*answer.decision, ctx.waiting.get())) {
        ambient::follow_up_instruction(*ctx.proactive, *answer.decision, *expectation,
                                       ctx.waiting->flight_snapshot().zulu_time_s);
      }
    }
  }
  audio::Transmission tx;
  tx.samples = std::move(answer.samples);
  tx.speaker = "controller";
  tx.text = answer.said;
  tx.lifetime = kAnswerLifetime;
  tx.cue = false;
  tx.channel = channel;
  tx.lane = audio::Lane::Priority;
  std::shared_ptr<audio::PieceQueue> pieces = answer.more ? answer.more->take() : nullptr;
  ctx.radio.enqueue(std::move(tx), std::move(pieces));
  if (ctx.publish_status) {
    ctx.publish_status(perceived);
  }
}

}  // namespace

asio::awaitable<void> run_turn(std::vector<float> samples, ipc::PttChannel channel, std::shared_ptr<TurnContext> ctx) {
  audio::Clock& clock = ctx->clock();
  // 1.
  const std::uint64_t start_presses = ctx->press_counter(channel).load();
  const audio::Instant start = clock.now();
  // 2. and 3.
  auto ex = co_await asio::this_coro::executor;
  resilience::TurnWork work(ex, ctx->work ? ctx->work(std::move(samples), start) : turn_without_work());
  std::optional<TurnAnswer> in_time = co_await resilience::race_budget(work, clock, kLatencyBudget);
  Delivery delivery = Delivery::OnTime;
  bool stood_by = false;
  TurnAnswer outcome;
  if (in_time) {
    outcome = std::move(*in_time);
  } else {
    // 4. The standby goes out before any late answer can be queued.
    auto standby_call = say_stand_by(start_presses, ctx, channel);
    outcome = co_await resilience::join_with_standby(work, std::move(standby_call));
    stood_by = true;
    // 5.
    const audio::Instant now = clock.now();
    const audio::Duration elapsed = now > start ? now - start : audio::Duration::zero();
    delivery = classify_late(ctx->press_counter(channel).load() != start_presses, elapsed);
    logging::info(kLogTarget, "the turn behind a standby has ended",
                  {{"delivery", logging::FieldValue::debug(delivery_name(delivery))},
                   {"since_release_ms", audio::whole_ms64(elapsed)},
                   {"outcome", outcome_text(outcome)},
                   {"channel", "atc"}});
  }

  // 6.
  if (delivery == Delivery::Superseded) {
    if (auto* answer = std::get_if<turn::Answer>(&outcome)) {
      pipeline::remember_dropped_answer(*ctx->pipeline, answer->said);
    }
    logging::info(kLogTarget, "late answer dropped: the pilot has transmitted again since", {{"channel", "atc"}});
    co_return;
  }
  if (auto* answer = std::get_if<turn::Answer>(&outcome)) {
    if (delivery == Delivery::Stale) {
      pipeline::remember_dropped_answer(*ctx->pipeline, answer->said);
      logging::warn(kLogTarget, "late answer dropped: too old to be true — asking for the request again",
                    {{"channel", "atc"}});
      outage_over(*ctx);
      co_await ask_for_request(ctx, channel);
      co_return;
    }
    if (delivery == Delivery::CallBack) {
      callbacks().fetch_add(1, std::memory_order_relaxed);
    }
    outage_over(*ctx);
    refresh_fallbacks(ctx);
    turn_deliver(*ctx, *answer, channel, delivery);
    co_return;
  }
  ctx->radio.counters()->of(channel).fetch_add(1);  // no answer is coming: the waiting cue ends
  if (const auto* silent = std::get_if<turn::Silent>(&outcome)) {
    logging::info(kLogTarget, "nothing to say — staying off the air",
                  {{"recognition_ms", silent->recognition_ms}, {"channel", "atc"}});
    if (stood_by) {
      logging::info(kLogTarget, "nothing to say after a standby — asking the pilot to say again", {{"channel", "atc"}});
      co_await ask_for_repeat(ctx, channel);
    }
    co_return;
  }
  const auto& failed = std::get<turn::Failed>(outcome);
  logging::warn(kLogTarget, "the turn failed — the pilot is not left with silence",
                {{"stage", failed.stage},
                 {"error", failed.message},
                 {"total_ms", failed.total_ms},
                 {"stood_by", stood_by},
                 {"channel", "atc"}});
  if (stood_by) {
    co_await wait_safely(ctx, channel);
  } else {
    co_await ask_for_repeat(ctx, channel);
  }
}

}  // namespace standby
}  // namespace avrel::core
