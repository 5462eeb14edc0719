#include <avrel/llm/readback_values.hpp>

#include <avrel/llm/phrases_tables.hpp>
#include <avrel/llm/slots_readers.hpp>

#include <algorithm>

namespace avrel::llm::rules {

namespace {

bool all_ascii_digits(std::string_view s) noexcept {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The value of a text of ASCII digits, or none above `limit`.
std::optional<std::uint32_t> digits_value(std::string_view s, std::uint32_t limit) noexcept {
  if (!all_ascii_digits(s)) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  for (char c : s) {
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > limit) {
      return std::nullopt;
    }
  }
  return value;
}

std::optional<char> side_letter(std::string_view token) noexcept {
  for (const SideWord& row : RUNWAY_SIDE_WORDS) {
    if (row.word == token) {
      return row.letter;
    }
  }
  return std::nullopt;
}

// The flight number of a callsign: its figures after the last letter
// ("1234" of "ARG1234" or "AR 1234"), without leading zeros; none when it has
// no figures there.
std::string_view flight_number(std::string_view callsign) noexcept {
  std::size_t start = callsign.size();
  while (start > 0 && callsign[start - 1] >= '0' && callsign[start - 1] <= '9') {
    --start;
  }
  while (start < callsign.size() && callsign[start] == '0') {
    ++start;
  }
  return callsign.substr(start);
}

}  // namespace

std::optional<RunwayRead> read_runway(const TokenList& tokens, std::size_t index, bool spanish) {
  if (index >= tokens.size()) {
    return std::nullopt;
  }
  const std::string_view t = tokens[index];
  std::string_view number = t;
  char suffix = '\0';
  if (t.size() > 1 && (t.back() == 'c' || t.back() == 'l' || t.back() == 'r')) {
    number = t.substr(0, t.size() - 1);
    suffix = static_cast<char>(t.back() - 'a' + 'A');
  }

  // At most two digits and a side letter.
  std::array<char, 3> designator{};
  std::size_t length = 0;
  std::size_t used = 0;
  if (number.size() <= 2 && all_ascii_digits(number)) {
    const std::uint32_t value = *digits_value(number, 99);
    if (value >= 1 && value <= 36) {
      for (char c : number) {
        designator[length++] = c;
      }
      if (suffix != '\0') {
        designator[length++] = suffix;
        return RunwayRead{std::string(designator.data(), length), 1};
      }
      used = 1;
    }
  }
  if (used == 0 && spanish) {
    for (std::size_t row = 0; row < SPANISH_RUNWAY_NUMBERS.size(); ++row) {
      if (SPANISH_RUNWAY_NUMBERS[row] == t) {
        const std::size_t value = 10 + row;
        designator[length++] = static_cast<char>('0' + value / 10);
        designator[length++] = static_cast<char>('0' + value % 10);
        used = 1;
        break;
      }
    }
  }
  if (used == 0) {
    const std::optional<char> first = digit_of_word(t);
    if (!first) {
      return std::nullopt;
    }
    designator[length++] = *first;
    used = 1;
    std::uint32_t value = static_cast<std::uint32_t>(*first - '0');
    if (const std::optional<char> second = digit_of_word(tokens.at_or_empty(index + 1))) {
      designator[length++] = *second;
      value = value * 10 + static_cast<std::uint32_t>(*second - '0');
      used = 2;
    }
    if (value < 1 || value > 36) {
      return std::nullopt;
    }
  }
  if (const std::optional<char> letter = side_letter(tokens.at_or_empty(index + used))) {
    designator[length++] = *letter;
    ++used;
  }
  return RunwayRead{std::string(designator.data(), length), used};
}

std::optional<CodeRead> read_squawk_code(const TokenList& tokens, std::size_t index) noexcept {
  if (index >= tokens.size()) {
    return std::nullopt;
  }
  const std::string_view t = tokens[index];
  const auto octal = [](char c) { return c >= '0' && c <= '7'; };
  if (t.size() == 4 && std::all_of(t.begin(), t.end(), octal)) {
    return CodeRead{static_cast<std::uint16_t>(*digits_value(t, 9999)), 1};
  }
  std::uint16_t code = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const std::optional<char> digit = digit_of_word(tokens.at_or_empty(index + k));
    if (!digit || !octal(*digit)) {
      return std::nullopt;
    }
    code = static_cast<std::uint16_t>(code * 10 + (*digit - '0'));
  }
  return CodeRead{code, 4};
}

std::optional<CodeRead> read_qnh_value(const TokenList& tokens, std::size_t index) noexcept {
  if (index >= tokens.size()) {
    return std::nullopt;
  }
  const std::string_view t = tokens[index];
  const auto in_range = [](std::uint32_t v) { return v >= 900 && v <= 1100; };
  if (all_ascii_digits(t)) {
    const std::optional<std::uint32_t> value = digits_value(t, 65535);
    if (value && in_range(*value)) {
      return CodeRead{static_cast<std::uint16_t>(*value), 1};
    }
    return std::nullopt;
  }
  std::uint32_t value = 0;
  std::size_t used = 0;
  while (used < 4) {
    const std::optional<char> digit = digit_of_word(tokens.at_or_empty(index + used));
    if (!digit) {
      break;
    }
    value = value * 10 + static_cast<std::uint32_t>(*digit - '0');
    ++used;
  }
  if (used == 0 || !in_range(value)) {
    return std::nullopt;
  }
  return CodeRead{static_cast<std::uint16_t>(value), used};
}

