#pragma once
// Text limits the records keep: characters are Unicode scalar values, cuts
// fall on code-point boundaries, and bytes that are not well-formed UTF-8 are
// carried as U+FFFD so every written record is valid JSON.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace avrel::efb::text {

// The text with every ill-formed piece replaced by U+FFFD.
std::string well_formed(std::string_view s);
// Number of characters (an ill-formed byte counts as one).
std::size_t char_count(std::string_view s) noexcept;
// The first `n` characters, well-formed.
std::string first_chars(std::string_view s, std::size_t n);
// Trimmed of Unicode white space; none when empty; longer than `limit`
// characters, the first limit - 1 followed by "…" (`limit` in all).
std::optional<std::string> clipped(std::string_view s, std::size_t limit);

constexpr bool ascii_alnum(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace avrel::efb::text
