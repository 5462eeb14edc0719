#include <avrel/llm/prompt_texts.hpp>

#include <unicode/uchar.h>

#include "llm_cloud_support.hpp"

namespace avrel::llm {

namespace {

bool white_at_front(std::string_view text, std::size_t& length) {
  const std::int32_t c = detail::decode_first(text, length);
  return c >= 0 && u_isUWhiteSpace(c);
}

bool white_at_back(std::string_view text, std::size_t& length) {
  std::size_t start = text.size() - 1;
  while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  std::size_t decoded = 0;
  const std::int32_t c = detail::decode_first(text.substr(start), decoded);
  if (start + decoded != text.size()) {
    length = 1;
    return false;
  }
  length = decoded;
  return c >= 0 && u_isUWhiteSpace(c);
}

void join_into(std::string& out, const std::vector<std::string>& items) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += items[i];
  }
}

}  // namespace

std::string_view trim_text(std::string_view text) noexcept {
  std::size_t len = 0;
  while (!text.empty() && white_at_front(text, len)) text.remove_prefix(len);
  while (!text.empty() && white_at_back(text, len)) text.remove_suffix(len);
  return text;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string build_user_message(const InterpretRequest& r) {
  std::string out;
  if (r.relayed) out += relayed_paragraph();
  if (r.expected_callsign) out += "Expected callsign: " + *r.expected_callsign + "\n";
  if (!r.runways.empty()) {
    out += "Runways in use: ";
    join_into(out, r.runways);
    out += "\n";
  }
  if (r.controller_last_said) out += "Controller last said: " + *r.controller_last_said + "\n";
  if (!r.situation.empty()) out += "Situation: " + r.situation + "\n";
  if (!r.expected_next.empty()) {
    out += "Expected next (tie-breakers only, never a request the pilot did not make): ";
    join_into(out, r.expected_next);
    out += "\n";
  }
  if (!r.conversation.empty()) {
    out += "Conversation so far, oldest first:\n";
    for (const auto& turn : r.conversation) {
      out += "  pilot: " + turn.pilot + "\n";
      out += "  controller: " + turn.controller + "\n";
    }
  }
  out += r.spanish ? "Language: es\n" : "Language: en\n";
  if (!r.heard.empty() && r.heard != r.transcript) out += "Heard: " + r.heard + "\n";
  out += r.relayed ? "Said to the copilot: " : "Transmission: ";
  out += r.transcript;
  return out;
}

std::vector<ChatMessage> build_facts_block(const CompletionRequest& r) {
  std::vector<ChatMessage> out;
  out.reserve(r.history.size() + 2);
  std::string system = r.system;
  const std::string_view facts = trim_text(r.facts);
  if (!facts.empty()) {
    system += "\n\nFACTS (the only numbers you may state)\n";
    system += facts;
  }
  system += r.spanish ? "\n\nAnswer in Spanish." : "\n\nAnswer in English.";
  out.push_back({"system", std::move(system)});
  for (const auto& turn : r.history) {
    out.push_back({turn.role == ChatRole::assistant ? "assistant" : "user", turn.text});
  }
  out.push_back({"user", r.question});
  return out;
}

}  // namespace avrel::llm
