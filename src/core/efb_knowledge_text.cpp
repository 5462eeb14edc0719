/*
 * Text helpers for aerodrome knowledge: some tidy and shorten free text, others recognise dates,
 * frequency labels and aerodrome codes. Matching ignores ASCII case and surrounding blanks because
 * both sides pass through the same trim-and-uppercase step or are held in capitals. Character
 * handling is done on raw bytes, with UTF-8 sequences respected only where text is cut. Nothing
 * here keeps state between calls.
 */
#include <algorithm>
#include <array>

#include "avrel/core/efb_knowledge.hpp"

namespace avrel::core {

namespace {

bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Byte offsets of each character's start (a broken byte counts as one).
std::vector<std::size_t> char_starts(std::string_view s) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < s.size();) {
    starts.push_back(i);
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte's top bits give the length: 0xC3 >> 5 is 6, so two bytes. A sequence cut off
    // by the end, or lacking a continuation byte, falls back to one, so the scan always advances
    // and never reads past the end.
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    if (i + n > s.size()) n = 1;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
        n = 1;
        break;
      }
    }
    i += n;
  }
  return starts;
}

std::string trimmed_upper(std::string_view s) {
  while (!s.empty() && ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && ascii_space(s.back())) s.remove_suffix(1);
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), ascii_upper);
  return out;
}

}  // namespace

namespace text {

// First collapses each run of blanks to one space and drops those at the ends, then replaces the
// guillemets with a plain double quote.
std::string clean_text(std::string_view in) {
  std::string joined;
  std::size_t i = 0;
  while (i < in.size()) {
    while (i < in.size() && ascii_space(in[i])) ++i;
    const std::size_t start = i;
    while (i < in.size() && !ascii_space(in[i])) ++i;
    if (i > start) {
      if (!joined.empty()) joined.push_back(' ');
      joined.append(in.substr(start, i - start));
    }
  }
  std::string out;
  out.reserve(joined.size());
  for (std::size_t k = 0; k < joined.size(); ++k) {
    // Both guillemets are two bytes in UTF-8, C2 AB and C2 BB; the extra increment skips the
    // second byte, which would otherwise be left as a broken character.
    if (k + 1 < joined.size() && joined[k] == '\xC2' && (joined[k + 1] == '\xAB' || joined[k + 1] == '\xBB')) {
      out.push_back('"');
      ++k;
    } else {
      out.push_back(joined[k]);
    }
  }
  return out;
}

// The limit counts characters, not bytes, and one place is reserved for the ellipsis. Text within
// the limit comes back unchanged.
std::string truncate_with_ellipsis(std::string_view in, std::size_t max) {
  const auto starts = char_starts(in);
  if (starts.size() <= max) return std::string(in);
  const std::size_t keep = max == 0 ? 0 : max - 1;
  std::string_view prefix = in.substr(0, keep < starts.size() ? starts[keep] : in.size());
  // The last space in the prefix, as a character index.
  for (std::size_t c = keep; c-- > 0;) {
    if (in[starts[c]] == ' ') {
      // Cuts at a word boundary only if more than half the limit survives. "hello brave world"
      // with max 13 has its last space at 11, beyond 6, giving "hello brave…"; with max 10 the
      // space at 5 is not beyond 5, so the word is split: "hello bra…".
      if (c > max / 2) prefix = in.substr(0, starts[c]);
      break;
    }
  }
  return std::string(prefix) + "\u2026";
}

// Checks only the shape, four digits, two and two with hyphens between; a month of 13 passes.
// Whatever follows the tenth character is ignored.
std::optional<std::string> iso_date_prefix(std::string_view in) {
  if (in.size() < 10) return std::nullopt;
  for (std::size_t i = 0; i < 10; ++i) {
    const bool ok = (i == 4 || i == 7) ? in[i] == '-' : ascii_digit(in[i]);
    if (!ok) return std::nullopt;
  }
  return std::string(in.substr(0, 10));
}

}  // namespace text

