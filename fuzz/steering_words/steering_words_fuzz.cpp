// The steering words of arbitrary bytes: no word is empty or broken UTF-8, a
// hold request gives something and its numbers are finite and in range, and
// a command heard when nothing is read is heard while reading too.

#include <avrel/common/text.hpp>
#include <avrel/copilot/efb_message_words.hpp>
#include <avrel/copilot/guidance_words.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace avrel::copilot::instructor;
  namespace text = avrel::common::text;
  const std::string_view said(reinterpret_cast<const char*>(data), size);
  const auto words = split_words(said);
  for (const auto& w : words) {
    if (w.empty() || !text::is_valid_utf8(w)) std::abort();
  }
  if (auto hold = parse_drill_numbers(words)) {
    if (!hold->leg_seconds && !hold->laps && hold->side == TurnSide::none) std::abort();
    if (hold->leg_seconds && !std::isfinite(*hold->leg_seconds)) std::abort();
    if (hold->laps && *hold->laps == 0) std::abort();
  }
  (void)classify_guidance_words(said);
  const auto idle = classify_efb_message_words(said, false);
  const auto reading = classify_efb_message_words(said, true);
  if (idle && idle != reading) std::abort();
  return 0;
}
