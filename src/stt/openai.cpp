/*
 * Sends audio samples to an HTTP transcription endpoint and turns the answer into a transcript or
 * a RecognitionError. transcribe packs the samples into a WAV once, then posts it in a loop until
 * an answer is final: a model that is gone moves the chain one step on, and a 400 that may come
 * from the vocabulary hints is sent again without them. The position in the chain, current_, is
 * shared by concurrent calls under current_m_, so a step made by one call or by warm_up holds for
 * later ones.
 */
#include <avrel/stt/openai.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include <avrel/common/json/reader.hpp>
#include <avrel/common/log.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/usage/usage.hpp>
#include <fmt/format.h>

#include "unicode_text.hpp"

namespace avrel::stt {

namespace http = common::http;
namespace json = common::json;
namespace logging = common::logging;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::string_view kTarget = "avrel_stt::openai";
constexpr std::string_view kDefaultModel = "gpt-transcribe";
constexpr std::string_view kFallbackModel = "gpt-4o-mini-transcribe";
// Counts accepted hints, not offered ones: a hint that is skipped does not use up a place.
constexpr std::size_t kMaxHints = 200;
constexpr std::size_t kMaxHintChars = 60;

std::uint32_t elapsed_ms(Clock::time_point since) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
  // The clamp comes before the narrowing cast, so a span longer than about 49.7 days reads as the
  // maximum instead of wrapping to a small number.
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(ms, 0, std::numeric_limits<std::uint32_t>::max()));
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Bytes outside A to Z pass through unchanged, so multi-byte UTF-8 text stays intact.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

// The body is dropped for 401, 403 and 429, where the kind says enough. The 1000 ms for a 429 is a
// fixed wait, not one read from the answer. Other statuses keep their code and the message found
// in the body.
RecognitionError error_of_answer(std::uint16_t status, std::string_view body) {
  if (status == 401 || status == 403) return {RecognitionError::Kind::Rejected, 0, 0, {}};
  if (status == 429) return {RecognitionError::Kind::RateLimited, 1000, 0, {}};
  return {RecognitionError::Kind::Status, 0, status, http::error_message_of_body(body)};
}

RecognitionError unreachable(std::string text) { return {RecognitionError::Kind::Unreachable, 0, 0, std::move(text)}; }

// Accepts the body only if it holds one JSON value and nothing more: `{"text":"a"} x` parses a
// value but fails in finish(). The reason goes to failure when the caller passed one.
std::optional<json::Value> read_json(std::string_view body, json::Error* failure = nullptr) {
  json::Reader reader(body);
  auto value = reader.value();
  if (!value) {
    if (failure != nullptr) *failure = value.error();
    return std::nullopt;
  }
  if (auto end = reader.finish(); !end) {
    if (failure != nullptr) *failure = end.error();
    return std::nullopt;
  }
  return std::move(*value);
}

// Counts code points, not bytes, so an accented letter stored in two bytes uses one of the
// kMaxHintChars. An invalid sequence still counts, since the walk reports it as U+FFFD.
std::size_t scalar_count(std::string_view text) {
  std::size_t n = 0;
  detail::for_each_code_point(text, [&](std::size_t, std::size_t, UChar32) { ++n; });
  return n;
}

}  // namespace

std::string describe_error(const RecognitionError& e) {
  switch (e.kind) {
    case RecognitionError::Kind::NoCredential: return "no credential configured for this provider";
    case RecognitionError::Kind::Rejected: return "the provider rejected the credential";
    case RecognitionError::Kind::RateLimited: return fmt::format("rate limited; retry after {} ms", e.retry_after_ms);
    case RecognitionError::Kind::Status: return fmt::format("the provider returned {}: {}", e.code, e.text);
    case RecognitionError::Kind::Unreachable: return "could not reach the provider: " + e.text;
    case RecognitionError::Kind::Shape: return "the provider's response did not match the expected shape: " + e.text;
    case RecognitionError::Kind::AudioRejected: return "the audio was rejected: " + e.text;
  }
  return "unknown recognition error";
}

