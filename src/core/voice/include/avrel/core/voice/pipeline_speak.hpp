#pragma once
// Saying one line: the voice for the speaking station, the phrase cache and
// the on-disk speech cache, the voice chain (the network voice under the
// synthesis retry policy, the system voice as its substitute, and the outage
// that makes the system voice speak first for a while), usage, trimming and
// the radio voice.

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <avrel/audio/clock.hpp>
#include <avrel/audio/resilience.hpp>
#include <avrel/core/voice/voice_settings.hpp>
#include <avrel/tts/cache.hpp>
#include <avrel/tts/voice.hpp>
#include <avrel/usage/usage.hpp>

namespace avrel::llm {
class LanguageModel;
}

namespace avrel::core {

inline constexpr std::string_view kPipelineLogTarget = "AvrelCore::pipeline";
inline constexpr std::size_t kPhraseCacheEntries = 32;

// What is handed to a voice.
struct SynthesisRequest {
  std::string text;  // prepared for synthesis
  std::string voice;
  tts::Language language = tts::Language::English;
  std::string speaker;
  std::optional<std::string> instructions;
  float speed = 1.0F;

  tts::SpeechRequest speech() const { return {text, voice, language, instructions, speed}; }
};

enum class VoiceRoute : std::uint8_t { Network, SystemFirst, Probe };

// When the network voice was last found failing.
class VoiceOutage {
 public:
  static constexpr audio::Duration kSystemFirstWindow = std::chrono::seconds(30);

  VoiceRoute route(audio::Instant now) const;
  void mark_down(audio::Instant at);
  void answered_again();
  std::optional<audio::Instant> marked() const { return state_.peek(); }
  // For tests of the poisoned state.
  Poisonable<std::optional<audio::Instant>>& state() noexcept { return state_; }

 private:
  Poisonable<std::optional<audio::Instant>> state_;
};

struct PhraseEntry {
  std::string key;
  std::vector<float> samples;
};

// The 32 most recently stored finished lines, oldest first.
class PhraseCache {
 public:
  std::optional<std::vector<float>> lookup(std::string_view key);
  void store(std::string key, std::span<const float> samples);
  std::vector<std::string> keys() const;
  Poisonable<std::deque<PhraseEntry>>& entries() noexcept { return entries_; }

 private:
  mutable Poisonable<std::deque<PhraseEntry>> entries_;
};

// Records one synthesis for a provider and model.
using UsageSink = std::function<void(std::string_view provider, std::string_view model, const usage::UsageCounters&)>;
// The sink into the process's usage table.
UsageSink process_usage_sink();

// The voice pipeline, shared by reference between every task that speaks.
struct Pipeline {
  Pipeline(std::shared_ptr<tts::Voice> network, audio::Clock& clock, asio::any_io_executor blocking,
           VoiceSettings settings = {}, bool spanish = false, std::string style = {});

  std::shared_ptr<tts::Voice> network_voice;
  audio::Clock& clock;
  asio::any_io_executor blocking;  // disk work
  SetOnceValue<std::shared_ptr<tts::Voice>> system_voice;
  VoiceOutage outage;
  std::atomic<std::uint64_t> last_network_use{0};
  Poisonable<VoiceSettings> settings;
  std::shared_ptr<PhraseCache> phrase_cache = std::make_shared<PhraseCache>();
  SetOnceValue<tts::SpeechCache> speech_cache;
  SetOnceValue<UsageSink> usage_sink;
  ModelSlot<llm::LanguageModel> model;
  // The local model the interpretation retries alternate with: set once, never cleared.
  ModelSlot<llm::LanguageModel> standby_model;
  // The instructor's own model when it differs from the controller's; replaced on a change of model.
  ModelSlot<llm::LanguageModel> instructor_model;
  bool spanish = false;
  std::string style;