std::optional<CodeRead> read_value_before_qnh(const TokenList& tokens, std::size_t index) noexcept {
  if (index >= tokens.size()) {
    return std::nullopt;
  }
  const std::optional<std::uint32_t> value = digits_value(tokens[index], 65535);
  if (!value || *value < 900 || *value > 1100) {
    return std::nullopt;
  }
  const auto qnh = static_cast<std::uint16_t>(*value);
  if (tokens.at_or_empty(index + 1) == "qnh") {
    return CodeRead{qnh, 2};
  }
  const std::string_view between = tokens.at_or_empty(index + 1);
  if (tokens.at_or_empty(index + 2) == "qnh" && (between == "el" || between == "de")) {
    return CodeRead{qnh, 3};
  }
  return std::nullopt;
}

std::optional<std::vector<ReadbackElement>> readback_elements(const TokenList& tokens, bool spanish,
                                                              std::string_view callsign) {
  // Levels, headings, radials and frequencies are not read here: a read-back
  // that says one goes to the model, which reads every item, rather than being
  // judged on the runway or the QNH alone.
  static constexpr std::string_view kUnreadItemWords[] = {
      "climbing",     "descending",   "maintaining", "radial",     "frequency", "frecuencia",
      "ascendiendo",  "descendiendo", "manteniendo", "fl",         "ascenso",   "descenso"};
  if (any_token_in(tokens, INSTRUCTION_WORDS) || any_token_in(tokens, kUnreadItemWords) ||
      std::any_of(tokens.begin(), tokens.end(), [](std::string_view t) { return is_vhf_decimal(t); })) {
    return std::nullopt;
  }
  static constexpr std::string_view kHoldWords[] = {"mantenga", "mantener",   "mantengo",
                                                    "mantiene", "mantenemos", "manteniendo"};
  static constexpr std::string_view kHoldFillers[] = {"of",    "de",    "la",    "el",    "rwy",
                                                      "corto", "antes", "fuera", "pista", "runway"};
  static constexpr std::string_view kReadbackRunwayWords[] = {"rwy", "pista", "runway"};
  static constexpr std::string_view kCodeWords[] = {"code", "codigo", "responda"};

  std::vector<ReadbackElement> elements;
  std::size_t i = 0;
  while (i < tokens.size()) {
    const std::string_view t = tokens[i];

    std::size_t after_hold = 0;
    if (t == "hold" && tokens.at_or_empty(i + 1) == "short") {
      after_hold = i + 2;
    } else if (token_in(kHoldWords, t)) {
      after_hold = i + 1;
    }
    if (after_hold != 0) {
      std::size_t k = after_hold;
      while (k < tokens.size() && token_in(kHoldFillers, tokens[k])) {
        ++k;
      }
      if (auto runway = read_runway(tokens, k, spanish)) {
        elements.emplace_back(element::HoldShort{std::move(runway->designator)});
        i = k + runway->used;
        continue;
      }
    }
    if (token_in(kReadbackRunwayWords, t)) {
      if (auto runway = read_runway(tokens, i + 1, spanish)) {
        elements.emplace_back(element::Runway{std::move(runway->designator)});
        i = i + 1 + runway->used;
        continue;
      }
    }
    if (token_in(SQUAWK_WORDS, t) || token_in(kCodeWords, t)) {
      if (const auto code = read_squawk_code(tokens, i + 1)) {
        elements.emplace_back(element::Squawk{code->value});
        i = i + 1 + code->used;
        continue;
      }
    }
    if (t == "qnh") {
      if (const auto qnh = read_qnh_value(tokens, i + 1)) {
        elements.emplace_back(element::QnhHpa{qnh->value});
        i = i + 1 + qnh->used;
        continue;
      }
    }
    if (const auto qnh = read_value_before_qnh(tokens, i)) {
      elements.emplace_back(element::QnhHpa{qnh->value});
      i += qnh->used;
      continue;
    }
    // A figure no item above took, large enough to be a level ("5500"); the
    // callsign's own flight number is no read-back figure.
    if (const auto figure = digits_value(t, 99999); figure && *figure >= 500) {
      const std::string_view own = flight_number(callsign);
      std::string_view said = t;
      while (said.size() > 1 && said.front() == '0') {
        said.remove_prefix(1);
      }
      if (own.empty() || said != own) {
        return std::nullopt;
      }
    }
    ++i;
  }
  if (elements.empty()) {
    return std::nullopt;
  }
  return elements;
}

}  // namespace avrel::llm::rules