// Builds a 44-byte header followed by 16-bit mono PCM, low byte first. The rate is fixed at 16000
// Hz and nothing is resampled, so the caller must pass samples at that rate.
std::string encode_wav(std::span<const float> samples) {
  const auto data_size = static_cast<std::uint32_t>(std::min<std::size_t>(samples.size() * 2, 0xFFFFFFFFu - 36));
  std::string out;
  out.reserve(44 + data_size);
  const auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  const auto u16 = [&](std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
  };
  out += "RIFF";
  // The RIFF size leaves out the 8 bytes of the tag and of the size itself: 44 - 8 = 36, plus the
  // data. One second of audio gives 32000 data bytes and 32036 here.
  u32(36 + data_size);
  out += "WAVEfmt ";
  u32(16);
  // Format 1 is plain PCM, followed by one channel, the sample rate, the bytes per second (16000 *
  // 2), the bytes per frame and the bits per sample. These must change together.
  u16(1);
  u16(1);
  u32(16000);
  u32(32000);
  u16(2);
  u16(16);
  out += "data";
  u32(data_size);
  for (std::size_t i = 0; i < data_size / 2; ++i) {
    const float s = std::isnan(samples[i]) ? -1.0f : std::clamp(samples[i], -1.0f, 1.0f);
    // Scaling by 32767 keeps both ends in range: 1.0 becomes 32767 and -1.0 becomes -32767.
    const auto v = common::saturating_cast<std::int16_t>(static_cast<double>(s * 32767.0f));
    u16(static_cast<std::uint16_t>(v));
  }
  return out;
}

// The field names depend on the model, so transcribe calls this again for each attempt.
// kDefaultModel matches neither prefix and gets `languages[]` and `keywords[]`, while
// kFallbackModel starts with "gpt-4o" and gets `language` and `prompt`.
std::vector<std::pair<std::string, std::string>> transcription_fields(const std::string& model,
                                                                      const RecognitionRequest& request,
                                                                      bool hints_allowed) {
  const bool prompt_family = model.starts_with("gpt-4o") || model.starts_with("whisper");
  std::vector<std::pair<std::string, std::string>> fields;
  if (request.language) {
    fields.emplace_back(prompt_family ? "language" : "languages[]",
                        std::string(tts::language_code(*request.language)));
  }
  if (!hints_allowed || request.hints.empty()) return fields;
  if (prompt_family) {
    std::string prompt;
    // These models take the hints as one piece of free text, so "Avrel" and "Oslo" become "Avrel,
    // Oslo". The count and length limits below do not apply here.
    for (const auto& h : request.hints) {
      if (!prompt.empty()) prompt += ", ";
      prompt += h;
    }
    fields.emplace_back("prompt", std::move(prompt));
    return fields;
  }
  std::vector<std::string> accepted;
  for (const auto& hint : request.hints) {
    if (accepted.size() == kMaxHints) break;
    const std::string_view trimmed = detail::trim_unicode_whitespace(hint);
    // A hint that breaks a rule is skipped whole rather than cut short, and the others are still
    // sent. The length is measured after trimming.
    if (trimmed.empty() || scalar_count(trimmed) > kMaxHintChars) continue;
    if (trimmed.find_first_of("<>\n\r") != std::string_view::npos) continue;
    // Compared after trimming, so "Oslo" and " Oslo " are sent once. Case still matters. The
    // linear search stays cheap because accepted never exceeds kMaxHints.
    if (std::find(accepted.begin(), accepted.end(), trimmed) != accepted.end()) continue;
    accepted.emplace_back(trimmed);
  }
  for (auto& h : accepted) fields.emplace_back("keywords[]", std::move(h));
  return fields;
}

std::expected<std::shared_ptr<OpenAiRecogniser>, RecognitionError> openai_new(
    std::string key, std::shared_ptr<http::Client> client, std::optional<std::string> configured_model,
    OpenAiSttEndpoints endpoints, usage::UsageTable* usage_table) {
  if (!http::usable_key(key)) {
    // The key was taken by value, so this copy is wiped before the refusal returns.
    common::secret::wipe(key);
    return std::unexpected(RecognitionError{RecognitionError::Kind::NoCredential, 0, 0, {}});
  }
  std::vector<std::string> models;
  // The configured model comes first, then the built-in ones that are not yet listed. A configured
  // "x" gives three entries, no setting gives two, and a configured kFallbackModel gives that one
  // followed by kDefaultModel. No name may appear twice, because step_model_chain tells positions
  // apart by name.
  models.push_back(configured_model.value_or(std::string(kDefaultModel)));
  if (models.front() != kDefaultModel) models.emplace_back(kDefaultModel);
  if (std::find(models.begin(), models.end(), kFallbackModel) == models.end()) models.emplace_back(kFallbackModel);
  return std::make_shared<OpenAiRecogniser>(std::move(models), common::secret::SecretString::take(key),
                                            std::move(client), std::move(endpoints), usage_table);
}

// usage_table is kept as a raw pointer and may be null. A table that is passed must outlive the
// recogniser.
OpenAiRecogniser::OpenAiRecogniser(std::vector<std::string> models, common::secret::SecretString key,
                                   std::shared_ptr<http::Client> client, OpenAiSttEndpoints endpoints,
                                   usage::UsageTable* usage_table)
    : models_(std::move(models)),
      key_(std::move(key)),
      client_(std::move(client)),
      endpoints_(std::move(endpoints)),
      usage_table_(usage_table) {}

