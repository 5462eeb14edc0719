/*
 * Speaks text through OpenAI's speech endpoint and holds the error texts and counting helpers that
 * both voices use. A line goes out as one JSON POST; the answer is decoded piece by piece and each
 * decoded piece is handed to the sink before the next is awaited, while the collecting form is the
 * streaming one with a sink that appends. Warm-up and check send the same small models request
 * through the shared client, so an idle connection can be ready before the first line. Failures
 * are returned as SynthesisError values.
 */
#include <avrel/tts/openai.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include <avrel/common/log.hpp>
#include <avrel/tts/provider.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace avrel::tts {

namespace logging = common::logging;
namespace http = common::http;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::string_view kTarget = "avrel_tts::openai";

std::uint32_t elapsed_ms(Clock::time_point since) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(ms, 0, std::numeric_limits<std::uint32_t>::max()));
}

// Called for every status other than 200. 401 and 403 both mean the credential was refused; 429
// carries a fixed wait of 1000 ms; others, such as 500, keep their code and the message drawn from
// the body.
SynthesisError error_of_status(std::uint16_t status, std::string_view body) {
  if (status == 401 || status == 403) return SynthesisError::rejected();
  if (status == 429) return SynthesisError::rate_limited(1000);
  return SynthesisError::status(status, http::error_message_of_body(http::lossy_utf8(body)));
}

}  // namespace

std::string describe_error(const SynthesisError& e) {
  switch (e.kind) {
    case SynthesisError::Kind::NoCredential: return "no credential configured for this provider";
    case SynthesisError::Kind::Rejected: return "the provider rejected the credential";
    case SynthesisError::Kind::RateLimited: return fmt::format("rate limited; retry after {} ms", e.retry_after_ms);
    case SynthesisError::Kind::Status: return fmt::format("the provider returned {}: {}", e.code, e.text);
    case SynthesisError::Kind::Unreachable: return fmt::format("could not reach the provider: {}", e.text);
    case SynthesisError::Kind::UnreadableAudio:
      return fmt::format("the provider returned audio we cannot read: {}", e.text);
    case SynthesisError::Kind::VoiceUnavailable:
      return fmt::format("the voice {} is not available from this provider", e.text);
  }
  // Reached only by a kind outside the enumerators; the switch has no default, so a compiler can
  // warn when a new kind lacks its text.
  return "unknown synthesis error";
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), without validating the text.
// "año" is four bytes, 61 C3 B1 6F; B1 is skipped, so the count is 3.
std::uint32_t count_characters(std::string_view text) noexcept {
  std::uint64_t n = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;  // every byte that starts a character
  }
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

// Multiplies in 64 bits before dividing, so no precision is lost early: 36,000 samples give 1500
// ms. The division rounds down, so fewer than 24 samples count as 0 ms.
std::uint32_t audio_ms_of(std::size_t samples) noexcept {
  const std::uint64_t ms = static_cast<std::uint64_t>(samples) * 1000 / kOutputRate;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(ms, std::numeric_limits<std::uint32_t>::max()));
}

http::Settings speech_http_settings() {
  http::Settings s;
  s.connect_timeout = std::chrono::seconds(10);
  s.read_timeout = std::chrono::seconds(10);
  s.idle_connection_kept = std::chrono::seconds(300);
  s.keepalive_idle = std::chrono::seconds(30);
  s.keepalive_interval = std::chrono::seconds(10);
  s.follow_redirects = false;
  s.default_headers = {{"Accept", "*/*"}};
  return s;
}

std::expected<std::shared_ptr<http::Client>, SynthesisError> build_http_client() {
  return build_http_client(speech_http_settings());
}

std::expected<std::shared_ptr<http::Client>, SynthesisError> build_http_client(http::Settings settings) {
  auto client = http::Client::create(std::move(settings));
  // A client that cannot be built has the same error kind as a failed send; only the text tells
  // them apart.
  if (!client) return std::unexpected(SynthesisError::unreachable("could not build the HTTP client: " + client.error().message));
  return std::move(*client);
}

