#pragma once
// What the pilot says on the intercom, as the instructor reads it: a
// transcript becomes word, number and mark tokens (numbers said in English or
// Rioplatense Spanish words, digit by digit, or written in digits), and a
// normalised text on which the instructor's phrase lists are matched. Also the
// two foldings of the instructor's word matchers and the circuit-leg word of a
// position report. Everything here is a pure function of its text.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace avrel::copilot::spoken {

struct SpokenToken {
  enum class Kind : std::uint8_t { Word, Number, Break, Comma };
  Kind kind = Kind::Word;
  // Word: the lower-case, folded word. Number with `digits`: the digits as
  // said or written ("05" for "zero five" or "05"); empty otherwise.
  std::string text;
  double value = 0.0;   // Number only
  bool digits = false;  // Number only: said digit by digit, or written with a leading zero

  static SpokenToken word(std::string text) { return {Kind::Word, std::move(text), 0.0, false}; }
  static SpokenToken number(double value, bool digits = false, std::string said = {}) {
    return {Kind::Number, std::move(said), value, digits};
  }
  static SpokenToken mark() { return {Kind::Break, {}, 0.0, false}; }
  static SpokenToken comma() { return {Kind::Comma, {}, 0.0, false}; }

  bool is_word(std::string_view w) const noexcept { return kind == Kind::Word && text == w; }
  friend bool operator==(const SpokenToken&, const SpokenToken&) = default;
};

enum class NumberWordKind : std::uint8_t { Digit, Tens, Hundreds, Hundred, Thousand };

struct NumberWord {
  NumberWordKind kind;
  std::uint32_t value;  // 0 for the multipliers "hundred", "thousand" and "mil"

  friend bool operator==(const NumberWord&, const NumberWord&) = default;
};

// The digit of "zero" .. "niner", "cero" .. "nueve"; the word already lower-case and folded.
std::optional<std::uint32_t> digit_word(std::string_view word) noexcept;
// The class and value of a number word of either language, or none.
std::optional<NumberWord> number_word(std::string_view word) noexcept;

// Unicode's full lower-case mapping, then à á â ä, è é ê ë, ì í î ï, ò ó ô ö,
// ù ú û ü folded to a, e, i, o, u and ñ to n. Bytes that are not UTF-8 come
// back as U+FFFD.
std::string lowercase(std::string_view text);

std::vector<SpokenToken> tokens(std::string_view text);

// The tokens' words and numbers joined by single spaces, with one space at
// each end: "Sí, dale!" gives " si dale "; the empty text gives two spaces.
std::string normalise(std::string_view text);

// Whether the normalised text holds one of the phrases as whole words.
bool contains_phrase(std::string_view normalised, std::span<const std::string_view> phrases) noexcept;

// A whole value without decimals ("250"), any other in its shortest decimal form ("2.5").
std::string format_number(double value);

// The circuit leg a pilot names in a position report.
enum class ReportedLeg : std::uint8_t { Downwind, Base, Final };

// "downwind", "initial", "inicial", "base", "basica", "básica", "final" after
// trimming and lower-casing the ASCII letters only, or none.
std::optional<ReportedLeg> circuit_leg_word(std::string_view word);

}  // namespace avrel::copilot::spoken

namespace avrel::copilot::coach {

// The folding of the instructor's word matchers and of the controller's
// matching of spoken names: Unicode's full lower-case mapping, then the
// accented vowels folded as spoken::lowercase does; ñ and ç stay.
std::string fold_for_matching(std::string_view text);

}  // namespace avrel::copilot::coach
