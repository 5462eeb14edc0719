#include "avrel/copilot/spoken.hpp"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstring>
#include <utility>

#include <avrel/common/text.hpp>

namespace avrel::copilot {
namespace {

namespace text = common::text;

bool all_ascii(std::string_view s) noexcept {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The root locale's case map, shared by every thread (its lower-casing only reads it).
const UCaseMap* root_case_map() {
  static UCaseMap* const map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* m = ucasemap_open("", 0, &status);
    return U_SUCCESS(status) ? m : nullptr;
  }();
  return map;
}

void lower_ascii_into(std::string_view s, std::string& out) {
  out.reserve(out.size() + s.size());
  for (const char c : s) out.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c);
}

// ICU's full lower-casing of well-formed UTF-8, in pieces that end on a
// character boundary so no length passes ICU's 32-bit limit.
void lower_unicode_into(std::string_view s, std::string& out) {
  const UCaseMap* map = root_case_map();
  if (map == nullptr) {
    lower_ascii_into(s, out);
    return;
  }
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  while (!s.empty()) {
    std::size_t n = std::min(s.size(), kPiece);
    while (n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0U) == 0x80U) --n;
    const std::string_view piece = s.substr(0, n);
    s.remove_prefix(n);
    const std::size_t at = out.size();
    auto capacity = static_cast<std::int32_t>(piece.size() + piece.size() / 2 + 16);
    for (int attempt = 0; attempt < 2; ++attempt) {
      out.resize(at + static_cast<std::size_t>(capacity));
      UErrorCode status = U_ZERO_ERROR;
      const std::int32_t written = ucasemap_utf8ToLower(map, out.data() + at, capacity, piece.data(),
                                                        static_cast<std::int32_t>(piece.size()), &status);
      if (status == U_BUFFER_OVERFLOW_ERROR) {
        capacity = written;
        continue;
      }
      if (U_FAILURE(status)) {
        out.resize(at);
        lower_ascii_into(piece, out);
      } else {
        out.resize(at + static_cast<std::size_t>(written));
      }
      break;
    }
  }
}

// Lower case, then the accented vowels (and, when asked, ñ) folded. The
// Latin-1 letters concerned are all two bytes, C3 followed by A0..BC.
std::string fold(std::string_view input, bool fold_enye) {
  std::string lowered;
  if (all_ascii(input)) {
    lower_ascii_into(input, lowered);
    return lowered;
  }
  if (text::is_valid_utf8(input)) {
    lower_unicode_into(input, lowered);
  } else {
    lower_unicode_into(text::replace_invalid(input), lowered);
  }
  std::string out;
  out.reserve(lowered.size());
  for (std::size_t i = 0; i < lowered.size(); ++i) {
    const auto c = static_cast<unsigned char>(lowered[i]);
    if (c == 0xC3 && i + 1 < lowered.size()) {
      const auto d = static_cast<unsigned char>(lowered[i + 1]);
      char plain = 0;
      if (d >= 0xA0 && d <= 0xA4 && d != 0xA3) plain = 'a';
      else if (d >= 0xA8 && d <= 0xAB) plain = 'e';
      else if (d >= 0xAC && d <= 0xAF) plain = 'i';
      else if ((d >= 0xB2 && d <= 0xB4) || d == 0xB6) plain = 'o';
      else if (d >= 0xB9 && d <= 0xBC) plain = 'u';
      else if (d == 0xB1 && fold_enye) plain = 'n';
      if (plain != 0) {
        out.push_back(plain);
        ++i;
        continue;
      }
    }
    out.push_back(static_cast<char>(c));
  }
  return out;
}

