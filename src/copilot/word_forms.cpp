/*
 * Breaks questions and phrases into plain words and picks out the groups that could name a place.
 * Text is folded first, so that words compare equal whatever their case or accents, and then cut
 * at characters that are not letters or digits. place_name_candidates offers groups without
 * judging them; is_common_word and says_more_than_common_words can tell whether a folded group
 * holds more than everyday or flying words.
 */
#include "avrel/copilot/word_forms.hpp"

#include <algorithm>
#include <array>

#include <avrel/common/text.hpp>

#include "avrel/copilot/spoken.hpp"

namespace avrel::copilot::instructor {

namespace text = avrel::common::text;
namespace coach = avrel::copilot::coach;

// Works by code point, not byte, so a multi-byte sign becomes one space and a letter is copied
// whole. The hyphen stays: "S-turns, ok?" becomes "S-turns  ok ", with the double space left for
// normalise_for_words to close up.
std::string blank_punctuation(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const std::size_t start = i;
    // Moves i past the code point, so start to i is its byte range.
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
    // Only spaces were left, so no word follows; without this, trailing blanks would add a
    // separator at the end.
    if (i == start) break;
    if (!out.empty()) out.push_back(' ');
    out.append(blanked, start, i - start);
  }
  return out;
}

// Gives pairs of neighbouring words first, then single words, without duplicates. "Wind at San
// Justo?" yields "wind at", "at san", "san justo", "wind" and "justo"; "at" and "san" are under
// four bytes. Unlike in normalise_for_words, a hyphen separates words here.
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
      // A moved-from string has no specified content, so it is cleared before the next word is
      // collected.
      current.clear();
    }
  }
  // The text may end inside a word, which no separator has closed.
  if (!current.empty()) words.push_back(std::move(current));

  std::vector<std::string> out;
  const auto add = [&out](std::string candidate) {
    // Once the list is full, further candidates are dropped, so in a long question the pairs can
    // use up all twelve places and leave none for single words.
    if (out.size() < kMost && candidate.size() >= kShortest &&
        std::find(out.begin(), out.end(), candidate) == out.end()) {
      out.push_back(std::move(candidate));
    }
  };
  // Written as k + 1 < size because size - 1 would wrap around for an empty list.
  for (std::size_t k = 0; k + 1 < words.size(); ++k) add(words[k] + ' ' + words[k + 1]);
  for (const std::string& word : words) add(word);
  return out;
}

namespace {

// Sorted, folded (no accents, lower case): the question words, the radio and
// flying words and the generic parts of place names a question is made of.
// clang-format off
constexpr auto kCommonWords = std::to_array<std::string_view>({
    "a", "about", "aerodrome", "aerodromo", "aeroparque", "aeropuerto", "after", "again", "ahi", "ahora", "air",
    "airfield", "airport", "al", "alla", "altitud", "altitude", "altura", "and", "approach", "aproximacion", "aqui",
    "are", "area", "ascenso", "at", "aterrizaje", "atis", "base", "bay", "beach", "before", "bien", "brief",
    "briefing", "bueno", "campo", "can", "ceiling", "center", "centre", "cerca", "cero", "cerro", "check", "cinco",
    "city", "clearance", "climb", "cloud", "clouds", "combustible", "como", "con", "control", "could", "county",
    "crosswind", "cual", "cuales", "cuando", "cuanto", "cuatro", "de", "decime", "del", "delivery", "departure",
    "derecha", "descend", "descenso", "descent", "desde", "despegue", "dime", "do", "donde", "dos", "downwind",
    "drill", "east", "eight", "el", "en", "engine", "entre", "es", "esta", "estamos", "este", "estoy", "field",
    "final", "fine", "first", "five", "flaps", "flight", "for", "fort", "four", "frecuencia", "frecuencias",
    "frequencies", "frequency", "from", "fuel", "gear", "give", "good", "gracias", "ground", "has", "have", "hay",
    "heading", "here", "high", "hora", "how", "hoy", "i", "in", "informacion", "information", "internacional",
    "international", "intl", "is", "island", "it", "izquierda", "know", "la", "lago", "lake", "landing", "las",
    "left", "lejos", "level", "light", "lights", "long", "los", "low", "luces", "main", "me", "metar", "mi",
    "militar", "monte", "motor", "mount", "muni", "municipal", "my", "nacional", "national", "near", "need", "new",
    "next", "nine", "niner", "nivel", "norte", "north", "nos", "now", "nube", "nubes", "nueva", "nueve", "nuevo",
    "ocho", "oeste", "of", "on", "one", "our", "over", "para", "park", "pattern", "pista", "pistas", "plan",
    "please", "point", "por", "port", "power", "presion", "pressure", "puerto", "punto", "que", "quien", "radio",
    "regional", "right", "rio", "river", "rodaje", "route", "rumbo", "runway", "runways", "ruta", "saint", "salida",
    "san", "santa", "santo", "say", "seis", "seven", "short", "should", "siete", "six", "sobre", "south", "speed",
    "st", "sur", "takeoff", "taxi", "techo", "tell", "temperatura", "temperature", "tenemos", "tengo", "that",
    "the", "then", "there", "this", "three", "tiempo", "tiene", "tierra", "to", "torre", "tower", "town", "traffic",
    "trafico", "tramo", "tren", "tres", "turn", "two", "un", "una", "unas", "uno", "unos", "upwind", "valle",
    "valley", "velocidad", "viento", "vientos", "viraje", "visibilidad", "visibility", "vuelo", "was", "weather",
    "west", "what", "whats", "when", "where", "which", "who", "will", "wind", "winds", "with", "would", "y", "yes",
    "you", "your", "zero",
});
// clang-format on

}  // namespace

// The binary search relies on kCommonWords staying in byte order: a word added out of place may
// not be found, and may hide others. The argument has to be folded already, as "Wind" does not
// match "wind".
bool is_common_word(std::string_view folded_word) {
  return std::binary_search(kCommonWords.begin(), kCommonWords.end(), folded_word);
}

// True as soon as one word is not in the list: "san justo" passes on "justo", while "wind at" and
// "at san" do not pass. An empty group gives false. Only spaces separate words, so a hyphenated
// group is looked up as one.
bool says_more_than_common_words(std::string_view folded_group) {
  std::size_t i = 0;
  while (i < folded_group.size()) {
    // find gives npos for the last word, and min turns that into the end of the text; i then lands
    // one past it and the loop ends.
    const std::size_t end = std::min(folded_group.find(' ', i), folded_group.size());
    // end equals i at a leading or doubled space, and that empty piece must not count as an
    // uncommon word.
    if (end > i && !is_common_word(folded_group.substr(i, end - i))) return true;
    i = end + 1;
  }
  return false;
}

}  // namespace avrel::copilot::instructor
