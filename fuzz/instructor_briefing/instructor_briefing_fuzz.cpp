// Any transcript: the instructor classifies it and reads its briefing items
// without crashing, and a text classified as the pilot's own briefing comes
// back unchanged.

#include <avrel/copilot/briefing_words.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace avrel::copilot;
  const auto kind = briefing::classify_briefing_utterance(text);
  if (const auto* own = std::get_if<briefing::OwnBriefing>(&kind); own && own->utterance != text) {
    std::abort();
  }
  (void)briefing::mentioned_items(text);
  (void)coach::asks_for_debrief(text);
  (void)coach::is_affirmative(text);
  return 0;
}