constexpr bool is_ascii_digit(char32_t c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_letter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

using text::is_alphanumeric;

// One raw piece of the first two passes: a word, or a mark.
struct Piece {
  enum class Kind : std::uint8_t { Text, Break, Comma };
  Kind kind;
  std::string text;
};

void push_text_piece(std::vector<Piece>& pieces, std::string& current) {
  if (current.empty()) return;
  // Digits followed by exactly one ASCII letter are two pieces: "27l" is 27 and l.
  std::size_t digits = 0;
  while (digits < current.size() && is_ascii_digit(static_cast<unsigned char>(current[digits]))) ++digits;
  if (digits > 0 && digits + 1 == current.size() && is_ascii_letter(current.back())) {
    pieces.push_back({Piece::Kind::Text, current.substr(0, digits)});
    pieces.push_back({Piece::Kind::Text, current.substr(digits)});
  } else {
    pieces.push_back({Piece::Kind::Text, std::move(current)});
  }
  current.clear();
}

std::vector<Piece> raw_pieces(std::string_view text_in) {
  const std::string folded = spoken::lowercase(text_in);
  const std::string_view s = folded;
  std::vector<Piece> pieces;
  std::string current;
  char32_t previous = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    const char32_t cp = text::next_code_point(s, i);
    if (is_alphanumeric(cp)) {
      current.append(s.substr(start, i - start));
    } else if ((cp == '.' || cp == ',') && is_ascii_digit(previous) && i < s.size() &&
               is_ascii_digit(static_cast<unsigned char>(s[i]))) {
      current.push_back('.');
    } else {
      push_text_piece(pieces, current);
      if (cp == '!' || cp == '.' || cp == ':' || cp == ';' || cp == '?') {
        pieces.push_back({Piece::Kind::Break, {}});
      } else if (cp == ',') {
        pieces.push_back({Piece::Kind::Comma, {}});
      }
    }
    previous = cp;
  }
  push_text_piece(pieces, current);
  return pieces;
}

// ASCII digits with at most one point between digits: no sign, exponent or hex.
std::optional<double> decimal_value(std::string_view piece) {
  bool point = false;
  for (std::size_t k = 0; k < piece.size(); ++k) {
    const char c = piece[k];
    if (c == '.') {
      if (point || k == 0 || k + 1 == piece.size()) return std::nullopt;
      point = true;
    } else if (!is_ascii_digit(static_cast<unsigned char>(c))) {
      return std::nullopt;
    }
  }
  if (piece.empty()) return std::nullopt;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value, std::chars_format::fixed);
  if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

struct NamedNumber {
  std::string_view word;
  spoken::NumberWord number;
};

using K = spoken::NumberWordKind;

constexpr NamedNumber kDigitWords[] = {
    {"zero", {K::Digit, 0}},  {"one", {K::Digit, 1}},   {"two", {K::Digit, 2}},    {"three", {K::Digit, 3}},
    {"tree", {K::Digit, 3}},  {"four", {K::Digit, 4}},  {"five", {K::Digit, 5}},   {"fife", {K::Digit, 5}},
    {"six", {K::Digit, 6}},   {"seven", {K::Digit, 7}}, {"eight", {K::Digit, 8}},  {"nine", {K::Digit, 9}},
    {"niner", {K::Digit, 9}}, {"cero", {K::Digit, 0}},  {"uno", {K::Digit, 1}},    {"dos", {K::Digit, 2}},
    {"tres", {K::Digit, 3}},  {"cuatro", {K::Digit, 4}}, {"cinco", {K::Digit, 5}}, {"seis", {K::Digit, 6}},
    {"siete", {K::Digit, 7}}, {"ocho", {K::Digit, 8}}, {"nueve", {K::Digit, 9}},
};

