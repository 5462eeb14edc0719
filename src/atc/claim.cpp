// Reading the pilot's position claims and checking them against the aircraft.

#include <avrel/atc/claim.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/phraseology/alphabet.hpp>
#include <avrel/phraseology/number.hpp>
#include <avrel/phraseology/vocabulary.hpp>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "text.hpp"

namespace avrel::atc {

std::string_view compass_point_key(CompassPoint p) noexcept {
  static constexpr std::array<std::string_view, 8> keys = {"north", "northeast", "east", "southeast",
                                                           "south", "southwest", "west", "northwest"};
  return keys[static_cast<std::size_t>(p) & 7U];
}

namespace claim {
namespace {

using Words = std::span<const std::string>;

// The accented lower-case letters folded to their base letter.
char32_t fold(char32_t c) noexcept {
  switch (c) {
    case 0xE0: case 0xE1: case 0xE2: case 0xE4: return U'a';
    case 0xE8: case 0xE9: case 0xEA: case 0xEB: return U'e';
    case 0xEC: case 0xED: case 0xEE: case 0xEF: return U'i';
    case 0xF1: return U'n';
    case 0xF2: case 0xF3: case 0xF4: case 0xF6: return U'o';
    case 0xF9: case 0xFA: case 0xFB: case 0xFC: return U'u';
    default: return c;
  }
}

bool is_ascii(std::string_view s) noexcept {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool in(std::string_view w, std::initializer_list<std::string_view> list) noexcept {
  return std::find(list.begin(), list.end(), w) != list.end();
}

constexpr std::array<std::string_view, 10> kDestination = {"a",    "al",    "to",    "for",    "para",
                                                                   "hasta", "hacia", "rumbo", "toward", "towards"};
constexpr std::array<std::string_view, 13> kPosition = {
    "en",     "at",    "on",      "in",         "from",       "sobre",      "desde",
    "estoy",  "abeam", "estamos", "reaching",   "alcanzando", "approaching"};

bool in(std::string_view w, std::span<const std::string_view> list) noexcept {
  return std::find(list.begin(), list.end(), w) != list.end();
}

bool word_before(Words w, std::size_t at, std::span<const std::string_view> list) noexcept {
  const std::size_t from = at >= 3 ? at - 3 : 0;
  for (std::size_t k = from; k < at; ++k) {
    if (in(w[k], list)) {
      return true;
    }
  }
  return false;
}

// A destination word ("to", "a") in the three words before `at`, with no
// position word nearer: "N123SA at stand 5" is at the stand, the letter A no "to".
bool destination_before(Words w, std::size_t at) noexcept {
  const std::size_t from = at >= 3 ? at - 3 : 0;
  for (std::size_t k = at; k > from; --k) {
    if (in(w[k - 1], kPosition)) {
      return false;
    }
    if (in(w[k - 1], kDestination)) {
      return true;
    }
  }
  return false;
}

// Words split from a phrase literal, compared at position i.
bool phrase_at(Words w, std::size_t i, std::span<const std::string_view> phrase) noexcept {
  if (i + phrase.size() > w.size()) {
    return false;
  }
  for (std::size_t k = 0; k < phrase.size(); ++k) {
    if (w[i + k] != phrase[k]) {
      return false;
    }
  }
  return true;
}

// Whether the phrase's words (split at single spaces) stand at position i.
bool phrase_text_at(Words w, std::size_t i, std::string_view phrase) noexcept {
  std::size_t from = 0;
  for (std::size_t k = i;; ++k) {
    const std::size_t space = phrase.find(' ', from);
    const std::size_t end = space == std::string_view::npos ? phrase.size() : space;
    if (k >= w.size() || w[k] != phrase.substr(from, end - from)) {
      return false;
    }
    if (space == std::string_view::npos) {
      return true;
    }
    from = space + 1;
  }
}

// The first position of the phrase, with its length in words. Read in place:
// a whole call looks for some sixty phrases.
std::optional<std::pair<std::size_t, std::size_t>> find_phrase(Words w, std::string_view phrase) {
  const std::string_view first = phrase.substr(0, phrase.find(' '));
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (w[i] == first && phrase_text_at(w, i, phrase)) {
      return std::pair{i, static_cast<std::size_t>(std::count(phrase.begin(), phrase.end(), ' ')) + 1};
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> designator_index(Words w, std::size_t after) {
  for (std::size_t k = after; k < w.size() && k < after + 6; ++k) {
    const std::string& s = w[k];
    const std::size_t n = text::leading_digits(s);
    if (n < 1 || n > 2) {
      continue;
    }
    const int value = n == 1 ? s[0] - '0' : (s[0] - '0') * 10 + (s[1] - '0');
    if (value < 1 || value > 36) {
      continue;
    }
    if (s.size() == n) {
      return k;
    }
    if (s.size() == n + 1) {
      const char c = text::to_upper(s[n]);
      if (c == 'L' || c == 'R' || c == 'C') {
        return k;
      }
    }
  }
  return std::nullopt;
}

bool all_digits(std::string_view s) noexcept {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return text::is_digit(c); });
}

bool is_taxiway_name(std::span<const std::string> names, std::string_view word) {
  const std::string u = text::upper(word);
  return std::find(names.begin(), names.end(), u) != names.end();
}

std::optional<double> number_of(std::string_view s) noexcept {
  if (!all_digits(s) || s.size() > 9) {
    return std::nullopt;
  }
  std::uint64_t v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return static_cast<double>(v);
}

std::optional<CompassPoint> compass_word(std::string_view w) noexcept {
  if (in(w, {"noroeste", "northwest"})) return CompassPoint::Northwest;
  if (in(w, {"noreste", "nordeste", "northeast"})) return CompassPoint::Northeast;
  if (in(w, {"sudoeste", "suroeste", "southwest"})) return CompassPoint::Southwest;
  if (in(w, {"sudeste", "sureste", "southeast"})) return CompassPoint::Southeast;
  if (in(w, {"norte", "north"})) return CompassPoint::North;
  if (in(w, {"sur", "south"})) return CompassPoint::South;
  if (in(w, {"este", "east"})) return CompassPoint::East;
  if (in(w, {"oeste", "west"})) return CompassPoint::West;
  return std::nullopt;
}

// Step 4 of the walk: the claims that look at the whole call once.
void whole_call_claims(Words w, std::vector<PilotClaim>& out) {
  // a. circuit leg
  std::optional<atc::CircuitLeg> leg;
  for (const auto& [phrase, l] : {std::pair{std::string_view("a favor del viento"), atc::CircuitLeg::Downwind},
                                  std::pair{std::string_view("viento en cola"), atc::CircuitLeg::Downwind},
                                  std::pair{std::string_view("viento cruzado"), atc::CircuitLeg::Crosswind}}) {
    if (find_phrase(w, phrase)) {
      leg = l;
      break;
    }
  }
  if (!leg) {
    for (const auto& [word, l] : {std::pair{std::string_view("final"), atc::CircuitLeg::Final},
                                  std::pair{std::string_view("basica"), atc::CircuitLeg::Base},
                                  std::pair{std::string_view("base"), atc::CircuitLeg::Base},
                                  std::pair{std::string_view("inicial"), atc::CircuitLeg::Downwind},
                                  std::pair{std::string_view("downwind"), atc::CircuitLeg::Downwind},
                                  std::pair{std::string_view("upwind"), atc::CircuitLeg::Upwind},
                                  std::pair{std::string_view("crosswind"), atc::CircuitLeg::Crosswind}}) {
      if (std::find(w.begin(), w.end(), word) != w.end()) {
        leg = l;
        break;
      }
    }
  }
  if (leg) {
    claim_kind::CircuitLeg c{*leg, std::nullopt};
    for (const auto& word : w) {
      if (word.size() <= 3 && all_digits(word)) {
        const int v = std::stoi(word);
        if (v >= 1 && v <= 36) {
          c.runway = word;
        }
        break;
      }
    }
    out.emplace_back(std::move(c));
  }
  // b. overhead
  for (const std::string_view phrase :
       {"bloqueando la vertical de", "bloqueando vertical de", "bloqueando la vertical", "bloqueando vertical",
        "vertical del campo", "overhead the field", "sobre la vertical de", "en la vertical de", "su vertical",
        "la vertical de", "la vertical", "overhead"}) {
    if (const auto at = find_phrase(w, phrase)) {
      out.emplace_back(claim_kind::Overhead{place_after(w, at->first + at->second)});
      break;
    }
  }
  // c. relative position
  static constexpr std::array<std::pair<std::string_view, PlaceRelation>, 16> relative = {{
      {"proximo a la vertical de", PlaceRelation::Approaching},
      {"pasado de la vertical de", PlaceRelation::Past},
      {"proximo a", PlaceRelation::Approaching},
      {"proximos a", PlaceRelation::Approaching},
      {"proxima a", PlaceRelation::Approaching},
      {"aproximando a", PlaceRelation::Approaching},
      {"llegando a", PlaceRelation::Approaching},
      {"approaching", PlaceRelation::Approaching},
      {"pasado de", PlaceRelation::Past},
      {"pasando de", PlaceRelation::Past},
      {"dejando", PlaceRelation::Past},
      {"past", PlaceRelation::Past},
      {"lateral a", PlaceRelation::Abeam},
      {"lateral", PlaceRelation::Abeam},
      {"al costado de", PlaceRelation::Abeam},
      {"abeam", PlaceRelation::Abeam},
  }};
  for (const auto& [phrase, relation] : relative) {
    if (const auto at = find_phrase(w, phrase)) {
      if (auto place = place_after(w, at->first + at->second)) {
        out.emplace_back(claim_kind::RelativeTo{std::move(*place), relation});
        break;
      }
    }
  }
  // d. reduced
  if (std::any_of(w.begin(), w.end(), [](const std::string& s) { return in(s, {"reducido", "reducida", "reduciendo"}); })) {
    out.emplace_back(claim_kind::Reduced{});
  }
  // e. intention
  bool intention = false;
  for (const std::string_view phrase :
       {"posterior a", "posterior", "con destino a", "con destino", "continuando a", "continuando hacia", "siguiendo a",
        "rumbo a", "quiero dirigirme a", "me dirijo a", "dirigiendome a", "saliendo hacia", "en transito a",
        "en transito hacia", "proceeding to", "continuing to", "en route to", "enroute to"}) {
    if (const auto at = find_phrase(w, phrase)) {
      out.emplace_back(claim_kind::Intention{place_after(w, at->first + at->second), false});
      intention = true;
      break;
    }
  }
  if (!intention) {
    for (const std::string_view phrase :
         {"intenciones de arribo", "intencion de arribo", "intenciones de aterrizar", "para arribo", "para arribar",
          "para ingresar al circuito", "para aterrizar", "arribo al suyo", "arribando al suyo", "solicito arribo",
          "inbound to land", "for landing", "intentions to land"}) {
      if (find_phrase(w, phrase)) {
        out.emplace_back(claim_kind::Intention{std::nullopt, true});
        break;
      }
    }
  }
  // f. figures
  claim_kind::Figures f;
  for (std::size_t k = 0; k < w.size(); ++k) {
    const auto number = number_of(w[k]);
    if (number && k + 1 < w.size()) {
      const std::string& unit = w[k + 1];
      if (!f.distance_nm && in(unit, {"nm", "mn", "mile", "milla", "miles", "millas"})) {
        static constexpr std::array<std::string_view, 12> context = {
            "de",      "del",      "out",      "from",       "fuera",     "final",
            "afuera",  "inbound",  "entrando", "vertical",   "ingresando", "aproximando"};
        bool ok = k > 0 && in(w[k - 1], context);
        for (std::size_t j = k + 2; j < w.size() && j < k + 5 && !ok; ++j) {
          ok = in(w[j], context);
        }
        if (ok) {
          f.distance_nm = *number;
        }
      }
      if (!f.altitude_ft && in(unit, {"ft", "pies", "feet"}) && *number <= 60000.0) {
        f.altitude_ft = static_cast<std::int32_t>(*number);
      }
    }
    if (!f.direction) {
      f.direction = compass_word(w[k]);
    }
  }
  if (f.distance_nm || f.altitude_ft || f.direction) {
    out.emplace_back(f);
  }
}

}  // namespace

std::string normalise(std::string_view input) {
  std::string lowered;
  if (is_ascii(input)) {
    lowered = text::lower(input);
    return lowered;
  }
  const icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(input.data(), static_cast<std::int32_t>(input.size())));
  icu::UnicodeString l = u;
  l.toLower(icu::Locale::getRoot());
  l.toUTF8String(lowered);
  std::string out;
  out.reserve(lowered.size());
  std::int32_t i = 0;
  const auto* s = reinterpret_cast<const std::uint8_t*>(lowered.data());
  const auto n = static_cast<std::int32_t>(lowered.size());
  while (i < n) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(s, i, n, c);
    const char32_t f = c < 0 ? U'\uFFFD' : fold(static_cast<char32_t>(c));
    if (f != static_cast<char32_t>(c)) {
      out.push_back(static_cast<char>(f));
    } else {
      out.append(lowered, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
  }
  return out;
}

std::vector<std::string> claim_words(std::string_view transcript) {
  const std::string t = normalise(transcript);
  std::vector<std::string> words;
  std::string current;
  std::int32_t i = 0;
  const auto* s = reinterpret_cast<const std::uint8_t*>(t.data());
  const auto n = static_cast<std::int32_t>(t.size());
  while (i < n) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(s, i, n, c);
    bool word_char = false;
    if (c >= 0 && c < 0x80) {
      word_char = text::is_alnum(static_cast<char>(c));
    } else if (c >= 0) {
      word_char = u_isUAlphabetic(c) || u_isdigit(c) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
    }
    if (word_char) {
      current.append(t, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    } else if (!current.empty()) {
      words.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) {
    words.push_back(std::move(current));
  }
  return words;
}

std::optional<std::string> designator_after(std::span<const std::string> words, std::size_t after) {
  if (const auto k = designator_index(words, after)) {
    return text::upper(words[*k]);
  }
  return std::nullopt;
}

std::optional<std::string> place_after(std::span<const std::string> words, std::size_t after) {
  std::string out;
  for (std::size_t k = after; k < words.size() && k < after + 3; ++k) {
    const std::string& w = words[k];
    if (all_digits(w) || in(w, {"a", "en", "con", "y", "para", "de", "por", "al", "pies", "mil", "millas", "nudos",
                                "rumbo", "at", "with", "and", "for", "feet", "miles", "knots", "heading"})) {
      break;
    }
    if (!out.empty()) {
      out.push_back(' ');
    }
    out += w;
  }
  if (out.empty()) {
    return std::nullopt;
  }
  return out;
}

std::vector<PilotClaim> read_claims(std::string_view transcript, std::span<const std::string> names) {
  const std::vector<std::string> words = claim_words(transcript);
  const Words w = words;
  std::vector<PilotClaim> out;
  static const std::vector<std::string_view> kPuntoDeEspera = {"punto", "de", "espera"};
  static const std::vector<std::string_view> kHoldingPoint = {"holding", "point"};
  static const std::vector<std::string_view> kHoldShort = {"hold", "short"};
  static const std::vector<std::string_view> kLinedUp = {"lined", "up"};
  static const std::vector<std::string_view> kAlineadoEn = {"alineado", "en"};
  std::size_t i = 0;
  while (i < w.size()) {
    // 1. holding point
    std::size_t len = 0;
    if (phrase_at(w, i, kPuntoDeEspera)) {
      len = 3;
    } else if (phrase_at(w, i, kHoldingPoint) || phrase_at(w, i, kHoldShort)) {
      len = 2;
    } else if (in(w[i], {"cabecera", "threshold", "umbral"})) {
      len = 1;
    }
    if (len > 0 && !destination_before(w, i)) {
      if (const auto k = designator_index(w, i + len)) {
        out.emplace_back(claim_kind::HoldingPoint{text::upper(w[*k])});
        i = *k + 1;
        continue;
      }
    }
    // 2. runway
    if (in(w[i], {"runway", "pista", "rwy"}) && !destination_before(w, i) && word_before(w, i, kPosition)) {
      if (const auto k = designator_index(w, i + 1)) {
        out.emplace_back(claim_kind::OnRunway{text::upper(w[*k])});
        i = *k + 1;
        continue;
      }
    }
    if (phrase_at(w, i, kLinedUp) || phrase_at(w, i, kAlineadoEn)) {
      if (const auto k = designator_index(w, i + 2)) {
        out.emplace_back(claim_kind::OnRunway{text::upper(w[*k])});
        i = *k + 1;
        continue;
      }
    }
    // 3. taxiway
    if (!names.empty() && in(w[i], {"taxiway", "rodaje", "calle"}) && !destination_before(w, i) &&
        word_before(w, i, kPosition)) {
      std::optional<std::string> found;
      if (i + 1 < w.size() && is_taxiway_name(names, w[i + 1])) {
        found = text::upper(w[i + 1]);
      } else if (i + 2 < w.size() && is_taxiway_name(names, w[i + 2])) {
        found = text::upper(w[i + 2]);
      }
      if (found) {
        out.emplace_back(claim_kind::OnTaxiway{std::move(*found)});
        i += 2;
        continue;
      }
    }
    // 4. the whole call, once, when the first word began no claim
    if (i == 0) {
      whole_call_claims(w, out);
    }
    // 5. on a taxiway
    if (!names.empty() && in(w[i], {"sobre", "en", "on"}) && i + 1 < w.size() && is_taxiway_name(names, w[i + 1])) {
      out.emplace_back(claim_kind::OnTaxiway{text::upper(w[i + 1])});
      i += 2;
      continue;
    }
    // 6. stand
    if (in(w[i], {"gate", "ramp", "stand", "apron", "puesto", "parking", "posicion", "plataforma"}) &&
        !destination_before(w, i) && word_before(w, i, kPosition)) {
      std::optional<std::size_t> hit;
      for (std::size_t k = i + 1; k < w.size() && k < i + 3; ++k) {
        const std::string& s = w[k];
        if (!s.empty() && s.size() <= 4 && std::any_of(s.begin(), s.end(), [](char c) { return text::is_digit(c); }) &&
            std::all_of(s.begin(), s.end(), [](char c) { return text::is_alnum(c); })) {
          hit = k;
          break;
        }
      }
      if (hit) {
        // X-Plane names stands with a short apron word before the number
        // ("GA 1", "T 5"): keep that word, but not a filler such as "number".
        std::string name = text::upper(w[*hit]);
        if (*hit == i + 2) {
          const std::string& lead = w[i + 1];
          if (lead.size() <= 3 && std::all_of(lead.begin(), lead.end(), [](char c) { return text::is_alpha(c); }) &&
              !in(lead, {"no", "nr", "nro", "num", "the", "el", "la", "de", "del", "a", "al", "at", "en", "on"})) {
            name = text::upper(lead) + ' ' + name;
          }
        }
        out.emplace_back(claim_kind::AtStand{std::move(name)});
        i = *hit + 1;
        continue;
      }
      // "at the apron", "en plataforma": where the aircraft is, with no stand named.
      if (in(w[i], {"apron", "ramp", "plataforma"})) {
        out.emplace_back(claim_kind::AtStand{});
        ++i;
        continue;
      }
    }
    ++i;
  }
  return out;
}

std::string_view stand_name_without_kind(std::string_view name) noexcept {
  const std::string_view t = text::trim(name);
  for (const std::string_view kind : {"gate", "stand", "ramp", "parking", "puesto", "posición", "posicion",
                                      "plataforma"}) {
    if (t.size() > kind.size() && text::iequals(t.substr(0, kind.size()), kind) &&
        text::is_space(t[kind.size()])) {
      return text::trim(t.substr(kind.size()));
    }
  }
  return t;
}

namespace {

ClaimActual stand_actual(const navdata::position::AtStand& s) {
  if (s.name) {
    return actual::Stand{*s.name};
  }
  return actual::Apron{};
}

std::string stand_name_key(std::string_view name) {
  std::string out;
  for (const char ch : name) {
    if (!text::is_space(ch)) {
      out.push_back(text::to_lower(ch));
    }
  }
  return out;
}

// Spaces do not count: "GA1" and "GA 1" name the same stand.
bool stand_names_agree(std::string_view claimed, std::string_view stand) {
  const std::string key = stand_name_key(claimed);
  return key == stand_name_key(stand) || key == stand_name_key(stand_name_without_kind(stand));
}

}  // namespace

std::optional<ClaimMismatch> check_position_claims(std::span<const PilotClaim> claims,
                                                   const navdata::position::GroundLocation& location,
                                                   const navdata::AptAirport& aerodrome, double lat, double lon) {
  namespace pos = navdata::position;
  if (claims.empty() || std::holds_alternative<pos::Away>(location)) {
    return std::nullopt;
  }
  for (const auto& c : claims) {
    if (const auto* hp = std::get_if<claim_kind::HoldingPoint>(&c)) {
      if (const auto* st = std::get_if<pos::AtStand>(&location)) {
        return ClaimMismatch{c, stand_actual(*st)};
      }
      if (aerodrome.runways.empty()) {
        continue;
      }
      const navdata::AptRunwayEnd* nearest = nullptr;
      double dn = 0.0;
      std::optional<double> dc;
      for (const auto& r : aerodrome.runways) {
        for (const auto& e : r.ends) {
          const double d = navdata::distance_m(lat, lon, e.lat, e.lon);
          if (nearest == nullptr || d < dn) {
            nearest = &e;
            dn = d;
          }
          if (!dc && text::iequals(e.designator, hp->runway)) {
            dc = d;
          }
        }
      }
      if (!dc || text::iequals(nearest->designator, hp->runway)) {
        continue;
      }
      if (*dc > 3.0 * dn && *dc - dn > 400.0) {
        return ClaimMismatch{c, actual::HoldingPoint{nearest->designator}};
      }
    } else if (const auto* rw = std::get_if<claim_kind::OnRunway>(&c)) {
      if (const auto* on = std::get_if<pos::OnRunway>(&location)) {
        bool ok = false;
        if (on->runway_index < aerodrome.runways.size()) {
          for (const auto& e : aerodrome.runways[on->runway_index].ends) {
            ok = ok || text::iequals(e.designator, rw->runway);
          }
        }
        if (!ok) {
          return ClaimMismatch{c, actual::Runway{on->designator}};
        }
      } else if (const auto* st = std::get_if<pos::AtStand>(&location)) {
        return ClaimMismatch{c, stand_actual(*st)};
      }
    } else if (const auto* tw = std::get_if<claim_kind::OnTaxiway>(&c)) {
      if (const auto* on = std::get_if<pos::OnTaxiway>(&location); on != nullptr && on->name) {
        if (!text::iequals(tw->name, *on->name)) {
          return ClaimMismatch{c, actual::Taxiway{*on->name}};
        }
      }
    } else if (const auto* sd = std::get_if<claim_kind::AtStand>(&c); sd != nullptr && !sd->name.empty()) {
      if (const auto* st = std::get_if<pos::AtStand>(&location); st != nullptr && st->name) {
        if (!stand_names_agree(sd->name, *st->name)) {
          return ClaimMismatch{c, actual::Stand{*st->name}};
        }
      }
    }
  }
  return std::nullopt;
}

std::optional<ClaimActual> ground_actual(const navdata::position::GroundLocation& location) {
  namespace pos = navdata::position;
  if (const auto* on = std::get_if<pos::OnRunway>(&location)) {
    return actual::Runway{on->designator};
  }
  if (const auto* st = std::get_if<pos::AtStand>(&location)) {
    return stand_actual(*st);
  }
  if (const auto* tw = std::get_if<pos::OnTaxiway>(&location); tw != nullptr && tw->name) {
    return actual::Taxiway{*tw->name};
  }
  if (std::holds_alternative<pos::Away>(location)) {
    return std::nullopt;
  }
  return actual::Apron{};
}

std::optional<ClaimMismatch> check_distance_direction(const PilotClaim& c, double lat, double lon, double ref_lat,
                                                      double ref_lon) {
  const auto* f = std::get_if<claim_kind::Figures>(&c);
  if (f == nullptr) {
    return std::nullopt;
  }
  const double d_actual = navdata::distance_m(ref_lat, ref_lon, lat, lon) / navdata::METRES_PER_NM;
  double bearing = navdata::initial_bearing_deg(ref_lat, ref_lon, lat, lon);
  bearing = std::fmod(bearing, 360.0);
  if (bearing < 0.0) {
    bearing += 360.0;
  }
  const auto octant = static_cast<unsigned>(avrel::common::saturating_cast<int>(std::floor((bearing + 22.5) / 45.0)) % 8);
  const auto actual_point = static_cast<CompassPoint>(octant);
  bool wrong = false;
  if (f->distance_nm) {
    const double diff = std::fabs(*f->distance_nm - d_actual);
    wrong = diff > 4.0 && diff > 0.5 * std::max(*f->distance_nm, d_actual);
  }
  if (f->direction) {
    const unsigned claimed = static_cast<unsigned>(*f->direction);
    const unsigned apart = (claimed + 8U - octant) % 8U;
    wrong = wrong || (apart > 1U && apart < 7U);
  }
  if (!wrong) {
    return std::nullopt;
  }
  return ClaimMismatch{c, actual::DistanceDirection{d_actual, actual_point}};
}

std::optional<ClaimMismatch> check_circuit_leg(const PilotClaim& c, atc::CircuitLeg actual_leg) {
  const auto* leg = std::get_if<claim_kind::CircuitLeg>(&c);
  if (leg == nullptr) {
    return std::nullopt;
  }
  const auto a = static_cast<int>(actual_leg);
  const auto l = static_cast<int>(leg->leg);
  if (actual_leg == atc::CircuitLeg::NotInCircuit || leg->leg == atc::CircuitLeg::NotInCircuit || a == l ||
      std::abs(a - l) == 1) {
    return std::nullopt;
  }
  return ClaimMismatch{c, actual::CircuitLeg{actual_leg}};
}

std::optional<ClaimActual> other_aerodrome_named(std::optional<std::string_view> named, std::string_view actual_name,
                                                 bool check) {
  if (!named || !check || text::iequals(*named, actual_name)) {
    return std::nullopt;
  }
  return actual::Aerodrome{std::string(actual_name)};
}

std::string position_said(const ClaimActual& where, Language language) {
  const bool on = std::holds_alternative<actual::Runway>(where) || std::holds_alternative<actual::Taxiway>(where);
  const bool at = on || std::holds_alternative<actual::Stand>(where) || std::holds_alternative<actual::Apron>(where) ||
                  std::holds_alternative<actual::HoldingPoint>(where);
  std::string said = describe_actual(where, language);
  if (!at) {
    return said;
  }
  if (language == Language::Spanish) {
    return "en " + said;
  }
  return (on ? "on " : "at ") + said;
}

std::string describe_actual(const ClaimActual& where, Language language) {
  namespace num = phraseology::number;
  const bool es = language == Language::Spanish;
  return std::visit(
      [&](const auto& a) -> std::string {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, actual::HoldingPoint>) {
          return std::string(es ? "punto de espera de pista " : "holding point runway ") +
                 num::runway_designator(a.runway, language);
        } else if constexpr (std::is_same_v<T, actual::Runway>) {
          return std::string(es ? "pista " : "runway ") + num::runway_designator(a.runway, language);
        } else if constexpr (std::is_same_v<T, actual::Taxiway>) {
          return std::string(es ? "calle de rodaje " : "taxiway ") + phraseology::alphabet::spell(a.name, language);
        } else if constexpr (std::is_same_v<T, actual::Stand>) {
          // X-Plane writes the kind into the name ("Gate 10"): say only what names the stand.
          // A gate is called a gate ("Gate 10": "gate one zero").
          const std::string_view named = text::trim(a.name);
          const bool gate = !es && named.size() > 4 && text::iequals(named.substr(0, 4), "gate");
          const std::string_view number = stand_name_without_kind(a.name);
          if (gate) {
            const bool digits = std::all_of(number.begin(), number.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
            return "gate " + (digits ? num::digit_words(number, language) : phraseology::alphabet::spell(number, language));
          }
          return std::string(es ? "plataforma " : "stand ") + phraseology::alphabet::spell(number, language);
        } else if constexpr (std::is_same_v<T, actual::Apron>) {
          return es ? "plataforma" : "the apron";
        } else if constexpr (std::is_same_v<T, actual::Aerodrome>) {
          return a.name;
        } else if constexpr (std::is_same_v<T, actual::CircuitLeg>) {
          return phraseology::circuit_leg_phrase_default(circuit_leg_key(a.leg), language);
        } else {
          const double rounded = std::round(a.distance_nm);
          const auto miles = avrel::common::saturating_cast<std::uint32_t>(rounded < 0.0 ? 0.0 : rounded);
          return num::distance_miles(miles, language) + " " +
                 phraseology::compass_point_word(compass_point_key(a.direction), language);
        }
      },
      where);
}

}  // namespace claim
}  // namespace avrel::atc
