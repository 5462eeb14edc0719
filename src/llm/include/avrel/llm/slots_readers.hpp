#pragma once
// The matching primitives the keyword rules are written in, and the readers that
// turn the words after a keyword into a slot value. Every slot made here
// carries confidence 0.9.

#include <avrel/llm/intent.hpp>
#include <avrel/llm/tokens_transmission.hpp>

#include <cstddef>
#include <optional>
#include <string_view>

namespace avrel::llm::rules {

// The confidence of every slot a keyword rule fills.
inline constexpr float kRuleConfidence = 0.9F;

inline TextSlot rule_text(std::string_view value) { return TextSlot{std::string(value), kRuleConfidence}; }

bool has_word(const TokenList& tokens, std::string_view word) noexcept;
bool contains_any_phrase(PhraseTable phrases, const TokenList& tokens) noexcept;

struct PhraseEnd {
  bool found = false;
  std::size_t end = 0;  // index of the token right after the phrase
};
// The first phrase of the list (list order) that occurs, at its earliest place.
PhraseEnd find_phrase_end(PhraseTable phrases, const TokenList& tokens) noexcept;

// {label of the first row, in table order, whose phrase occurs, 0.9}.
OptText category_by_phrase(const TokenList& tokens, LabelledPhraseTable table);

// The designator after the first "rwy", "pista" or "runway" that reads one.
OptText runway_slot(const TokenList& tokens, bool spanish);
// `slot` when present; else the designator read at `index` after skipping
// articles, prepositions and "pista".
OptText runway_after_phrase(OptText slot, const TokenList& tokens, std::size_t index, bool spanish);
// A radial 1 to 360, said before or after the word "radial".
OptU16 radial_slot(const TokenList& tokens);
// The first altitude in feet from `start` on: a flight level after "fl",
// "nivel" or "level" (10 to 600), else a value of 100 to 60000 feet.
OptI32 altitude_after(const TokenList& tokens, std::size_t start);

// A question mark (either kind) in the transcript, or a question word.
bool is_question(std::string_view transcript, const TokenList& tokens) noexcept;
bool has_request_word(const TokenList& tokens, bool ignore_ready_words) noexcept;
// A frequency word, a VHF frequency with a point (108 to 137), or "tower of" ...
bool mentions_frequency(const TokenList& tokens) noexcept;
// A token with a point that reads as 108 to 137: a VHF frequency in MHz.
bool is_vhf_decimal(std::string_view token) noexcept;
// At the holding point or ready, without a promise to call so and without taxi words.
bool says_ready_for_departure(const TokenList& tokens) noexcept;

}  // namespace avrel::llm::rules
