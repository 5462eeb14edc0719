#pragma once
// The one interface through which the core uses a language model: classify a
// pilot's transmission into an `Intent`, or answer a free-text question. Three
// clients implement it (OpenAI-compatible chat completions, Anthropic
// messages, a local Ollama server); the error type and its texts are shared.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include <avrel/llm/intent.hpp>

namespace avrel::llm {

struct ConversationTurn {
  std::string pilot;
  std::string controller;
};

// What one classification needs (all texts UTF-8).
struct InterpretRequest {
  std::string transcript;
  std::string heard;      // shown to the model only when not empty and not the transcript
  std::string situation;  // one line, or empty
  std::vector<ConversationTurn> conversation;  // oldest first
  std::vector<std::string> runways;
  std::vector<std::string> expected_next;  // kind names, tie-breakers only
  std::optional<std::string> expected_callsign;
  std::optional<std::string> controller_last_said;
  bool spanish = false;
  bool relayed = false;  // said to the copilot on the intercom, to be said on the radio
};

enum class ChatRole : std::uint8_t { user, assistant };

struct ChatTurn {
  ChatRole role = ChatRole::user;
  std::string text;
};

// A free-text question.
struct CompletionRequest {
  std::string system;
  std::string facts;  // may be empty
  std::vector<ChatTurn> history;  // oldest first
  std::string question;
  std::uint32_t max_tokens = 0;
  bool spanish = false;
};

struct Completion {
  std::string text;  // trimmed
  std::uint32_t elapsed_ms = 0;
};

struct LanguageModelError {
  enum class Kind : std::uint8_t { NoCredential, Rejected, RateLimited, Status, Unreachable, Shape, Intent, Unsupported };
  Kind kind = Kind::Unreachable;
  std::uint32_t retry_after_ms = 0;  // RateLimited
  std::uint16_t code = 0;            // Status
  std::string text;                  // Status body; Unreachable, Shape and Intent texts
  std::string provider;              // Unsupported
  std::string api;                   // Unsupported

  static LanguageModelError no_credential() { return {Kind::NoCredential, 0, 0, {}, {}, {}}; }
  static LanguageModelError rejected() { return {Kind::Rejected, 0, 0, {}, {}, {}}; }
  static LanguageModelError rate_limited(std::uint32_t ms) { return {Kind::RateLimited, ms, 0, {}, {}, {}}; }
  static LanguageModelError status(std::uint16_t code, std::string body) {
    return {Kind::Status, 0, code, std::move(body), {}, {}};
  }
  static LanguageModelError unreachable(std::string text) { return {Kind::Unreachable, 0, 0, std::move(text), {}, {}}; }
  static LanguageModelError shape(std::string text) { return {Kind::Shape, 0, 0, std::move(text), {}, {}}; }
  static LanguageModelError intent(std::string text) { return {Kind::Intent, 0, 0, std::move(text), {}, {}}; }
  static LanguageModelError unsupported(std::string provider, std::string api) {
    return {Kind::Unsupported, 0, 0, {}, std::move(provider), std::move(api)};
  }

  friend bool operator==(const LanguageModelError&, const LanguageModelError&) = default;
};

// The display text, logged by the callers and reported at start.
std::string describe_error(const LanguageModelError& error);

// The error of a failed cloud answer: 401/403 rejected, 429 rate limited for a
// second, any other status with the provider's message.
LanguageModelError error_for_status(std::uint16_t status, std::string message);

// Shared between tasks; every operation may run on any worker thread, and
// several at once. The requests are borrowed until the operation ends.
// Cancelling the awaiting coroutine cuts the attempt short.
class LanguageModel {
 public:
  virtual ~LanguageModel() = default;
  virtual std::string_view name() const = 0;
  virtual bool is_local() const = 0;
  virtual std::string model() const = 0;
  virtual asio::awaitable<std::expected<Intent, LanguageModelError>> interpret(const InterpretRequest& request) = 0;
  virtual asio::awaitable<std::expected<Completion, LanguageModelError>> complete(const CompletionRequest& request) = 0;
};

}  // namespace avrel::llm
