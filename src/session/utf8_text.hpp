#pragma once
// Small text helpers of the record writer and reader.

#include <cstddef>
#include <string>
#include <string_view>

namespace avrel::session {

bool valid_utf8(std::string_view s) noexcept;
// Each ill-formed piece (a bad lead byte with the continuation bytes after
// it) becomes one U+FFFD.
std::string replace_invalid_utf8(std::string_view s);
// Unicode's full lower-case mapping (root locale): "VÍA" gives "vía".
std::string to_lower(std::string_view s);

struct FoldedMatch {
  std::size_t at = std::string_view::npos;  // byte offset into the searched text
  std::size_t length = 0;                   // bytes of the searched text it covers
};
// The first place where `word` appears in `text`, code point by code point
// under Unicode's simple case folding; offsets are the original text's.
FoldedMatch find_folded(std::string_view text, std::string_view word) noexcept;

}  // namespace avrel::session
