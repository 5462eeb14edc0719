// Everything the instructor says goes out on the intercom, one task per
// line: synthesised in the instructor's voice, held back for the
// controller's part when it belongs to one, dropped when the guidance it
// was prepared for has stopped, then queued on the radio.

#include <avrel/core/instructor/state.hpp>

#include <fmt/format.h>

#include <avrel/audio/activity.hpp>
#include <avrel/common/log.hpp>
#include <avrel/core/link/config.hpp>
#include <avrel/core/link/runtime.hpp>
#include <avrel/core/voice/pipeline_speak.hpp>
#include <avrel/core/voice/turn_pipeline.hpp>
#include <avrel/phraseology/spoken.hpp>
#include <avrel/session/record.hpp>

namespace avrel::core::instructor {

namespace logging = common::logging;
using namespace std::chrono_literals;

namespace {

// Turns a line of text into an intercom transmission. The callout and guidance functions fill a
// Line with its lane, lifetime and key and hand it to speak_line, which spawns a task that
// synthesises, waits where asked and queues the audio. A message with a played notice goes through
// a task of its own. Whether a line is still wanted is tested after synthesis, because the pilot
// can stop the guidance while the task is suspended.
constexpr auto kControllerWaitLimit = 30s;
constexpr auto kControllerPoll = 100ms;
constexpr auto kCalloutLifetime = 10s;

struct Prepared {
  std::string speakable;
  std::string voice;
  std::string prompt;
};

// Gathers all the text synthesis needs before the task starts, as owned strings, so the task reads
// no settings later. The voice is looked up for each line, so a changed setting applies from the
// next one.
Prepared speech_prepare(const InstructorState& state, std::string_view text) {
  Prepared p;
  p.speakable = phraseology::spoken::speakable_text(
      text, state.spanish ? phraseology::Language::Spanish : phraseology::Language::English);
  p.voice = state.settings ? settings::get_value(*state.settings, SettingKey::instructor_voice) : std::string();
  // Covers both a missing settings store and an empty voice setting.
  if (p.voice.empty()) p.voice = "cedar";
  p.prompt = std::string(state.spanish ? PROMPT_ES : PROMPT_EN);
  return p;
}

// The intercom sink, when set, takes the transmission instead of the radio. With neither, the
// transmission is dropped without a word.
void speech_enqueue(const InstructorState& state, audio::Transmission tx) {
  if (state.intercom) {
    state.intercom(std::move(tx));
    return;
  }
  if (state.radio) state.radio->enqueue(std::move(tx));
}

audio::Transmission speech_transmission(std::vector<float> samples, std::string text, const Line& line) {
  audio::Transmission tx;
  tx.samples = std::move(samples);
  tx.speaker = std::string(SPEAKER);
  tx.text = std::move(text);
  tx.key = line.key;
  tx.lifetime = line.lifetime;
  tx.channel = ipc::PttChannel::Interphone;
  tx.lane = line.lane;
  return tx;
}

// The line in the instructor's voice, at rate 1.0 and without the radio
// effect; a failure is logged and gives none.
asio::awaitable<std::optional<SpokenLine>> speech_synthesize(InstructorState& state, Prepared prepared) {
  // The pipeline and its voice are used unchecked here, so whoever spawns a speech task must test
  // both first, as speak_line and speak_message do.
  auto synthesis = pipeline::synthesize(std::move(prepared.prompt), std::move(prepared.speakable),
                                        std::move(prepared.voice), std::string(SPEAKER), *state.pipeline->voice, 1.0F,
                                        false);
  auto spoken = co_await std::move(synthesis);
  if (!spoken) {
    logging::warn(LOG_TARGET, "instructor: synthesis failed", {{"channel", "audio"}, {"error", spoken.error()}});
    co_return std::nullopt;
  }
  co_return std::move(*spoken);
}

// The arguments are taken by value because the coroutine outlives the call that spawned it; the
// shared pointer keeps the state alive across every suspension.
asio::awaitable<void> instructor_speech_task(std::shared_ptr<InstructorState> state, Prepared prepared, Line line) {
  auto synthesis = speech_synthesize(*state, std::move(prepared));
  auto spoken = co_await std::move(synthesis);
  if (!spoken) co_return;
  const common::Instant ready = state->clock.now();
  // A line without a time of asking logs a delay of 0, as does one whose time lies ahead of now.
  const common::Instant asked = line.asked_at.value_or(ready);
  logging::debug(LOG_TARGET, "instructor audio ready",
                 {{"channel", "audio"}, {"perceived_ms", ready > asked ? common::whole_ms64(ready - asked) : 0}});
  if (line.wait_for_controller) {
    // The limit counts from the moment the audio is ready, so a slow synthesis does not use up the
    // wait.
    const common::Instant deadline = ready + kControllerWaitLimit;
    // Without a radio the count reads 0, so a line waiting for the controller runs out the limit
    // and is dropped.
    const auto played = [&state]() -> std::uint64_t {
      return state->radio && state->radio->shared() ? state->radio->shared()->played_count.load() : 0;
    };
    // The line carries a played count that must be exceeded: with 7 the loop goes on while the
    // count is 7 or less and ends at 8. The count is polled every 100 ms for at most about 30 s.
    while (played() <= *line.wait_for_controller && state->clock.now() < deadline) {
      auto pause = state->clock.sleep_for(kControllerPoll);
      co_await std::move(pause);
    }
    // The loop ends for either of two reasons, so the count is read again to tell a played part
    // from a timeout.
    if (played() <= *line.wait_for_controller) {
      logging::info(LOG_TARGET, "instructor: the controller's part never went out — coaching dropped",
                    {{"channel", "atc"}, {"text", line.text}});
      co_return;
    }
  }
  // Compared after the synthesis and the wait, so a stop during either is noticed: a line made at
  // generation 4 is dropped once the counter reads 5. A line without a token is not subject to
  // this test.
  if (line.guidance_token && state->speech_generation->load() != *line.guidance_token) {
    logging::info(LOG_TARGET, "instructor: guidance stopped while this was prepared — not said",
                  {{"channel", "atc"}, {"text", line.text}});
    co_return;
  }
  std::string text = line.text;
  speech_enqueue(*state, speech_transmission(std::move(spoken->samples), std::move(text), line));
}

// Unlike instructor_speech_task, this one tests neither the controller wait nor the guidance
// token.
asio::awaitable<void> notified_speech_task(std::shared_ptr<InstructorState> state, Prepared prepared, Line line,
                                           audio::PlayedSender played) {
  auto synthesis = speech_synthesize(*state, std::move(prepared));
  auto spoken = co_await std::move(synthesis);
  if (!spoken) co_return;  // the sender goes with the task and releases the slot
  std::string text = line.text;
  auto tx = speech_transmission(std::move(spoken->samples), std::move(text), line);
  tx.played = std::move(played);
  speech_enqueue(*state, std::move(tx));
}

void speech_record(InstructorState& state, std::string_view what, const std::string& said) {
  if (!state.recorder) return;
  avrel::session::record::write_record(
      *state.recorder, avrel::session::Instructor{state.clock.unix_ms(), std::string(what), std::string(), said});
}

}  // namespace

void speak_line(InstructorState& state, Line line) {
  auto shared = state.weak_from_this().lock();
  // This path needs neither an executor nor shared ownership of the state; the transmission goes
  // out at once with no samples.
  if (!state.pipeline && state.intercom) {
    // Without a voice (the replay) the sink takes the line as text alone.
    std::string text = line.text;
    state.intercom(speech_transmission({}, std::move(text), line));
    return;
  }
  if (!shared || !state.pipeline || !state.pipeline->voice || !state.executor) return;
  // Stamped before the task is spawned, so the logged delay includes the synthesis.
  if (!line.asked_at) line.asked_at = state.clock.now();
  Prepared prepared = speech_prepare(state, line.text);
  runtime::spawn(state.executor, instructor_speech_task(std::move(shared), std::move(prepared), std::move(line)));
}

void speak_callout(InstructorState& state, const CalloutLine& callout, std::string_view record_word) {
  logging::info(LOG_TARGET, "instructor",
                {{"channel", "atc"},
                 {"id", callout.id},
                 {"severity", static_cast<std::uint64_t>(callout.severity)},
                 {"text", callout.text}});
  // Recorded before synthesis, so the record also holds callouts that are later dropped or fail.
  speech_record(state, record_word, callout.text);
  audio::activity::post_owned("atc", "instructor callout: " + callout.id);
  Line line;
  line.text = callout.text;
  // Severity picks the lane: 2 and above is Safety, 1 is Priority and 0 is Background.
  line.lane = callout.severity >= 2   ? audio::Lane::Safety
              : callout.severity == 1 ? audio::Lane::Priority
                                      : audio::Lane::Background;
  line.lifetime = kCalloutLifetime;
  // The prefix is what stop_guidance withdraws by; a key with another prefix would stay queued
  // after a stop.
  line.key = "instructor:" + callout.id;
  speak_line(state, std::move(line));
}

// Guidance goes to the Background lane whatever the callout's severity.
void speak_guidance(InstructorState& state, const CalloutLine& callout) {
  logging::info(LOG_TARGET, "instructor: guidance", {{"channel", "atc"}, {"id", callout.id}, {"text", callout.text}});
  speech_record(state, "drill", callout.text);
  audio::activity::post_owned("atc", "instructor guidance: " + callout.id);
  Line line;
  line.text = callout.text;
  line.lane = audio::Lane::Background;
  line.lifetime = kCalloutLifetime;
  line.key = "guidance:" + callout.id;
  // Read before the line is prepared, so a later increment marks this line as outdated.
  line.guidance_token = state.speech_generation->load();
  speak_line(state, std::move(line));
}

// A null result means there is no executor. Otherwise a slot comes back even when nothing can be
// spoken, and the caller learns of that through its release. The text is recorded in every case.
std::shared_ptr<audio::PlayedSlot> speak_message(InstructorState& state, std::string text, audio::Lane lane,
                                                 audio::Duration lifetime) {
  speech_record(state, "efb-message", text);
  if (!state.executor) return nullptr;
  auto slot = std::make_shared<audio::PlayedSlot>(state.executor);
  audio::PlayedSender sender(slot);
  auto shared = state.weak_from_this().lock();
  if (!shared || !state.pipeline || !state.pipeline->voice) return slot;  // released unplayed
  Line line;
  line.text = std::move(text);
  line.lane = lane;
  line.lifetime = lifetime;
  Prepared prepared = speech_prepare(state, line.text);
  runtime::spawn(state.executor,
                 notified_speech_task(std::move(shared), std::move(prepared), std::move(line), std::move(sender)));
  return slot;
}

}  // namespace avrel::core::instructor