// Returns a copy made under the lock, so a caller can keep the name across a co_await while
// another call steps the chain.
std::string OpenAiRecogniser::current_model() const {
  std::lock_guard lock(current_m_);
  return current_ < models_.size() ? models_[current_] : std::string();
}

std::string OpenAiRecogniser::model() const { return current_model(); }

// Moves on only if `gone` is still the current model. If two calls both fail on the first model,
// one steps to the second, and the other finds the names differ and gets the second too, without
// skipping it. Nullopt means no model is left; the index then stays on the last one, so later
// calls try it again.
std::optional<std::string> OpenAiRecogniser::step_model_chain(const std::string& gone, std::uint16_t status) {
  std::lock_guard lock(current_m_);
  if (current_ >= models_.size()) return std::nullopt;
  if (models_[current_] == gone) {
    if (current_ + 1 == models_.size()) {
      logging::error(kTarget, "the recognition model is no longer available and no other is left",
                     {{"channel", "audio"}, {"gone", gone}, {"status", status}});
      return std::nullopt;
    }
    ++current_;
    logging::warn(kTarget, "the recognition model is no longer available — using the next one",
                  {{"channel", "audio"}, {"gone", gone}, {"status", status}, {"next", models_[current_]}});
  }
  // Stepped now, or another call already stepped past `gone` (and said so).
  return models_[current_];
}

// Starts from the length of the audio sent and lets the provider's figure replace it: 24000
// samples give 1500 ms until a valid `seconds` value says otherwise. An unreadable body still
// counts as one request.
usage::UsageCounters usage_of_answer(std::string_view body, std::size_t samples) {
  usage::UsageCounters counters;
  counters.requests = 1;
  counters.audio_ms = static_cast<std::uint64_t>(samples) * 1000 / 16000;
  if (const auto value = read_json(body)) {
    if (const json::Value* u = value->find("usage"); u != nullptr && u->is_object()) {
      if (const json::Value* s = u->find("seconds"); s != nullptr && s->is_number()) {
        const double seconds = s->as_number().as_f64();
        // A negative or non-finite duration leaves the estimate in place.
        if (std::isfinite(seconds) && seconds >= 0) {
          counters.audio_ms = common::saturating_cast<std::uint64_t>(std::round(seconds * 1000.0));
        }
      }
      const auto count = [&](std::string_view name) -> std::uint64_t {
        const json::Value* v = u->find(name);
        // Only numbers the reader holds as unsigned integers count; a negative or fractional token
        // count becomes 0.
        if (v == nullptr || !v->is_number() || v->as_number().form != json::Number::Form::u64) return 0;
        return v->as_number().u;
      };
      counters.input_tokens = count("input_tokens");
      counters.output_tokens = count("output_tokens");
    }
  }
  return counters;
}

// An empty `text` string is a valid transcript. Only a body that does not parse, or a missing or
// non-string field, becomes a Shape error.
std::expected<std::string, RecognitionError> transcript_of_answer(std::string_view body) {
  json::Error failure;
  const auto value = read_json(body, &failure);
  if (!value) return std::unexpected(RecognitionError{RecognitionError::Kind::Shape, 0, 0, failure.text()});
  const json::Value* text = value->is_object() ? value->find("text") : nullptr;
  if (text == nullptr || !text->is_string()) {
    return std::unexpected(RecognitionError{RecognitionError::Kind::Shape, 0, 0, "no `text` field"});
  }
  return text->as_string();
}

void OpenAiRecogniser::record_usage(const std::string& model, std::string_view body, std::size_t samples) const {
  const usage::UsageCounters counters = usage_of_answer(body, samples);
  if (usage_table_ != nullptr) {
    usage_table_->record(usage::UsageKind::stt, "openai", model, counters);
  } else {
    usage::record(usage::UsageKind::stt, "openai", model, counters);
  }
}

