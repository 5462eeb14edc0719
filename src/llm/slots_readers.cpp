#include <avrel/llm/slots_readers.hpp>

#include <avrel/llm/digits_spoken.hpp>
#include <avrel/llm/phrases_tables.hpp>
#include <avrel/llm/readback_values.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>

namespace avrel::llm::rules {

namespace {

constexpr std::array<std::string_view, 3> kRunwayWordList = {"rwy", "pista", "runway"};

bool all_digit_chars(std::string_view s) noexcept {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An unsigned 16-bit decimal: an optional leading "+", then digits only.
std::optional<std::uint32_t> read_u16(std::string_view s) noexcept {
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
  }
  if (!all_digit_chars(s)) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  for (char c : s) {
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) {
      return std::nullopt;
    }
  }
  return value;
}

// A signed 32-bit decimal: an optional "+" or "-", then digits only.
std::optional<std::int32_t> read_i32(std::string_view s) noexcept {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (!all_digit_chars(s)) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  for (char c : s) {
    value = value * 10 + (c - '0');
    if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) {
      return std::nullopt;
    }
  }
  value = negative ? -value : value;
  if (value > std::numeric_limits<std::int32_t>::max() || value < std::numeric_limits<std::int32_t>::min()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

OptU16 radial_value(std::uint32_t value) {
  if (value >= 1 && value <= 360) {
    return U16Slot{static_cast<std::uint16_t>(value), kRuleConfidence};
  }
  return std::nullopt;
}

}  // namespace

bool has_word(const TokenList& tokens, std::string_view word) noexcept {
  return std::any_of(tokens.begin(), tokens.end(), [word](std::string_view t) { return t == word; });
}

bool contains_any_phrase(PhraseTable phrases, const TokenList& tokens) noexcept {
  return std::any_of(phrases.begin(), phrases.end(), [&tokens](const Phrase& p) { return phrase_present(p, tokens); });
}

PhraseEnd find_phrase_end(PhraseTable phrases, const TokenList& tokens) noexcept {
  if (const auto match = first_present_phrase(phrases, tokens)) {
    return PhraseEnd{true, match->end};
  }
  return PhraseEnd{};
}

OptText category_by_phrase(const TokenList& tokens, LabelledPhraseTable table) {
  if (const auto label = labelled_lookup(table, tokens)) {
    return rule_text(*label);
  }
  return std::nullopt;
}

OptText runway_slot(const TokenList& tokens, bool spanish) {
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (!token_in(kRunwayWordList, tokens[i])) {
      continue;
    }
    if (auto runway = read_runway(tokens, i + 1, spanish)) {
      return TextSlot{std::move(runway->designator), kRuleConfidence};
    }
  }
  return std::nullopt;
}

OptText runway_after_phrase(OptText slot, const TokenList& tokens, std::size_t index, bool spanish) {
  if (slot) {
    return slot;
  }
  static constexpr std::string_view kSkipped[] = {"a", "la", "el", "en", "de", "por", "pista"};
  while (index < tokens.size() && token_in(kSkipped, tokens[index])) {
    ++index;
  }
  if (auto runway = read_runway(tokens, index, spanish)) {
    return TextSlot{std::move(runway->designator), kRuleConfidence};
  }
  return std::nullopt;
}

OptU16 radial_slot(const TokenList& tokens) {
  std::size_t at = 0;
  while (at < tokens.size() && tokens[at] != "radial") {
    ++at;
  }
  if (at == tokens.size()) {
    return std::nullopt;
  }
  if (at > 0) {
    const std::string_view before = tokens[at - 1];
    if (before.size() == 3 && all_digit_chars(before)) {
      return radial_value(*read_u16(before));
    }
  }
  const std::size_t taken = std::min<std::size_t>(3, tokens.size() - at - 1);
  if (taken == 0) {
    return std::nullopt;
  }
  const std::optional<std::uint32_t> first = read_u16(tokens[at + 1]);
  if (first && (*first >= 10 || taken < 3)) {
    return radial_value(*first);
  }
  std::array<std::string_view, 3> words{};
  for (std::size_t k = 0; k < taken; ++k) {
    words[k] = tokens[at + 1 + k];
  }
  const std::string digits = llm::digits_from_words(std::span<const std::string_view>(words.data(), taken));
  if (digits.size() != 3) {
    return std::nullopt;
  }
  if (const std::optional<std::uint32_t> value = read_u16(digits)) {
    return radial_value(*value);
  }
  return std::nullopt;
}

