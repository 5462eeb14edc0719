/*
 * Turns the loosely written text of flight plans and aerodrome records into comparable codes,
 * numbers and enum values. Inputs are trimmed of Unicode white space, and most are upper-cased in
 * ASCII or, for use words, lower-cased without accents. Text that cannot be read gives an empty
 * optional or is left out of a list. For an aerodrome's use and control, several sources are asked
 * in a fixed order, and each answer keeps a note of where it came from. The functions keep no
 * state and change none of their inputs, apart from push_folded_char, which appends to the
 * caller's string.
 */
#include "avrel/efb/aerodrome_model.hpp"

#include <avrel/common/text.hpp>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <charconv>

#include "records_text.hpp"
#include "session_support.hpp"

namespace avrel::efb::model {

namespace {

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool is_letter(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Folds only a to z and allocates nothing. Other bytes must match exactly, so accented letters in
// different case are not equal.
bool ascii_iequal(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// The White_Space property.
constexpr bool unicode_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The pieces of `text` between runs of white space.
std::vector<std::string_view> split_on_space(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    // next_code_point moves i past the character, so its first byte is remembered here. A
    // white-space character can take several bytes, and the piece has to end before the first of
    // them.
    const std::size_t at = i;
    if (unicode_space(session::detail::next_code_point(text, i))) {
      // Two spaces in a row give at == start, which adds no empty piece.
      if (at > start) out.push_back(text.substr(start, at - start));
      start = i;
    }
  }
  if (text.size() > start) out.push_back(text.substr(start));
  return out;
}

bool blank(std::string_view s) { return trim_unicode_space(s).empty(); }
bool blank_opt(const std::optional<std::string>& s) { return !s || blank(std::string_view(*s)); }

using avrel::common::text::append_utf8;

// Full Unicode lower-casing (root locale), then the five Spanish acute
// vowels to their plain letters.
std::string lower_unaccented(std::string_view s) {
  std::string lowered;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(lowered);
  std::string out;
  out.reserve(lowered.size());
  for (std::size_t i = 0; i < lowered.size(); ++i) {
    // The five vowels share the lead byte C3 in UTF-8, so "público", with C3 BA, becomes
    // "publico". Capitals are already lowered by now. Other letters behind C3, such as ñ, fall
    // through and are copied unchanged.
    if (lowered[i] == '\xC3' && i + 1 < lowered.size()) {
      const char next = lowered[i + 1];
      const char plain = next == '\xA1' ? 'a' : next == '\xA9' ? 'e' : next == '\xAD' ? 'i' : next == '\xB3' ? 'o'
                                                                       : next == '\xBA' ? 'u' : '\0';
      if (plain != '\0') {
        out.push_back(plain);
        ++i;
        continue;
      }
    }
    out.push_back(lowered[i]);
  }
  return out;
}

}  // namespace

// Gives the upper-case code of one route token, or nothing when the token is no point or airway.
// Whatever follows a slash is dropped, so "ABCDE/N0450F350" gives "ABCDE".
std::optional<std::string> route_point_code(std::string_view token) {
  if (const auto slash = token.find('/'); slash != std::string_view::npos) token = token.substr(0, slash);
  const std::string code = ascii_upper(trim_unicode_space(token));
  if (code.empty() || code == "DCT") return std::nullopt;
  // Drops speed and level groups such as "N0450F350": a K, M or N, then four digits, then more
  // text. The length test comes first, so the indexes up to 4 are valid.
  if (code.size() > 5 && (code[0] == 'K' || code[0] == 'M' || code[0] == 'N') && is_digit(code[1]) &&
      is_digit(code[2]) && is_digit(code[3]) && is_digit(code[4])) {
    return std::nullopt;
  }
  return code;
}

std::vector<std::string> route_points(const FlightPlan& plan) {
  std::vector<std::string> out;
  // A non-blank override replaces the planned route completely, even if every one of its tokens is
  // dropped and the list comes out empty.
  if (plan.route_override && !blank(std::string_view(*plan.route_override))) {
    for (const auto token : split_on_space(trim_unicode_space(*plan.route_override))) {
      if (auto code = route_point_code(token)) out.push_back(std::move(*code));
    }
    return out;
  }
  for (const auto& e : plan.route) {
    // The airway goes before the point it leads to, so the list keeps the order in which a route
    // is written.
    if (e.airway) {
      if (auto code = route_point_code(*e.airway)) out.push_back(std::move(*code));
    }
    if (auto code = route_point_code(e.designator)) out.push_back(std::move(*code));
  }
  return out;
}

// Accepts three letters, a digit and up to three more letters or digits: "ARG1234" passes, while a
// registration such as "LVABC" fails because its fourth character is a letter.
std::optional<std::string> airline_callsign(const FlightPlan& plan) {
  if (!plan.aircraft_identification) return std::nullopt;
  const std::string id = ascii_upper(trim_unicode_space(*plan.aircraft_identification));
  // The minimum of 4 also makes the reads of id[0] to id[3] below valid.
  if (id.size() < 4 || id.size() > 7 || id.find('-') != std::string::npos) return std::nullopt;
  if (!is_letter(id[0]) || !is_letter(id[1]) || !is_letter(id[2]) || !is_digit(id[3])) return std::nullopt;
  for (std::size_t i = 4; i < id.size(); ++i) {
    if (!is_letter(id[i]) && !is_digit(id[i])) return std::nullopt;
  }
  return id;
}

std::optional<std::string> upper_code(const std::optional<std::string>& text) {
  if (blank_opt(text)) return std::nullopt;
  return ascii_upper(trim_unicode_space(*text));
}

// The first alternate comes before the second. Blank ones are skipped and equal ones are both
// kept.
std::vector<std::string> alternate_codes(const FlightPlan& plan) {
  std::vector<std::string> out;
  if (auto a = upper_code(plan.alternate_aerodrome)) out.push_back(std::move(*a));
  if (auto b = upper_code(plan.second_alternate_aerodrome)) out.push_back(std::move(*b));
  return out;
}

std::vector<std::string> taxiway_designators(const Aerodrome& aerodrome) {
  std::vector<std::string> out;
  for (const auto& t : aerodrome.taxiways) {
    const auto d = trim_unicode_space(t.designator);
    if (!d.empty()) out.push_back(ascii_upper(d));
  }
  return out;
}

// A list that is empty or holds only blank strings counts as blank, so the record is blank only
// when nothing in it could be shown.
bool fuel_is_blank(const AirfieldFuel& fuel) {
  for (const auto* list : {&fuel.grades, &fuel.products, &fuel.phones}) {
    for (const auto& s : *list) {
      if (!blank(std::string_view(s))) return false;
    }
  }
  return blank_opt(fuel.other_grades) && blank_opt(fuel.hours) && blank_opt(fuel.notes);
}

// Reads a frequency in MHz from the start of the text and returns kHz: "118.1 MHz" gives 118100
// and "118,25" gives 118250. Text after the number is ignored, but text before it leaves nothing
// to read and gives no result.
std::optional<std::uint32_t> frequency_text_to_khz(std::string_view text) {
  text = trim_unicode_space(text);
  std::string run;
  for (const char c : text) {
    if (is_digit(c) || c == '.') {
      run.push_back(c);
    } else if (c == ',') {
      // A decimal comma is treated as a point.
      run.push_back('.');
    } else {
      break;
    }
  }
  std::string_view mhz = run;
  std::string_view fraction;
  if (const auto dot = run.find('.'); dot != std::string::npos) {
    mhz = std::string_view(run).substr(0, dot);
    fraction = std::string_view(run).substr(dot + 1);
  }
  // "118." is accepted with an empty fraction, while ".5" has no whole part. More than three
  // decimals are refused and not rounded.
  if (mhz.empty() || fraction.size() > 3) return std::nullopt;
  std::uint32_t whole = 0;
  const auto [end, ec] = std::from_chars(mhz.data(), mhz.data() + mhz.size(), whole);
  // The limits apply to the whole MHz, so 137.975 is still accepted and 138.0 is not. A number too
  // large for the type is caught through ec.
  if (ec != std::errc() || end != mhz.data() + mhz.size() || whole < 108 || whole > 137) return std::nullopt;
  std::uint32_t khz = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    // Pads on the right with zeros, since the digits are decimals: "1" is read as 1, 0, 0 and
    // makes 100 kHz, not 1.
    const char c = i < fraction.size() ? fraction[i] : '0';
    // A second dot ends up in the fraction, as in "118.1.2", and is refused here.
    if (!is_digit(c)) return std::nullopt;
    khz = khz * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return whole * 1000 + khz;
}

std::optional<TmaFrequency> legacy_tma_frequency(unsigned n, const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return TmaFrequency{"legacy-tma" + std::to_string(n), "Baires TMA " + std::to_string(n), *text};
}

std::vector<TmaFrequency> tma_frequencies(const Frequencies& f) {
  // A list that is present wins even when it is empty. The five older fields are read only when
  // there is no list at all.
  if (f.tma) return *f.tma;
  std::vector<TmaFrequency> out;
  const std::optional<std::string>* legacy[] = {&f.tma1, &f.tma2, &f.tma3, &f.tma4, &f.tma5};
  for (unsigned n = 1; n <= 5; ++n) {
    // The number comes from the field and not from the place in the list: with only tma1 and tma3
    // set, the ids end in 1 and 3.
    if (auto t = legacy_tma_frequency(n, *legacy[n - 1])) out.push_back(std::move(*t));
  }
  return out;
}

// Both "record" and "notams" count as present, so a caller that needs the record itself must still
// check for it. The comparison is exact, and any other word gives other.
KnowledgeStatus knowledge_status_kind(std::string_view status) noexcept {
  if (status == "record" || status == "notams") return KnowledgeStatus::present;
  if (status == "none") return KnowledgeStatus::none;
  if (status == "unknown") return KnowledgeStatus::unknown;
  return KnowledgeStatus::other;
}

bool knowledge_matches_code(const AerodromeKnowledge& k, std::string_view text) {
  text = trim_unicode_space(text);
  // Without this, an empty search text would match an aerodrome whose ident is empty.
  if (text.empty()) return false;
  return ascii_iequal(text, k.ident) || (k.icao && ascii_iequal(text, *k.icao)) ||
         (k.local_code && ascii_iequal(text, *k.local_code));
}

std::optional<AerodromeUse> aerodrome_use_from_text(std::string_view text) {
  const std::string_view trimmed = trim_unicode_space(text);
  // No use word is longer than this; longer texts need no lower-casing.
  if (trimmed.size() > 32) return std::nullopt;
  const std::string t = lower_unaccented(trimmed);
  if (t == "public" || t == "publico") return AerodromeUse::public_;
  if (t == "private" || t == "privado") return AerodromeUse::private_;
  if (t == "mil" || t == "militar" || t == "military") return AerodromeUse::military;
  return std::nullopt;
}

std::optional<bool> controlled_from_text(std::string_view text) {
  const std::string t = ascii_upper(trim_unicode_space(text));
  if (t == "CONTROLLED") return true;
  if (t == "NON-CONTROLLED") return false;
  return std::nullopt;
}

// Asks the card, then MADHEL, then the reference data, and the first usable answer wins. Use and
// control are settled separately: a card that gives only the use leaves control to the later
// sources, and each value carries its own source.
UseAndControl aerodrome_use_and_control(const AerodromeKnowledge& k) {
  UseAndControl out;
  if (k.card) {
    const FromCard source{k.card->updated_at};
    if (k.card->record.use) {
      // A use word that is not recognised leaves the field empty, so a later source can still fill
      // it.
      if (auto u = aerodrome_use_from_text(*k.card->record.use)) out.use.emplace(*u, source);
    }
    if (k.card->record.controlled) out.controlled.emplace(*k.card->record.controlled, source);
  }
  if (knowledge_status_kind(k.madhel.status) == KnowledgeStatus::present && k.madhel.record) {
    const FromMadhel source{k.madhel.fetched_at};
    if (!out.use && k.madhel.record->condition) {
      if (auto u = aerodrome_use_from_text(*k.madhel.record->condition)) out.use.emplace(*u, source);
    }
    if (!out.controlled && k.madhel.record->control) {
      if (auto c = controlled_from_text(*k.madhel.record->control)) out.controlled.emplace(*c, source);
    }
  }
  if (k.reference) {
    const FromReference source{k.reference->classification_source, k.reference->classification_as_of};
    if (!out.use && k.reference->use) {
      if (auto u = aerodrome_use_from_text(*k.reference->use)) out.use.emplace(*u, source);
    }
    if (!out.controlled && k.reference->controlled) out.controlled.emplace(*k.reference->controlled, source);
  }
  return out;
}

// Appends one character with its accent removed. Only lower-case letters are listed, so a capital
// such as Á is appended unchanged unless the caller lowers it first. The curly apostrophe becomes
// the plain one, which lets both spellings of a name compare equal.
void push_folded_char(std::string& out, char32_t c) {
  switch (c) {
    case U'à': case U'á': case U'â': case U'ä': out.push_back('a'); return;
    case U'è': case U'é': case U'ê': case U'ë': out.push_back('e'); return;
    case U'ì': case U'í': case U'î': case U'ï': out.push_back('i'); return;
    case U'ñ': out.push_back('n'); return;
    case U'ò': case U'ó': case U'ô': case U'ö': out.push_back('o'); return;
    case U'ù': case U'ú': case U'û': case U'ü': out.push_back('u'); return;
    case U'\u2019': out.push_back('\''); return;
    default: append_utf8(out, c); return;
  }
}

}  // namespace avrel::efb::model
