// The words the simulated traffic keeps per state, and the slot builder.

#include "traffic_words.hpp"

#include <avrel/phraseology/number.hpp>
#include <avrel/phraseology/operators.hpp>
#include <avrel/phraseology/vocabulary.hpp>

namespace avrel::atc::traffic::words {
namespace {

namespace num = phraseology::number;

constexpr std::string_view kNoRegistration = "LV-XXX";

std::size_t language_index(const SimulatedTraffic& s) noexcept { return s.phrase_language == Language::Spanish ? 1 : 0; }

// The kept words when made from `from`, else made now and kept.
template <class Make>
const std::string& kept(TrafficWordCache::Kept& k, std::string_view from, Make&& make) {
  if (!k.made || k.from != from) {
    k.words = make();
    k.from = std::string(from);
    k.made = true;
  }
  return k.words;
}

}  // namespace

TextMap slots_of(std::initializer_list<Slot> first, std::initializer_list<Slot> more) {
  TextMap out;
  for (const auto* list : {&first, &more}) {
    for (const auto& [name, text] : *list) out.try_emplace(std::string(name), text);
  }
  return out;
}

const std::string& tower(const SimulatedTraffic& s) noexcept {
  return s.phrase_language == Language::Spanish ? s.tower_name_local : s.tower_name_english;
}

const std::string& ground(const SimulatedTraffic& s) noexcept {
  return s.phrase_language == Language::Spanish ? s.ground_name_local : s.ground_name_english;
}

const std::string& runway(SimulatedTraffic& s) {
  return kept(s.words.runway[language_index(s)], s.runway_in_use,
              [&] { return num::runway_designator(s.runway_in_use, s.phrase_language); });
}

const std::string& wind(SimulatedTraffic& s) {
  TrafficWordCache::KeptWind& k = s.words.wind[language_index(s)];
  if (!k.made || k.direction_deg != s.wind_direction_deg || k.speed_kt != s.wind_speed_kt) {
    k.words = num::wind(s.wind_direction_deg, s.wind_speed_kt, std::nullopt, s.phrase_language);
    k.direction_deg = s.wind_direction_deg;
    k.speed_kt = s.wind_speed_kt;
    k.made = true;
  }
  return k.words;
}

const std::string& downwind(SimulatedTraffic& s) {
  return kept(s.words.downwind[language_index(s)], s.region,
              [&] { return phraseology::circuit_leg_phrase("downwind", s.region, s.phrase_language); });
}

const std::string& sequence(SimulatedTraffic& s) {
  return kept(s.words.sequence[language_index(s)], {}, [&] { return num::digit_words("1", s.phrase_language); });
}

std::string registration_callsign(SimulatedTraffic& s, std::size_t index) {
  if (index >= s.registrations.size()) {
    return phraseology::operators::spoken_callsign(kNoRegistration, s.phrase_language);
  }
  if (s.words.registrations.size() != s.registrations.size()) s.words.registrations.resize(s.registrations.size());
  const std::string& registration = s.registrations[index];
  return kept(s.words.registrations[index][language_index(s)], registration,
              [&] { return phraseology::operators::spoken_callsign(registration, s.phrase_language); });
}

}  // namespace avrel::atc::traffic::words
