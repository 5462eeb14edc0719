#include "understand_speak.hpp"

#include <utility>
#include <variant>

#include <asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include <avrel/audio/activity.hpp>
#include <avrel/audio/chunker.hpp>
#include <avrel/audio/effect.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/core/voice/pipeline_stream.hpp>
#include <avrel/core/voice/understand.hpp>

namespace avrel::core::pipeline {

namespace {

SpokenLine understand_cached_line(std::vector<float> samples, std::uint32_t radio_ms) {
  SpokenLine line;
  line.samples = std::move(samples);
  line.radio_ms = radio_ms;
  line.first_audio_ms = radio_ms;
  line.cached = true;
  return line;
}

asio::awaitable<std::expected<StreamStart, StreamAttemptFailure>> understand_stream_attempt(Pipeline& p,
                                                                                    SynthesisRequest request,
                                                                                    std::string key,
                                                                                    std::string speaker) {
  auto started = co_await start_stream_synthesis(p, std::move(request), std::move(key), std::move(speaker));
  if (!started) {
    co_return std::unexpected(StreamAttemptFailure{std::move(started.error().message), started.error().retryable});
  }
  co_return std::move(*started);
}

// The answer whole from the network voice, once, within one attempt's limit,
// after every streaming attempt failed.
asio::awaitable<std::expected<SpokenLine, std::string>> understand_whole_network_attempt(Pipeline& p,
                                                                                   const SynthesisRequest& request,
                                                                                   std::string_view said,
                                                                                   std::string_view speaker) {
  using namespace asio::experimental::awaitable_operators;
  const audio::Duration limit = audio::resilience::SYNTHESIS_POLICY.attempt_timeout;
  const std::shared_ptr<tts::Voice> network = p.network_voice;
  p.last_network_use.store(p.clock.unix_ms(), std::memory_order_relaxed);
  auto outcome = co_await (network->synthesize(request.speech()) || p.clock.sleep_for(limit));
  if (outcome.index() == 1) {
    co_return std::unexpected(audio::resilience::no_answer_within(limit));
  }
  auto& answer = std::get<0>(outcome);
  if (!answer) {
    co_return std::unexpected(tts::describe_error(answer.error()));
  }
  record_synthesis_usage(p, tts::count_characters(said), ms_of_samples(answer->samples.size()));
  std::vector<float> trimmed = audio::chunker::trim_silence(answer->samples, tts::kOutputRate);
  audio::RadioVoice processed = audio::pipeline::apply_radio_voice(std::move(trimmed), true, speaker, p.clock);
  SpokenLine line;
  line.samples = std::move(processed.samples);
  line.first_byte_ms = answer->first_byte_ms;
  line.synthesis_ms = answer->total_ms;
  line.radio_ms = processed.radio_ms;
  line.first_audio_ms = common::saturating_narrow<std::uint32_t>(std::uint64_t{line.synthesis_ms} + line.radio_ms);
  co_return line;
}

}  // namespace

asio::awaitable<std::expected<AnswerAudio, std::string>> speak_answer(Pipeline& p, std::string said,
                                                                      std::string speaker, bool streaming) {
  const VoiceSettings settings = voice_settings(p);
  const bool radio = settings.radio_effect;
  const auto* system = p.system_voice.get();
  const bool system_speaks = system != nullptr && *system && p.outage.route(p.clock.now()) != VoiceRoute::Network;
  const std::string station_voice = voice_for_station(p, settings.voice, speaker);
  std::string key = phrase_key(station_voice, radio, settings.speech_rate, said);
  const bool whole = !streaming || !radio || system_speaks || p.phrase_cache->lookup(key).has_value();
  if (whole) {
    auto line = co_await synthesize(p.style, said, settings.voice, speaker, p, settings.speech_rate, radio);
    if (!line) {
      co_return std::unexpected(std::move(line.error()));
    }
    co_return AnswerAudio{std::move(*line), nullptr};
  }

  const SynthesisRequest request = build_request(p, said, station_voice, speaker, p.style, settings.speech_rate);
  if (auto disk = lookup_speech_cache(p, request, true)) {
    audio::RadioVoice processed = audio::pipeline::apply_radio_voice(std::move(*disk), true, speaker, p.clock);
    p.phrase_cache->store(std::move(key), processed.samples);
    co_return AnswerAudio{understand_cached_line(std::move(processed.samples), processed.radio_ms), nullptr};
  }

  audio::activity::post_owned("audio", fmt::format("streaming synthesis in {}", station_voice));
  p.last_network_use.store(p.clock.unix_ms(), std::memory_order_relaxed);
  auto streamed = co_await audio::resilience::retry(
      "synthesis", audio::resilience::SYNTHESIS_POLICY, audio::resilience::retries(), p.clock,
      [&] { return understand_stream_attempt(p, request, key, speaker); });
  if (streamed) {
    co_return AnswerAudio{std::move(streamed->first), std::move(streamed->pieces)};
  }
  const std::string stream_error = after_attempts(streamed.error().last_error, streamed.error().attempts);
  auto again = co_await understand_whole_network_attempt(p, request, said, speaker);
  if (!again) {
    std::string failed = fmt::format("{}; said whole: {}", stream_error, again.error());
    // The network voice is down: the system voice says this answer too rather
    // than leaving the pilot without it (the outage now routes it first).
    const auto* fallback = p.system_voice.get();
    if (fallback == nullptr || !*fallback) co_return std::unexpected(std::move(failed));
    p.outage.mark_down(p.clock.now());
    auto line = co_await synthesize(p.style, said, settings.voice, speaker, p, settings.speech_rate, radio);
    if (!line) co_return std::unexpected(fmt::format("{}; then: {}", failed, line.error()));
    co_return AnswerAudio{std::move(*line), nullptr};
  }
  co_return AnswerAudio{std::move(*again), nullptr};
}

}  // namespace avrel::core::pipeline
