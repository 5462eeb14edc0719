#pragma once
// The phonetic alphabet and spoken idents: texts spelled letter by letter,
// five-letter fixes said as words, procedure identifiers named.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "avrel/phraseology/language.hpp"

namespace avrel::phraseology::alphabet {

// "Alfa" for 'a' or 'A'; none for anything that is not an ASCII letter.
std::optional<std::string> letter_word(char letter);
// Letters and digits as capitalised words; everything else dropped.
std::string spell(std::string_view text, Language language);
// Letters only.
std::string spell_letters(std::string_view text);
std::string spoken_fix_name(std::string_view ident, Language language);
std::string spoken_procedure_name(std::string_view ident, std::span<const std::string> fix_names, Language language);

}  // namespace avrel::phraseology::alphabet
