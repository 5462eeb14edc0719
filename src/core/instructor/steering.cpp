// The pilot steering the running guidance by voice, and cancelling what the
// instructor is doing. Every lock is taken alone and released before the
// next; nothing is said while one is held.

#include <avrel/core/instructor/steering.hpp>

#include <avrel/common/log.hpp>
#include <avrel/copilot/drill.hpp>

#include "seams.hpp"

namespace avrel::core::instructor {

namespace logging = common::logging;
namespace words = copilot::instructor;
namespace coach = copilot::coach;
using namespace std::chrono_literals;

namespace {

// Sorts the pilot's words into a change to the running drill, a stop of all guidance or a cancel,
// and answers each with a phrase or callout. steer_guidance returns false for words it leaves to
// another handler. Results are copied out of the locked parts into locals, which the later log
// lines and phrases read. Silencing guidance takes two steps: raising speech_generation drops
// lines still being prepared, and cancel_queued withdraws those already on the radio.
struct Dropped {
  bool exchange = false;
  bool asked = false;
};

// The open delegated exchange and the pending call offer go with a stop or a
// cancel, drill or not.
Dropped drop_exchange_and_offer(InstructorState& state) {
  Dropped d;
  (void)state.delegated.exchange.with([&](auto& exchange) {
    // Noted before the reset, since the log lines report whether there was anything to drop.
    d.exchange = exchange.has_value();
    exchange.reset();
  });
  (void)state.delegated.offer.with([&](auto& offer) {
    d.asked = offer.has_value();
    offer.reset();
  });
  return d;
}

void clear_quiet(InstructorState& state) {
  (void)state.quiet_until.with([](auto& until) { until.reset(); });
}

std::optional<coach::HoldSide> hold_side_of(words::TurnSide side) {
  switch (side) {
    case words::TurnSide::left: return coach::HoldSide::left;
    case words::TurnSide::right: return coach::HoldSide::right;
    case words::TurnSide::none: break;
  }
  return std::nullopt;
}

// The coach's own form of a change; none for a stop or an entry request.
std::optional<coach::GuidanceChange> change_of(const words::GuidanceWords& w) {
  if (std::holds_alternative<words::GuidancePause>(w)) return coach::PauseGuidance{};
  if (std::holds_alternative<words::GuidanceResume>(w)) return coach::ResumeGuidance{};
  if (std::holds_alternative<words::GuidanceDeviationsOnly>(w)) return coach::DeviationsOnly{};
  if (std::holds_alternative<words::GuidanceEverything>(w)) return coach::EverythingGuidance{};
  if (const auto* hold = std::get_if<words::GuidanceHold>(&w)) {
    return coach::HoldChange{hold->hold.leg_seconds, hold->hold.laps, hold_side_of(hold->hold.side)};
  }
  return std::nullopt;
}

// The log words do not follow the names of the kinds: applied is logged as "changed", and changed
// as "mode-set".
std::string_view outcome_name(const coach::GuidanceOutcome& o) {
  using Kind = coach::GuidanceOutcome::Kind;
  switch (o.kind) {
    case Kind::applied: return "changed";
    case Kind::changed: return "mode-set";
    case Kind::no_drill: return "no-drill";
    case Kind::already_so: return "already";
    case Kind::refused:
      return o.refusal == coach::GuidanceOutcome::Refusal::out_of_range ? "refused-out-of-range" : "refused";
  }
  return "no-drill";
}

// Meant for the four words that set a mode; whatever is not one of the first three gets the
// "everything" phrase.
std::string_view mode_set_key(const words::GuidanceWords& w) {
  if (std::holds_alternative<words::GuidancePause>(w)) return "guidance-paused";
  if (std::holds_alternative<words::GuidanceResume>(w)) return "guidance-resumed";
  if (std::holds_alternative<words::GuidanceDeviationsOnly>(w)) return "guidance-deviations-only";
  return "guidance-everything";
}

// Clears the drill without a closing callout, then the exchange and the offer, and starts the
// quiet period before the answer is spoken.
void stop_guidance(InstructorState& state, const std::string_view heard, bool quiet, common::Instant asked_at) {
  bool drill = false;
  (void)state.coach.with([&](CoachPart& c) { drill = coach::clear_drill(c.state); });
  const Dropped dropped = drop_exchange_and_offer(state);
  (void)state.quiet_until.with([&](auto& until) { until = state.clock.now() + kQuietPeriod; });
  // Raised before the withdrawals. The other way round, a task could pass its token check and
  // queue a guidance line after the withdrawal had gone by.
  state.speech_generation->fetch_add(1);
  cancel_queued(state, "guidance:");
  // Ordinary callouts go as well, whatever lane they were queued in.
  cancel_queued(state, "instructor:");
  logging::info(LOG_TARGET, "guidance stopped by the pilot",
                {{"channel", "atc"}, {"heard", heard}, {"drill", drill}, {"exchange", dropped.exchange},
                 {"asked", dropped.asked}});
  // The "quiet" phrase is used only when no drill was ended; a request for quiet that ended one is
  // answered with "guidance-stopped".
  say_phrase(state, quiet && !drill ? "guidance-quiet" : "guidance-stopped", asked_at);
}

}  // namespace

bool drill_running(InstructorState& state) {
  bool running = false;
  (void)state.coach.with([&](const CoachPart& c) { running = seams::drill_running(c.state); });
  return running;
}

void cancel_queued(InstructorState& state, std::string prefix) {
  if (state.radio && state.radio->shared()) state.radio->withdraw(std::move(prefix));
}

// Moves the Interphone turn count on without saying anything, used when a hold change was applied
// but has no announcement.
void advance_intercom_turn(InstructorState& state) {
  if (state.radio && state.radio->counters()) {
    state.radio->counters()->of(ipc::PttChannel::Interphone).fetch_add(1, std::memory_order_acq_rel);
  }
}

void apply_guidance_change(InstructorState& state, const words::GuidanceWords& w, common::Instant asked_at) {
  const auto change = change_of(w);
  if (!change) return;
  coach::GuidanceOutcome outcome;
  // When the coach part cannot be reached, nothing was changed, so nothing is logged or said.
  if (!state.coach.with([&](CoachPart& c) { outcome = coach::change_hold(c.state, *change); })) return;
  logging::info(LOG_TARGET, "guidance changed",
                {{"channel", "atc"}, {"change", words::guidance_words_name(w)}, {"outcome", outcome_name(outcome)}});
  // Guidance already prepared or queued is not heard after a pause.
  if (std::holds_alternative<words::GuidancePause>(w) || std::holds_alternative<words::GuidanceDeviationsOnly>(w)) {
    state.speech_generation->fetch_add(1);
    cancel_queued(state, "guidance:");
  }
  // Resuming lifts the quiet period whatever the outcome, even when the guidance was already
  // running.
  if (std::holds_alternative<words::GuidanceResume>(w)) clear_quiet(state);
  using Kind = coach::GuidanceOutcome::Kind;
  switch (outcome.kind) {
    case Kind::applied: {
      // The announcement is made in a second visit to the coach part, after the change, so it is
      // worded from the changed state.
      std::optional<std::string> announced;
      (void)state.coach.with([&](const CoachPart& c) { announced = coach::announce_hold_change(c.state, outcome.hold); });
      if (!announced) {
        advance_intercom_turn(state);
        return;
      }
      Line line;
      line.text = std::move(*announced);
      line.lane = audio::Lane::Priority;
      line.lifetime = 30s;
      line.asked_at = asked_at;
      speak_line(state, std::move(line));
      return;
    }
    case Kind::changed: say_phrase(state, mode_set_key(w), asked_at); return;
    case Kind::already_so: say_phrase(state, "guidance-already", asked_at); return;
    case Kind::refused:
      say_phrase(state,
                 outcome.refusal == coach::GuidanceOutcome::Refusal::out_of_range ? "guidance-out-of-range"
                                                                                  : "guidance-not-this-drill",
                 asked_at);
      return;
    // Reached when the drill ended between steer_guidance's check and the change; the words still
    // count as taken, and nothing is said.
    case Kind::no_drill: return;
  }
}

// The transcript is logged once it is recognised, so the log can show a command that this function
// then leaves to another handler.
bool steer_guidance(InstructorState& state, std::string_view transcript, common::Instant asked_at) {
  const auto w = words::classify_guidance_words(transcript);
  if (!w) return false;
  logging::info(LOG_TARGET, "the pilot steering the guidance",
                {{"channel", "atc"}, {"heard", transcript}, {"command", words::guidance_words_name(*w)}});
  if (const auto* stop = std::get_if<words::GuidanceStop>(&*w)) {
    // "Stop the drill" with one running ends that drill, with a word on how
    // it went, and leaves the coaching on: the stop handler takes it.
    if (!stop->quiet && words::asks_to_stop_drill(transcript) && drill_running(state)) return false;
    stop_guidance(state, transcript, stop->quiet, asked_at);
    return true;
  }
  const bool running = drill_running(state);
  if (std::holds_alternative<words::GuidanceEntryRequest>(*w)) {
    // An entry request means something here only during a drill; otherwise the words go back to
    // the other handlers.
    if (!running) return false;
    say_phrase(state, "guidance-cannot-entry", asked_at);
    return true;
  }
  if (running) {
    apply_guidance_change(state, *w, asked_at);
    return true;
  }
  // With no drill running, a resume is taken only while a quiet period holds, which it ends. A
  // pause, a hold change or a resume outside a quiet period returns false.
  if (std::holds_alternative<words::GuidanceResume>(*w) && quiet_in_force(state)) {
    clear_quiet(state);
    say_phrase(state, "guidance-resumed", asked_at);
    return true;
  }
  return false;
}

// Narrower than stop_guidance: it sets no quiet period, leaves speech_generation alone and
// withdraws nothing, so lines already prepared or queued can still be heard.
void cancel_by_pilot(InstructorState& state, common::Instant asked_at) {
  std::optional<CalloutLine> closing;
  (void)state.coach.with([&](CoachPart& c) { closing = seams::stop_drill_command(c.state); });
  const Dropped dropped = drop_exchange_and_offer(state);
  logging::info(LOG_TARGET, "the pilot cancelled what the instructor was doing",
                {{"channel", "atc"}, {"drill", closing.has_value()}, {"exchange", dropped.exchange},
                 {"asked", dropped.asked}});
  // A drill that was ended speaks for itself through its closing callout; the general phrase is
  // for a cancel without one.
  if (closing) {
    speak_callout(state, *closing, "drill");
  } else {
    say_phrase(state, "instructor-cancelled", asked_at);
  }
}

}  // namespace avrel::core::instructor
