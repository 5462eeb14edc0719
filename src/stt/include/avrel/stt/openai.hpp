#pragma once
// The speech-to-text client: one push-to-talk transmission uploaded as a small
// WAV file to OpenAI's transcription service, with vocabulary hints shaped for
// the model family, a chain of models stepped when the service says a model is
// gone, and one resend without hints when the hints are refused.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include <avrel/common/http/client.hpp>
#include <avrel/common/secret.hpp>
#include <avrel/tts/language.hpp>

namespace avrel::usage {
class UsageTable;
struct UsageCounters;
}

namespace avrel::stt {

using tts::Language;

struct RecognitionRequest {
  std::vector<std::string> hints;
  std::optional<Language> language;
};

struct Transcript {
  std::string text;  // exactly as received; may be empty
  std::uint64_t reserved = 0;  // always 0 from this client
  std::uint32_t elapsed_ms = 0;
  std::optional<Language> language;
};

struct RecognitionError {
  enum class Kind : std::uint8_t { NoCredential, Rejected, RateLimited, Status, Unreachable, Shape, AudioRejected };
  Kind kind = Kind::Unreachable;
  std::uint64_t retry_after_ms = 0;  // RateLimited
  std::uint16_t code = 0;            // Status
  std::string text;                  // Status body; Unreachable, Shape, AudioRejected text

  friend bool operator==(const RecognitionError&, const RecognitionError&) = default;
};

std::string describe_error(const RecognitionError& error);

class Recogniser {
 public:
  virtual ~Recogniser() = default;
  virtual std::string name() const = 0;
  virtual bool is_local() const = 0;
  // The samples are mono 32-bit float at 16,000 Hz; they are encoded before the
  // first suspension, so they need only live until the call starts.
  virtual asio::awaitable<std::expected<Transcript, RecognitionError>> transcribe(std::span<const float> samples,
                                                                                  RecognitionRequest request) = 0;
  virtual std::string model() const = 0;
  virtual asio::awaitable<void> warm_up() = 0;
};

// Where the transcription service is reached; tests and the demo override it.
struct OpenAiSttEndpoints {
  std::string base = "https://api.openai.com";
};

class OpenAiRecogniser final : public Recogniser {
 public:
  OpenAiRecogniser(std::vector<std::string> models, common::secret::SecretString key,
                   std::shared_ptr<common::http::Client> client, OpenAiSttEndpoints endpoints,
                   usage::UsageTable* usage_table);

  std::string name() const override { return "openai"; }
  bool is_local() const override { return false; }
  asio::awaitable<std::expected<Transcript, RecognitionError>> transcribe(std::span<const float> samples,
                                                                          RecognitionRequest request) override;
  std::string model() const override;
  asio::awaitable<void> warm_up() override;

  const std::vector<std::string>& models() const noexcept { return models_; }

  // stt::current_model and stt::step_model_chain.
  std::string current_model() const;
  std::optional<std::string> step_model_chain(const std::string& gone, std::uint16_t status);

 private:
  void record_usage(const std::string& model, std::string_view body, std::size_t samples) const;

  std::vector<std::string> models_;
  common::secret::SecretString key_;
  std::shared_ptr<common::http::Client> client_;
  OpenAiSttEndpoints endpoints_;
  usage::UsageTable* usage_table_;  // null: the process-wide table
  mutable std::mutex current_m_;
  std::size_t current_ = 0;
};

// Refuses a key that is empty after trimming, or that holds control characters
// (which would inject header lines), with NoCredential and wipes it. The chain
// starts with `configured_model` (else "gpt-transcribe"), then
// "gpt-transcribe" and "gpt-4o-mini-transcribe" where not already in it.
std::expected<std::shared_ptr<OpenAiRecogniser>, RecognitionError> openai_new(
    std::string key, std::shared_ptr<common::http::Client> client, std::optional<std::string> configured_model,
    OpenAiSttEndpoints endpoints = {}, usage::UsageTable* usage_table = nullptr);

// The extra form fields for one attempt, in order: the language field, then the hints.
std::vector<std::pair<std::string, std::string>> transcription_fields(const std::string& model,
                                                                      const RecognitionRequest& request,
                                                                      bool hints_allowed);

// What a 200 answer body reads to: the transcript exactly as received (Shape
// when it is not JSON or has no text); and what it counts, the audio length of
// `samples` when it names none.
std::expected<std::string, RecognitionError> transcript_of_answer(std::string_view body);
usage::UsageCounters usage_of_answer(std::string_view body, std::size_t samples);

// A 16-bit mono 16,000 Hz RIFF image of the samples (clamped, NaN as -1, times 32767, truncated).
std::string encode_wav(std::span<const float> samples);

}  // namespace avrel::stt
