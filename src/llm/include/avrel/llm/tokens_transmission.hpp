#pragma once
// A pilot transmission as every keyword rule sees it: lower-case word tokens in
// the order spoken, plus the few comparisons the rules make against constant
// word and phrase tables. Phrases are stored as their words separated by single
// blanks and are compared word by word against consecutive tokens.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::llm::rules {

using WordList = std::span<const std::string_view>;

// One or more words, written separated by single blanks. The first word's
// length and the word count are worked out when the phrase is made (at compile
// time for the constant tables), so a scan compares tokens only.
struct Phrase {
  std::string_view text;
  std::size_t first_length = 0;
  std::size_t words = 0;

  constexpr Phrase(const char* literal) : Phrase(std::string_view(literal)) {}  // NOLINT: tables of literals
  constexpr Phrase(std::string_view phrase) : text(phrase) {                    // NOLINT
    if (text.empty()) {
      return;
    }
    first_length = text.find(' ');
    if (first_length == std::string_view::npos) {
      first_length = text.size();
    }
    words = 1;
    for (char c : text) {
      words += c == ' ' ? 1U : 0U;
    }
  }
  constexpr std::string_view first() const noexcept { return text.substr(0, first_length); }
  // The words after the first, or empty for a one-word phrase.
  constexpr std::string_view rest() const noexcept {
    return first_length < text.size() ? text.substr(first_length + 1) : std::string_view();
  }
};
using PhraseTable = std::span<const Phrase>;

// One row of a labelled phrase table: a phrase and the label it stands for.
struct LabelledPhrase {
  Phrase phrase;
  std::string_view label;
};
using LabelledPhraseTable = std::span<const LabelledPhrase>;

// The tokens of one transmission. All token texts live in one buffer; the list
// keeps each token's place in it and a view of it. A copy or a move re-makes
// the views over its own buffer, so every token stays valid.
class TokenList {
 public:
  TokenList() = default;
  TokenList(const TokenList& other) : text_(other.text_), spans_(other.spans_) { rebind(); }
  TokenList(TokenList&& other) noexcept : text_(std::move(other.text_)), spans_(std::move(other.spans_)) {
    rebind();
    other.clear();
  }
  TokenList& operator=(const TokenList& other) {
    if (this != &other) {
      text_ = other.text_;
      spans_ = other.spans_;
      rebind();
    }
    return *this;
  }
  TokenList& operator=(TokenList&& other) noexcept {
    if (this != &other) {
      text_ = std::move(other.text_);
      spans_ = std::move(other.spans_);
      rebind();
      other.clear();
    }
    return *this;
  }
  ~TokenList() = default;

  std::size_t size() const noexcept { return words_.size(); }
  bool empty() const noexcept { return words_.empty(); }
  std::string_view operator[](std::size_t index) const noexcept { return words_[index]; }
  // The token at index, or an empty view past the end (no token is empty).
  std::string_view at_or_empty(std::size_t index) const noexcept {
    return index < words_.size() ? words_[index] : std::string_view();
  }
  std::span<const std::string_view> words() const noexcept { return words_; }
  auto begin() const noexcept { return words_.begin(); }
  auto end() const noexcept { return words_.end(); }

  // Appends one token (used by the tokeniser and by tests that build lists).
  void push_back(std::string_view token);

 private:
  friend TokenList tokenize_transmission(std::string_view text);
  struct Span {
    std::uint32_t offset;
    std::uint32_t length;
  };
  void rebind() noexcept;
  void clear() noexcept;

  std::string text_;
  std::vector<Span> spans_;
  std::vector<std::string_view> words_;
};

// Lower-cases the transcript (full Unicode mapping) and splits it at every
// character that is not a letter or a digit; a full stop between two ASCII
// digits stays inside the token. Never fails.
TokenList tokenize_transmission(std::string_view text);

// Byte-for-byte equality of two words, length and first byte tried first: the
// rules compare every token with every word of their tables.
constexpr bool same_word(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && (a.empty() || (a[0] == b[0] && a == b));
}

// Whole-token, byte-for-byte membership.
bool token_in(WordList words, std::string_view token) noexcept;
// Some token of the list is one of the words.
bool any_token_in(const TokenList& tokens, WordList words) noexcept;

// The phrase's words stand as consecutive tokens starting at index.
bool phrase_at(const Phrase& phrase, const TokenList& tokens, std::size_t index) noexcept;
// The phrase's words stand as consecutive tokens anywhere.
bool phrase_present(const Phrase& phrase, const TokenList& tokens) noexcept;
// The earliest index at which the phrase stands, or none.
std::optional<std::size_t> find_phrase(const Phrase& phrase, const TokenList& tokens) noexcept;

struct PhraseMatch {
  std::string_view phrase;
  std::size_t first;  // index of its first token
  std::size_t end;    // index of the token behind it (may equal the token count)
};
// The first phrase of the table (table order, then earliest position) present.
std::optional<PhraseMatch> first_present_phrase(PhraseTable table, const TokenList& tokens) noexcept;
// The label of the first row (table order) whose phrase is present.
std::optional<std::string_view> labelled_lookup(LabelledPhraseTable table, const TokenList& tokens) noexcept;

bool is_ready_word(std::string_view token) noexcept;
// The raw transcript holds U+00BF, the Spanish opening question mark.
bool has_inverted_question_mark(std::string_view transcript) noexcept;
// The raw transcript holds "?" or U+00BF.
bool has_question_mark(std::string_view transcript) noexcept;
// A promise word followed, as the next or next-but-one token, by a ready word:
// "will call you ready", "notifico listo".
bool promises_ready_call(const TokenList& tokens) noexcept;

}  // namespace avrel::llm::rules
