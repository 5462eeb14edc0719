#pragma once
// Streamed synthesis of a radio answer: the network voice's stream is cut at
// pauses into pieces, each piece gets the station's radio voice, the first is
// handed back to the waiting turn and the later ones go into the
// transmission's piece queue for the radio player. A stream that breaks after
// the pilot heard part of it is said again whole.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>

#include <avrel/audio/chunker.hpp>
#include <avrel/audio/effect.hpp>
#include <avrel/audio/radio.hpp>
#include <avrel/core/voice/pipeline_speak.hpp>

namespace avrel::core {

struct StreamFailure {
  std::string message;
  bool retryable = false;
  friend bool operator==(const StreamFailure&, const StreamFailure&) = default;
};

struct StreamStart {
  SpokenLine first;
  std::shared_ptr<audio::PieceQueue> pieces;
};

using FirstAudio = std::expected<SpokenLine, StreamFailure>;
using FirstAudioChannel = asio::experimental::concurrent_channel<void(asio::error_code, FirstAudio)>;

// The one-message sending side of the first-audio channel; dropping it unsent
// closes the channel, so the waiting turn learns the task ended without audio.
class FirstAudioSender {
 public:
  explicit FirstAudioSender(std::shared_ptr<FirstAudioChannel> channel) : channel_(std::move(channel)) {}
  FirstAudioSender(FirstAudioSender&& other) noexcept : channel_(std::move(other.channel_)) {}
  FirstAudioSender& operator=(FirstAudioSender&&) = delete;
  FirstAudioSender(const FirstAudioSender&) = delete;
  ~FirstAudioSender();
  bool held() const noexcept { return channel_ != nullptr; }
  // Sends and lets go; a receiver that is gone drops the message.
  void send(FirstAudio message);

 private:
  std::shared_ptr<FirstAudioChannel> channel_;
};

// Everything the stream task needs, copied out of the pipeline.
struct StreamJob {
  SynthesisRequest request;
  std::shared_ptr<tts::Voice> network_voice;
  std::shared_ptr<PhraseCache> phrase_cache;
  std::optional<UsageSink> usage_sink;
  std::optional<tts::SpeechCache> speech_cache;
  asio::any_io_executor blocking;
  audio::Clock* clock = nullptr;
  tts::Language language = tts::Language::English;
  std::string phrase_key;
  std::string speaker;
  FirstAudioSender first;
  audio::PieceSender pieces;
  // Off only to measure the chain without the radio voice; the turn always
  // streams with it.
  bool radio_effect = true;
  // Set on the job's executor when the job has ended: after that the request
  // is no longer cancelled.
  std::shared_ptr<bool> ended;
};

// The state the voice writes into while it streams.
struct StreamSink {
  StreamSink(FirstAudioSender first_sender, audio::PieceSender piece_sender, audio::Clock& clock_,
             std::string_view speaker);

  FirstAudioSender first;
  audio::PieceSender pieces_out;
  audio::Clock& clock;
  audio::Instant start;
  std::uint32_t first_byte_ms = 0;
  audio::Chunker chunker;
  audio::RadioEffect radio;
  std::vector<float> raw;
  std::vector<float> processed;
  std::uint64_t radio_us = 0;
  std::uint32_t pieces = 0;
  bool radio_effect = true;
};

namespace pipeline {

asio::awaitable<std::expected<StreamStart, StreamFailure>> start_stream_synthesis(Pipeline& p,
                                                                                  SynthesisRequest request,
                                                                                  std::string phrase_key,
                                                                                  std::string speaker);
asio::awaitable<void> stream_synthesis(StreamJob job);
void stream_sink_write(StreamSink& sink, std::span<const float> samples);
void send_stream_chunk(StreamSink& sink, std::vector<float> piece, bool last);

}  // namespace pipeline
}  // namespace avrel::core
