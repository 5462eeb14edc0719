#pragma once

// Text helpers shared by every reader of the simulator's files and by the
// place-name search: lossy UTF-8 decoding, Unicode white space, case mapping
// and strict number parsing (locale-independent, no exceptions).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::navdata::text {

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes) noexcept;

// The bytes as UTF-8 with every invalid sequence replaced by U+FFFD (one
// replacement per maximal invalid subpart, the usual WHATWG/Unicode practice).
std::string decode_utf8_lossy(std::string_view bytes);

// Whether the code point has the Unicode White_Space property.
bool is_unicode_space(char32_t cp) noexcept;

// Trims Unicode white space from both ends of valid UTF-8.
std::string_view trim(std::string_view utf8) noexcept;

// Splits valid UTF-8 at runs of Unicode white space, appending to `out`
// (cleared first). The views point into `utf8`.
void split_tokens(std::string_view utf8, std::vector<std::string_view>& out);

// Tokens from `first` onward joined by single spaces.
std::string join_tokens(const std::vector<std::string_view>& tokens, std::size_t first);

// Full Unicode upper-casing (root locale; ß becomes SS).
std::string to_upper_full(std::string_view utf8);
// Per-character Unicode lower-case mapping (a character may give several).
std::string to_lower_per_char(std::string_view utf8);
std::string to_upper_ascii(std::string_view text);
bool iequals_ascii(std::string_view a, std::string_view b) noexcept;

// Decodes the code point at `pos` of valid UTF-8 and advances `pos`.
char32_t next_code_point(std::string_view utf8, std::size_t& pos) noexcept;
void append_code_point(std::string& out, char32_t cp);

// Unicode letters and decimal digits.
bool is_alphanumeric(char32_t cp) noexcept;

// Decimal numbers with an optional leading "+", the whole text or nothing.
std::optional<std::uint16_t> parse_u16(std::string_view text) noexcept;
std::optional<std::uint32_t> parse_u32(std::string_view text) noexcept;
std::optional<std::uint64_t> parse_u64(std::string_view text) noexcept;
std::optional<std::int32_t> parse_i32(std::string_view text) noexcept;
// A double in plain or exponent form ("inf" and "nan" included, so callers
// check finiteness), with an optional leading "+".
std::optional<double> parse_double(std::string_view text) noexcept;

}  // namespace avrel::navdata::text
