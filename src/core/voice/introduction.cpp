/*
 * Adjusts a finished controller answer in two situations: on first contact it puts the station's
 * introduction in front, and when the same answer was just given it offers an "already advised"
 * wording instead. Both take their phrase from the catalogue by language and region and fill it
 * with slots cut from the decision or the text. Anything missing on the way ends the work early:
 * introduce_station then returns the text as it came, already_advised returns nothing. Neither
 * changes the exchanges or the unheard slot it reads.
 */
#include "avrel/core/voice/introduction.hpp"

#include <avrel/phraseology/catalog.hpp>
#include <avrel/phraseology/vocabulary.hpp>

namespace avrel::core::pipeline {

std::string introduce_station(const RenderServices& services, std::string text, const atc::ControllerResponse& decision,
                              const Ambience& ambience, std::string_view language) {
  // An answer that already contains the station name anywhere is left alone, so the station is not
  // named twice.
  if (!ambience.first_contact || decision.station.empty() || text.find(decision.station) != std::string::npos) {
    return text;
  }
  if (services.catalog == nullptr) return text;
  const std::string region = render_region(services);
  const phraseology::Entry* entry = services.catalog->lookup("station-introduction", language, kPhraseStandard, region);
  if (entry == nullptr) return text;
  const auto callsign_slot = decision.slots.find("callsign");
  if (callsign_slot == decision.slots.end() || callsign_slot->second.empty()) return text;
  const std::string& callsign = callsign_slot->second;

  atc::TextMap slots{{"callsign", callsign}, {"station", decision.station}};
  if (ambience.greet) {
    std::string greeting = phraseology::greeting_for_part_of_day(
        part_of_day_key(ambience.part_of_day),
        language == "es" ? phraseology::Language::Spanish : phraseology::Language::English);
    // An empty greeting adds no slot at all rather than a blank one.
    if (!greeting.empty()) slots.emplace("greeting", std::move(greeting));
  }
  // Taken after the checks, so an answer turned away by them uses no draw.
  const float draw = take_draw(services);
  // First contact holds here, so the conditions start with "first-contact".
  const std::vector<std::string> conditions = render_conditions(ambience);
  const auto introduction =
      phraseology::template_::render(entry->pick_variant(draw, std::span<const std::string>(conditions)), slots);
  if (!introduction) return text;

  // The introduction already says the callsign: the answer does not say it twice.
  std::string_view remainder = text;
  // With callsign "N123AB", the answer "N123AB, taxi to A" leaves "taxi to A", which then follows
  // the introduction as a sentence of its own.
  if (remainder.starts_with(callsign)) {
    remainder.remove_prefix(callsign.size());
    while (!remainder.empty() && (remainder.front() == ',' || remainder.front() == ' ')) remainder.remove_prefix(1);
  }
  // The answer was nothing but the callsign, so the introduction alone is enough.
  if (remainder.empty()) return *introduction;
  std::string out = *introduction;
  out.push_back(' ');
  out += capitalise_first(remainder);
  return out;
}

std::optional<std::string> already_advised(const RenderServices& services, std::string_view text,
                                           std::string_view language, std::string_view template_id) {
  // A request to say again may well be repeated word for word, so it is never reworded.
  if (template_id == "say-again") return std::nullopt;
  if (!services.recent_exchanges) return std::nullopt;
  const std::vector<Exchange> recent = services.recent_exchanges();
  // Only the latest exchange counts, and its answer must match exactly.
  if (recent.empty() || recent.back().answer != text) return std::nullopt;
  if (services.unheard != nullptr) {
    // A poisoned slot counts as not holding the text.
    bool unheard = false;
    // A text held in this slot was dropped before the pilot heard it, so it must not be called
    // already advised.
    services.unheard->with([&](const std::optional<std::string>& dropped) { unheard = dropped && *dropped == text; });
    if (unheard) return std::nullopt;
  }
  if (services.catalog == nullptr) return std::nullopt;
  const phraseology::Entry* entry =
      services.catalog->lookup("already-advised", language, kPhraseStandard, render_region(services));
  if (entry == nullptr) return std::nullopt;
  // Splits at the first ", " only: "N123AB, wind calm, runway 09" gives the callsign "N123AB" and
  // the previous text "wind calm, runway 09". A text without that separator gets no rewording.
  const std::size_t split = text.find(", ");
  if (split == std::string_view::npos) return std::nullopt;
  const atc::TextMap slots{{"callsign", std::string(text.substr(0, split))},
                           {"previous", std::string(text.substr(split + 2))}};
  const float draw = take_draw(services);
  auto rendered = phraseology::template_::render(entry->pick_variant(draw), slots);
  if (!rendered) return std::nullopt;
  return std::move(*rendered);
}

}  // namespace avrel::core::pipeline
