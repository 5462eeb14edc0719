#pragma once
// Numbers said digit by digit ("two four zero", "dos cuatro cero", "2 four 0").

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace avrel::llm {

// The digits spelled by the words, in order, up to the first word that is
// neither a single ASCII digit nor a spoken digit word (matched exactly, lower
// case). May be empty; never fails.
std::string digits_from_words(std::span<const std::string_view> words);
inline std::string digits_from_words(std::initializer_list<std::string_view> words) {
  return digits_from_words(std::span<const std::string_view>(words.begin(), words.size()));
}

}  // namespace avrel::llm
