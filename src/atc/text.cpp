/*
 * Trims, changes case, compares, splits and parses text by the ASCII character tests of the
 * header, so results don't depend on the locale and bytes outside ASCII pass through unchanged.
 * The functions keep no state; the splitters and case changers return new strings.
 */
#include "text.hpp"

namespace avrel::atc::text {

// The result is a view into the caller's text, which must outlive it; text of white space alone
// gives an empty view.
std::string_view trim(std::string_view s) noexcept {
  while (!s.empty() && is_space(s.front())) {
    s.remove_prefix(1);
  }
  while (!s.empty() && is_space(s.back())) {
    s.remove_suffix(1);
  }
  return s;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    c = to_upper(c);
  }
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    c = to_lower(c);
  }
  return out;
}

bool iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_lower(a[i]) != to_lower(b[i])) {
      return false;
    }
  }
  return true;
}

bool contains(std::string_view haystack, std::string_view needle) noexcept {
  // An empty needle is found in any text.
  return haystack.find(needle) != std::string_view::npos;
}

std::vector<std::string> split_ws(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_space(s[i])) {
      ++i;
    }
    const std::size_t start = i;
    while (i < s.size() && !is_space(s[i])) {
      ++i;
    }
    // Trailing white space ends the scan with an empty run, which must not become a word.
    if (i > start) {
      out.emplace_back(s.substr(start, i - start));
    }
  }
  return out;
}

std::vector<std::string> split_alnum(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && !is_alnum(s[i])) {
      ++i;
    }
    const std::size_t start = i;
    while (i < s.size() && is_alnum(s[i])) {
      ++i;
    }
    if (i > start) {
      out.emplace_back(s.substr(start, i - start));
    }
  }
  return out;
}

std::optional<std::uint16_t> parse_u16(std::string_view s) noexcept {
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
  }
  if (s.empty()) {
    return std::nullopt;
  }
  std::uint32_t v = 0;
  for (const char c : s) {
    if (!is_digit(c)) {
      return std::nullopt;
    }
    v = v * 10U + static_cast<std::uint32_t>(c - '0');
    // Checking after each digit keeps `v` at 655359 or less, so long input can't overflow it.
    // Leading zeros are accepted.
    if (v > 65535U) {
      return std::nullopt;
    }
  }
  return static_cast<std::uint16_t>(v);
}

std::uint16_t u16_or_zero(std::string_view s) noexcept { return parse_u16(s).value_or(0); }

std::string decimal(std::uint64_t v) { return std::to_string(v); }

std::size_t leading_digits(std::string_view s) noexcept {
  std::size_t n = 0;
  while (n < s.size() && is_digit(s[n])) {
    ++n;
  }
  return n;
}

}  // namespace avrel::atc::text
