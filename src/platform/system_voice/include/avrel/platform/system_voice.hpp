#pragma once
// The system's own text-to-speech engine behind one small interface: SAPI 5 on
// Windows, espeak-ng on Linux. The voice choice and the Voice interface live in
// the tts library; this layer only lists installed voices and renders text.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::platform::system_voice {

// One installed voice.
struct SapiVoice {
  std::string id;      // the engine's identifier, used again to render
  std::string name;    // display name; may be empty
  std::string locale;  // "en-US", a bare "en" or "es", or empty
  friend bool operator==(const SapiVoice&, const SapiVoice&) = default;
};

struct Rendered {
  std::vector<float> samples;  // mono
  std::uint32_t sample_rate = 0;
};

class SpeechEngine {
 public:
  virtual ~SpeechEngine() = default;
  // Never fails: every failure gives an empty list.
  virtual std::vector<SapiVoice> installed_voices() = 0;
  // Blocking. The error is a full sentence for the log and the caller.
  virtual std::expected<Rendered, std::string> render(const SapiVoice& voice, std::string_view text, float speed) = 0;
};

// The platform's engine: SAPI on Windows, espeak-ng elsewhere.
std::shared_ptr<SpeechEngine> make_system_engine();

// espeak-ng (not on Windows). The library is not reentrant: every call into it
// is serialised by one process-wide lock. Text is always plain (never markup).
std::shared_ptr<SpeechEngine> make_espeak_engine();

#ifndef _WIN32
namespace espeak {
// The copy of a text that espeak-ng is given: the text, then zeros well past
// its end (its UTF-8 reader looks a few bytes beyond the terminating NUL).
std::vector<char> padded_input(std::string_view text);
// The engine's render of such a copy, read where it lies (the engine's
// render is this on padded_input of its text).
std::expected<Rendered, std::string> render_input(const SapiVoice& voice, std::span<const char> input, float speed);
}  // namespace espeak
#endif

// The rules the Windows engine reads SAPI's attributes with, kept portable.
namespace sapi {

// A Windows language identifier to a locale ("en-US", bare "en"/"es", or empty).
std::string locale_for_lcid(std::uint32_t lcid);
// The "Language" attribute of a voice token: the first of its ";"-separated
// hexadecimal identifiers, trimmed; empty on any failure.
std::string locale_of_language_attribute(std::string_view attribute);
// SAPI's rate for a speed: nearest integer of (speed - 1) * 10 in single
// precision, halves away from zero, NaN as 0, limited to -3 ... 3.
std::int32_t rate_for_speed(float speed);

}  // namespace sapi
}  // namespace avrel::platform::system_voice