constexpr NamedNumber kOtherNumberWords[] = {
    {"ten", {K::Tens, 10}},          {"eleven", {K::Tens, 11}},        {"twelve", {K::Tens, 12}},
    {"thirteen", {K::Tens, 13}},     {"fourteen", {K::Tens, 14}},      {"fifteen", {K::Tens, 15}},
    {"sixteen", {K::Tens, 16}},      {"seventeen", {K::Tens, 17}},     {"eighteen", {K::Tens, 18}},
    {"nineteen", {K::Tens, 19}},     {"twenty", {K::Tens, 20}},        {"thirty", {K::Tens, 30}},
    {"forty", {K::Tens, 40}},        {"fourty", {K::Tens, 40}},        {"fifty", {K::Tens, 50}},
    {"sixty", {K::Tens, 60}},        {"seventy", {K::Tens, 70}},       {"eighty", {K::Tens, 80}},
    {"ninety", {K::Tens, 90}},       {"diez", {K::Tens, 10}},          {"once", {K::Tens, 11}},
    {"doce", {K::Tens, 12}},         {"trece", {K::Tens, 13}},         {"catorce", {K::Tens, 14}},
    {"quince", {K::Tens, 15}},       {"dieciseis", {K::Tens, 16}},     {"diecisiete", {K::Tens, 17}},
    {"dieciocho", {K::Tens, 18}},    {"diecinueve", {K::Tens, 19}},    {"veinte", {K::Tens, 20}},
    {"veintiuno", {K::Tens, 21}},    {"veintiun", {K::Tens, 21}},      {"veintidos", {K::Tens, 22}},
    {"veintitres", {K::Tens, 23}},   {"veinticuatro", {K::Tens, 24}},  {"veinticinco", {K::Tens, 25}},
    {"veintiseis", {K::Tens, 26}},   {"veintisiete", {K::Tens, 27}},   {"veintiocho", {K::Tens, 28}},
    {"veintinueve", {K::Tens, 29}},  {"treinta", {K::Tens, 30}},       {"cuarenta", {K::Tens, 40}},
    {"cincuenta", {K::Tens, 50}},    {"sesenta", {K::Tens, 60}},       {"setenta", {K::Tens, 70}},
    {"ochenta", {K::Tens, 80}},      {"noventa", {K::Tens, 90}},       {"cien", {K::Hundreds, 100}},
    {"ciento", {K::Hundreds, 100}},  {"doscientos", {K::Hundreds, 200}}, {"doscientas", {K::Hundreds, 200}},
    {"trescientos", {K::Hundreds, 300}}, {"trescientas", {K::Hundreds, 300}},
    {"cuatrocientos", {K::Hundreds, 400}}, {"cuatrocientas", {K::Hundreds, 400}},
    {"quinientos", {K::Hundreds, 500}}, {"quinientas", {K::Hundreds, 500}},
    {"seiscientos", {K::Hundreds, 600}}, {"seiscientas", {K::Hundreds, 600}},
    {"setecientos", {K::Hundreds, 700}}, {"setecientas", {K::Hundreds, 700}},
    {"ochocientos", {K::Hundreds, 800}}, {"ochocientas", {K::Hundreds, 800}},
    {"novecientos", {K::Hundreds, 900}}, {"novecientas", {K::Hundreds, 900}},
    {"hundred", {K::Hundred, 0}},    {"thousand", {K::Thousand, 0}},   {"mil", {K::Thousand, 0}},
};

bool is_connector(const Piece& p) noexcept { return p.kind == Piece::Kind::Text && (p.text == "y" || p.text == "and"); }

std::optional<spoken::NumberWord> number_word_of(const Piece& p) {
  if (p.kind != Piece::Kind::Text) return std::nullopt;
  return spoken::number_word(p.text);
}

// Whether a number word may follow the previous one inside a phrase.
bool may_follow(const spoken::NumberWord& previous, const spoken::NumberWord& next) noexcept {
  const bool after_multiplier =
      previous.kind == K::Hundreds || previous.kind == K::Hundred || previous.kind == K::Thousand;
  switch (next.kind) {
    case K::Digit:
      return after_multiplier || (previous.kind == K::Tens && previous.value >= 20 && previous.value % 10 == 0);
    case K::Tens: return after_multiplier;
    case K::Hundreds: return previous.kind == K::Thousand;
    case K::Hundred: return previous.kind == K::Digit || previous.kind == K::Tens;
    case K::Thousand: return true;
  }
  return false;
}

struct Phrase {
  double total = 0.0;
  double part = 0.0;

  void take(const spoken::NumberWord& w) {
    switch (w.kind) {
      case K::Digit:
      case K::Tens:
      case K::Hundreds: part += w.value; break;
      case K::Hundred: part = std::max(part, 1.0) * 100.0; break;
      case K::Thousand:
        total += std::max(part, 1.0) * 1000.0;
        part = 0.0;
        break;
    }
  }
};

}  // namespace

