// Word tests and canonical forms: the addressed station, farewells,
// designator forms, signed digits and the callsign's transponder code.

#include <avrel/atc/claim.hpp>
#include <avrel/atc/ground.hpp>
#include <avrel/atc/hash.hpp>
#include <avrel/atc/traffic.hpp>
#include <avrel/phraseology/number.hpp>

#include <array>
#include <cstdlib>

#include "text.hpp"

namespace avrel::atc {

namespace traffic {

// Reduces speech and identifiers to fixed forms that other code can compare. The transcript tests
// all pass their input through claim::normalise first, so their word lists must be written in that
// form: lower case and without accents. The designator helpers go two opposite ways, one stripping
// leading zeros and one adding them. Nothing here keeps state, so equal input gives equal output,
// including the transponder code for a callsign.
std::uint16_t squawk_for_callsign(std::string_view callsign) noexcept {
  const std::uint16_t h = fnv1a16(callsign);
  // The low twelve bits become four digits of 0 to 7, lowest bits first. A hash of 83 gives 3, 2,
  // 1 and 0, so the code is 3210.
  const unsigned code = (h & 7U) * 1000U + ((h >> 3U) & 7U) * 100U + ((h >> 6U) & 7U) * 10U + ((h >> 9U) & 7U);
  switch (code) {
    // Every callsign that lands on a listed code gets 4321, so codes are not unique.
    case 0: case 1200: case 2000: case 7000: case 7500: case 7600: case 7700: return 4321;
    default: return static_cast<std::uint16_t>(code);
  }
}

}  // namespace traffic

namespace ground {

namespace {

constexpr std::array<std::string_view, 21> kSkipWords = {
    "solicito", "solicita", "solicitamos", "pido", "pedimos", "quiero", "queremos", "request", "requesting", "para",
    "de",       "del",      "al",          "a",    "con",     "hasta",  "en",       "for",     "to",         "of",
    "with"};

bool in(std::string_view w, std::initializer_list<std::string_view> list) {
  for (const auto x : list) {
    if (w == x) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<AerodromeStation> addressed_station(std::string_view transcript) {
  const auto words = text::split_alnum(claim::normalise(transcript));
  // Only the first five words count, since a station named later is rarely the one addressed.
  const std::size_t n = std::min<std::size_t>(words.size(), 5);
  for (std::size_t i = 0; i < n; ++i) {
    // A station word after one of these is what is asked for, not who is called: "torre solicito
    // rodaje" gives Tower, and "solicito rodaje" gives nothing.
    if (i > 0 && std::find(kSkipWords.begin(), kSkipWords.end(), words[i - 1]) != kSkipWords.end()) {
      continue;
    }
    const std::string& w = words[i];
    if (in(w, {"torre", "tower"})) {
      return AerodromeStation::Tower;
    }
    if (in(w, {"rodaje", "ground", "tierra", "superficie"})) {
      return AerodromeStation::Ground;
    }
    // Not accepted as the opening word, where "clearance" may begin a request.
    if (i > 0 && in(w, {"delivery", "clearance", "autorizaciones"})) {
      return AerodromeStation::Delivery;
    }
  }
  return std::nullopt;
}

bool is_farewell(std::string_view transcript) {
  const std::string t = claim::normalise(transcript);
  for (const std::string_view p : {"hasta la vuelta", "hasta luego", "hasta la proxima", "nos vemos", "buen dia",
                                   "buenas tardes", "good day", "see you"}) {
    // Matches anywhere in the text, even inside longer words.
    if (text::contains(t, p)) {
      return true;
    }
  }
  return false;
}

bool asks_ifr(std::string_view transcript) {
  const auto words = text::split_alnum(claim::normalise(transcript));
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (in(words[i], {"ifr", "instrument", "instrumental", "instrumentos"})) {
      return true;
    }
    // Catches the letters transcribed one by one.
    if (i + 2 < words.size() && words[i] == "i" && words[i + 1] == "f" && words[i + 2] == "r") {
      return true;
    }
  }
  return false;
}

std::string normalise_designator(std::string_view input) {
  const std::string s = text::upper(text::trim(input));
  const std::size_t n = text::leading_digits(s);
  std::size_t z = 0;
  // Stops at the end of the digits: "09L" becomes "9L", and "00" becomes empty.
  while (z < n && s[z] == '0') {
    ++z;
  }
  return s.substr(z);
}

std::string canonical_runway_designator(std::string_view input) {
  std::string s = text::upper(text::trim(input));
  // Only a single digit is padded: "9L" becomes "09L", "27" stays.
  if (text::leading_digits(s) == 1) {
    s.insert(s.begin(), '0');
  }
  return s;
}

std::string signed_digit_words(std::int16_t value, Language language) {
  // Widened to int first, so -32768 has a positive counterpart.
  const int magnitude = std::abs(static_cast<int>(value));
  const std::string words = phraseology::number::digit_words(std::to_string(magnitude), language);
  if (value < 0) {
    return (language == Language::Spanish ? "menos " : "minus ") + words;
  }
  return words;
}

// Appends to out without clearing it and stops at the first other word: "1", "2", "knots", "5"
// adds "12".
void join_single_digits(std::span<const std::string> words, std::string& out) {
  for (const auto& w : words) {
    if (w.size() != 1 || !text::is_digit(w[0])) {
      return;
    }
    out += w;
  }
}

}  // namespace ground
}  // namespace avrel::atc