  tts::Language language() const noexcept { return spanish ? tts::Language::Spanish : tts::Language::English; }
};

// A finished line.
struct SpokenLine {
  std::vector<float> samples;
  std::uint32_t first_byte_ms = 0;
  std::uint32_t first_audio_ms = 0;
  std::uint32_t synthesis_ms = 0;
  std::uint32_t radio_ms = 0;
  bool cached = false;
};

struct ChainOutcome {
  enum class Kind : std::uint8_t { NetworkAudio, SystemAudio, AllFailed };
  Kind kind = Kind::AllFailed;
  tts::Synthesis audio;
  std::string message;  // AllFailed
};

namespace pipeline {

// Settings and handles.
VoiceSettings voice_settings(const Pipeline& p);
float speech_rate(const Pipeline& p);
bool voice_flag(const Pipeline& p);
bool apply_voice_setting(Pipeline& p, std::string_view key, std::string_view value);
std::string voice_for_station(const Pipeline& p, std::string_view asked, std::string_view speaker);
void set_model(Pipeline& p, std::shared_ptr<llm::LanguageModel> model);
void set_standby_model(Pipeline& p, std::shared_ptr<llm::LanguageModel> model);
void set_instructor_model(Pipeline& p, std::shared_ptr<llm::LanguageModel> model);
void set_usage_sink(Pipeline& p, UsageSink sink);
void set_speech_cache(Pipeline& p, tts::SpeechCache cache);
void set_system_voice(Pipeline& p, std::shared_ptr<tts::Voice> voice);

// The voice instructions for a style and a language (none when empty).
std::optional<std::string> voice_instructions(std::string_view style, tts::Language language);
// voice|radio|rate|text, the rate in its shortest exact form.
std::string phrase_key(std::string_view voice, bool radio, float rate, std::string_view text);
SynthesisRequest build_request(const Pipeline& p, std::string_view text, std::string_view voice,
                               std::string_view speaker, std::string_view style, float speech_rate);

// Caches.
std::optional<std::vector<float>> cached_phrase_audio(Pipeline& p, std::string_view key);
void cache_phrase_audio(PhraseCache& cache, std::string key, std::span<const float> samples);
tts::SpeechCacheKey speech_cache_record(const tts::Voice& network, tts::Language language,
                                        const SynthesisRequest& request);
std::optional<std::vector<float>> lookup_speech_cache(Pipeline& p, const SynthesisRequest& request, bool radio);
void spawn_cache_write(asio::any_io_executor blocking, tts::SpeechCache cache, tts::SpeechCacheKey key,
                       std::vector<float> samples);
void save_to_speech_cache(Pipeline& p, const SynthesisRequest& request, std::span<const float> samples);

// Usage of the network voice: characters and milliseconds, saturated.
void record_synthesis_usage(Pipeline& p, std::uint64_t characters, std::uint64_t milliseconds);
std::uint64_t ms_of_samples(std::size_t samples) noexcept;

// The voice chain.
asio::awaitable<std::expected<tts::Synthesis, std::string>> system_voice_attempt(Pipeline& p,
                                                                                 const SynthesisRequest& request,
                                                                                 std::string why);
asio::awaitable<bool> recover_synthesis(Pipeline& p);
asio::awaitable<ChainOutcome> voice_chain(Pipeline& p, const audio::ResiliencePolicy& policy,
                                          const SynthesisRequest& request);
asio::awaitable<void> warm_up(Pipeline& p);

// One line.
asio::awaitable<std::expected<SpokenLine, std::string>> synthesize_line(std::string style, std::string text,
                                                                        std::string voice, std::string speaker,
                                                                        Pipeline& p, float speech_rate, bool radio,
                                                                        audio::ResiliencePolicy policy);
asio::awaitable<std::expected<SpokenLine, std::string>> synthesize(std::string style, std::string text,
                                                                   std::string voice, std::string speaker,
                                                                   Pipeline& p, float speech_rate, bool radio);

}  // namespace pipeline
}  // namespace avrel::core