namespace efb_knowledge {

std::optional<FrequencyKind> frequency_kind_of(std::string_view in) {
  struct Row {
    std::string_view word;
    FrequencyKind kind;
  };
  // The size must match the number of rows: a larger one would leave trailing rows with an empty
  // word.
  static constexpr std::array<Row, 31> ROWS{{
      {"ATIS", FrequencyKind::atis},         {"A/G", FrequencyKind::unicom},      {"AFS", FrequencyKind::unicom},
      {"CTAF", FrequencyKind::unicom},       {"UNIC", FrequencyKind::unicom},     {"AFIS", FrequencyKind::unicom},
      {"INFO", FrequencyKind::unicom},       {"UNICOM", FrequencyKind::unicom},   {"MULTICOM", FrequencyKind::unicom},
      {"DEL", FrequencyKind::delivery},      {"CLD", FrequencyKind::delivery},    {"CLR", FrequencyKind::delivery},
      {"CLNC", FrequencyKind::delivery},     {"DELIVERY", FrequencyKind::delivery}, {"GND", FrequencyKind::ground},
      {"SMC", FrequencyKind::ground},        {"GROUND", FrequencyKind::ground},   {"RODAJE", FrequencyKind::ground},
      {"SUPERFICIE", FrequencyKind::ground}, {"TWR", FrequencyKind::tower},       {"TOWER", FrequencyKind::tower},
      {"TORRE", FrequencyKind::tower},       {"AR", FrequencyKind::approach},     {"APP", FrequencyKind::approach},
      {"ARR", FrequencyKind::approach},      {"TMA", FrequencyKind::approach},    {"CTR", FrequencyKind::approach},
      {"RADAR", FrequencyKind::approach},    {"APPROACH", FrequencyKind::approach}, {"DEP", FrequencyKind::departure},
      {"DEPARTURE", FrequencyKind::departure},
  }};
  const std::string word = trimmed_upper(in);
  if (word.empty()) return std::nullopt;
  // The whole label has to match, so " twr " is tower but "TWR 2" gives none.
  for (const auto& r : ROWS) {
    if (r.word == word) return r.kind;
  }
  return std::nullopt;
}

void push_unique(std::vector<std::string>& list, std::string_view item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.emplace_back(item);
}

// Returns candidates, not confirmed codes: "is LEMD open" yields LEMD and OPEN, so the caller has
// to look them up. Order is that of first appearance.
std::vector<std::string> codes_in_text(std::string_view question) {
  std::vector<std::string> words;
  std::string current;
  for (char c : question) {
    if (ascii_letter(c) || ascii_digit(c)) {
      current.push_back(ascii_upper(c));
    } else if (!current.empty()) {
      words.push_back(std::move(current));
      // A moved-from string has unspecified contents, so it is emptied before the next word is
      // gathered.
      current.clear();
    }
  }
  if (!current.empty()) words.push_back(std::move(current));

  std::vector<std::string> out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if ((w.size() == 3 || w.size() == 4) && std::all_of(w.begin(), w.end(), ascii_letter)) push_unique(out, w);
    // Codes spelled out letter by letter: "l e m d" gives LEMD, then LEM, then EMD from the next
    // start. Only the first character must be a letter; the others may be digits.
    if (w.size() == 1 && ascii_letter(w[0])) {
      const auto single = [&](std::size_t k) { return k < words.size() && words[k].size() == 1; };
      if (single(i + 1) && single(i + 2) && single(i + 3)) push_unique(out, w + words[i + 1] + words[i + 2] + words[i + 3]);
      if (single(i + 1) && single(i + 2)) push_unique(out, w + words[i + 1] + words[i + 2]);
    }
  }
  return out;
}

bool ident_matches(std::string_view wanted, std::string_view ident, const std::optional<std::string>& icao) {
  const std::string w = trimmed_upper(wanted);
  if (w == trimmed_upper(ident)) return true;
  return icao && w == trimmed_upper(*icao);
}

}  // namespace efb_knowledge
}  // namespace avrel::core
