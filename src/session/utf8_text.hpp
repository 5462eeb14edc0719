#pragma once
// Small text helpers of the record writer and reader.

#include <string>
#include <string_view>

namespace avrel::session {

bool valid_utf8(std::string_view s) noexcept;
// Each ill-formed piece (a bad lead byte with the continuation bytes after
// it) becomes one U+FFFD.
std::string replace_invalid_utf8(std::string_view s);
std::string ascii_lower(std::string_view s);

}  // namespace avrel::session
