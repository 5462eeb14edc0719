#include "avrel/copilot/word_forms.hpp"

#include <algorithm>

#include <avrel/common/text.hpp>

#include "avrel/copilot/spoken.hpp"

namespace avrel::copilot::instructor {

namespace text = avrel::common::text;
namespace coach = avrel::copilot::coach;

std::string blank_punctuation(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const std::size_t start = i;
    const char32_t cp = text::next_code_point(in, i);
    if (cp == '-' || text::is_alphanumeric(cp)) {
      out.append(in.substr(start, i - start));
    } else {
      out.push_back(' ');
    }
  }
  return out;
}

std::string normalise_for_words(std::string_view in) {
  // After blanking only letters, digits, '-' and spaces are left, so a space
  // is the only separator.
  const std::string blanked = blank_punctuation(coach::fold_for_matching(in));
  std::string out;
  out.reserve(blanked.size());
  std::size_t i = 0;
  while (i < blanked.size()) {
    while (i < blanked.size() && blanked[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < blanked.size() && blanked[i] != ' ') ++i;
    if (i == start) break;
    if (!out.empty()) out.push_back(' ');
    out.append(blanked, start, i - start);
  }
  return out;
}

std::vector<std::string> place_name_candidates(std::string_view question) {
  constexpr std::size_t kMost = 12;
  constexpr std::size_t kShortest = 4;  // bytes: shorter groups name no place
  const std::string folded = coach::fold_for_matching(question);
  const std::string_view f = folded;
  std::vector<std::string> words;
  std::string current;
  std::size_t i = 0;
  while (i < f.size()) {
    const std::size_t start = i;
    const char32_t cp = text::next_code_point(f, i);
    if (text::is_alphanumeric(cp)) {
      current.append(f.substr(start, i - start));
    } else if (!current.empty()) {
      words.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) words.push_back(std::move(current));

  std::vector<std::string> out;
  const auto add = [&out](std::string candidate) {
    if (out.size() < kMost && candidate.size() >= kShortest &&
        std::find(out.begin(), out.end(), candidate) == out.end()) {
      out.push_back(std::move(candidate));
    }
  };
  for (std::size_t k = 0; k + 1 < words.size(); ++k) add(words[k] + ' ' + words[k + 1]);
  for (const std::string& word : words) add(word);
  return out;
}

}  // namespace avrel::copilot::instructor