std::expected<std::shared_ptr<OpenAiVoice>, SynthesisError> openai_new(std::string key,
                                                                       std::optional<std::string> model,
                                                                       std::shared_ptr<http::Client> client,
                                                                       OpenAiEndpoints endpoints) {
  // Control characters would inject header lines: refused like a missing key.
  if (!http::usable_key(key)) {
    // The key was passed by value, so this clears the function's own copy; a caller that kept
    // another copy still holds it.
    common::secret::wipe(key);
    return std::unexpected(SynthesisError::no_credential());
  }
  auto secret = common::secret::SecretString::take(key);
  return std::make_shared<OpenAiVoice>(std::move(secret), model.value_or("gpt-4o-mini-tts"), std::move(client),
                                       std::move(endpoints));
}

OpenAiVoice::OpenAiVoice(common::secret::SecretString key, std::string model, std::shared_ptr<http::Client> client,
                         OpenAiEndpoints endpoints)
    : model_(std::move(model)), key_(std::move(key)), client_(std::move(client)), endpoints_(std::move(endpoints)) {}

std::vector<VoiceEntry> OpenAiVoice::voices() const {
  std::vector<VoiceEntry> out;
  for (const auto v : kOpenAiVoices) {
    // The voice names are not tied to a language, so each is offered for both: 13 names give 26
    // entries, in pairs.
    out.push_back({std::string(v), Language::English});
    out.push_back({std::string(v), Language::Spanish});
  }
  return out;
}

