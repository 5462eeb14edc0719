#pragma once
// One ATIS sentence turned into audio: the same voice chain and speech cache
// as every other line, without the phrase cache, the station voice or the
// radio voice (the recording itself is what gets played). A shared permit
// count limits how many sentences of a recording are synthesised at once.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>

#include <avrel/core/voice/pipeline_speak.hpp>

namespace avrel::core {

// A counting semaphore for tasks: acquire waits while no permit is free; once
// closed, acquiring answers at once without a permit.
class SentencePermits {
 public:
  SentencePermits(asio::any_io_executor ex, std::size_t permits);
  SentencePermits(const SentencePermits&) = delete;
  SentencePermits& operator=(const SentencePermits&) = delete;

  // True when a permit was taken (it must be given back with release).
  asio::awaitable<bool> acquire();
  void release();
  void close();

 private:
  asio::experimental::concurrent_channel<void(asio::error_code, bool)> tokens_;
};

// Gives a permit back however the holder ends.
struct PermitHold {
  std::shared_ptr<SentencePermits> permits;
  bool held = false;
  explicit PermitHold(std::shared_ptr<SentencePermits> p) : permits(std::move(p)) {}
  PermitHold(const PermitHold&) = delete;
  PermitHold& operator=(const PermitHold&) = delete;
  ~PermitHold() { release_now(); }
  void release_now() {
    if (held && permits) permits->release();
    held = false;
  }
};

struct SentenceAudio {
  std::vector<float> samples;  // 24,000 Hz mono, trimmed
  bool from_disk = false;
  bool system_voice = false;
  std::uint32_t synthesis_ms = 0;
  std::uint32_t first_byte_ms = 0;
};

namespace pipeline {

asio::awaitable<std::expected<SentenceAudio, std::string>> synthesize_sentence(
    std::string text, std::string voice, std::string speaker, std::optional<std::string> style,
    std::shared_ptr<SentencePermits> permits, std::shared_ptr<Pipeline> pipeline, float speech_rate);

}  // namespace pipeline
}  // namespace avrel::core
