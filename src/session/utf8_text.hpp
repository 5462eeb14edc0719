#pragma once
// Small text helpers of the record writer and reader.

#include <string>
#include <string_view>

namespace avrel::session {

// Length of the well-formed UTF-8 sequence at s[i] (no overlongs, no
// surrogates, nothing above U+10FFFF), or 0.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) noexcept;
bool valid_utf8(std::string_view s) noexcept;
// Each maximal ill-formed piece becomes U+FFFD.
std::string replace_invalid_utf8(std::string_view s);
std::string ascii_lower(std::string_view s);

}  // namespace avrel::session
