#include "avrel/efb/messages_speech.hpp"

#include <utility>
#include <vector>

#include "avrel/efb/client.hpp"
#include "client_text.hpp"

namespace avrel::efb::messages {

namespace {

using utf8::decode_at;

bool is_separator(char32_t c) noexcept { return utf8::is_unicode_space(c) || utf8::is_control(c); }

bool is_link_punctuation(char c) noexcept {
  return c == '!' || c == ')' || c == ',' || c == '.' || c == ':' || c == ';' || c == '?';
}

bool starts_with_ascii_nocase(std::string_view s, std::string_view prefix) noexcept {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool is_link(std::string_view word) noexcept {
  std::size_t i = 0;
  while (i < word.size() && (word[i] == '"' || word[i] == '\'' || word[i] == '(' || word[i] == '<')) ++i;
  const std::string_view rest = word.substr(i);
  return starts_with_ascii_nocase(rest, "http://") || starts_with_ascii_nocase(rest, "https://") ||
         starts_with_ascii_nocase(rest, "www.");
}

bool only_link_punctuation(std::string_view piece) noexcept {
  if (piece.empty()) return false;
  for (const char c : piece) {
    if (!is_link_punctuation(c)) return false;
  }
  return true;
}

std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto [c, n] = decode_at(text, i);
    if (is_separator(c)) {
      if (start != std::string_view::npos) words.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += n;
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

}  // namespace

std::expected<MessagesAnswer, EfbError> read_messages_answer(std::string_view body) {
  auto got = parse_messages_answer(body);
  if (!got) return std::unexpected(EfbError::unreadable(std::move(got.error())));
  return std::move(*got);
}

std::string speakable_text(std::string_view text, std::string_view link_word, std::size_t max_chars) {
  std::vector<std::string> pieces;
  for (const std::string_view word : words_of(text)) {
    if (!is_link(word)) {
      pieces.emplace_back(word);
      continue;
    }
    std::size_t tail = word.size();
    while (tail > 0 && is_link_punctuation(word[tail - 1])) --tail;
    const std::string_view punctuation = word.substr(tail);
    const bool repeat = !pieces.empty() && pieces.back() == link_word && punctuation.empty();
    if (!repeat) pieces.emplace_back(link_word);
    if (!punctuation.empty()) pieces.emplace_back(punctuation);
  }
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0 && !only_link_punctuation(pieces[i])) joined.push_back(' ');
    joined += pieces[i];
  }
  if (utf8::count_code_points(joined) <= max_chars) return joined;
  if (max_chars == 0) return {};
  std::string cut = joined.substr(0, utf8::prefix_bytes(joined, max_chars - 1));
  if (const std::size_t space = cut.rfind(' '); space != std::string::npos) cut.resize(space);
  while (!cut.empty()) {
    const char c = cut.back();
    if (c != ' ' && c != ',' && c != '-' && c != '.' && c != ':' && c != ';') break;
    cut.pop_back();
  }
  cut += "\u2026";
  return cut;
}

std::expected<std::string, EfbError> mark_read_path(std::string_view id) {
  if (!is_usable_message_id(id)) return std::unexpected(EfbError::request_refused("not a message id"));
  std::string path = "/v1/plugin/messages/";
  client::percent_encode(id, path);
  path += "/read";
  return path;
}

}  // namespace avrel::efb::messages
