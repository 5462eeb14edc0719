#pragma once
// The text-to-speech interface: every line the core speaks becomes mono
// 32-bit float audio at 24,000 Hz through a `Voice` (the network voice or the
// system voice), and the types that cross it.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include <avrel/tts/language.hpp>

namespace avrel::tts {

inline constexpr std::uint32_t kOutputRate = 24'000;

struct SpeechRequest {
  std::string text;
  std::string voice;  // the network voice requires one of its names; the system voice ignores it
  Language language = Language::English;
  std::optional<std::string> instructions;  // speaking style (pace, tone)
  float speed = 1.0f;
};

// All fields saturate at the largest 32-bit value.
struct SynthesisStats {
  std::uint32_t characters = 0;  // Unicode scalar values of the text
  std::uint32_t audio_ms = 0;    // samples * 1000 / 24000
  std::uint32_t total_ms = 0;
  std::uint32_t first_byte_ms = 0;
  std::uint32_t first_audio_ms = 0;
};

struct Synthesis {
  std::vector<float> samples;
  std::uint32_t total_ms = 0;
  std::uint32_t first_byte_ms = 0;
};

struct VoiceEntry {
  std::string voice;
  Language language = Language::English;
  friend bool operator==(const VoiceEntry&, const VoiceEntry&) = default;
};

struct SynthesisError {
  enum class Kind : std::uint8_t {
    NoCredential,
    Rejected,
    RateLimited,
    Status,
    Unreachable,
    UnreadableAudio,
    VoiceUnavailable,
  };
  Kind kind = Kind::Unreachable;
  std::uint32_t retry_after_ms = 0;  // RateLimited
  std::uint16_t code = 0;            // Status
  std::string text;                  // Status body, Unreachable / UnreadableAudio text, VoiceUnavailable voice

  static SynthesisError no_credential() { return {Kind::NoCredential, 0, 0, {}}; }
  static SynthesisError rejected() { return {Kind::Rejected, 0, 0, {}}; }
  static SynthesisError rate_limited(std::uint32_t ms) { return {Kind::RateLimited, ms, 0, {}}; }
  static SynthesisError status(std::uint16_t code, std::string body) { return {Kind::Status, 0, code, std::move(body)}; }
  static SynthesisError unreachable(std::string text) { return {Kind::Unreachable, 0, 0, std::move(text)}; }
  static SynthesisError unreadable_audio(std::string text) { return {Kind::UnreadableAudio, 0, 0, std::move(text)}; }
  static SynthesisError voice_unavailable(std::string voice) { return {Kind::VoiceUnavailable, 0, 0, std::move(voice)}; }
  friend bool operator==(const SynthesisError&, const SynthesisError&) = default;
};

// "no credential configured for this provider", "the voice {} is not available from this provider", ...
std::string describe_error(const SynthesisError& error);

// Receives consecutive pieces of the audio; called on the awaiting task, never concurrently.
using Sink = std::function<void(std::span<const float>)>;

class Voice {
 public:
  virtual ~Voice() = default;
  virtual std::string name() const = 0;
  virtual std::string model() const = 0;
  virtual asio::awaitable<void> warm_up() = 0;
  virtual asio::awaitable<bool> check() = 0;
  virtual asio::awaitable<std::expected<SynthesisStats, SynthesisError>> synthesize_streamed(SpeechRequest request,
                                                                                             Sink sink) = 0;
  virtual bool is_local() const = 0;
  virtual std::vector<VoiceEntry> voices() const = 0;
  virtual asio::awaitable<std::expected<Synthesis, SynthesisError>> synthesize(SpeechRequest request) = 0;
};

// Helpers shared by the voices.
std::uint32_t count_characters(std::string_view text) noexcept;
std::uint32_t audio_ms_of(std::size_t samples) noexcept;

}  // namespace avrel::tts
