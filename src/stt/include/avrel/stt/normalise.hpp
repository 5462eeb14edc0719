#pragma once
// The transcript normaliser: rewrites what speech recognition heard into the
// written forms that classification and the controllers work with (digits,
// single letters, runway designators, the aerodrome's own taxiway and
// frequency forms). Pure: no state, no errors, no logging.
//
// Also the two small word services of recognition: the vocabulary hints for
// one transmission and the facility that a word names.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <avrel/stt/vocabulary.hpp>
#include <avrel/tts/language.hpp>

namespace avrel::stt {

using tts::Language;

enum class CorrectionKind : std::uint8_t {
  Number = 0,
  Letter = 1,
  RunwaySide = 2,
  Runway = 3,
  Frequency = 4,
  Taxiway = 5,
  Phrase = 6,
};

// The name of a kind as it appears in logs and in the tool's output ("Number", ...).
std::string_view correction_kind_name(CorrectionKind kind) noexcept;

struct Correction {
  std::string from;  // what was replaced, as it stood at that moment
  std::string to;
  CorrectionKind kind;
  friend bool operator==(const Correction&, const Correction&) = default;
};

struct NormalisedTranscript {
  std::string text;  // words separated by one blank; empty when nothing is left
  std::vector<Correction> corrections;  // in the order they were made
  std::vector<std::string> unresolved;  // designators and taxiway names the vocabulary lacks
};

namespace normalise {

NormalisedTranscript normalise_transcript(std::string_view text, Language language, const Vocabulary& vocabulary);

// Building blocks of the normaliser, public so that they can be tested alone.
bool is_whole_word(std::string_view text, std::size_t start, std::size_t length);
std::string replace_whole_word(std::string_view text, std::string_view phrase, std::string_view replacement);
bool previous_word_is(std::span<const std::string> words, std::size_t index, std::span<const std::string_view> table);
std::optional<char> letter_of_word(std::string_view word);
std::optional<std::string> find_runway(const Vocabulary& vocabulary, std::string_view word);
std::string pad_single_digit(std::string_view designator);
std::string strip_leading_zero(std::string_view designator);
std::optional<std::uint32_t> unique_known_frequency(const Vocabulary& vocabulary, double frequency_mhz);

// Full Unicode lower-casing (root locale); invalid UTF-8 becomes U+FFFD.
std::string unicode_lower(std::string_view text);

// Hints for one recognition: the callsign (and its spoken form), the word sets
// of the vocabulary, the phonetic alphabet and the radiotelephony number words,
// with adjacent repeats removed.
std::vector<std::string> vocabulary_hints(const Vocabulary& vocabulary);
std::optional<std::string> spoken_callsign(std::string_view callsign);
std::string capitalise(std::string_view word);

// Which kind of ATC facility the text names: "atis", "ground", "tower",
// "approach", "departure", "delivery", "unicom" or "navaid"; substrings count.
std::optional<std::string_view> facility_of_word(std::string_view text);

}  // namespace normalise
}  // namespace avrel::stt
