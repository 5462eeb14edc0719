// Any transcript through the instructor's word readers: none crashes, a note
// to remember is always the end of what was said (white space trimmed), no
// word is empty, and the word forms of a question stay valid text.

#include <avrel/common/text.hpp>
#include <avrel/copilot/instructor_words.hpp>
#include <avrel/copilot/word_forms.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace ins = avrel::copilot::instructor;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto words = ins::split_words(text);
  for (const auto& w : words) {
    if (w.empty()) std::abort();
    (void)ins::is_name_word(w);
    (void)ins::number_word(w);
  }
  (void)ins::parse_drill_numbers(words);
  for (std::size_t i = 0; i <= words.size(); ++i) (void)ins::number_before(words, i);
  if (const auto note = ins::remember_request(text)) {
    // Trailing white space is trimmed from the note, nothing else.
    const std::string_view said = avrel::common::text::trim_white_space(text);
    if (note->empty() || !said.ends_with(std::string_view(*note))) std::abort();
  }
  (void)ins::drill_request(text);
  (void)ins::asks_to_stop_drill(text);
  (void)ins::asks_reference_search(text);
  (void)ins::refers_to_previous_question(text);
  (void)ins::refusal_phrase(text);
  (void)ins::asks_our_squawk(text);
  (void)ins::takes_radio_back(text);
  // The word forms of a question: valid UTF-8 in, valid UTF-8 out; at most
  // 12 place candidates, each longer than 3 bytes.
  const bool valid = avrel::common::text::is_valid_utf8(text);
  const std::string normal = ins::normalise_for_words(text);
  if (valid && !avrel::common::text::is_valid_utf8(normal)) std::abort();
  const auto candidates = ins::place_name_candidates(text);
  if (candidates.size() > 12) std::abort();
  for (const auto& c : candidates) {
    if (c.size() <= 3) std::abort();
    if (valid && !avrel::common::text::is_valid_utf8(c)) std::abort();
  }
  return 0;
}
