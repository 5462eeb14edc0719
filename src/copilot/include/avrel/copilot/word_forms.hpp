#pragma once
// The pilot's intercom words prepared for the instructor's word lists and its
// search for named aerodromes. Both start from fold_for_matching, so an
// accented and a plain vowel compare equal.

#include <string>
#include <string_view>
#include <vector>

namespace avrel::copilot::instructor {

// Every character that is neither a Unicode letter or digit nor '-' becomes
// one space; the length in characters does not change.
std::string blank_punctuation(std::string_view text);

// The folded text with punctuation blanked and white space collapsed to single
// spaces, none at either end. Word lists pad it and their phrases with one
// space at each end ("i ll take it", "que codigo").
std::string normalise_for_words(std::string_view text);

// Word groups of a question to try as aerodrome or place names: every two
// consecutive words, then every word, each longer than 3 bytes and listed
// once; at most 12.
std::vector<std::string> place_name_candidates(std::string_view question);

// Whether a folded word is one a pilot's question is made of in either
// language ("what", "tower", "pista", "viento", "san", numbers): such a word
// alone names no aerodrome beyond the flight's own area.
bool is_common_word(std::string_view folded_word);

// Whether a folded word group (words split by spaces) holds a word that is not
// a common one: "san fernando" does, "de san" and "tower" do not.
bool says_more_than_common_words(std::string_view folded_group);

}  // namespace avrel::copilot::instructor
