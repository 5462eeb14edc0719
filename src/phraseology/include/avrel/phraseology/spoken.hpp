#pragma once
// Speakable text: free text and Spanish transmissions rewritten word by word
// into what a synthesiser should say. Anything not recognised stays exactly
// as written, punctuation and spacing included.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "avrel/phraseology/language.hpp"

namespace avrel::phraseology::spoken {

struct Token {
  std::string_view text;
  bool is_word;
  friend bool operator==(const Token&, const Token&) = default;
};

// Alternating word and separator tokens that together give back the text.
std::vector<Token> tokens(std::string_view text);

std::optional<std::string> expand_abbreviation(std::string_view word, Language language);
std::optional<std::string> flight_level_word(std::string_view word, Language language);
// The instructor's free text.
std::string speakable_text(std::string_view text, Language language);
// Every transmission before synthesis: unchanged in English.
std::string for_synthesis(std::string_view text, Language language);

}  // namespace avrel::phraseology::spoken
