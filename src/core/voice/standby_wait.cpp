// Making the aeroplane wait while the controller cannot answer, and the
// proactive controller's follow-up of that instruction.
#include "avrel/core/voice/standby.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <tuple>
#include <utility>
#include <variant>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <avrel/common/json/number_text.hpp>
#include <avrel/common/log.hpp>
#include <avrel/core/link/runtime.hpp>

namespace avrel::core {

namespace logging = common::logging;

namespace {

// Gives a fixed spelling for the log text. A value outside the enumerators falls through to
// "Orbit", so a new action needs its own case here to be told apart in the log.
std::string_view wait_circuit_action_name(atc::instruction::CircuitActionKind a) noexcept {
  using A = atc::instruction::CircuitActionKind;
  switch (a) {
    case A::JoinDownwind:
      return "JoinDownwind";
    case A::JoinBase:
      return "JoinBase";
    case A::StraightIn:
      return "StraightIn";
    case A::ExtendDownwind:
      return "ExtendDownwind";
    case A::Orbit:
      return "Orbit";
    case A::OverheadJoin:
      return "OverheadJoin";
  }
  return "Orbit";
}

// The context check may block on files and locks, so it runs on the pool.
asio::awaitable<std::expected<ControllerContext, std::string>> wait_context_on_pool(
    std::shared_ptr<WaitInstructions> waiting, Instruction candidate) {
  // Both parameters are taken by value, so the coroutine's own frame keeps the object and the
  // candidate alive while the check runs on the pool.
  co_return waiting->controller_context(candidate);
}

// Works out what the aeroplane should be seen doing once it complies. An empty result means that
// the instruction is still said but nothing is armed to follow it up.
std::optional<Expectation> wait_expectation_for(const Instruction& instruction, WaitInstructions& waiting) {
  namespace ins = atc::instruction;
  if (const auto* hold = std::get_if<ins::Holding>(&instruction)) {
    // A hold is followed up by its coordinates, so a navaid whose place cannot be found gives no
    // expectation.
    const auto place = waiting.distance_to_place(hold->navaid);
    if (!place) {
      return std::nullopt;
    }
    Expectation e;
    e.kind = Expectation::Kind::HoldAt;
    e.fix_lat_deg = place->latitude_deg;
    e.fix_lon_deg = place->longitude_deg;
    return e;
  }
  if (const auto* heading = std::get_if<ins::Heading>(&instruction)) {
    Expectation e;
    e.kind = Expectation::Kind::Heading;
    e.heading_mag_deg = heading->heading_deg;
    return e;
  }
  if (const auto* circuit = std::get_if<ins::Circuit>(&instruction)) {
    // Of the circuit actions only an orbit has an expectation to match; joins and extensions are
    // left without a follow-up.
    if (circuit->action != ins::CircuitActionKind::Orbit) {
      return std::nullopt;
    }
    // The values after the kind are heading, fix latitude and fix longitude, in that order. An
    // orbit uses none of them, so they stay zero.
    return Expectation{Expectation::Kind::Orbit, 0.0, 0.0, 0.0};
  }
  if (std::holds_alternative<ins::HoldPosition>(instruction)) {
    return Expectation{Expectation::Kind::HoldPosition, 0.0, 0.0, 0.0};
  }
  return std::nullopt;
}

// Steps 1 to 6: an instruction said and handed to the follow-up, or nothing.
asio::awaitable<void> wait_with_instruction(std::shared_ptr<TurnContext> ctx, ipc::PttChannel channel) {
  // A shared copy is held for the whole coroutine, because the check lambda and several suspension
  // points below still need the object.
  const std::shared_ptr<WaitInstructions> waiting = ctx->waiting;
  if (!waiting) {
    co_return;
  }
  // 1. A refused lock counts as no known leg.
  std::optional<CircuitLeg> leg;
  if (ctx->proactive) {
    // The guard lives only inside this `if`, so the core is unlocked again before the responder is
    // asked and before the coroutine can suspend.
    if (auto guard = audio::nonreentrant::lock(ctx->proactive->core)) {
      leg = (*guard)->circuit_leg;
    }
  }
  // 2.
  const std::optional<StandbySituation> situation = waiting->standby_situation(leg);
  if (!situation) {
    co_return;
  }
  // 3.
  auto candidates = waiting->standby_instructions(*situation);
  if (!candidates) {
    logging::info(standby::kLogTarget, "no instruction to wait with", {{"reason", candidates.error()}, {"channel", "atc"}});
    co_return;
  }
  // 4.
  const asio::any_io_executor blocking = ctx->pipeline->voice->blocking;
  // The first candidate to pass both the context check and the rendering check is taken, so the
  // order of the proposed list is the order of preference. If each one fails, nothing is said.
  std::optional<std::pair<Instruction, atc::ControllerResponse>> chosen;
  for (const Instruction& candidate : *candidates) {
    // Only a starting value: each path that gets as far as the test of `context` has replaced it,
    // and a failed check goes to the next candidate before that.
    std::expected<ControllerContext, std::string> context = std::unexpected(std::string());
    if (ctx->blocking != nullptr || blocking) {
      std::exception_ptr failure;
      // The runtime's blocking pool is preferred to the voice's blocking executor when both exist.
      // With neither, the check runs inline further down and holds up this coroutine's thread
      // until it answers.
      if (ctx->blocking != nullptr) {
        try {
          auto checking = runtime::run_blocking(*ctx->blocking,
                                                [waiting, candidate] { return waiting->controller_context(candidate); });
          context = co_await std::move(checking);
        } catch (...) {
          // The exception is kept rather than handled here, so that both ways of running the check
          // share the one report below and the loop can go on.
          failure = std::current_exception();
        }
      } else {
        auto checking = asio::co_spawn(blocking, wait_context_on_pool(waiting, candidate),
                                       asio::experimental::as_tuple(asio::use_awaitable));
        // With `as_tuple` a throw inside the spawned check arrives as the first element instead of
        // being rethrown here, which is why this branch needs no `try`.
        auto [spawned_failure, answer] = co_await std::move(checking);
        failure = spawned_failure;
        if (!failure) context = std::move(answer);
      }
      if (failure) {
        // This text remains when the thrown object is not a `std::exception` and so has no message
        // of its own.
        std::string why = "the check stopped before it answered.";
        try {
          std::rethrow_exception(failure);
        } catch (const std::exception& e) {
          why = e.what();
        } catch (...) {
        }
        logging::warn(standby::kLogTarget, "candidate could not be checked", {{"error", why}, {"channel", "atc"}});
        continue;
      }
    } else {
      context = waiting->controller_context(candidate);
    }
    const std::string shown = debug_text(candidate);
    if (!context) {
      logging::info(standby::kLogTarget, "candidate not possible here",
                    {{"candidate", shown}, {"why", context.error()}, {"channel", "atc"}});
      continue;
    }
    // Taken after the context check, which may have waited on the pool, so that the rendering
    // check works with a sample from after that wait.
    const responder::FlightSnapshot snapshot = waiting->flight_snapshot();
    auto checked = waiting->check_and_render(candidate, *context, snapshot);
    if (!checked) {
      logging::info(standby::kLogTarget, "candidate refused by the same checks an instructor's request meets",
                    {{"candidate", shown},
                     {"reason", atc::instruction::refusal_code_word(checked.error().code)},
                     {"detail", checked.error().explanation},
                     {"channel", "atc"}});
      continue;
    }
    // The candidate is copied, not referenced, and kept together with its rendered response: the
    // words that were checked are the words that are said and followed up.
    chosen.emplace(candidate, std::move(*checked));
    break;
  }
  if (!chosen) {
    co_return;
  }
  // 5.
  const Instruction& instruction = chosen->first;
  const atc::ControllerResponse& response = chosen->second;
  logging::warn(standby::kLogTarget, "making the aeroplane wait safely while the controller cannot answer",
                {{"instruction", debug_text(instruction)}, {"template", response.template_id}, {"channel", "atc"}});
  auto saying = standby::say_as_standby(response, ctx, channel, audio::resilience::SYNTHESIS_POLICY);
  const bool said = co_await std::move(saying);
  // 6.
  if (!said || !ctx->proactive) {
    co_return;
  }
  // A new sample is taken after the speech, so the follow-up counts from when the instruction had
  // been said and not from when it was checked.
  const responder::FlightSnapshot snapshot = waiting->flight_snapshot();
  if (auto expectation = wait_expectation_for(instruction, *waiting)) {
    ambient::follow_up_instruction(*ctx->proactive, response, *expectation, snapshot.zulu_time_s);
  }
}

}  // namespace

// Text for the log only. Doubled braces in the format are literal ones, so a heading of 270 reads
// `Heading { degrees: 270 }`. Kinds without a case of their own show just their kind name.
std::string debug_text(const Instruction& instruction) {
  namespace ins = atc::instruction;
  if (const auto* hold = std::get_if<ins::Holding>(&instruction)) {
    return fmt::format("Holding {{ navaid: \"{}\" }}", hold->navaid);
  }
  if (const auto* heading = std::get_if<ins::Heading>(&instruction)) {
    return fmt::format("Heading {{ degrees: {} }}", heading->heading_deg);
  }
  if (const auto* circuit = std::get_if<ins::Circuit>(&instruction)) {
    return fmt::format("Circuit {{ action: {} }}", wait_circuit_action_name(circuit->action));
  }
  return std::string(ins::kind_name(instruction));
}

// The counterpart for expectations: only the fields that the kind uses are shown, so an orbit does
// not print its zero coordinates.
std::string debug_text(const Expectation& expectation) {
  switch (expectation.kind) {
    case Expectation::Kind::HoldPosition:
      return "HoldPosition";
    case Expectation::Kind::Heading:
      return fmt::format("Heading {{ heading_mag_deg: {} }}", common::json::log_text(expectation.heading_mag_deg));
    case Expectation::Kind::HoldAt:
      return fmt::format("HoldAt {{ fix: Position {{ latitude_deg: {}, longitude_deg: {} }} }}",
                         common::json::log_text(expectation.fix_lat_deg),
                         common::json::log_text(expectation.fix_lon_deg));
    case Expectation::Kind::Orbit:
      return "Orbit";
  }
  return "HoldPosition";
}

namespace standby {

asio::awaitable<void> wait_safely(std::shared_ptr<TurnContext> ctx, ipc::PttChannel channel) {
  // `ctx` is passed as a copy because it is needed again after this wait, when the outage watch is
  // started.
  auto waiting = wait_with_instruction(ctx, channel);
  co_await std::move(waiting);
  // 7. Whatever was found, the pilot is called back when speech returns.
  start_outage_watch(ctx, channel);
}

}  // namespace standby

// ---- the proactive controller's part -------------------------------------------------

namespace ambient {

void note_controller_transmission(ProactiveState& state, std::string_view template_id) {
  // The controller's copy is taken before the state lock: its own lock is
  // never requested while this one is held.
  const atc::TextMap slots = state.procedure_slots ? state.procedure_slots(template_id) : atc::TextMap{};
  // The guard is held to the end of the function, so the template, the quiet period and the
  // watcher's note change as one step.
  auto guard = audio::nonreentrant::lock(state.core);
  if (!guard) {
    return;  // a refused lock drops the note: no quiet period, no watcher note
  }
  ProactiveCore& core = **guard;
  core.last_controller_template = std::string(template_id);
  switch (atc::proactive::quiet_change(template_id)) {
    case atc::proactive::QuietChange::Start:
      // The end is set on the core's own clock from `last_now`, and it replaces whatever end was
      // there. An `End` template writes 0.0 instead, which leaves no later end standing.
      core.quiet_until = core.last_now + atc::proactive::QUIET_PERIOD_S;
      break;
    case atc::proactive::QuietChange::End:
      core.quiet_until = 0.0;
      break;
    case atc::proactive::QuietChange::Unchanged:
      break;
  }
  if (state.note_watcher) {
    // The watcher runs with the core locked and is handed the core directly. It must not lock
    // `state.core` itself, as that lock is not reentrant.
    state.note_watcher(core, template_id, slots);
  }
}

void follow_up_instruction(ProactiveState& state, atc::ControllerResponse response, Expectation expectation,
                           double reference_s) {
  logging::info(kLogTarget, "following the instruction up until it is complied with",
                {{"template", response.template_id}, {"expectation", debug_text(expectation)}, {"channel", "atc"}});
  // The graces count on the loop's running clock, so a follow-up armed just
  // before midnight does not end as if time went back.
  double issued = reference_s;
  // A refused lock does not stop the follow-up: it is armed with the reference time exactly as it
  // was passed in.
  if (auto guard = audio::nonreentrant::lock(state.core)) {
    issued = (*guard)->clock.at(reference_s);
  }
  state.follow_up.with([&](std::optional<PendingFollowUp>& pending) {
    // A whole new entry replaces any pending one, so a reminder time left from the earlier
    // instruction is not carried over.
    PendingFollowUp armed;
    armed.response = std::move(response);
    armed.expectation = expectation;
    armed.reference_s = issued;
    pending = std::move(armed);
  });
}

// Tells the caller whether something was pending. Calling it with nothing pending does no harm and
// logs nothing; the log line is written after the slot has been let go.
bool release_follow_up(ProactiveState& state) {
  bool took = false;
  state.follow_up.with([&](std::optional<PendingFollowUp>& pending) {
    took = pending.has_value();
    pending.reset();
  });
  if (took) {
    logging::info(kLogTarget, "follow-up released", {{"channel", "atc"}});
  }
  return took;
}

void quiet_after_pilot(ProactiveState& state, double t) {
  // Worked out under the core lock but used after it is released, so the core and the follow-up
  // slot are never locked together here.
  double until = 0.0;
  {
    auto guard = audio::nonreentrant::lock(state.core);
    if (!guard) {
      return;
    }
    ProactiveCore& core = **guard;
    // Never shortens a longer quiet period (an emergency's 900 s).
    until = core.clock.at(t) + atc::proactive::QUIET_AFTER_PRESS_S;
    core.quiet_until = std::max(core.quiet_until, until);
  }
  state.follow_up.with([&](std::optional<PendingFollowUp>& pending) {
    if (!pending) {
      return;
    }
    // The next reminder is due 45 s after the last one: put it off to `until`.
    constexpr double kReminderGapS = 45.0;
    // With `until` at 1100 and the last reminder at 1040, the next is due at 1085, so the last is
    // moved to 1055 and the next falls at 1100. A last reminder at 1070 is due at 1115 and is left
    // alone. No reminder yet counts as due at 0.0, so the first one is put off too.
    const double due = pending->last_reminder_s ? *pending->last_reminder_s + kReminderGapS : 0.0;
    if (due < until) {
      pending->last_reminder_s = until - kReminderGapS;
    }
  });
}

// Recognises by template id the answers that ask the aeroplane to do something observable. Any
// other template gives nothing. `waiting` may be null: that rules out only the holding case, which
// needs it to find the navaid.
std::optional<Expectation> expectation_of_answer(const atc::ControllerResponse& response, WaitInstructions* waiting) {
  const std::string& id = response.template_id;
  if (id == "hold-position") return Expectation{Expectation::Kind::HoldPosition, 0.0, 0.0, 0.0};
  if (id == "orbit-instruction") return Expectation{Expectation::Kind::Orbit, 0.0, 0.0, 0.0};
  if (id == "heading-instruction") {
    // The read-back item is the heading as written ("270").
    const auto it = response.readback.find("heading");
    if (it == response.readback.end()) return std::nullopt;
    double heading = 0.0;
    const char* end = it->second.data() + it->second.size();
    const auto [at, ec] = std::from_chars(it->second.data(), end, heading);
    // The whole text must be a number: "270" passes, while "270 degrees" stops before `end` and is
    // refused. The finite test is needed because `from_chars` also accepts "nan" and "inf". Both 0
    // and 360 are allowed.
    if (ec != std::errc() || at != end || !std::isfinite(heading) || heading < 0.0 || heading > 360.0) {
      return std::nullopt;
    }
    return Expectation{Expectation::Kind::Heading, heading, 0.0, 0.0};
  }
  if (id == "holding-instruction" && waiting != nullptr) {
    const auto it = response.readback.find("navaid");
    if (it == response.readback.end()) return std::nullopt;
    // Only the place's coordinates are used; the distance that comes with them is ignored.
    const auto place = waiting->distance_to_place(it->second);
    if (!place) return std::nullopt;
    return Expectation{Expectation::Kind::HoldAt, 0.0, place->latitude_deg, place->longitude_deg};
  }
  return std::nullopt;
}

// Chooses the kind of reminder for what is expected. Two names differ across the enums: a hold at
// a fix maps to `Proceed` and an orbit to `Turn`.
atc::FollowUpKind follow_up_kind(const Expectation& expectation) noexcept {
  switch (expectation.kind) {
    case Expectation::Kind::HoldPosition:
      return atc::FollowUpKind::HoldStill;
    case Expectation::Kind::Heading:
      return atc::FollowUpKind::Heading;
    case Expectation::Kind::HoldAt:
      return atc::FollowUpKind::Proceed;
    case Expectation::Kind::Orbit:
      return atc::FollowUpKind::Turn;
  }
  return atc::FollowUpKind::HoldStill;
}

}  // namespace ambient
}  // namespace avrel::core
