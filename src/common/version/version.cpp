/*
 * Parses release versions and ranks them. parse_version narrows one view of the text step by step,
 * cutting the ends, the build part and then the pre-release part, before it reads the three
 * numbers. Pre-release identifiers stay text in ReleaseVersion; compare decides pair by pair
 * whether they are numbers, with the same digits_to_u64 that reads the core.
 */
#include "avrel/common/version.hpp"

#include <algorithm>
#include <charconv>

namespace avrel::common::version {
namespace {

bool is_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view text) noexcept {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// None for an empty text, for anything but ASCII digits and for a value too large for 64 bits;
// compare then ranks such a long identifier as text.
std::optional<std::uint64_t> digits_to_u64(std::string_view digits) noexcept {
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;  // overflow
  return value;
}

// A core number: digits with an optional leading "+".
std::optional<std::uint64_t> core_number(std::string_view part) noexcept {
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  return digits_to_u64(part);
}

}  // namespace

std::optional<ReleaseVersion> parse_version(std::string_view text) {
  text = trim(text);
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  // Cut before the search for a dash, since build metadata may hold one: 1.2.3+a-b becomes 1.2.3
  // with no pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);

  std::string_view core = text;
  std::optional<std::string_view> pre;
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    core = text.substr(0, dash);
    pre = text.substr(dash + 1);
  }

  ReleaseVersion out;
  std::uint64_t* const fields[] = {&out.major, &out.minor, &out.patch};
  std::size_t index = 0;
  while (true) {
    const auto dot = core.find('.');
    // With no dot left, substr(0, npos) takes the whole rest. A trailing dot, as in "1.2.", leaves
    // an empty part, which core_number refuses.
    const std::string_view part = core.substr(0, dot);
    // Tested before the write below, since `fields` has three entries.
    if (index == 3) return std::nullopt;  // a fourth part
    const auto number = core_number(part);
    if (!number) return std::nullopt;
    *fields[index++] = *number;
    if (dot == std::string_view::npos) break;
    core.remove_prefix(dot + 1);
  }
  if (index != 3) return std::nullopt;

  if (pre) {
    std::string_view rest = *pre;
    while (true) {
      const auto dot = rest.find('.');
      const std::string_view id = rest.substr(0, dot);
      // Refuses "1.2.3-", "1.2.3-a." and "1.2.3-a..b" alike.
      if (id.empty()) return std::nullopt;
      out.pre.emplace_back(id);
      if (dot == std::string_view::npos) break;
      rest.remove_prefix(dot + 1);
    }
  }
  return out;
}

// May call equal what operator== tells apart: beta.09 and beta.9 differ as text in `pre`.
std::strong_ordering compare(const ReleaseVersion& a, const ReleaseVersion& b) noexcept {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (a.pre.empty() || b.pre.empty()) {
    // A release outranks its pre-releases; two releases are equal.
    return a.pre.empty() <=> b.pre.empty();
  }
  const std::size_t shared = std::min(a.pre.size(), b.pre.size());
  for (std::size_t i = 0; i < shared; ++i) {
    const auto na = digits_to_u64(a.pre[i]);
    const auto nb = digits_to_u64(b.pre[i]);
    std::strong_ordering c = std::strong_ordering::equal;
    if (na && nb) {
      c = *na <=> *nb;
    } else if (na || nb) {
      c = na ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      c = a.pre[i].compare(b.pre[i]) <=> 0;  // std::string compares bytes as unsigned char
    }
    if (c != 0) return c;
  }
  // beta against beta.1 shares one equal identifier, so 1 <=> 2 ranks beta lower.
  return a.pre.size() <=> b.pre.size();
}

}  // namespace avrel::common::version