namespace spoken {

std::optional<std::uint32_t> digit_word(std::string_view word) noexcept {
  for (const NamedNumber& n : kDigitWords) {
    if (n.word == word) return n.number.value;
  }
  return std::nullopt;
}

std::optional<NumberWord> number_word(std::string_view word) noexcept {
  if (word.empty()) return std::nullopt;
  if (const auto digit = digit_word(word)) return NumberWord{NumberWordKind::Digit, *digit};
  for (const NamedNumber& n : kOtherNumberWords) {
    if (n.word == word) return n.number;
  }
  return std::nullopt;
}

std::string lowercase(std::string_view text) { return fold(text, true); }

std::vector<SpokenToken> tokens(std::string_view text) {
  const std::vector<Piece> pieces = raw_pieces(text);
  std::vector<SpokenToken> out;
  out.reserve(pieces.size());
  std::size_t i = 0;
  while (i < pieces.size()) {
    const Piece& p = pieces[i];
    if (p.kind == Piece::Kind::Break) {
      out.push_back(SpokenToken::mark());
      ++i;
      continue;
    }
    if (p.kind == Piece::Kind::Comma) {
      out.push_back(SpokenToken::comma());
      ++i;
      continue;
    }
    if (is_ascii_digit(static_cast<unsigned char>(p.text.front()))) {
      if (const auto value = decimal_value(p.text)) {
        const bool digits = p.text.size() > 1 && p.text.front() == '0';
        out.push_back(SpokenToken::number(*value, digits, digits ? p.text : std::string()));
        ++i;
        continue;
      }
    }
    if (const auto first = digit_word(p.text)) {
      std::string said(1, static_cast<char>('0' + *first));
      std::size_t j = i + 1;
      while (j < pieces.size() && pieces[j].kind == Piece::Kind::Text) {
        const auto next = digit_word(pieces[j].text);
        if (!next) break;
        said.push_back(static_cast<char>('0' + *next));
        ++j;
      }
      if (said.size() >= 2) {
        double value = 0.0;
        std::from_chars(said.data(), said.data() + said.size(), value, std::chars_format::fixed);
        out.push_back(SpokenToken::number(value, true, std::move(said)));
        i = j;
        continue;
      }
    }
    if (const auto first = number_word_of(p)) {
      Phrase phrase;
      phrase.take(*first);
      NumberWord previous = *first;
      std::size_t j = i + 1;
      while (j < pieces.size()) {
        std::size_t at = j;
        if (is_connector(pieces[at])) {
          // Skipped only before a number word that carries the phrase on;
          // otherwise the connector is a word of its own.
          if (at + 1 >= pieces.size()) break;
          const auto after = number_word_of(pieces[at + 1]);
          if (!after || !may_follow(previous, *after)) break;
          ++at;
        }
        const auto next = number_word_of(pieces[at]);
        if (!next || !may_follow(previous, *next)) break;
        phrase.take(*next);
        previous = *next;
        j = at + 1;
      }
      out.push_back(SpokenToken::number(phrase.total + phrase.part));
      i = j;
      continue;
    }
    out.push_back(SpokenToken::word(p.text));
    ++i;
  }
  return out;
}

std::string format_number(double value) {
  char buffer[400];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buffer, end);
}

std::string normalise(std::string_view text) {
  std::string out(1, ' ');
  for (const SpokenToken& t : tokens(text)) {
    if (t.kind == SpokenToken::Kind::Word) {
      out += t.text;
    } else if (t.kind == SpokenToken::Kind::Number) {
      out += format_number(t.value);
    } else {
      continue;
    }
    out.push_back(' ');
  }
  if (out.size() == 1) out.push_back(' ');
  return out;
}

bool contains_phrase(std::string_view normalised, std::span<const std::string_view> phrases) noexcept {
  for (const std::string_view phrase : phrases) {
    std::size_t at = normalised.find(phrase);
    while (at != std::string_view::npos) {
      if (at > 0 && normalised[at - 1] == ' ' && at + phrase.size() < normalised.size() &&
          normalised[at + phrase.size()] == ' ') {
        return true;
      }
      at = normalised.find(phrase, at + 1);
    }
  }
  return false;
}

std::optional<ReportedLeg> circuit_leg_word(std::string_view word) {
  std::string w;
  lower_ascii_into(text::trim_white_space(word), w);
  if (w == "downwind" || w == "inicial" || w == "initial") return ReportedLeg::Downwind;
  if (w == "base" || w == "basica" || w == "b\xC3\xA1sica") return ReportedLeg::Base;
  if (w == "final") return ReportedLeg::Final;
  return std::nullopt;
}

}  // namespace spoken

namespace coach {

std::string fold_for_matching(std::string_view text) { return fold(text, false); }

}  // namespace coach
}  // namespace avrel::copilot
