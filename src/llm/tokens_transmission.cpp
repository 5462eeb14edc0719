#include <avrel/llm/tokens_transmission.hpp>

#include <avrel/common/text.hpp>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <limits>
#include <string>

namespace avrel::llm::rules {

namespace {

// Transcripts are a sentence or two; anything past this is not looked at, which
// keeps every offset and every ICU length far inside their 32-bit types.
constexpr std::size_t kMaxTranscriptBytes = std::size_t{1} << 24;

constexpr bool is_ascii_digit(char32_t c) noexcept { return c >= U'0' && c <= U'9'; }

bool is_token_char(char32_t c) noexcept {
  if (c < 0x80) {
    return is_ascii_digit(c) || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  }
  const auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) {
    return true;
  }
  const auto type = static_cast<UCharCategory>(u_charType(cp));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

using avrel::common::text::append_utf8;

// Splits an already lower-cased character sequence; `at(i)` gives character i.
template <class At>
void split_into(TokenList& list, std::string& current, std::size_t count, At at) {
  auto flush = [&] {
    if (!current.empty()) {
      list.push_back(current);
      current.clear();
    }
  };
  for (std::size_t i = 0; i < count; ++i) {
    const char32_t c = at(i);
    if (is_token_char(c)) {
      append_utf8(current, c);
      continue;
    }
    // 1013.25 stays one token; "27." and ".5" do not keep the point.
    if (c == U'.' && i > 0 && is_ascii_digit(at(i - 1)) && i + 1 < count && is_ascii_digit(at(i + 1))) {
      current.push_back('.');
      continue;
    }
    flush();
  }
  flush();
}

}  // namespace

void TokenList::push_back(std::string_view token) {
  if (token.empty() || text_.size() + token.size() > std::numeric_limits<std::uint32_t>::max()) {
    return;
  }
  const char* before = text_.data();
  spans_.push_back(Span{static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(token.size())});
  text_.append(token);
  if (text_.data() != before) {
    rebind();  // the buffer grew elsewhere
  } else {
    words_.emplace_back(text_.data() + spans_.back().offset, token.size());
  }
}

void TokenList::rebind() noexcept {
  // Never more views than spans, so after the first rebind no allocation is
  // needed unless the list grew; the capacity is kept across rebinds.
  words_.clear();
  if (words_.capacity() < spans_.size()) {
    words_.reserve(spans_.size());
  }
  for (const Span& s : spans_) {
    words_.emplace_back(text_.data() + s.offset, s.length);
  }
}

void TokenList::clear() noexcept {
  text_.clear();
  spans_.clear();
  words_.clear();
}

TokenList tokenize_transmission(std::string_view text) {
  TokenList list;
  if (text.size() > kMaxTranscriptBytes) {
    text = text.substr(0, kMaxTranscriptBytes);
  }
  list.text_.reserve(text.size());
  std::string current;
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    split_into(list, current, text.size(), [text](std::size_t i) {
      const auto c = static_cast<char32_t>(static_cast<unsigned char>(text[i]));
      return (c >= U'A' && c <= U'Z') ? c + (U'a' - U'A') : c;
    });
    return list;
  }

