#ifndef _WIN32

#include <avrel/platform/system_voice.hpp>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include <espeak-ng/speak_lib.h>

namespace avrel::platform::system_voice {
namespace {

// espeak-ng keeps global state and is not reentrant: one lock for every call.
std::mutex& espeak_lock() {
  static std::mutex m;
  return m;
}

// Under the lock: initialises once; the output rate, or 0 when it failed.
int espeak_rate_locked() {
  static int rate = -2;
  if (rate == -2) {
    rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
  }
  return rate > 0 ? rate : 0;
}

struct Collector {
  std::vector<float>* out = nullptr;
};
Collector* current_collector = nullptr;  // only touched under the lock

int on_samples(short* wav, int count, espeak_EVENT*) {
  if (current_collector != nullptr && wav != nullptr && count > 0) {
    auto& out = *current_collector->out;
    out.reserve(out.size() + static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) out.push_back(static_cast<float>(wav[i]) / 32768.0f);
  }
  return 0;
}

// "en-us" -> "en-US", "es-419" -> "es-419", "en-gb-scotland" -> "en-GB-scotland".
std::string locale_of(std::string_view language) {
  std::string out(language);
  const std::size_t dash = out.find('-');
  if (dash == std::string::npos) return out;
  std::size_t end = out.find('-', dash + 1);
  if (end == std::string::npos) end = out.size();
  for (std::size_t i = dash + 1; i < end; ++i) {
    if (out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 'a' + 'A');
  }
  return out;
}

// espeak-ng's UTF-8 reader looks a few bytes past the terminating NUL (a lead byte at the end of
// the text takes the NUL and what follows as its continuation), so a buffer of exactly text + NUL
// can end at a page boundary and fault. The text goes in a copy with zeros well beyond its end.
constexpr std::size_t kInputPadding = 16;

class EspeakEngine final : public SpeechEngine {
 public:
  std::vector<SapiVoice> installed_voices() override {
    std::lock_guard lock(espeak_lock());
    std::vector<SapiVoice> out;
    if (espeak_rate_locked() == 0) return out;
    const espeak_VOICE** voices = espeak_ListVoices(nullptr);
    for (std::size_t i = 0; voices != nullptr && voices[i] != nullptr; ++i) {
      const espeak_VOICE* v = voices[i];
      if (v->identifier == nullptr || v->languages == nullptr) continue;
      // languages: a priority byte, then a language name, repeated; the first counts.
      const char* language = v->languages + 1;
      out.push_back({v->identifier, v->name != nullptr ? v->name : "", locale_of(language)});
    }
    return out;
  }

  std::expected<Rendered, std::string> render(const SapiVoice& voice, std::string_view text, float speed) override {
    return espeak::render_input(voice, espeak::padded_input(text), speed);
  }
};

}  // namespace

namespace espeak {

std::vector<char> padded_input(std::string_view text) {
  std::vector<char> out(text.size() + kInputPadding, '\0');
  std::copy(text.begin(), text.end(), out.begin());
  return out;
}

std::expected<Rendered, std::string> render_input(const SapiVoice& voice, std::span<const char> input, float speed) {
  std::lock_guard lock(espeak_lock());
  const int rate = espeak_rate_locked();
  if (rate == 0) return std::unexpected("espeak-ng could not be initialised.");
  if (espeak_SetVoiceByName(voice.id.c_str()) != EE_OK) {  // the identifier, e.g. "roa/es-419"
    return std::unexpected("the system voice " + voice.id + " has gone");
  }
  const float wanted = std::isfinite(speed) ? speed : 1.0f;
  const long wpm = std::lround(std::clamp(espeakRATE_NORMAL * wanted, 80.0f, 450.0f));
  espeak_SetParameter(espeakRATE, static_cast<int>(wpm), 0);
  Rendered rendered;
  rendered.sample_rate = static_cast<std::uint32_t>(rate);
  Collector collector{&rendered.samples};
  current_collector = &collector;
  espeak_SetSynthCallback(&on_samples);
  // Plain UTF-8 text only: markup (espeakSSML) would let the text steer the engine.
  const espeak_ERROR result =
      espeak_Synth(input.data(), input.size(), 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
  espeak_Synchronize();
  current_collector = nullptr;
  if (result != EE_OK) return std::unexpected("espeak-ng could not speak the text.");
  return rendered;
}

}  // namespace espeak

std::shared_ptr<SpeechEngine> make_espeak_engine() { return std::make_shared<EspeakEngine>(); }

std::shared_ptr<SpeechEngine> make_system_engine() { return make_espeak_engine(); }

}  // namespace avrel::platform::system_voice

#endif  // !_WIN32