OptI32 altitude_after(const TokenList& tokens, std::size_t start) {
  for (std::size_t i = start; i < tokens.size(); ++i) {
    const std::optional<std::int32_t> value = read_i32(tokens[i]);
    if (!value) {
      continue;
    }
    if (i > 0) {
      const std::string_view before = tokens[i - 1];
      if ((before == "fl" || before == "nivel" || before == "level") && *value >= 10 && *value <= 600) {
        return I32Slot{*value * 100, kRuleConfidence};
      }
    }
    if (*value >= 100 && *value <= 60000) {
      return I32Slot{*value, kRuleConfidence};
    }
  }
  return std::nullopt;
}

bool is_question(std::string_view transcript, const TokenList& tokens) noexcept {
  return has_question_mark(transcript) || any_token_in(tokens, QUESTION_WORDS);
}

bool has_request_word(const TokenList& tokens, bool ignore_ready_words) noexcept {
  for (std::string_view t : tokens) {
    if (token_in(REQUEST_WORDS, t) && !(ignore_ready_words && is_ready_word(t))) {
      return true;
    }
  }
  return false;
}

bool is_vhf_decimal(std::string_view token) noexcept {
  if (token.find('.') == std::string_view::npos) {
    return false;
  }
  // Tokens keep a point only between two digits, so this is a plain decimal.
  double mhz = 0.0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), mhz);
  return error == std::errc() && end == token.data() + token.size() && mhz >= 108.0 && mhz <= 137.0;
}

bool mentions_frequency(const TokenList& tokens) noexcept {
  static constexpr std::string_view kFrequencyWords[] = {"freq", "frecuencia", "frequency"};
  static constexpr Phrase FACILITY_OF_PHRASES[] = {"tower of",      "torre de",    "ground of",       "tierra de",
                                                   "superficie de", "approach of", "aproximacion de", "control de"};
  for (std::string_view t : tokens) {
    if (token_in(kFrequencyWords, t)) {
      return true;
    }
    if (is_vhf_decimal(t)) {
      return true;
    }
  }
  return contains_any_phrase(FACILITY_OF_PHRASES, tokens);
}

bool says_ready_for_departure(const TokenList& tokens) noexcept {
  static constexpr Phrase HOLDING_POINT_PHRASES[] = {
      "en condiciones", "punto de espera",     "holding point",       "ready for departure",
      "ready to go",    "listo para despegar", "listo para despegue", "listos para despegar"};
  static constexpr std::string_view kPromise[] = {"will",     "vuelve",    "vuelvo",     "report",     "notifico",
                                                  "notifica", "notifican", "notificare", "notificamos"};
  // Spanish is written with its accent ("vía"), and a taxi read-back says "rodamos".
  static constexpr std::string_view kTaxiWords[] = {"via",   "vía",   "taxi",   "rodar",   "ruede",  "rueda",
                                                    "ruedo", "calle", "rodaje", "rodando", "rodamos"};
  bool occurs = false;
  for (const Phrase& phrase : HOLDING_POINT_PHRASES) {
    const std::optional<std::size_t> at = find_phrase(phrase, tokens);
    if (!at) {
      continue;
    }
    occurs = true;
    // Only the first occurrence of each phrase is looked at.
    if ((*at >= 1 && token_in(kPromise, tokens[*at - 1])) || (*at >= 2 && token_in(kPromise, tokens[*at - 2]))) {
      return false;
    }
  }
  return occurs && !any_token_in(tokens, kTaxiWords);
}

}  // namespace avrel::llm::rules
