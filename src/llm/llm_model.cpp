/*
 * Turns failed model calls into errors and readable text: error_for_status sorts an HTTP status
 * into an error, describe_error words it for people, and add_reasoning_room widens a token limit
 * without wrapping.
 */
#include <avrel/llm/llm_clients.hpp>
#include <avrel/llm/llm_model.hpp>

#include <limits>

#include <fmt/format.h>

namespace avrel::llm {

std::string describe_error(const LanguageModelError& e) {
  using K = LanguageModelError::Kind;
  switch (e.kind) {
    case K::NoCredential: return "no credential configured for this provider";
    case K::Rejected: return "the provider rejected the credential";
    case K::RateLimited: return fmt::format("rate limited; retry after {} ms", e.retry_after_ms);
    case K::Status: return fmt::format("the provider returned {}: {}", e.code, e.text);
    case K::Unreachable: return fmt::format("could not reach the provider: {}", e.text);
    case K::Shape: return fmt::format("the provider's response did not match the expected shape: {}", e.text);
    case K::Intent: return fmt::format("could not read an intent from the model's answer: {}", e.text);
    case K::Unsupported: return fmt::format("the {} provider does not support {}", e.provider, e.api);
  }
  return "the language model failed";
}

// The message survives only in the last case, so a 500 keeps its code and text while a 401 drops
// them. The 1000 ms wait is fixed, as no wait time is passed in.
LanguageModelError error_for_status(std::uint16_t status, std::string message) {
  if (status == 401 || status == 403) return LanguageModelError::rejected();
  if (status == 429) return LanguageModelError::rate_limited(1000);
  return LanguageModelError::status(status, std::move(message));
}

std::uint32_t add_reasoning_room(std::uint32_t n) noexcept {
  constexpr std::uint32_t top = std::numeric_limits<std::uint32_t>::max();
  // Testing by subtraction avoids the wrapping sum; an n too near the top gives 4294967295.
  return n > top - kReasoningTokens ? top : n + kReasoningTokens;
}

}  // namespace avrel::llm
