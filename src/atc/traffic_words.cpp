// The words the simulated traffic keeps in a cache, and the slot builder.

#include "traffic_words.hpp"

#include <avrel/phraseology/number.hpp>
#include <avrel/phraseology/operators.hpp>
#include <avrel/phraseology/vocabulary.hpp>

namespace avrel::atc::traffic::words {
namespace {

namespace num = phraseology::number;

// Picks the entry of a per-language pair: 1 for Spanish, 0 for anything else. Words made in one
// language are therefore not handed out for the other.
std::size_t language_index(const ExchangePlan& p) noexcept { return p.language == Language::Spanish ? 1 : 0; }

// The kept words when made from `from`, else made now and kept.
template <class Make>
const std::string& kept(TrafficWordCache::Kept& k, std::string_view from, Make&& make) {
  // `made` is tested apart from the key, so a first call makes the words even when its key equals
  // the entry's initial one. The words are made before the key is stored: if `make` throws, the
  // entry stays as it was and the next call tries again.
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
  // `first` is walked before `more`, and try_emplace leaves an existing name alone, so on a clash
  // the text from `first` stands.
  for (const auto* list : {&first, &more}) {
    for (const auto& [name, text] : *list) out.try_emplace(std::string(name), text);
  }
  return out;
}

// The reference points into the cache: a later call in the same language with another runway
// overwrites the words behind it.
const std::string& runway(TrafficWordCache& cache, const ExchangePlan& p) {
  return kept(cache.runway[language_index(p)], p.names->runway_in_use,
              [&] { return num::runway_designator(p.names->runway_in_use, p.language); });
}

const std::string& wind(TrafficWordCache& cache, const ExchangePlan& p) {
  TrafficWordCache::KeptWind& k = cache.wind[language_index(p)];
  // Two numbers form the key here, so `kept`, which compares text, does not fit. A change in
  // either one remakes the words.
  if (!k.made || k.direction_deg != p.wind_direction_deg || k.speed_kt != p.wind_speed_kt) {
    k.words = num::wind(p.wind_direction_deg, p.wind_speed_kt, std::nullopt, p.language);
    k.direction_deg = p.wind_direction_deg;
    k.speed_kt = p.wind_speed_kt;
    k.made = true;
  }
  return k.words;
}

const std::string& downwind(TrafficWordCache& cache, const ExchangePlan& p) {
  return kept(cache.downwind[language_index(p)], p.names->region,
              [&] { return phraseology::circuit_leg_phrase("downwind", p.names->region, p.language); });
}

// The key is constant, so the words are made once per language and then reused.
const std::string& sequence(TrafficWordCache& cache, const ExchangePlan& p) {
  return kept(cache.sequence[language_index(p)], {}, [&] { return num::digit_words("1", p.language); });
}

std::string callsign(TrafficWordCache& cache, const ExchangePlan& p) {
  if (p.registration) {
    // The registration is an index: with 2 entries held, index 4 grows the list to 5. Growing can
    // move the entries, and the copy this function returns is unaffected by that.
    if (cache.registrations.size() <= *p.registration) cache.registrations.resize(*p.registration + 1);
    return kept(cache.registrations[*p.registration][language_index(p)], p.callsign_text,
                [&] { return phraseology::operators::spoken_callsign(p.callsign_text, p.language); });
  }
  // With `spell` set the airline lookup is skipped. Without it, a callsign the lookup does not
  // know falls through to the general spoken form.
  if (!p.spell) {
    if (auto airline = phraseology::operators::spoken_airline_callsign(p.callsign_text, p.language)) {
      return std::move(*airline);
    }
  }
  return phraseology::operators::spoken_callsign(p.callsign_text, p.language);
}

}  // namespace avrel::atc::traffic::words
