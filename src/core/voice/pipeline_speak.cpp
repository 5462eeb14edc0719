/*
 * Turns a line of text into samples ready to play. A line is looked for in the memory cache, then
 * in the disk cache, and only then sent through the voice chain, after which the radio effect is
 * applied. The chain chooses between the network voice and the system voice by an outage memory
 * shared by all lines: a failure puts the system voice first for a while, then a probe decides.
 * System voice audio is kept in neither cache. Model, settings and cache handles sit behind their
 * own locks or set-once slots.
 */
#include "avrel/core/voice/pipeline_speak.hpp"

#include <algorithm>
#include <limits>
#include <utility>
#include <variant>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <fmt/format.h>

#include <avrel/audio/activity.hpp>
#include <avrel/audio/chunker.hpp>
#include <avrel/audio/effect.hpp>
#include <avrel/common/log.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/phraseology/spoken.hpp>

namespace avrel::core {

namespace logging = common::logging;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

namespace {

// The timeout warning in system_voice_attempt writes this as a literal 8000 ms, so the two have to
// change together.
constexpr audio::Duration kSystemVoiceDeadline = 8s;
// A line that triggers the probe waits for it, so this is the longest delay a probe can add before
// the line is spoken.
constexpr audio::Duration kProbeDeadline = 3s;
constexpr std::string_view kNetworkDown = "the network voice is down";
// Appended to the style for Spanish lines so that the cloud voice does not
// read Spanish text with an English accent.
constexpr std::string_view kSpanishInstruction = "Speak in Spanish.";

phraseology::Language phrase_language(tts::Language l) noexcept {
  return l == tts::Language::Spanish ? phraseology::Language::Spanish : phraseology::Language::English;
}

std::string attempts_text(const audio::RetryFailure& failure) {
  return fmt::format("{} (after {} attempt{})", failure.last_error, failure.attempts,
                     failure.attempts == 1 ? "" : "s");
}

}  // namespace

// ---- outage ------------------------------------------------------------------

VoiceRoute VoiceOutage::route(audio::Instant now) const {
  // A poisoned state may hold a half-written time, so it is not trusted and the network voice is
  // used as if no outage were known.
  const auto s = state_.peek();
  if (state_.poisoned() || !s) {
    return VoiceRoute::Network;
  }
  // A time later than now counts as inside the window. At exactly kSystemFirstWindow after the
  // mark the window is over and the route becomes a probe.
  if (*s > now || now - *s < kSystemFirstWindow) {
    return VoiceRoute::SystemFirst;
  }
  // Asking for the route changes nothing. The caller has to probe and then report the result
  // through answered_again or mark_down; until then every line is told to probe.
  return VoiceRoute::Probe;
}

// Overwrites any earlier mark, so each new failure starts the system-first window again.
void VoiceOutage::mark_down(audio::Instant at) {
  state_.with([&](std::optional<audio::Instant>& s) { s = at; });
}

// Reads and clears the mark in one locked step, so of several lines that succeed together only one
// logs the recovery. With no outage marked, or a poisoned state, nothing is logged.
void VoiceOutage::answered_again() {
  bool was = false;
  const bool open = state_.with([&](std::optional<audio::Instant>& s) { was = std::exchange(s, std::nullopt).has_value(); });
  if (open && was && logging::enabled(logging::Level::info, audio::resilience::LOG_TARGET)) {
    logging::info(audio::resilience::LOG_TARGET, "the network voice answers again — the system voice stands down",
                  {{"channel", "net"}});
  }
}

// ---- phrase cache --------------------------------------------------------------

std::optional<std::vector<float>> PhraseCache::lookup(std::string_view key) {
  // The samples are copied out under the lock, so the caller may change them freely. A poisoned
  // cache looks like a miss.
  std::optional<std::vector<float>> out;
  entries_.with([&](std::deque<PhraseEntry>& list) {
    const auto it = std::ranges::find_if(list, [&](const PhraseEntry& e) { return e.key == key; });
    if (it != list.end()) {
      out = it->samples;
    }
  });
  return out;
}

void PhraseCache::store(std::string key, std::span<const float> samples) {
  entries_.with([&](std::deque<PhraseEntry>& list) {
    // The oldest stored entry goes first; a lookup does not renew an entry. Keys are not checked
    // for duplicates, so two lines made at the same time may both be stored, and lookup then finds
    // the older.
    if (list.size() >= kPhraseCacheEntries) {
      list.pop_front();
    }
    list.push_back(PhraseEntry{std::move(key), std::vector<float>(samples.begin(), samples.end())});
  });
}

// Lists the keys from oldest to newest. It copies the whole cache with its audio to do so, and
// still works when the cache is poisoned.
std::vector<std::string> PhraseCache::keys() const {
  std::vector<std::string> out;
  for (const auto& e : entries_.peek()) {
    out.push_back(e.key);
  }
  return out;
}

UsageSink process_usage_sink() {
  return [](std::string_view provider, std::string_view model, const usage::UsageCounters& amounts) {
    usage::record(usage::UsageKind::tts, provider, model, amounts);
  };
}

Pipeline::Pipeline(std::shared_ptr<tts::Voice> network, audio::Clock& clock_, asio::any_io_executor blocking_,
                   VoiceSettings settings_, bool spanish_, std::string style_)
    : network_voice(std::move(network)),
      clock(clock_),
      blocking(std::move(blocking_)),
      settings(std::move(settings_)),
      spanish(spanish_),
      style(std::move(style_)) {}

namespace pipeline {

// ---- settings and handles ------------------------------------------------------

VoiceSettings voice_settings(const Pipeline& p) { return p.settings.peek(); }
// Each of these reads takes a fresh copy of the settings, so two calls may fall on either side of
// a change. Take voice_settings once where several values must belong together.
float speech_rate(const Pipeline& p) { return voice_settings(p).speech_rate; }
bool voice_flag(const Pipeline& p) { return voice_settings(p).radio_effect; }

bool apply_voice_setting(Pipeline& p, std::string_view key, std::string_view value) {
  return voice_settings::apply(p.settings, key, value);
}

std::string voice_for_station(const Pipeline& p, std::string_view asked, std::string_view speaker) {
  return voice_settings::for_station(p.network_voice->name(), asked, voice_settings(p).voice, speaker);
}

// The latest model wins. Work that has already read the old handle finishes with it.
void set_model(Pipeline& p, std::shared_ptr<llm::LanguageModel> model) { p.model.replace(std::move(model)); }
void set_standby_model(Pipeline& p, std::shared_ptr<llm::LanguageModel> model) {
  (void)p.standby_model.set_once(std::move(model));
}
void set_instructor_model(Pipeline& p, std::shared_ptr<llm::LanguageModel> model) {
  p.instructor_model.replace(std::move(model));
}
// Set-once: the first sink stays and a later one is dropped, and the same holds for the speech
// cache below.
void set_usage_sink(Pipeline& p, UsageSink sink) { p.usage_sink.set(std::move(sink)); }
void set_speech_cache(Pipeline& p, tts::SpeechCache cache) { p.speech_cache.set(std::move(cache)); }
void set_system_voice(Pipeline& p, std::shared_ptr<tts::Voice> voice) {
  // A null handle must not use up the single setting, or a real voice given later would be
  // dropped.
  if (voice) {
    p.system_voice.set(std::move(voice));
  }
}

// ---- requests ------------------------------------------------------------------

std::optional<std::string> voice_instructions(std::string_view style, tts::Language language) {
  // For Spanish, "Calm." becomes "Calm. Speak in Spanish."; an empty style gives the instruction
  // alone, and a style that already contains it is not extended. An empty English style gives no
  // instructions at all.
  std::string out(style);
  if (language == tts::Language::Spanish && out.find(kSpanishInstruction) == std::string::npos) {
    out += out.empty() ? "" : " ";
    out += kSpanishInstruction;
  }
  if (out.empty()) {
    return std::nullopt;
  }
  return out;
}

std::string phrase_key(std::string_view voice, bool radio, float rate, std::string_view text) {
  // fmt prints a float in its shortest form that reads back to the same value.
  return fmt::format("{}|{}|{}|{}", voice, radio ? "true" : "false", rate, text);
}

// Expects the final voice name, with any station voice already chosen. The text is rewritten into
// its spoken form here, so the disk cache is keyed by that form and the memory cache by the
// original text.
SynthesisRequest build_request(const Pipeline& p, std::string_view text, std::string_view voice,
                               std::string_view speaker, std::string_view style, float rate) {
  SynthesisRequest r;
  r.language = p.language();
  r.text = phraseology::spoken::for_synthesis(text, phrase_language(r.language));
  r.voice = std::string(voice);
  r.speaker = std::string(speaker);
  r.instructions = voice_instructions(style, r.language);
  r.speed = rate;
  return r;
}

// ---- caches --------------------------------------------------------------------

std::optional<std::vector<float>> cached_phrase_audio(Pipeline& p, std::string_view key) {
  return p.phrase_cache->lookup(key);
}

void cache_phrase_audio(PhraseCache& cache, std::string key, std::span<const float> samples) {
  cache.store(std::move(key), samples);
}

// The radio effect is not part of the key because the stored samples are taken before it is
// applied.
tts::SpeechCacheKey speech_cache_record(const tts::Voice& network, tts::Language language,
                                        const SynthesisRequest& request) {
  tts::SpeechCacheKey key;
  key.provider = network.name();
  key.model = network.model();
  key.voice = request.voice;
  key.language = language;
  key.text = request.text;
  key.instructions = request.instructions;
  key.speed = request.speed;
  return key;
}

// Lines without the radio effect skip the disk, just as synthesize_line does not save them there.
std::optional<std::vector<float>> lookup_speech_cache(Pipeline& p, const SynthesisRequest& request, bool radio) {
  const tts::SpeechCache* cache = p.speech_cache.get();
  if (!radio || cache == nullptr) {
    return std::nullopt;
  }
  return tts::tts_cache::read(*cache, speech_cache_record(*p.network_voice, p.language(), request));
}

void spawn_cache_write(asio::any_io_executor blocking, tts::SpeechCache cache, tts::SpeechCacheKey key,
                       std::vector<float> samples) {
  // The work owns everything it uses, because it runs on the blocking executor after the caller
  // has moved on. A failed write is only logged: the line already has its audio.
  asio::post(blocking, [cache = std::move(cache), key = std::move(key), samples = std::move(samples)] {
    const auto written = tts::tts_cache::write(cache, key, samples);
    if (!written) {
      logging::debug(kPipelineLogTarget, "phrase not cached on disk",
                     {{"channel", "audio"}, {"error", written.error()}});
    }
  });
}

void save_to_speech_cache(Pipeline& p, const SynthesisRequest& request, std::span<const float> samples) {
  const tts::SpeechCache* cache = p.speech_cache.get();
  if (cache == nullptr) {
    return;
  }
  // The samples are copied because the caller hands its own buffer to the radio effect right
  // afterwards.
  spawn_cache_write(p.blocking, *cache, speech_cache_record(*p.network_voice, p.language(), request),
                    std::vector<float>(samples.begin(), samples.end()));
}

// The product is formed in 64 bits and the division rounds down: at a rate of 24000, 36001 samples
// give 1500 ms.
std::uint64_t ms_of_samples(std::size_t samples) noexcept {
  return static_cast<std::uint64_t>(samples) * 1000U / tts::kOutputRate;
}

void record_synthesis_usage(Pipeline& p, std::uint64_t characters, std::uint64_t milliseconds) {
  const UsageSink* sink = p.usage_sink.get();
  // Usage goes uncounted when no sink was set or the one set is empty.
  if (sink == nullptr || !*sink) {
    return;
  }
  usage::UsageCounters amounts;
  amounts.requests = 1;
  // Amounts beyond 32 bits stay at the maximum instead of wrapping to a small number.
  amounts.characters = common::saturating_narrow<std::uint32_t>(characters);
  amounts.audio_ms = common::saturating_narrow<std::uint32_t>(milliseconds);
  (*sink)(p.network_voice->name(), p.network_voice->model(), amounts);
}

// ---- the voice chain -------------------------------------------------------------

asio::awaitable<std::expected<tts::Synthesis, std::string>> system_voice_attempt(Pipeline& p,
                                                                                 const SynthesisRequest& request,
                                                                                 std::string why) {
  // Gives one attempt without retries; every failure comes back as text, so the chain can go on or
  // report it. The request is a reference and must outlive the call.
  const auto* slot = p.system_voice.get();
  if (slot == nullptr || !*slot) {
    co_return std::unexpected(std::string("no system voice"));
  }
  const std::shared_ptr<tts::Voice> voice = *slot;
  audio::activity::post("audio", "speaking with the system voice");
  logging::warn(kPipelineLogTarget, "speaking with the system voice",
                {{"channel", "net"}, {"voice", "system voice"}, {"why", why}, {"text", request.text}});
  // The voice races the deadline and the slower one is cancelled; index 1 means that time ran out.
  auto outcome = co_await (voice->synthesize(request.speech()) || p.clock.sleep_for(kSystemVoiceDeadline));
  if (outcome.index() == 1) {
    logging::warn(kPipelineLogTarget, "the system voice did not answer in time",
                  {{"channel", "net"}, {"voice", "system voice"}, {"deadline_ms", std::uint64_t{8000}}});
    co_return std::unexpected(audio::resilience::no_answer_within(kSystemVoiceDeadline));
  }
  auto& result = std::get<0>(outcome);
  if (!result) {
    const std::string text = tts::describe_error(result.error());
    logging::warn(kPipelineLogTarget, "the system voice failed",
                  {{"channel", "net"}, {"voice", "system voice"}, {"error", text}});
    co_return std::unexpected(text);
  }
  co_return std::move(*result);
}

// Asks the network voice whether it answers and records the result in the outage memory either
// way, so the caller only needs to choose a voice.
asio::awaitable<bool> recover_synthesis(Pipeline& p) {
  auto outcome = co_await (p.network_voice->check() || p.clock.sleep_for(kProbeDeadline));
  if (outcome.index() == 0 && std::get<0>(outcome)) {
    p.outage.answered_again();
    co_return true;
  }
  // Both a timeout and a bad answer land here. The window starts again, so the next probe is a
  // full window away.
  p.outage.mark_down(p.clock.now());
  co_return false;
}

asio::awaitable<ChainOutcome> voice_chain(Pipeline& p, const audio::ResiliencePolicy& policy,
                                          const SynthesisRequest& request) {
  const auto* slot = p.system_voice.get();
  const bool has_system = slot != nullptr && *slot;
  // The outage memory matters only when there is a second voice to turn to; without one, every
  // line goes straight to the network.
  if (has_system) {
    bool system_first = false;
    switch (p.outage.route(p.clock.now())) {
      case VoiceRoute::Network:
        break;
      case VoiceRoute::SystemFirst:
        system_first = true;
        break;
      case VoiceRoute::Probe:
        // A successful probe lets this same line use the network voice.
        system_first = !(co_await recover_synthesis(p));
        break;
    }
    if (system_first) {
      auto first = co_await system_voice_attempt(p, request, std::string(kNetworkDown));
      if (first) {
        co_return ChainOutcome{ChainOutcome::Kind::SystemAudio, std::move(*first), {}};
      }
      // The outage does not rule out the network: when the system voice fails, the line is still
      // tried there rather than lost.
      logging::warn(kPipelineLogTarget, "the system voice could not say it — trying the network voice",
                    {{"channel", "net"}, {"voice", "system voice"}, {"error", first.error()}});
    }
  }

  // Stamped before the attempt, whatever its outcome. Relaxed order is enough because no other
  // data is published through this value.
  p.last_network_use.store(p.clock.unix_ms(), std::memory_order_relaxed);
  const std::shared_ptr<tts::Voice> network = p.network_voice;
  // The retry lambda refers to this request and the handle above, which stay in the coroutine's
  // frame until the last attempt is over.
  const tts::SpeechRequest speech = request.speech();
  auto result = co_await audio::resilience::retry("synthesis", policy, audio::resilience::retries(), p.clock,
                                                  [&] { return network->synthesize(speech); });
  if (result) {
    // Any success ends a known outage, including one reached after the system voice failed first.
    p.outage.answered_again();
    co_return ChainOutcome{ChainOutcome::Kind::NetworkAudio, std::move(*result), {}};
  }
  std::string text = attempts_text(result.error());
  if (!has_system) {
    co_return ChainOutcome{ChainOutcome::Kind::AllFailed, {}, std::move(text)};
  }
  // Marked before the system voice is awaited, so lines that arrive meanwhile already start with
  // the system voice instead of spending their own retries.
  p.outage.mark_down(p.clock.now());
  auto second = co_await system_voice_attempt(p, request, "the network voice used its whole retry budget");
  if (second) {
    co_return ChainOutcome{ChainOutcome::Kind::SystemAudio, std::move(*second), {}};
  }
  // Both reasons are kept, the network's first, as in "no answer (after 3 attempts); the system
  // voice: no system voice".
  co_return ChainOutcome{ChainOutcome::Kind::AllFailed, {}, text + "; the system voice: " + second.error()};
}

asio::awaitable<void> warm_up(Pipeline& p) {
  // Warming up counts as use of the network voice.
  p.last_network_use.store(p.clock.unix_ms(), std::memory_order_relaxed);
  const std::shared_ptr<tts::Voice> network = p.network_voice;
  co_await network->warm_up();
}

// ---- one line ------------------------------------------------------------------

asio::awaitable<std::expected<SpokenLine, std::string>> synthesize_line(std::string style, std::string text,
                                                                        std::string voice, std::string speaker,
                                                                        Pipeline& p, float rate, bool radio,
                                                                        audio::ResiliencePolicy policy) {
  // The station voice is chosen before the key is built, so the cached audio belongs to the voice
  // really spoken. Without the radio effect the asked voice is used as it is. Strings arrive by
  // value because the coroutine suspends; the pipeline must outlive it.
  if (radio) {
    voice = voice_for_station(p, voice, speaker);
  }
  std::string key = phrase_key(voice, radio, rate, text);
  // Samples in memory already carry the radio effect, so they are returned as they are, with no
  // synthesis or radio times filled in.
  if (auto hit = p.phrase_cache->lookup(key)) {
    SpokenLine line;
    line.samples = std::move(*hit);
    line.cached = true;
    co_return line;
  }
  const SynthesisRequest request = build_request(p, text, voice, speaker, style, rate);

  std::vector<float> samples;
  std::uint32_t first_byte_ms = 0;
  std::uint32_t synthesis_ms = 0;
  bool cached = false;
  bool from_system = false;
  // The disk holds trimmed samples without the effect, so a hit skips the voices but still passes
  // through the radio step below. Its synthesis times stay zero.
  if (auto disk = lookup_speech_cache(p, request, radio)) {
    samples = std::move(*disk);
    cached = true;
  } else {
    audio::activity::post_owned("audio", fmt::format("synthesising in {}", request.voice));
    ChainOutcome outcome = co_await voice_chain(p, policy, request);
    switch (outcome.kind) {
      case ChainOutcome::Kind::AllFailed:
        co_return std::unexpected(std::move(outcome.message));
      case ChainOutcome::Kind::NetworkAudio:
        // Usage counts the characters of the original text and the length of the audio before its
        // silence is trimmed.
        record_synthesis_usage(p, tts::count_characters(text), ms_of_samples(outcome.audio.samples.size()));
        samples = audio::chunker::trim_silence(outcome.audio.samples, tts::kOutputRate);
        if (radio) {
          save_to_speech_cache(p, request, samples);
        }
        break;
      case ChainOutcome::Kind::SystemAudio:
        samples = audio::chunker::trim_silence(outcome.audio.samples, tts::kOutputRate);
        // Keeps this audio out of the memory cache. Otherwise the line would go on sounding like
        // the system voice after the network has recovered.
        from_system = true;
        break;
    }
    first_byte_ms = outcome.audio.first_byte_ms;
    synthesis_ms = outcome.audio.total_ms;
  }

  audio::RadioVoice processed = audio::pipeline::apply_radio_voice(std::move(samples), radio, speaker, p.clock);
  if (!from_system) {
    // The cache copies the samples, so this has to come before they are moved into the result.
    p.phrase_cache->store(std::move(key), processed.samples);
  }
  SpokenLine line;
  line.samples = std::move(processed.samples);
  line.first_byte_ms = first_byte_ms;
  line.synthesis_ms = synthesis_ms;
  line.radio_ms = processed.radio_ms;
  // 400 ms of synthesis and 30 ms of radio processing give 430. The sum is formed in 64 bits and
  // then capped, so it cannot wrap.
  line.first_audio_ms = common::saturating_narrow<std::uint32_t>(std::uint64_t{synthesis_ms} + processed.radio_ms);
  line.cached = cached;
  co_return line;
}

asio::awaitable<std::expected<SpokenLine, std::string>> synthesize(std::string style, std::string text,
                                                                   std::string voice, std::string speaker,
                                                                   Pipeline& p, float rate, bool radio) {
  co_return co_await synthesize_line(std::move(style), std::move(text), std::move(voice), std::move(speaker), p,
                                     rate, radio, audio::resilience::SYNTHESIS_POLICY);
}

}  // namespace pipeline
}  // namespace avrel::core
