// An aerodrome's ATIS as a recording: the report, the altimeter check, the
// text, the same-text and phrase-cache shortcuts, then the sentences six at
// a time with short pauses between them and the radio voice over the whole.

#include <avrel/core/atis/atis.hpp>

#include <exception>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/use_awaitable.hpp>

#include <avrel/audio/effect.hpp>
#include <avrel/common/clock.hpp>
#include <avrel/common/log.hpp>
#include <avrel/core/voice/pipeline_speak.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/core/link/runtime.hpp>

namespace avrel::core::atis {

namespace logging = common::logging;

namespace {

using SentenceOutcome = std::expected<SentenceResult, std::string>;
using ResultChannel = asio::experimental::concurrent_channel<void(asio::error_code, std::size_t, SentenceOutcome)>;

// What the sentence tasks of one recording share: their permits, where they
// put their results, and whether the recording was given up.
struct SentenceRun {
  // The channel has room for one result from each sentence, so a task can deliver without waiting
  // even when nobody is receiving any more.
  SentenceRun(asio::any_io_executor ex, std::size_t sentences)
      : permits(std::make_shared<SentencePermits>(ex, SENTENCE_PERMITS)), results(ex, sentences) {}
  std::shared_ptr<SentencePermits> permits;
  ResultChannel results;
  // Set by prepare_recording on the first failure and read by each task once it has its permit.
  // Sentences still queued then skip the voice service, while those already in it run to their
  // end.
  std::atomic<bool> abandoned{false};
};

// Sends exactly one result on each path it completes, because prepare_recording counts one per
// sentence and a missing one would leave it waiting. That is why exceptions from the service
// become error results instead of leaving the coroutine.
asio::awaitable<void> sentence_task(std::shared_ptr<SentenceRun> run, std::shared_ptr<AtisServices> services,
                                    std::size_t index, std::string text, RecordingVoice voice) {
  PermitHold hold(run->permits);
  // With SENTENCE_PERMITS at 6, a ten-sentence recording has six sentences in the service and four
  // waiting here.
  hold.held = co_await run->permits->acquire();
  SentenceOutcome outcome = std::unexpected(std::string("the recording was given up"));
  if (!run->abandoned.load()) {
    try {
      auto said = services->sentence(std::move(text), std::move(voice), std::string(INSTRUCTIONS));
      outcome = co_await std::move(said);
    } catch (const std::exception& e) {
      outcome = std::unexpected(std::string("a sentence task failed: ") + e.what());
    } catch (...) {
      outcome = std::unexpected(std::string("a sentence task failed: an unknown failure"));
    }
  }
  (void)run->results.try_send(asio::error_code{}, index, std::move(outcome));
}

// Waits for the aerodrome's own preparation lock; none when the lock map is
// poisoned (the preparation then goes on without it).
std::shared_ptr<SentencePermits> aerodrome_lock(AtisState& st, const std::string& ident) {
  // The lock is only found or created here; prepare_recording acquires it. The pointer is copied
  // out so that the wait happens outside the map's own guard.
  std::shared_ptr<SentencePermits> lock;
  (void)st.preparation_locks.with([&](auto& locks) {
    auto& held = locks[ident];
    if (!held) held = std::make_shared<SentencePermits>(st.deps.executor, 1);
    lock = held;
  });
  return lock;
}

// The references stay valid across the wait because prepare_recording keeps both the state and the
// ident in its own frame. The job holds copies of its own, since it may run on a pool thread.
asio::awaitable<std::optional<responder::AtisBroadcast>> atis_report(AtisState& st, const std::string& ident) {
  auto responder = st.deps.responder;
  if (!responder) co_return std::nullopt;
  auto job = [responder, ident]() -> std::optional<responder::AtisBroadcast> {
    return responder::atis_broadcast(*responder, ident);
  };
  try {
    // Without a pool the report is built inline, on whichever thread runs this coroutine.
    if (st.deps.blocking == nullptr) co_return job();
    auto report = runtime::run_blocking(*st.deps.blocking, std::move(job));
    co_return co_await std::move(report);
  } catch (...) {
    co_return std::nullopt;  // the blocking task failed: no recording this time
  }
}

std::uint32_t saturated_ms(common::Duration d) noexcept { return common::whole_ms32(d); }

}  // namespace

// Preparations of one aerodrome run one after another under its lock, so a second caller finds the
// text the first one stored and returns that recording without a new synthesis. An empty result
// means the report, its altimeter setting, the rendering or a sentence failed, and an earlier
// recording in the map is then left as it was.
asio::awaitable<std::optional<AtisRecording>> prepare_recording(std::shared_ptr<AtisState> state, std::string ident) {
  AtisState& st = *state;
  auto lock = aerodrome_lock(st, ident);
  PermitHold held(lock);
  if (lock) held.held = co_await lock->acquire();

  auto report = co_await atis_report(st, ident);
  if (!report) {
    logging::info(LOG_TARGET, "ATIS: no recording — the aerodrome is not in the user's data or has no runway to name",
                  {{"channel", "atc"}, {"aerodrome", ident}});
    co_return std::nullopt;
  }
  const atc::ControllerResponse& response = report->slots;
  // Checked before rendering, so a report without an altimeter setting gets neither a text nor a
  // voice.
  if (!atc::station::has_pressure(response.slots)) {
    logging::error(LOG_TARGET, "ATIS: refused — the recording states no altimeter setting",
                   {{"channel", "atc"}, {"aerodrome", ident}});
    co_return std::nullopt;
  }
  auto rendered = st.deps.services->render(response);
  if (!rendered) {
    logging::warn(LOG_TARGET, "ATIS: not rendered", {{"channel", "atc"}, {"error", rendered.error()}});
    co_return std::nullopt;
  }
  const std::string& text = *rendered;

  std::optional<AtisRecording> same;
  (void)st.recordings.with([&](auto& recordings) {
    // The rendered words decide whether a new recording is needed. On a match the held one is
    // returned whole, with its own letter and issue time instead of those of the new report.
    if (const auto it = recordings.find(ident); it != recordings.end() && it->second.text == text) same = it->second;
  });
  if (same) co_return same;

  const RecordingVoice voice = st.deps.services->voice_for(response.station);
  // Voice, radio effect, speech rate and text all go into the key, as each changes the sound. The
  // prefix keeps a whole recording apart from a single phrase with the same words. What is cached
  // has already been through the radio voice, so a hit skips that step too.
  const std::string key =
      pipeline::phrase_key(voice.voice, voice.radio_effect, voice.speech_rate, std::string("recording|") + text);
  std::vector<float> samples;
  if (auto cached = st.deps.services->cached_phrase(key)) {
    samples = std::move(*cached);
  } else {
    const common::Instant began = st.clock().now();
    const auto sentences = atc::atis::split_sentences(text);
    // The channel is given room for at least one result, also when the text splits into no
    // sentences. Each task shares ownership of the run, which therefore outlives an early return
    // from here.
    auto run = std::make_shared<SentenceRun>(st.deps.executor, std::max<std::size_t>(1, sentences.size()));
    for (std::size_t i = 0; i < sentences.size(); ++i) {
      runtime::spawn(st.deps.executor, sentence_task(run, st.deps.services, i, sentences[i], voice));
    }
    // Results arrive in the order the tasks finish, and the index puts each back in its place in
    // the text. The joining loop reads the slots unchecked because it is reached only after every
    // sentence has delivered.
    std::vector<std::optional<SentenceResult>> parts(sentences.size());
    for (std::size_t got = 0; got < sentences.size(); ++got) {
      auto [ec, index, outcome] =
          co_await run->results.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
      if (ec) outcome = std::unexpected(std::string("a sentence task failed: ") + ec.message());
      if (!outcome) {
        // One failed sentence gives up the whole recording, so none is stored with a gap in what
        // it says.
        run->abandoned.store(true);
        logging::warn(LOG_TARGET, "ATIS: not synthesised", {{"channel", "atc"}, {"error", outcome.error()}});
        co_return std::nullopt;
      }
      if (index < parts.size()) parts[index] = std::move(*outcome);
    }
    std::size_t from_disk = 0;
    bool system_voice = false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      // Silence goes between sentences only: three sentences get two pauses, 16,800 samples or 0.7
      // s.
      if (i > 0) samples.insert(samples.end(), PAUSE_SAMPLES, 0.0F);
      samples.insert(samples.end(), parts[i]->samples.begin(), parts[i]->samples.end());
      from_disk += parts[i]->from_disk ? 1U : 0U;
      system_voice = system_voice || parts[i]->system_voice;
    }
    // Taken before the radio voice is applied, which reports its own time as radio_ms.
    const std::uint32_t synthesis_ms = saturated_ms(st.clock().now() - began);
    // The effect is applied to the joined samples, so it covers the pauses as well as the speech.
    auto processed = audio::pipeline::apply_radio_voice(std::move(samples), voice.radio_effect, response.station,
                                                        st.clock());
    samples = std::move(processed.samples);
    // One sentence in the system voice keeps the entire recording out of the phrase cache. It
    // still enters the recordings map below and is used from there until the text changes.
    if (!system_voice) st.deps.services->cache_phrase(key, samples);
    logging::info(kPipelineLogTarget, "recording synthesised sentence by sentence",
                  {{"channel", "audio"},
                   {"sentences", parts.size()},
                   {"from_disk", from_disk},
                   {"system_voice", system_voice},
                   {"synthesis_ms", synthesis_ms},
                   {"radio_ms", processed.radio_ms}});
  }