  // Outside ASCII: ICU does the full lower-case mapping (one character may
  // become several, final sigma included); invalid UTF-8 becomes U+FFFD, which
  // is a separator.
  UErrorCode status = U_ZERO_ERROR;
  std::u16string utf16(text.size(), u'\0');
  int32_t utf16_length = 0;
  u_strFromUTF8WithSub(utf16.data(), static_cast<int32_t>(utf16.size()), &utf16_length, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) {
    return list;
  }
  std::u16string lowered(static_cast<std::size_t>(utf16_length) * 3 + 1, u'\0');
  status = U_ZERO_ERROR;
  int32_t lowered_length =
      u_strToLower(lowered.data(), static_cast<int32_t>(lowered.size()), utf16.data(), utf16_length, "", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR && lowered_length > 0) {
    lowered.assign(static_cast<std::size_t>(lowered_length), u'\0');
    status = U_ZERO_ERROR;
    lowered_length =
        u_strToLower(lowered.data(), static_cast<int32_t>(lowered.size()), utf16.data(), utf16_length, "", &status);
  }
  if (U_FAILURE(status) || lowered_length < 0) {
    return list;
  }
  std::u32string chars;
  chars.reserve(static_cast<std::size_t>(lowered_length));
  const auto units = static_cast<std::size_t>(lowered_length);
  for (std::size_t i = 0; i < units; ++i) {
    const char32_t unit = lowered[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units && lowered[i + 1] >= 0xDC00 && lowered[i + 1] <= 0xDFFF) {
      const char32_t low = lowered[++i];
      chars.push_back(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else {
      chars.push_back(unit);  // a lone surrogate is no letter: a separator
    }
  }
  split_into(list, current, chars.size(), [&chars](std::size_t i) { return chars[i]; });
  return list;
}

bool token_in(WordList words, std::string_view token) noexcept {
  for (std::string_view w : words) {
    if (same_word(w, token)) {
      return true;
    }
  }
  return false;
}

bool any_token_in(const TokenList& tokens, WordList words) noexcept {
  for (std::string_view t : tokens) {
    if (token_in(words, t)) {
      return true;
    }
  }
  return false;
}

namespace {

// The words of `rest` (blank-separated) stand from index on.
bool rest_at(std::string_view rest, const TokenList& tokens, std::size_t index) noexcept {
  std::size_t i = index;
  while (true) {
    const std::size_t blank = rest.find(' ');
    const std::string_view word = rest.substr(0, blank);
    if (i >= tokens.size() || !same_word(tokens[i], word)) {
      return false;
    }
    if (blank == std::string_view::npos) {
      return true;
    }
    rest.remove_prefix(blank + 1);
    ++i;
  }
}

}  // namespace

bool phrase_at(const Phrase& phrase, const TokenList& tokens, std::size_t index) noexcept {
  if (phrase.words == 0 || index >= tokens.size() || !same_word(tokens[index], phrase.first())) {
    return false;
  }
  return phrase.words == 1 || rest_at(phrase.rest(), tokens, index + 1);
}

std::optional<std::size_t> find_phrase(const Phrase& phrase, const TokenList& tokens) noexcept {
  if (phrase.words == 0 || phrase.words > tokens.size()) {
    return std::nullopt;
  }
  const std::string_view first = phrase.first();
  const std::size_t last_start = tokens.size() - phrase.words;
  for (std::size_t i = 0; i <= last_start; ++i) {
    if (same_word(tokens[i], first) && (phrase.words == 1 || rest_at(phrase.rest(), tokens, i + 1))) {
      return i;
    }
  }
  return std::nullopt;
}

bool phrase_present(const Phrase& phrase, const TokenList& tokens) noexcept {
  return find_phrase(phrase, tokens).has_value();
}

std::optional<PhraseMatch> first_present_phrase(PhraseTable table, const TokenList& tokens) noexcept {
  for (const Phrase& phrase : table) {
    if (const std::optional<std::size_t> at = find_phrase(phrase, tokens)) {
      return PhraseMatch{phrase.text, *at, *at + phrase.words};
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> labelled_lookup(LabelledPhraseTable table, const TokenList& tokens) noexcept {
  for (const LabelledPhrase& row : table) {
    if (phrase_present(row.phrase, tokens)) {
      return row.label;
    }
  }
  return std::nullopt;
}

bool is_ready_word(std::string_view token) noexcept {
  return token == "listo" || token == "lista" || token == "listos" || token == "listas" || token == "ready";
}

bool has_inverted_question_mark(std::string_view transcript) noexcept {
  return transcript.find("\xC2\xBF") != std::string_view::npos;
}

bool has_question_mark(std::string_view transcript) noexcept {
  return transcript.find('?') != std::string_view::npos || has_inverted_question_mark(transcript);
}

bool promises_ready_call(const TokenList& tokens) noexcept {
  static constexpr std::string_view kPromiseWords[] = {"will",     "call",       "llamo",      "llamare",
                                                       "vuelve",   "vuelvo",     "volvemos",   "notifico",
                                                       "notifica", "notificare", "notificamos"};
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (!token_in(kPromiseWords, tokens[i])) {
      continue;
    }
    if ((i + 1 < tokens.size() && is_ready_word(tokens[i + 1])) ||
        (i + 2 < tokens.size() && is_ready_word(tokens[i + 2]))) {
      return true;
    }
  }
  return false;
}

}  // namespace avrel::llm::rules
