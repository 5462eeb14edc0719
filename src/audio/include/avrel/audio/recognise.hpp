#pragma once
// Recognition of one transmission: cut the silence around the pilot's
// speech, send it to speech recognition with vocabulary hints under the
// recognition retry policy, and tell the turn what was heard, that nothing
// was said, or that recognition failed.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>

#include <avrel/audio/chunker.hpp>
#include <avrel/audio/clock.hpp>
#include <avrel/stt/openai.hpp>
#include <avrel/stt/vocabulary.hpp>

namespace avrel::audio {

// A session record this step writes: kind "error" (stage, message) or
// "silence" (reason).
struct RecognitionRecord {
  std::string kind;
  std::uint64_t at_ms = 0;
  std::string stage;
  std::string message;
  std::string reason;
};

// What recognition uses of the pipeline, the responder and the session log.
struct RecognitionServices {
  stt::Recogniser* recogniser = nullptr;
  std::function<std::optional<stt::Vocabulary>()> responder_vocabulary;  // none: the default
  stt::Vocabulary default_vocabulary;
  stt::Language language = stt::Language::English;
  std::function<void(const RecognitionRecord&)> write_record;
  Clock* clock = nullptr;
  std::atomic<std::uint32_t>* retries = nullptr;  // null: the process-wide counter
};

// A transcript to hand to understanding, with the trimmed clip it came from.
struct Heard {
  std::string transcript;
  SampleRange trimmed;
  Instant start{};
  std::uint32_t recognition_ms = 0;
};
struct RecognisedSilent {
  std::uint32_t recognition_ms = 0;
};
struct RecognitionFailed {
  std::string stage;
  std::string message;
  std::uint32_t total_ms = 0;
};
using RecognitionOutcome = std::variant<Heard, RecognisedSilent, RecognitionFailed>;

namespace pipeline {

// The fixed words appended to the hints, per language.
const std::vector<std::string_view>& fixed_vocabulary(stt::Language language);
// The hint list: the vocabulary's hints, then the fixed words of the language.
std::vector<std::string> recognition_hints(const stt::Vocabulary& vocabulary, stt::Language language);

// The samples are mono 16,000 Hz as captured. A Heard outcome is handed on to
// understanding by the caller, with the samples of its trimmed range.
asio::awaitable<RecognitionOutcome> recognise(const RecognitionServices& services, std::span<const float> samples);

}  // namespace pipeline
}  // namespace avrel::audio
