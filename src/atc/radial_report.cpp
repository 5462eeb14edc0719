// A position given against a radial in the pilot's words ("radial 090, 12
// miles inbound", "0 9 0 radial alejándonos").

#include <avrel/atc/claim.hpp>
#include <avrel/atc/ground.hpp>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "text.hpp"

namespace avrel::atc::ground {
namespace {

bool kept_at_ends(UChar32 c) noexcept {
  if (c < 0) {
    return false;
  }
  if (c < 0x80) {
    return atc::text::is_alnum(static_cast<char>(c)) || c == '.';
  }
  return u_isUAlphabetic(c) || u_isdigit(c);
}

// Every character that is not a letter, a digit or a full stop, off both ends.
std::string trim_word(std::string_view piece) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(piece.data());
  const auto n = static_cast<std::int32_t>(piece.size());
  std::int32_t begin = -1;
  std::int32_t end = 0;
  std::int32_t i = 0;
  while (i < n) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(s, i, n, c);
    if (kept_at_ends(c)) {
      if (begin < 0) {
        begin = start;
      }
      end = i;
    }
  }
  if (begin < 0) {
    return {};
  }
  return std::string(piece.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

// Lower-cased and folded, cut at white space, commas and semicolons; a piece
// the trimming empties stays as an empty word, so word positions hold.
std::vector<std::string> report_words(std::string_view transcript) {
  const std::string folded = claim::normalise(transcript);
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < folded.size()) {
    const auto at_cut = [&](char ch) { return atc::text::is_space(ch) || ch == ',' || ch == ';'; };
    if (at_cut(folded[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < folded.size() && !at_cut(folded[j])) {
      ++j;
    }
    words.push_back(trim_word(std::string_view(folded).substr(i, j - i)));
    i = j;
  }
  return words;
}

bool three_ascii_digits(std::string_view w) noexcept {
  return w.size() == 3 && std::all_of(w.begin(), w.end(), [](char ch) { return atc::text::is_digit(ch); });
}

bool any_of_words(const std::vector<std::string>& words, std::initializer_list<std::string_view> wanted) {
  return std::any_of(words.begin(), words.end(), [&](const std::string& w) {
    return std::find(wanted.begin(), wanted.end(), w) != wanted.end();
  });
}

std::optional<double> distance_number(std::string_view w) noexcept {
  if (!w.empty() && w.front() == '+') {
    w.remove_prefix(1);
  }
  double v = 0.0;
  const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
  if (ec != std::errc{} || end != w.data() + w.size() || w.empty()) {
    return std::nullopt;
  }
  if (!std::isfinite(v) || !(v > 0.0) || !(v < 300.0)) {
    return std::nullopt;
  }
  return v;
}

}  // namespace

std::optional<RadialReport> parse_radial_report(std::string_view transcript) {
  const std::vector<std::string> words = report_words(transcript);
  const auto at = std::find(words.begin(), words.end(), "radial");
  if (at == words.end()) {
    return std::nullopt;
  }
  const auto k = static_cast<std::size_t>(at - words.begin());

  std::optional<std::uint16_t> radial;
  if (k > 0 && three_ascii_digits(words[k - 1])) {
    radial = atc::text::parse_u16(words[k - 1]);
  } else {
    const std::size_t following = std::min<std::size_t>(3, words.size() - k - 1);
    if (following == 0) {
      return std::nullopt;
    }
    const auto after = std::span<const std::string>(words).subspan(k + 1, following);
    const auto first = atc::text::parse_u16(after.front());
    if (first && (*first >= 10 || following < 3)) {
      radial = first;
    } else {
      std::string joined;
      join_single_digits(after, joined);
      radial = atc::text::parse_u16(joined);
    }
  }
  if (!radial || *radial < 1 || *radial > 360) {
    return std::nullopt;
  }

  RadialReport out;
  out.radial = *radial;
  if (any_of_words(words, {"afuera", "alejando", "outbound", "alejandome", "alejandonos", "alejamiento"})) {
    out.direction = RadialReportDirection::Outbound;
  } else if (any_of_words(words, {"inbound", "acercando", "aproximando", "acercandonos", "acercamiento"})) {
    out.direction = RadialReportDirection::Inbound;
  }
  static constexpr std::array<std::string_view, 6> kUnits = {"nm", "dme", "mile", "miles", "milla", "millas"};
  for (std::size_t i = 0; i + 1 < words.size() && !out.distance_nm; ++i) {
    if (std::find(kUnits.begin(), kUnits.end(), words[i + 1]) != kUnits.end()) {
      out.distance_nm = distance_number(words[i]);
    }
  }
  if (!out.distance_nm && out.direction == RadialReportDirection::Unspecified) {
    return std::nullopt;
  }
  return out;
}

}  // namespace avrel::atc::ground
