/*
 * Turns a run of spoken or written single digits, English or Spanish, into a digit string.
 */
#include <avrel/llm/digits_spoken.hpp>

#include <array>
#include <utility>

namespace avrel::llm {

namespace {

constexpr std::array<std::pair<std::string_view, char>, 22> kSpokenDigits = {{
    {"zero", '0'}, {"one", '1'},   {"two", '2'},   {"three", '3'}, {"four", '4'},   {"five", '5'},
    {"six", '6'},  {"seven", '7'}, {"eight", '8'}, {"nine", '9'},  {"niner", '9'},  {"cero", '0'},
    {"uno", '1'},  {"una", '1'},   {"dos", '2'},   {"tres", '3'},  {"cuatro", '4'}, {"cinco", '5'},
    {"seis", '6'}, {"siete", '7'}, {"ocho", '8'},  {"nueve", '9'},
}};

}  // namespace

// Stops at the first word that is not one digit and returns what it has so far: "two", "niner",
// "left", "five" gives "29". A token such as "10" stops it too. The result is text, so leading
// zeros survive, and it is empty when the first word fails.
std::string digits_from_words(std::span<const std::string_view> words) {
  std::string digits;
  for (std::string_view word : words) {
    if (word.size() == 1 && word[0] >= '0' && word[0] <= '9') {
      digits.push_back(word[0]);
      continue;
    }
    bool found = false;
    for (const auto& [spoken, digit] : kSpokenDigits) {
      if (spoken == word) {
        digits.push_back(digit);
        found = true;
        break;
      }
    }
    if (!found) {
      break;
    }
  }
  return digits;
}

}  // namespace avrel::llm