std::string OpenAiVoice::request_body(const SpeechRequest& request) const {
  nlohmann::json body = nlohmann::json::object();
  body["input"] = request.text;
  // The prefix test also covers longer names such as "tts-1-hd": for those models the style
  // instructions are silently left out, and the request still goes ahead.
  if (request.instructions && !model_.starts_with("tts-1")) body["instructions"] = *request.instructions;
  body["model"] = model_;
  body["response_format"] = "pcm";
  // JSON has no form for NaN or infinity, so such a speed is sent as null. Finite speeds pass
  // through without a range check.
  if (std::isfinite(request.speed)) {
    body["speed"] = static_cast<double>(request.speed);
  } else {
    body["speed"] = nullptr;
  }
  body["voice"] = request.voice;
  // Invalid UTF-8 in a text is replaced rather than refused.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The request shared by warm_up and check. Each call clones the key, so the voice keeps its own
// for later requests.
http::Request OpenAiVoice::models_request() const {
  http::Request r;
  r.url = endpoints_.base + "/v1/models";
  r.bearer = key_.clone();
  r.drain_when_dropped = true;  // the connection is the point: keep it pooled
  return r;
}

// Best effort: failure is only logged, since synthesize_streamed sends its own request either way.
// The response body is never read here; the drain flag set in models_request lets the connection
// return to the pool, where a later synthesis on the same client can use it.
asio::awaitable<void> OpenAiVoice::warm_up() {
  const auto started = Clock::now();
  auto response = co_await client_->send(models_request());
  if (response) {
    logging::info(kTarget, "warmed up the speech connection",
                  {{"channel", "audio"}, {"provider", "openai"}, {"status", response->status()},
                   {"elapsed_ms", elapsed_ms(started)}});
  } else {
    logging::debug(kTarget, "speech warm-up did not complete; the next synthesis opens its own connection",
                   {{"channel", "audio"}, {"provider", "openai"}, {"elapsed_ms", elapsed_ms(started)},
                    {"error", response.error().message}});
  }
}

// Tells whether the service answers at all: any HTTP status gives true, even 401, and only a
// failed send gives false. Unlike warm_up it is limited to 5 s and does not ask for the unread
// body to be drained.
asio::awaitable<bool> OpenAiVoice::check() {
  http::Request r = models_request();
  r.timeout = std::chrono::seconds(5);
  r.drain_when_dropped = false;
  auto response = co_await client_->send(std::move(r));
  co_return response.has_value();
}

asio::awaitable<std::expected<SynthesisStats, SynthesisError>> OpenAiVoice::synthesize_streamed(SpeechRequest request,
                                                                                                 Sink sink) {
  // Checked before any network work. The match is exact and case-sensitive, so "Nova" is refused
  // although "nova" is listed.
  if (std::find(kOpenAiVoices.begin(), kOpenAiVoices.end(), request.voice) == kOpenAiVoices.end()) {
    co_return std::unexpected(SynthesisError::voice_unavailable(request.voice));
  }
  const auto started = Clock::now();
  http::Request r;
  r.method = http::Method::Post;
  r.url = endpoints_.base + "/v1/audio/speech";
  r.bearer = key_.clone();
  r.body = request_body(request);
  r.content_type = "application/json";
  auto response = co_await client_->send(std::move(r));
  if (!response) co_return std::unexpected(SynthesisError::unreachable(response.error().message));
  SynthesisStats stats;
  stats.first_byte_ms = elapsed_ms(started);
  const std::uint16_t status = response->status();
  if (status != 200) {
    // The body is read only to explain the error; if that read fails too, the status is still
    // reported, with an empty body.
    auto body = co_await response->read_all();
    co_return std::unexpected(error_of_status(status, body ? *body : std::string()));
  }

  // Pieces can end at any byte, so a sample may be cut in half. This holds the odd byte until the
  // next non-empty piece; one left at the end of the stream is dropped.
  std::optional<std::uint8_t> pending;
  std::size_t total = 0;
  bool first_audio_set = false;
  std::vector<float> samples;
  while (true) {
    auto piece = co_await response->next_piece();
    // A failure here can follow audio the sink has already received. Those pieces are not taken
    // back; the caller gets an error in place of the statistics.
    if (!piece) co_return std::unexpected(SynthesisError::unreachable(piece.error().message));
    if (!*piece) break;
    const std::string& data = **piece;
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    // The buffer is reused for every piece, so the span given to the sink is valid only during
    // that call; a sink that needs the samples later must copy them.
    samples.clear();
    if (pending && !bytes.empty()) {
      // A sample split across two pieces: the pending byte is its low byte.
      const auto raw = static_cast<std::uint16_t>(*pending | (bytes[0] << 8));
      // Example: the pieces 00 40 00 and C0 give 0.5 from the first, which leaves 00 pending; with
      // C0 it forms 0xC000, read as signed -16384, so -0.5.
      samples.push_back(static_cast<float>(static_cast<std::int16_t>(raw)) / 32768.0f);
      pending.reset();
      bytes = bytes.subspan(1);
    }
    // Clearing the lowest bit rounds down to whole samples: of 5 bytes, 4 are decoded now and the
    // fifth becomes the pending byte.
    const std::size_t even = bytes.size() & ~std::size_t{1};
    provider::append_pcm16_samples(bytes.first(even), samples);
    if (even < bytes.size()) pending = bytes[even];
    if (!samples.empty()) {
      if (!first_audio_set) {
        // At least 1, so audio that arrives within the first millisecond differs from the field's
        // default of 0.
        stats.first_audio_ms = std::max<std::uint32_t>(elapsed_ms(started), 1);
        first_audio_set = true;
      }
      total += samples.size();
      if (sink) sink(samples);
    }
  }
  // A 200 answer with an empty body, or with a single byte, ends here; the sink has not been
  // called in that case.
  if (total == 0) co_return std::unexpected(SynthesisError::unreadable_audio("the provider returned no audio"));
  stats.characters = count_characters(request.text);
  stats.audio_ms = audio_ms_of(total);
  stats.total_ms = elapsed_ms(started);
  co_return stats;
}

asio::awaitable<std::expected<Synthesis, SynthesisError>> OpenAiVoice::synthesize(SpeechRequest request) {
  Synthesis out;
  // Capturing `out` by reference holds because it lives in this coroutine's frame, which stays
  // suspended here until the stream ends. If the stream fails midway, the samples gathered so far
  // are discarded with it.
  auto stats = co_await synthesize_streamed(std::move(request), [&out](std::span<const float> piece) {
    out.samples.insert(out.samples.end(), piece.begin(), piece.end());
  });
  if (!stats) co_return std::unexpected(std::move(stats.error()));
  out.total_ms = stats->total_ms;
  out.first_byte_ms = stats->first_byte_ms;
  co_return out;
}

}  // namespace avrel::tts
