// The instructor on COM1 as the pilot: its call synthesised in a pilot's
// manner and queued on the radio like the pilot's own transmission, and the
// controller's answer to it, asked of the answer path and played. The
// delegated calls run on a worker thread of their own, so they wait here for
// the runtime's tasks; the replay's hooks stand in for both in text.

#include <avrel/core/instructor/delegated.hpp>
#include <avrel/core/instructor/state.hpp>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <avrel/common/log.hpp>
#include <avrel/core/link/config.hpp>
#include <avrel/core/responder/interface.hpp>
#include <avrel/core/voice/pipeline_speak.hpp>
#include <avrel/core/voice/turn_pipeline.hpp>
#include <avrel/core/voice/understand.hpp>
#include <avrel/phraseology/spoken.hpp>
#include <avrel/session/record.hpp>

namespace avrel::core::instructor {

namespace logging = common::logging;
using namespace std::chrono_literals;

namespace {

// Sent with the text as the manner of speaking. The wording must stay exact, because the same text
// is also logged, recorded and shown to the radio.
constexpr std::string_view kPilotPrompt =
    "Speak as a pilot making a radio call: clear, brisk and even, standard phraseology at a controller's pace. Never "
    "add, drop or reword anything.";
constexpr float kPilotRate = 1.1F;
// Shared by the instructor's call and the controller's answer, since both are queued through
// radio_enqueue.
constexpr auto kRadioLifetime = 60s;

// The task's result, waited for on this (non-runtime) thread; a task that
// threw gives none.
template <class T>
std::optional<T> wait_for_task(InstructorState& state, asio::awaitable<T> task) {
  // Starts the task on the runtime's executor and blocks this thread until it ends. Calling this
  // from a thread that the executor needs could wait for ever. An exception in the task comes out
  // of get() and is caught here, so the worker thread does not end with it.
  try {
    auto future = asio::co_spawn(state.executor, std::move(task), asio::use_future);
    return future.get();
  } catch (const std::exception& e) {
    logging::warn(LOG_TARGET, "a delegated call's task failed", {{"channel", "atc"}, {"error", e.what()}});
  } catch (...) {
    logging::warn(LOG_TARGET, "a delegated call's task failed", {{"channel", "atc"}, {"error", "unknown"}});
  }
  return std::nullopt;
}

void radio_enqueue(InstructorState& state, std::vector<float> samples, std::string speaker, std::string text) {
  // With no radio attached the samples are dropped.
  if (!state.radio) return;
  audio::Transmission tx;
  tx.samples = std::move(samples);
  tx.speaker = std::move(speaker);
  tx.text = std::move(text);
  tx.lifetime = kRadioLifetime;
  // The lifetime is given beside the time of queueing, so this is read here and not when the
  // synthesis began.
  tx.enqueued_at = state.clock.now();
  tx.channel = ipc::PttChannel::Com1;
  tx.lane = audio::Lane::Priority;
  state.radio->enqueue(std::move(tx));
}

// The simulated traffic keeps off the frequency while the instructor talks
// for the pilot, from the simulator time the controller last saw.
void hold_chatter_for_call(InstructorState& state) {
  // The time comes from the responder's flight snapshot, so without a responder nothing is held.
  if (!state.delegated.ambient.hold_chatter || !state.responder) return;
  state.delegated.ambient.hold_chatter(responder::flight_snapshot(*state.responder).zulu_time_s);
}

}  // namespace

// Chooses the rendering services: the replay's hook first, then the live pipeline if it has a
// voice, and otherwise an empty set that carries only the language.
RenderServices delegated_render_services(InstructorState& state) {
  if (state.delegated.hooks.render) return state.delegated.hooks.render();
  if (state.pipeline && state.pipeline->voice) return pipeline::render_services(*state.pipeline);
  RenderServices none;
  none.spanish = state.spanish;
  return none;
}

void say_delegated(InstructorState& state, std::string_view key, const std::vector<std::pair<std::string, std::string>>& slots,
                   common::Instant asked_at) {
  // The replay's hook receives the key and the filled text and nothing is spoken, so the time
  // asked is not used on this path. A missing phrase is warned about as in the spoken path.
  if (state.delegated.hooks.said) {
    auto text = transit_line_text(state, key, slots);
    if (!text) {
      logging::warn(LOG_TARGET, "no such phrase in the language files", {{"channel", "atc"}, {"key", key}});
      return;
    }
    state.delegated.hooks.said(key, *text);
    return;
  }
  say_phrase_with_slots(state, key, slots, asked_at);
}

// Sends the instructor's call on the radio. True means that the call was queued, or taken by the
// hook, not that it has been heard; false means that nothing was sent. It blocks during the
// synthesis.
bool transmit_for_pilot(InstructorState& state, const std::string& text, const std::string& template_id) {
  if (state.delegated.hooks.transmit) {
    if (!state.delegated.hooks.transmit(text, template_id)) return false;
    // Held only after the hook accepts the call, so a refused one does not quiet the traffic.
    hold_chatter_for_call(state);
    return true;
  }
  if (!state.pipeline || !state.pipeline->voice || !state.executor) {
    logging::warn(LOG_TARGET, "the instructor's radio call was not synthesised",
                  {{"channel", "audio"}, {"error", "no voice is available in this run."}});
    return false;
  }
  std::string voice = state.settings ? settings::get_value(*state.settings, SettingKey::instructor_voice) : std::string();
  // An empty or absent setting falls back to this voice, so the synthesis always has a name to
  // work with.
  if (voice.empty()) voice = "cedar";
  // Only the synthesis gets the speakable form. The log, the record and the transmission carry the
  // text as it was given.
  const std::string speakable = phraseology::spoken::speakable_text(
      text, state.spanish ? phraseology::Language::Spanish : phraseology::Language::English);
  auto spoken = wait_for_task(state, pipeline::synthesize(std::string(kPilotPrompt), speakable, std::move(voice),
                                                          std::string(SPEAKER), *state.pipeline->voice, kPilotRate, true));
  // Two layers can fail: the outer is empty when the task threw, the inner holds the synthesis's
  // own error. The outer must be tested first, as there is no inner one to read without it.
  if (!spoken || !*spoken) {
    const std::string error = spoken ? spoken->error() : std::string("the synthesis task failed.");
    logging::warn(LOG_TARGET, "the instructor's radio call was not synthesised", {{"channel", "audio"}, {"error", error}});
    return false;
  }
  // Comes after the synthesis, so a failed call does not hold the traffic, and before the
  // queueing, so the hold is asked for by the time the call can play.
  hold_chatter_for_call(state);
  if (state.recorder) {
    avrel::session::record::write_record(
        *state.recorder, avrel::session::Unprompted{state.clock.unix_ms(), "instructor-on-radio", template_id, text});
  }
  logging::info(LOG_TARGET, "instructor transmitting for the pilot", {{"channel", "atc"}, {"text", text}});
  radio_enqueue(state, std::move((*spoken)->samples), std::string(SPEAKER), text);
  return true;
}

// Asks the answer path for the controller's reply to the text and queues it on the radio. An
// intent the caller already knows is handed along. None covers a missing pipeline or voice, a
// failed task, a failed stage and a silent controller; only the log tells a failure from silence.
std::optional<ControllerMessage> await_controller_answer(InstructorState& state, const std::string& text,
                                                         std::optional<llm::Intent> known) {
  if (state.delegated.hooks.answer) {
    auto message = state.delegated.hooks.answer(text, std::move(known));
    // The simulated traffic hears of the reply here too, so a replay drives it as the live path
    // does.
    if (message && state.delegated.ambient.note_controller_transmission) {
      state.delegated.ambient.note_controller_transmission(message->template_id);
    }
    return message;
  }
  if (!state.pipeline || !state.pipeline->voice || !state.executor) return std::nullopt;
  auto answer = wait_for_task(state, pipeline::understand_and_answer(*state.pipeline, std::move(known),
                                                                     state.clock.now(), text, TurnTimings{}, false));
  if (!answer) return std::nullopt;
  // The result holds one of several outcomes. A failure is logged with its stage, while an outcome
  // that is neither failure nor answer passes without a word.
  if (const auto* failed = std::get_if<turn::Failed>(&*answer)) {
    logging::warn(LOG_TARGET, "the controller could not answer the instructor's call",
                  {{"channel", "atc"}, {"stage", failed->stage}, {"error", failed->message}});
    return std::nullopt;
  }
  auto* spoken = std::get_if<turn::Answer>(&*answer);
  if (spoken == nullptr) return std::nullopt;  // the controller stays silent
  if (state.delegated.ambient.note_controller_transmission) {
    state.delegated.ambient.note_controller_transmission(spoken->template_id);
  }
  logging::info(LOG_TARGET, "answering the instructor's call", {{"channel", "atc"}, {"text", spoken->said}});
  // The message is copied from the answer before the samples are moved out, and the spoken text is
  // still needed for the queue on the next line.
  ControllerMessage message{spoken->template_id, spoken->slots, spoken->said};
  radio_enqueue(state, std::move(spoken->samples), "controller", spoken->said);
  return message;
}

}  // namespace avrel::core::instructor
