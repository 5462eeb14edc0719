#pragma once
// The system voice: speaks with a text-to-speech voice installed on the
// machine (SAPI on Windows, espeak-ng on Linux), chosen from the request's
// language and the region setting. No network, no key.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/thread_pool.hpp>

#include <avrel/platform/system_voice.hpp>
#include <avrel/tts/voice.hpp>

namespace avrel::tts {

using platform::system_voice::SapiVoice;
using platform::system_voice::SpeechEngine;

// Hands a job to threads that may block; false when they take no more (the
// job is then dropped without running).
using BlockingJobs = std::function<bool(std::move_only_function<void()>)>;

inline constexpr std::array<std::string_view, 8> kEnglishRegions{"US", "GB", "AU", "IE", "CA", "NZ", "ZA", "IN"};
inline constexpr std::array<std::string_view, 8> kSpanishRegions{"AR", "UY", "419", "MX", "US", "CO", "CL", "ES"};

class SystemVoice final : public Voice {
 public:
  // `region` is the region setting: two ASCII letters become the preferred
  // region (upper-cased); anything else ("auto", "_base") gives none. Renders
  // run on `blocking` when given, else on a small pool of the voice's own. A
  // render counts as work of the caller's context until its result is handed
  // back there: give the jobs of the runtime that context belongs to, whose
  // shutdown waits for them (the voice's own pool would post into a context
  // that may already be going away).
  SystemVoice(std::string_view region, std::shared_ptr<SpeechEngine> engine, BlockingJobs blocking = {});
  ~SystemVoice() override;

  std::string name() const override { return "system"; }
  std::string model() const override { return {}; }
  asio::awaitable<void> warm_up() override { co_return; }
  asio::awaitable<bool> check() override { co_return true; }
  asio::awaitable<std::expected<SynthesisStats, SynthesisError>> synthesize_streamed(SpeechRequest request,
                                                                                     Sink sink) override;
  bool is_local() const override { return true; }
  std::vector<VoiceEntry> voices() const override;
  asio::awaitable<std::expected<Synthesis, SynthesisError>> synthesize(SpeechRequest request) override;

  const std::optional<std::string>& region() const noexcept { return region_; }

  // system_voice::speak, system_voice::pick_voice and system_voice::list_voices.
  asio::awaitable<std::expected<Synthesis, SynthesisError>> speak(SpeechRequest request);
  std::optional<SapiVoice> pick_voice(Language language) const;
  std::vector<VoiceEntry> list_voices() const;

 private:
  const std::vector<SapiVoice>& installed() const;
  asio::awaitable<std::expected<platform::system_voice::Rendered, std::string>> render(SapiVoice voice,
                                                                                      std::string text, float speed);

  std::optional<std::string> region_;
  std::shared_ptr<SpeechEngine> engine_;
  std::unique_ptr<asio::thread_pool> own_pool_;
  BlockingJobs blocking_;
  mutable std::once_flag filled_;
  mutable std::vector<SapiVoice> voices_;
};

// The platform's voice: SystemVoice over the platform engine.
std::shared_ptr<SystemVoice> system_voice_new(std::string_view region, BlockingJobs blocking = {});

namespace system_voice {

// 0 for the preferred region, 1 + the position in the language's region list,
// else the list's length + 1 (9), also for an empty region part.
std::uint32_t voice_score(std::string_view region_part, Language language, const std::optional<std::string>& preferred);
// Linear interpolation from `from` Hz to `to` Hz; a copy when from is 0 or equal to to.
std::vector<float> resample_linear(std::span<const float> samples, std::uint32_t from, std::uint32_t to);

}  // namespace system_voice
}  // namespace avrel::tts