  // The samples sit behind a shared pointer to const, so copying a recording out of the map copies
  // its text but not its audio.
  AtisRecording recording{text, response.template_id, std::make_shared<const std::vector<float>>(std::move(samples)),
                          report->issued_at, report->letter};
  (void)st.recordings.with([&](auto& recordings) { recordings.insert_or_assign(ident, recording); });
  co_return recording;
}

// Expects on_sample to have marked the aerodrome as in progress before the task is spawned;
// nothing here sets that mark.
asio::awaitable<void> prepare_task(std::shared_ptr<AtisState> state, std::string ident) {
  // The entry is marked finished however the preparation ends, so that it is
  // tried again 30 s later.
  struct Finished {
    std::shared_ptr<AtisState> state;
    std::string ident;
    ~Finished() {
      // The start time is replaced by the end time, so the retry interval counts from the end. A
      // preparation begun at 0 s that takes 12 s is due again at about 42 s.
      const common::Instant now = state->clock().now();
      (void)state->preparations.with([&](auto& preparations) { preparations[ident] = Preparation{now, false}; });
    }
  } finished{state, ident};
  const common::Instant start = state->clock().now();
  auto prepared = prepare_recording(state, ident);
  auto recording = co_await std::move(prepared);
  if (recording) {
    logging::debug(LOG_TARGET, "ATIS: recording prepared",
                   {{"channel", "atc"},
                    {"aerodrome", ident},
                    {"letter", std::string(1, recording->letter)},
                    {"elapsed_ms", saturated_ms(state->clock().now() - start)}});
  }
}

}  // namespace avrel::core::atis