// The coroutine starts only when awaited, so the buffer behind samples must live until then. It is
// not read after the first suspension, because the WAV and the sample count are taken before it.
// The request is held by value, but the recogniser itself must outlive the call.
asio::awaitable<std::expected<Transcript, RecognitionError>> OpenAiRecogniser::transcribe(std::span<const float> samples,
                                                                                         RecognitionRequest request) {
  const auto started = Clock::now();
  const std::string wav = encode_wav(samples);  // once, for every attempt
  const std::size_t sample_count = samples.size();
  bool hints_allowed = !request.hints.empty();
  std::size_t attempts = 0;

  while (true) {
    ++attempts;
    // Read anew for each attempt, since this call or another may have stepped the chain. The copy
    // also tells step_model_chain which model this answer was about.
    const std::string model = current_model();
    http::Request r;
    r.method = http::Method::Post;
    r.url = endpoints_.base + "/v1/audio/transcriptions";
    r.bearer = key_.clone();
    r.form.push_back({"model", model, std::nullopt, std::nullopt});
    r.form.push_back({"response_format", "json", std::nullopt, std::nullopt});
    r.form.push_back({"file", wav, "utterance.wav", "audio/wav"});
    for (auto& [name, value] : transcription_fields(model, request, hints_allowed)) {
      r.form.push_back({std::move(name), std::move(value), std::nullopt, std::nullopt});
    }
    auto answer = co_await client_->fetch(std::move(r));
    if (!answer) {
      // A form the client refused is reported as a fault of the audio, not as an unreachable
      // provider.
      if (answer.error().kind == http::Error::Kind::FormRefused) {
        co_return std::unexpected(RecognitionError{RecognitionError::Kind::AudioRejected, 0, 0, answer.error().message});
      }
      co_return std::unexpected(unreachable(answer.error().message));
    }
    const std::uint16_t status = answer->status;
    const std::string body = http::lossy_utf8(answer->body);

    if (status == 200) {
      // Recorded before the text is read, so a 200 whose body has the wrong shape still counts as
      // usage.
      record_usage(model, body, sample_count);
      auto text = transcript_of_answer(body);
      if (!text) co_return std::unexpected(std::move(text.error()));
      co_return Transcript{std::move(*text), 0, elapsed_ms(started), request.language};
    }
    // A backstop against endless retries. The chain only moves forward and the hints are dropped
    // once, so two models need at most three requests.
    if (attempts > models_.size() + 1) co_return std::unexpected(error_of_answer(status, body));

    const std::string lower_body = ascii_lower(body);
    const bool mentions_model = lower_body.find(ascii_lower(model)) != std::string::npos;
    // A 404 is enough by itself. A 400 or 410 must both name the model and use one of these
    // phrases, so a 400 about a file that was "not found" does not retire a working model. This
    // test precedes the one for hints, so a gone model does not cost the call its hints.
    const bool gone = status == 404 ||
                      ((status == 400 || status == 410) && mentions_model &&
                       contains_any(lower_body, {"does not exist", "not found", "deprecated", "retired", "no longer",
                                                 "shut down"}));
    if (gone) {
      if (!step_model_chain(model, status)) co_return std::unexpected(error_of_answer(status, body));
      continue;
    }
    if (status == 400 && hints_allowed) {
      const std::string refused = http::error_message_of_body(body);
      // A complaint about the audio would come back the same without hints, so it is returned at
      // once.
      if (contains_any(ascii_lower(refused), {"audio", "file", "duration", "too short"})) {
        co_return std::unexpected(error_of_answer(status, body));
      }
      logging::warn(kTarget, "the recogniser refused the request with the vocabulary hints — sending it without them",
                    {{"channel", "audio"}, {"model", model}, {"refused", refused}});
      // Local to this call: later attempts go without hints, even on another model, while the next
      // call offers them again.
      hints_allowed = false;
      continue;
    }
    co_return std::unexpected(error_of_answer(status, body));
  }
}

// Reports nothing to the caller; every outcome is only logged. A 404 steps the same chain that
// transcribe uses, so a missing model can be passed over before the first recording. The loop
// makes at most one request per model.
asio::awaitable<void> OpenAiRecogniser::warm_up() {
  for (std::size_t attempt = 0; attempt < models_.size(); ++attempt) {
    const std::string model = current_model();
    const auto started = Clock::now();
    http::Request r;
    r.url = endpoints_.base + "/v1/models/" + http::encode_path_segment(model);
    r.bearer = key_.clone();
    r.drain_when_dropped = true;  // the open connection is the point
    auto response = co_await client_->send(std::move(r));
    if (!response) {
      logging::debug(kTarget, "recognition warm-up did not complete; the next turn opens its own connection",
                     {{"channel", "audio"}, {"provider", "openai"}, {"elapsed_ms", elapsed_ms(started)},
                      {"error", response.error().message}});
      co_return;
    }
    const std::uint16_t status = response->status();
    if (status == 404) {
      // With no model left, control falls through to the log line below and the coroutine ends.
      if (step_model_chain(model, status)) continue;
    }
    logging::info(kTarget, "warmed up the recognition connection",
                  {{"channel", "audio"}, {"provider", "openai"}, {"model", model}, {"status", status},
                   {"elapsed_ms", elapsed_ms(started)}});
    co_return;
  }
}

}  // namespace avrel::stt
