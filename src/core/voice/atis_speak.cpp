/*
 * Turns one sentence into trimmed samples, from the speech cache if it can and from the voice
 * chain if not. A sentence first waits for a permit and keeps it until its coroutine ends, so the
 * permit count bounds the cache and synthesis work together.
 */
#include "avrel/core/voice/atis_speak.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

#include <avrel/audio/chunker.hpp>

namespace avrel::core {

// The channel's capacity equals the permit count, so the tokens put in here fill it exactly.
SentencePermits::SentencePermits(asio::any_io_executor ex, std::size_t permits) : tokens_(std::move(ex), permits) {
  for (std::size_t i = 0; i < permits; ++i) {
    (void)tokens_.try_send(asio::error_code{}, true);
  }
}

asio::awaitable<bool> SentencePermits::acquire() {
  // as_tuple delivers a channel error as a value, so a closed channel gives false instead of
  // throwing.
  auto [ec, token] = co_await tokens_.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  co_return !ec && token;
}

void SentencePermits::release() { (void)tokens_.try_send(asio::error_code{}, true); }

void SentencePermits::close() { tokens_.close(); }

namespace pipeline {
asio::awaitable<std::expected<SentenceAudio, std::string>> synthesize_sentence(
    std::string text, std::string voice, std::string speaker, std::optional<std::string> style,
    std::shared_ptr<SentencePermits> permits, std::shared_ptr<Pipeline> pipeline, float speech_rate) {
  PermitHold hold(permits);
  // Without a permit object there is no limit. A false answer does not stop the sentence; it goes
  // on with nothing to give back.
  if (permits) {
    hold.held = co_await permits->acquire();
  }
  Pipeline& p = *pipeline;
  const SynthesisRequest request = build_request(p, text, voice, speaker, style.value_or(std::string{}), speech_rate);

  if (auto disk = lookup_speech_cache(p, request, true)) {
    SentenceAudio audio;
    audio.samples = std::move(*disk);
    audio.from_disk = true;
    co_return audio;
  }

  ChainOutcome outcome = co_await voice_chain(p, audio::resilience::SYNTHESIS_POLICY, request);
  SentenceAudio audio;
  audio.synthesis_ms = outcome.audio.total_ms;
  audio.first_byte_ms = outcome.audio.first_byte_ms;
  switch (outcome.kind) {
    case ChainOutcome::Kind::AllFailed:
      co_return std::unexpected(std::move(outcome.message));
    // Returns before the usage record and the cache save, so the system voice is never stored
    // under this request.
    case ChainOutcome::Kind::SystemAudio:
      audio.samples = audio::chunker::trim_silence(outcome.audio.samples, tts::kOutputRate);
      audio.system_voice = true;
      co_return audio;
    case ChainOutcome::Kind::NetworkAudio:
      break;
  }
  // The length counted is that of the audio before trimming.
  record_synthesis_usage(p, tts::count_characters(text), ms_of_samples(outcome.audio.samples.size()));
  audio.samples = audio::chunker::trim_silence(outcome.audio.samples, tts::kOutputRate);
  save_to_speech_cache(p, request, audio.samples);
  co_return audio;
}

}  // namespace pipeline
}  // namespace avrel::core
