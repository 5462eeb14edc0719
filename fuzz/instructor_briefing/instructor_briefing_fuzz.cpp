// Any transcript: the instructor classifies it, reads its briefing items and
// figures and checks them against fixed briefing data without crashing; a text
// classified as the pilot's own briefing comes back unchanged, and a check
// always answers every item it must.

#include <avrel/copilot/briefing_lines.hpp>
#include <avrel/copilot/briefing_words.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

namespace {

avrel::copilot::briefing::TakeoffBriefingData fuzz_briefing_data(bool full) {
  using namespace avrel::copilot::briefing;
  TakeoffBriefingData d;
  if (!full) return d;
  d.runway = "09L";
  d.runway_heading = 85.0;
  d.wind_direction = 40.0;
  d.wind_speed_kt = 12.0;
  d.tower_khz = 118050;
  d.vr = {55.0, FigureSource::efb_profile};
  d.vy = {74.0, FigureSource::efb_profile};
  d.v1 = {90.0, FigureSource::efb_profile};
  d.flap_retraction_ft = {400.0, FigureSource::efb_profile};
  d.departure = Turn{"SEA", 120.0, SIDE_LEFT, FigureSource::controller};
  d.ifr = true;
  d.multi_engine = true;
  return d;
}

}  // namespace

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

  const briefing::ParsedBriefing said = briefing::parse_pilot_briefing(text);
  if (said.mentioned != briefing::mentioned_items(text)) std::abort();
  for (const bool full : {false, true}) {
    const auto items = briefing::check_items(said, fuzz_briefing_data(full), coach::Language::English);
    // Without tower, IFR or a second engine 14 items; with them all 17.
    if (items.size() != (full ? briefing::BRIEFING_ITEMS : briefing::BRIEFING_ITEMS - 3)) std::abort();
    (void)briefing::check_lines(items, [](std::string_view key) { return std::string(key); });
  }
  return 0;
}
