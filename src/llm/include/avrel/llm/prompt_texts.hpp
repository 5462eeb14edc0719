#pragma once
// The words every client sends: the classification system prompt, the user
// message of one interpretation and the message list of a free-text question.
// The clients differ only in the envelope their provider wants.

#include <string>
#include <string_view>
#include <vector>

#include <avrel/llm/llm_model.hpp>

namespace avrel::llm {

std::string_view classify_system_prompt() noexcept;
// The paragraph that opens the user message of a relayed request.
std::string_view relayed_paragraph() noexcept;

std::string build_user_message(const InterpretRequest& request);

struct ChatMessage {
  std::string role;  // "system", "user" or "assistant"
  std::string content;
};

// The system message (with facts and answer language), the history, then the
// question: always two messages more than the history.
std::vector<ChatMessage> build_facts_block(const CompletionRequest& request);

// Both ends stripped of Unicode white space.
std::string_view trim_text(std::string_view text) noexcept;
// ASCII lower case.
std::string ascii_lower(std::string_view text);

}  // namespace avrel::llm
