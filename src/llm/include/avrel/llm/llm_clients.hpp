#pragma once
// The three language-model clients: chat completions for openai, xai and
// openrouter; Anthropic messages; a local Ollama server. Their base addresses
// (and the Ollama port) are settings, so tests point them at stand-ins.

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include <avrel/common/http/client.hpp>
#include <avrel/common/secret.hpp>
#include <avrel/llm/catalog_models.hpp>
#include <avrel/llm/llm_model.hpp>
#include <avrel/llm/prompt_texts.hpp>
#include <avrel/usage/usage.hpp>

namespace avrel::llm {

// Token limit of one interpretation.
inline constexpr std::uint32_t kInterpretTokens = 320;
// Extra tokens a model given reasoning room gets on top of the answer's own.
inline constexpr std::uint32_t kReasoningTokens = 1536;
inline constexpr std::uint32_t kMaxAttempts = 7;

// N plus the reasoning room, held at the largest 32-bit value.
std::uint32_t add_reasoning_room(std::uint32_t n) noexcept;

struct CloudOptions {
  // The https base address; empty gives the provider's own.
  std::string base;
  // For tests against a stand-in on 127.0.0.1.
  bool allow_plain_http_to_loopback = false;
  std::chrono::milliseconds request_timeout{20'000};
  // The table usage is added to; the process's table when null.
  usage::UsageTable* usage_table = nullptr;
};

std::string_view default_base_address(ProviderIndex index) noexcept;
inline constexpr std::string_view kProductName = "AvrelATC";
inline constexpr std::string_view kProductAddress = "https://avrelatc.app";
inline constexpr std::string_view kAnthropicVersion = "2023-06-01";

// ---------------------------------------------------------------------------
// Chat completions (openai, xai, openrouter).

// The optional parts of a request for one model.
struct Shape {
  std::optional<std::string> effort;  // "none", "minimal" or "low"
  bool temperature = false;
  bool priority = false;
  bool json_mode = false;
  friend bool operator==(const Shape&, const Shape&) = default;
};

Shape default_shape(ProviderIndex index, std::string_view model);
// The shape to resend with after a 400 with this message; none when nothing
// in the shape matches the refusal.
std::optional<Shape> relax_shape(const Shape& shape, std::string_view message);
// "effort=low temperature=false priority=true json_mode=true"
std::string describe_shape(const Shape& shape);
// `messages` are sent as given; `interpret` picks the token limit rules,
// JSON mode and the temperature of 0 (else 0.4).
std::string chat_completions_body(ProviderIndex index, std::string_view model, const Shape& shape,
                                  const std::vector<ChatMessage>& messages, std::uint32_t max_tokens, bool interpret);
// What a 200 answer body reads to: its text, or what is missing from it; and
// what it counts.
std::expected<std::string, LanguageModelError> chat_answer_content(std::string_view body);
usage::UsageCounters chat_usage(std::string_view body);
// The provider's message from a failed answer body.
std::string chat_error_message(std::string_view body);

class OpenAiCompatibleClient final : public LanguageModel {
 public:
  OpenAiCompatibleClient(ProviderIndex index, common::secret::SecretString key, std::string chosen_model,
                         std::shared_ptr<common::http::Client> http, CloudOptions options);

  std::string_view name() const override { return provider_name(index_); }
  bool is_local() const override { return false; }
  std::string model() const override { return current_model(chain_); }
  asio::awaitable<std::expected<Intent, LanguageModelError>> interpret(const InterpretRequest& request) override;
  asio::awaitable<std::expected<Completion, LanguageModelError>> complete(const CompletionRequest& request) override;

  ProviderIndex provider() const noexcept { return index_; }
  ModelChain& chain() noexcept { return chain_; }
  common::http::Client& http() noexcept { return *http_; }
  const std::string& base() const noexcept { return options_.base; }
  // A request carrying the client's credentials and identification headers.
  common::http::Request authorised(common::http::Method method, std::string url) const;
  // The learned shape of a model, if a refusal taught one.
  std::optional<Shape> learned_shape(const std::string& model) const;

 private:
  asio::awaitable<std::expected<std::string, LanguageModelError>> run(const std::vector<ChatMessage>& messages,
                                                                     std::uint32_t max_tokens, bool interpret,
                                                                     std::string& answered_model);
  Shape shape_for(const std::string& model) const;

  ProviderIndex index_;
  common::secret::SecretString key_;
  std::shared_ptr<common::http::Client> http_;
  CloudOptions options_;
  ModelChain chain_;
  mutable std::mutex shapes_lock_;
  std::map<std::string, Shape, std::less<>> shapes_;
};

// ---------------------------------------------------------------------------
// Anthropic messages.

enum class ThinkingForm : std::uint8_t { Disabled, BetweenTools, Low, Bare };

std::string_view thinking_form_name(ThinkingForm form) noexcept;
ThinkingForm default_thinking_form(std::string_view model) noexcept;
std::optional<ThinkingForm> next_thinking_form(ThinkingForm form, std::string_view message);

// The free-text list as the messages interface wants it: the system text apart,
// leading assistant turns dropped, consecutive turns of one role joined.
struct MessagesConversion {
  std::string system;
  std::vector<ChatMessage> messages;
};
MessagesConversion convert_for_messages(const std::vector<ChatMessage>& list);

// For an interpretation the system is the cacheable classification block.
std::string messages_body(std::string_view model, ThinkingForm form, const MessagesConversion& conversation,
                          std::uint32_t max_tokens, bool interpret);
// What a 200 answer body reads to: its text, or what is missing from it; and
// what it counts.
std::expected<std::string, LanguageModelError> messages_answer_content(std::string_view body);
usage::UsageCounters messages_usage(std::string_view body);
// The provider's message: "error"."message", else the first 300 characters.
std::string messages_error_message(std::string_view body);

class AnthropicClient final : public LanguageModel {
 public:
  AnthropicClient(common::secret::SecretString key, std::string chosen_model,
                  std::shared_ptr<common::http::Client> http, CloudOptions options);

