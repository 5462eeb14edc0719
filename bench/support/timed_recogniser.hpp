#pragma once
// Benchmark support for the voice benchmarks: a recogniser that hands every
// call to the real one it wraps and notes, through the benchmark's own marks,
// when a transcription request went and when its answer came.

#include <avrel/stt/openai.hpp>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>

namespace avrel::bench {

class TimedRecogniser final : public stt::Recogniser {
 public:
  TimedRecogniser(std::shared_ptr<stt::Recogniser> inner, std::function<void()> sent, std::function<void()> heard)
      : inner_(std::move(inner)), sent_(std::move(sent)), heard_(std::move(heard)) {}
  std::string name() const override { return inner_->name(); }
  bool is_local() const override { return inner_->is_local(); }
  std::string model() const override { return inner_->model(); }
  asio::awaitable<void> warm_up() override { return inner_->warm_up(); }
  asio::awaitable<std::expected<stt::Transcript, stt::RecognitionError>> transcribe(
      std::span<const float> samples, stt::RecognitionRequest request) override {
    // Copies in the frame: the marks outlive the call even if the wrapper does not.
    auto inner = inner_;
    auto heard_mark = heard_;
    sent_();
    auto heard = co_await inner->transcribe(samples, std::move(request));
    heard_mark();
    co_return heard;
  }

 private:
  std::shared_ptr<stt::Recogniser> inner_;
  std::function<void()> sent_;
  std::function<void()> heard_;
};

}  // namespace avrel::bench
