#pragma once
// Small ASCII text helpers shared by the controller's sources.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::atc::text {

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool is_alpha(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_alnum(char c) noexcept { return is_digit(c) || is_alpha(c); }
constexpr bool is_space(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
constexpr char to_upper(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
constexpr char to_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string_view trim(std::string_view s) noexcept;
std::string upper(std::string_view s);
std::string lower(std::string_view s);
bool iequals(std::string_view a, std::string_view b) noexcept;
bool contains(std::string_view haystack, std::string_view needle) noexcept;
// The words between ASCII white space, empty ones dropped.
std::vector<std::string> split_ws(std::string_view s);
// Runs of ASCII letters and digits (the caller lower-cases first).
std::vector<std::string> split_alnum(std::string_view s);
// An optional "+", then 1+ digits, value below 65536.
std::optional<std::uint16_t> parse_u16(std::string_view s) noexcept;
// As parse_u16 but anything else reads as 0.
std::uint16_t u16_or_zero(std::string_view s) noexcept;
std::string decimal(std::uint64_t v);
// The value of a flag slot (templates test only its presence).
inline constexpr std::string_view FLAG_TEXT = "1";
inline std::string flag() { return std::string(FLAG_TEXT); }
// The number of leading ASCII digits.
std::size_t leading_digits(std::string_view s) noexcept;

}  // namespace avrel::atc::text