  std::string_view name() const override { return "anthropic"; }
  bool is_local() const override { return false; }
  std::string model() const override { return current_model(chain_); }
  asio::awaitable<std::expected<Intent, LanguageModelError>> interpret(const InterpretRequest& request) override;
  asio::awaitable<std::expected<Completion, LanguageModelError>> complete(const CompletionRequest& request) override;

  ModelChain& chain() noexcept { return chain_; }
  common::http::Client& http() noexcept { return *http_; }
  const std::string& base() const noexcept { return options_.base; }
  common::http::Request authorised(common::http::Method method, std::string url) const;
  std::optional<ThinkingForm> learned_form(const std::string& model) const;

 private:
  asio::awaitable<std::expected<std::string, LanguageModelError>> run(const MessagesConversion& conversation,
                                                                     std::uint32_t max_tokens, bool interpret,
                                                                     std::string& answered_model);
  ThinkingForm form_for(const std::string& model) const;

  common::secret::SecretString key_;
  std::shared_ptr<common::http::Client> http_;
  CloudOptions options_;
  ModelChain chain_;
  mutable std::mutex forms_lock_;
  std::map<std::string, ThinkingForm, std::less<>> forms_;
};

// ---------------------------------------------------------------------------
// Ollama on 127.0.0.1 over plain HTTP.

inline constexpr std::uint16_t kOllamaPort = 11434;
inline constexpr std::string_view kOllamaDefaultModel = "llama3.1";

struct OllamaOptions {
  std::chrono::milliseconds chat_timeout{30'000};
  std::chrono::milliseconds list_timeout{2'000};
  usage::UsageTable* usage_table = nullptr;
};

class OllamaClient final : public LanguageModel {
 public:
  OllamaClient(std::string model, std::uint16_t port, std::shared_ptr<common::http::Client> http,
               OllamaOptions options);

  std::string_view name() const override { return "ollama"; }
  bool is_local() const override { return true; }
  std::string model() const override { return model_; }
  asio::awaitable<std::expected<Intent, LanguageModelError>> interpret(const InterpretRequest& request) override;
  asio::awaitable<std::expected<Completion, LanguageModelError>> complete(const CompletionRequest& request) override;

  std::uint16_t port() const noexcept { return port_; }
  // "http://127.0.0.1:<port>"
  std::string address() const;
  common::http::Client& http() noexcept { return *http_; }
  const OllamaOptions& options() const noexcept { return options_; }

  // One chat request; the answer body of a 200 (usage recorded) or the error.
  asio::awaitable<std::expected<std::string, LanguageModelError>> chat(std::string body);
  LanguageModelError transport_error(const common::http::Error& failure, std::chrono::milliseconds limit) const;
  // Presence probe: any 2xx answer to /api/tags within the list limit.
  asio::awaitable<bool> tags_request();
  asio::awaitable<std::expected<std::vector<std::string>, LanguageModelError>> list_models();

 private:
  std::string model_;
  std::uint16_t port_;
  std::shared_ptr<common::http::Client> http_;
  OllamaOptions options_;
};

std::string ollama_interpret_body(std::string_view model, const InterpretRequest& request);
std::string ollama_complete_body(std::string_view model, const CompletionRequest& request);
std::string ollama_warm_up_body(std::string_view model);
std::expected<std::string, LanguageModelError> ollama_answer_content(std::string_view body);
usage::UsageCounters ollama_usage(std::string_view body);
LanguageModelError ollama_status_error(std::uint16_t status, std::string_view body, std::string_view model);
std::expected<std::vector<std::string>, LanguageModelError> ollama_model_names(std::string_view body);

// ---------------------------------------------------------------------------
// Constructors used by the core's model set-up.

// A key that is blank or holds a control character gives NoCredential; index 1
// gives Unsupported (Anthropic does not speak chat completions).
std::expected<std::shared_ptr<OpenAiCompatibleClient>, LanguageModelError> openai_compatible_new(
    ProviderIndex index, std::string key, std::string_view chosen_model, CloudOptions options = {});
std::expected<std::shared_ptr<AnthropicClient>, LanguageModelError> anthropic_new(std::string key,
                                                                                  std::string_view chosen_model,
                                                                                  CloudOptions options = {});
std::shared_ptr<OllamaClient> ollama_new(std::optional<std::string> model, std::optional<std::uint16_t> port,
                                         OllamaOptions options = {});

}  // namespace avrel::llm
