/*
 * Turns decoded weather-report pieces into words to be spoken, in Spanish or in English for any
 * other language. Cloud layers and weather groups are handled by two independent functions that
 * share no mutable state, only constant tables. Both answer with an empty string when they cannot
 * phrase the input, so a caller has to treat empty as nothing to say. A weather group is consumed
 * from the left: qualifier, then descriptor, then one phenomenon that must match the whole
 * remainder.
 */
#include "avrel/phraseology/weather.hpp"

#include <array>
#include <optional>

#include "avrel/phraseology/number.hpp"

namespace avrel::phraseology {
namespace {

bool in_spanish(Language language) { return language == Language::Spanish; }

struct Phenomenon {
  std::string_view code;
  std::string_view english;
  std::string_view spanish;
};

constexpr std::array<Phenomenon, 9> kPhenomena = {{{"RA", "rain", "lluvia"},
                                                   {"DZ", "drizzle", "llovizna"},
                                                   {"SN", "snow", "nieve"},
                                                   {"GR", "hail", "granizo"},
                                                   {"GS", "hail", "granizo"},
                                                   {"BR", "mist", "neblina"},
                                                   {"FG", "fog", "niebla"},
                                                   {"HZ", "haze", "bruma"},
                                                   {"FU", "smoke", "humo"}}};

constexpr std::array<std::string_view, 8> kDescriptors = {"TS", "SH", "FZ", "BL", "DR", "MI", "BC", "PR"};

enum class Qualifier { None, Heavy, Light, Vicinity };

}  // namespace

std::string cloud_layer_phrase(std::string_view cover, std::optional<std::int32_t> height_ft,
                               std::optional<std::string_view> cloud_type, Language language) {
  if (!height_ft) return {};
  const bool es = in_spanish(language);
  // A negative height cannot be reported; it is said as zero rather than wrapped.
  const std::uint32_t height = *height_ft < 0 ? 0U : static_cast<std::uint32_t>(*height_ft);
  const std::string words = number::grouped_words(height, language);
  // The type carries its own leading space, so an absent or unrecognised type adds nothing to the
  // phrase. An empty optional compares unequal to both codes.
  std::string type;
  if (cloud_type == "CB") type = " cumulonimbus";
  if (cloud_type == "TCU") type = es ? " cúmulos en desarrollo" : " towering cumulus";
  std::string_view lead;
  if (cover == "few") lead = es ? "pocas nubes" : "few";
  if (cover == "scattered") lead = es ? "nubes dispersas" : "scattered";
  if (cover == "broken") lead = es ? "nubosidad fragmentada" : "broken";
  if (cover == "overcast") lead = es ? "cielo cubierto" : "overcast";
  // Vertical visibility returns before the lead is tested, because it has no lead and would
  // otherwise come out empty; any cloud type is dropped here.
  if (cover == "vertical_visibility") {
    return es ? "visibilidad vertical " + words + " pies" : "vertical visibility " + words + " feet";
  }
  if (lead.empty()) return {};
  return es ? std::string(lead) + type + " a " + words + " pies" : std::string(lead) + type + " " + words + " feet";
}

// Example: "+SHRA" gives Heavy, then SH, then "RA", and becomes "heavy rain showers" or "chubascos
// de lluvia fuerte".
std::string weather_group_phrase(std::string_view group, Language language) {
  const bool es = in_spanish(language);
  std::string_view rest = group;
  Qualifier qualifier = Qualifier::None;
  if (rest.starts_with('+')) {
    qualifier = Qualifier::Heavy, rest.remove_prefix(1);
  } else if (rest.starts_with('-')) {
    qualifier = Qualifier::Light, rest.remove_prefix(1);
  } else if (rest.starts_with("VC")) {
    qualifier = Qualifier::Vicinity, rest.remove_prefix(2);
  }
  std::string_view descriptor;
  if (rest.size() >= 2) {
    for (const std::string_view d : kDescriptors) {
      if (rest.starts_with(d)) {
        descriptor = d;
        rest.remove_prefix(2);
        break;
      }
    }
  }
  std::optional<std::string> p;
  if (!rest.empty()) {
    for (const Phenomenon& ph : kPhenomena) {
      // The comparison is with the whole remainder, so two joined phenomena such as "RASN" match
      // nothing and the group yields an empty string.
      if (ph.code == rest) p = std::string(es ? ph.spanish : ph.english);
    }
    // Past this block p is empty only when the descriptor is TS, which is what lets the other
    // branches below dereference it unchecked. "VCTS" therefore works without a phenomenon and
    // gives "thunderstorm in the vicinity".
    if (!p) return {};
  } else if (descriptor != "TS") {
    return {};
  }
  std::string t;
  if (descriptor == "TS") {
    t = !p ? std::string(es ? "tormenta" : "thunderstorm") : (es ? "tormenta con " : "thunderstorm with ") + *p;
  } else if (descriptor == "SH") {
    t = es ? "chubascos de " + *p : *p + " showers";
  } else if (descriptor == "FZ") {
    t = es ? *p + " engelante" : "freezing " + *p;
  } else if (descriptor == "MI" || descriptor == "BC" || descriptor == "PR") {
    t = es ? *p + " baja" : "shallow " + *p;
  } else {
    t = *p;
  }
  switch (qualifier) {
    case Qualifier::Heavy: return es ? t + " fuerte" : "heavy " + t;
    case Qualifier::Light: return es ? t + " débil" : "light " + t;
    case Qualifier::Vicinity: return es ? t + " en las proximidades" : t + " in the vicinity";
    case Qualifier::None: break;
  }
  return t;
}

}  // namespace avrel::phraseology
