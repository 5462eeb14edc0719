#pragma once
// Benchmark support for the voice benchmarks: a voice that hands every call to
// the real voice it wraps, for a benchmark to override the synthesis calls it
// times. It stands in as the network voice, so it never reports itself local.

#include <avrel/tts/voice.hpp>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace avrel::bench {

class PassThroughVoice : public tts::Voice {
 public:
  explicit PassThroughVoice(std::shared_ptr<tts::Voice> inner) : inner_(std::move(inner)) {}

  std::string name() const override { return inner_->name(); }
  std::string model() const override { return inner_->model(); }
  asio::awaitable<void> warm_up() override { return inner_->warm_up(); }
  asio::awaitable<bool> check() override { return inner_->check(); }
  bool is_local() const override { return false; }
  std::vector<tts::VoiceEntry> voices() const override { return inner_->voices(); }
  asio::awaitable<std::expected<tts::Synthesis, tts::SynthesisError>> synthesize(tts::SpeechRequest r) override {
    return inner_->synthesize(std::move(r));
  }
  asio::awaitable<std::expected<tts::SynthesisStats, tts::SynthesisError>> synthesize_streamed(
      tts::SpeechRequest r, tts::Sink sink) override {
    return inner_->synthesize_streamed(std::move(r), std::move(sink));
  }

 protected:
  std::shared_ptr<tts::Voice> inner_;
};

}  // namespace avrel::bench
