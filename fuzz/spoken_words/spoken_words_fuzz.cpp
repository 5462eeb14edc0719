// Tokens, normalised text and foldings of arbitrary bytes: the results are
// UTF-8, the normalised text is padded with one space at each end, and a
// number is never negative or not a number.

#include <avrel/common/text.hpp>
#include <avrel/copilot/spoken.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace avrel::copilot;
  namespace text = avrel::common::text;
  const std::string_view said(reinterpret_cast<const char*>(data), size);
  for (const spoken::SpokenToken& t : spoken::tokens(said)) {
    if (t.kind == spoken::SpokenToken::Kind::Number && (!(t.value >= 0.0) || std::isnan(t.value))) std::abort();
    if (t.kind == spoken::SpokenToken::Kind::Word && (t.text.empty() || !text::is_valid_utf8(t.text))) std::abort();
  }
  const std::string normalised = spoken::normalise(said);
  if (normalised.size() < 2 || normalised.front() != ' ' || normalised.back() != ' ') std::abort();
  if (!text::is_valid_utf8(normalised)) std::abort();
  const std::string folded = coach::fold_for_matching(said);
  if (!text::is_valid_utf8(folded) || !text::is_valid_utf8(spoken::lowercase(said))) std::abort();
  // Folding twice changes nothing more.
  if (coach::fold_for_matching(folded) != folded) std::abort();
  (void)spoken::circuit_leg_word(said);
  return 0;
}
