/*
 * Speaks with a voice installed on the machine. Each request picks a voice by language and region,
 * renders on a thread that may block, resumes on the caller's executor and is converted to the
 * output rate when the engine used another. The engine returns the whole line at once, so the
 * streaming form calls its sink a single time and its three timings are equal. The list of
 * installed voices is read on first use and then shared, unchanged, by all later calls.
 */
#include <avrel/tts/system.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <avrel/common/log.hpp>
#include <avrel/common/saturating_cast.hpp>

namespace avrel::tts {

namespace logging = common::logging;
using Clock = std::chrono::steady_clock;
using platform::system_voice::Rendered;

namespace {

constexpr std::string_view kSystemTarget = "avrel_tts::system";

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_ascii_ci(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_upper(x) == ascii_upper(y); });
}

// Only exactly two ASCII letters count: "mx" becomes "MX", while "419" and "auto" give no
// preference, although "419" is in the Spanish region list.
std::optional<std::string> region_of_setting(std::string_view setting) {
  if (setting.size() != 2 || !ascii_letter(setting[0]) || !ascii_letter(setting[1])) return std::nullopt;
  return std::string{ascii_upper(setting[0]), ascii_upper(setting[1])};
}

std::uint32_t ms_since(Clock::time_point since) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(ms, 0, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

namespace system_voice {

// Lower is better. For Spanish with "MX" preferred, "MX" scores 0, "AR" 1, "ES" 8 and an unlisted
// "PT" 9. The comparison is case-sensitive, so the region must arrive upper-cased, as pick_voice
// passes it. A preferred region need not be in the list.
std::uint32_t voice_score(std::string_view region_part, Language language, const std::optional<std::string>& preferred) {
  if (preferred && region_part == *preferred) return 0;
  const auto& regions = language == Language::Spanish ? kSpanishRegions : kEnglishRegions;
  const auto it = std::find(regions.begin(), regions.end(), region_part);
  if (it != regions.end()) return 1 + static_cast<std::uint32_t>(it - regions.begin());
  return static_cast<std::uint32_t>(regions.size()) + 1;
}

std::vector<float> resample_linear(std::span<const float> samples, std::uint32_t from, std::uint32_t to) {
  if (samples.empty()) return {};
  // A rate of zero would make the ratio zero or infinite, so these cases return the samples
  // unchanged.
  if (from == 0 || from == to || to == 0) return {samples.begin(), samples.end()};
  // The ratio is the step through the input for each output sample: 22,050 to 24,000 Hz gives
  // 0.91875, so one second of 22,050 samples becomes 24,000.
  const double ratio = static_cast<double>(from) / static_cast<double>(to);
  const std::size_t n = samples.size();
  const auto out_len = common::saturating_cast<std::size_t>(std::floor(static_cast<double>(n) / ratio));
  std::vector<float> out;
  out.reserve(out_len);
  for (std::size_t i = 0; i < out_len; ++i) {
    const double p = static_cast<double>(i) * ratio;
    // Both indexes are held inside the input, so the tail repeats the last sample. Doubling the
    // rate of two samples reads positions 0, 0.5, 1 and 1.5; at 1.5 both neighbours are sample 1.
    const std::size_t k = std::min(common::saturating_cast<std::size_t>(std::floor(p)), n - 1);
    const std::size_t k1 = std::min(k + 1, n - 1);
    const auto fraction = static_cast<float>(p - static_cast<double>(k));
    out.push_back(samples[k] + (samples[k1] - samples[k]) * fraction);
  }
  return out;
}

}  // namespace system_voice

SystemVoice::SystemVoice(std::string_view region, std::shared_ptr<SpeechEngine> engine, BlockingJobs blocking)
    : region_(region_of_setting(region)), engine_(std::move(engine)), blocking_(std::move(blocking)) {
  if (!blocking_) {
    // Two threads, so at most two renders run at once on this pool and further ones queue. The job
    // function holds a plain pointer to the pool, which own_pool_ keeps alive; it always accepts,
    // so the refusal branch in render concerns only a supplied `blocking`.
    own_pool_ = std::make_unique<asio::thread_pool>(2);
    blocking_ = [pool = own_pool_.get()](std::move_only_function<void()> job) {
      asio::post(*pool, std::move(job));
      return true;
    };
  }
}

// Blocks until the renders queued or running on the voice's own pool are done. With a supplied
// `blocking` there is no pool and nothing is waited for here.
SystemVoice::~SystemVoice() {
  if (own_pool_) own_pool_->join();
}

// If the engine throws, call_once leaves the flag unset and the next call tries again. After a
// successful fill the list never changes, so the returned reference can be read without a lock,
// and voices installed later are not seen.
const std::vector<SapiVoice>& SystemVoice::installed() const {
  // Filled once, by whichever call needs it first; later callers wait for it.
  std::call_once(filled_, [this] { voices_ = engine_->installed_voices(); });
  return voices_;
}

std::optional<SapiVoice> SystemVoice::pick_voice(Language language) const {
  const std::string_view target = language == Language::Spanish ? "es" : "en";
  const SapiVoice* best = nullptr;
  std::uint32_t best_score = std::numeric_limits<std::uint32_t>::max();
  for (const SapiVoice& v : installed()) {
    const std::string_view locale = v.locale;
    // The locale is split at the first "-" or "_": "es_mx" gives "es" and "MX". A bare "es" has an
    // empty region, which still qualifies but scores 9.
    const std::size_t sep = locale.find_first_of("-_");
    const std::string_view lang = locale.substr(0, sep);
    if (!same_ascii_ci(lang, target)) continue;
    std::string region;
    if (sep != std::string_view::npos) {
      const std::string_view rest = locale.substr(sep + 1);
      for (const char c : rest.substr(0, rest.find_first_of("-_"))) region.push_back(ascii_upper(c));
    }
    const std::uint32_t score = system_voice::voice_score(region, language, region_);
    // Strictly less, so among equal scores the voice listed first by the engine wins.
    if (score < best_score) {
      best_score = score;
      best = &v;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

std::vector<VoiceEntry> SystemVoice::list_voices() const {
  std::vector<VoiceEntry> out;
  for (const Language language : {Language::English, Language::Spanish}) {
    // At most one entry for each language: the voice speak would use, not all that are installed.
    // A language without a voice is left out.
    if (auto v = pick_voice(language)) out.push_back({v->id, language});
  }
  return out;
}

std::vector<VoiceEntry> SystemVoice::voices() const { return list_voices(); }

// Bridges the blocking engine call to a coroutine: the job runs on a blocking thread, and its
// result or failure is posted back to resume the awaiting caller. The voice and text are taken by
// value because the job can outlive the caller's arguments.
asio::awaitable<std::expected<Rendered, std::string>> SystemVoice::render(SapiVoice voice, std::string text,
                                                                          float speed) {
  const asio::any_io_executor caller = co_await asio::this_coro::executor;
  auto op = asio::async_initiate<decltype(asio::use_awaitable), void(std::expected<Rendered, std::string>)>(
      [this, caller, voice = std::move(voice), text = std::move(text), speed](auto handler) mutable {
        // Until the result is back, the caller's context has work outstanding.
        auto work = asio::make_work_guard(caller);
        // Shared because two paths may need the handler: the job when it runs, or the refusal
        // branch below after the job has been dropped. Only one of them calls it.
        auto done = std::make_shared<decltype(handler)>(std::move(handler));
        // The render keeps its own copies and its own handle on the engine: a
        // voice let go meanwhile leaves it to finish.
        auto job = [engine = engine_, voice = std::move(voice), text = std::move(text), speed, done,
                    work = std::move(work)]() mutable {
          std::string failure = "unknown failure";
          std::optional<std::expected<Rendered, std::string>> out;
          try {
            out = engine->render(voice, text, speed);
          } catch (const std::exception& e) {
            failure = e.what();
          } catch (...) {
          }
          // Still empty only if the engine threw. An error the engine returned itself passes on as
          // it is, without this prefix; nothing may escape the job, or the caller would never be
          // resumed.
          if (!out) out = std::unexpected("the system voice task failed: " + failure);
          // Posted rather than called here, so the coroutine does not continue on the blocking
          // thread.
          auto ex = asio::get_associated_executor(*done, work.get_executor());
          asio::post(ex, [done, out = std::move(*out)]() mutable { std::move (*done)(std::move(out)); });
        };
        // A refused job never runs, so the handler must be completed here, or the awaiting
        // coroutine would hang. It is posted, not called in place, so completion does not happen
        // inside the initiation.
        if (!blocking_(std::move(job))) {
          auto ex = asio::get_associated_executor(*done, caller);
          asio::post(ex, [done]() mutable {
            std::move (*done)(std::unexpected(std::string("the system voice is shutting down.")));
          });
        }
      },
      asio::use_awaitable);
  co_return co_await std::move(op);
}

asio::awaitable<std::expected<Synthesis, SynthesisError>> SystemVoice::speak(SpeechRequest request) {
  const auto started = Clock::now();
  auto voice = pick_voice(request.language);
  if (!voice) {
    co_return std::unexpected(SynthesisError::voice_unavailable(
        std::string("no system voice installed for ") + (request.language == Language::Spanish ? "Spanish" : "English")));
  }
  auto rendering = render(*voice, request.text, request.speed);
  auto rendered = co_await std::move(rendering);
  // Engine errors, exceptions and a refused job all arrive here as text and become
  // UnreadableAudio.
  if (!rendered) co_return std::unexpected(SynthesisError::unreadable_audio(rendered.error()));
  if (rendered->samples.empty()) {
    co_return std::unexpected(SynthesisError::unreadable_audio("the system voice returned no audio"));
  }
  Synthesis out;
  // A reported rate of 0 is treated as already being 24,000 Hz, and the samples are moved instead
  // of copied.
  if (rendered->sample_rate != 0 && rendered->sample_rate != kOutputRate) {
    out.samples = system_voice::resample_linear(rendered->samples, rendered->sample_rate, kOutputRate);
  } else {
    out.samples = std::move(rendered->samples);
  }
  const std::uint32_t elapsed = ms_since(started);
  logging::info(kSystemTarget, "spoken with the system voice",
                {{"channel", "audio"}, {"voice", voice->name}, {"locale", voice->locale},
                 {"rendered_hz", rendered->sample_rate}, {"elapsed_ms", elapsed}});
  out.total_ms = elapsed;
  // The audio arrives in one block, so the first byte comes no earlier than the last; the time
  // covers picking, rendering and resampling.
  out.first_byte_ms = elapsed;
  co_return out;
}

asio::awaitable<std::expected<SynthesisStats, SynthesisError>> SystemVoice::synthesize_streamed(SpeechRequest request,
                                                                                                 Sink sink) {
  // Counted first, because the request is moved into speak on the next line.
  const std::uint32_t characters = count_characters(request.text);
  auto spoken = co_await speak(std::move(request));
  if (!spoken) co_return std::unexpected(std::move(spoken.error()));
  // The sink gets the entire line in one call, and only after speak has succeeded, so a failure
  // never follows delivered audio.
  if (sink) sink(spoken->samples);
  SynthesisStats stats;
  stats.characters = characters;
  stats.audio_ms = audio_ms_of(spoken->samples.size());
  stats.total_ms = spoken->total_ms;
  stats.first_byte_ms = spoken->total_ms;
  stats.first_audio_ms = spoken->total_ms;
  co_return stats;
}

asio::awaitable<std::expected<Synthesis, SynthesisError>> SystemVoice::synthesize(SpeechRequest request) {
  co_return co_await speak(std::move(request));
}

std::shared_ptr<SystemVoice> system_voice_new(std::string_view region, BlockingJobs blocking) {
  return std::make_shared<SystemVoice>(region, platform::system_voice::make_system_engine(), std::move(blocking));
}

}  // namespace avrel::tts
