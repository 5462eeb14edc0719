#include "world_text.hpp"

#include <cstdint>

#include <avrel/common/text.hpp>

namespace avrel::world::text {
namespace {

using common::text::is_white_space;

std::uint32_t byte_at(std::string_view s, std::size_t i) noexcept { return static_cast<unsigned char>(s[i]); }

// Length of a well-formed sequence starting at i and its code point; 0 when
// the bytes there are not one (such bytes are never white space).
std::size_t decode_at(std::string_view s, std::size_t i, std::uint32_t& cp) noexcept {
  const std::size_t n = common::text::sequence_length(s, i);
  if (n == 0) return 0;
  std::size_t next = i;
  cp = static_cast<std::uint32_t>(common::text::next_code_point(s, next));
  return n;
}

// Start of the code point that ends just before `end`.
std::size_t start_before(std::string_view s, std::size_t end) noexcept {
  std::size_t i = end - 1;
  while (i > 0 && end - i < 4 && (byte_at(s, i) & 0xC0U) == 0x80U) --i;
  return i;
}

}  // namespace

std::string_view trim(std::string_view s) noexcept {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::uint32_t cp = 0;
    const std::size_t n = decode_at(s, begin, cp);
    if (n == 0 || !is_white_space(cp)) break;
    begin += n;
  }
  std::size_t end = s.size();
  while (end > begin) {
    const std::size_t at = start_before(s, end);
    std::uint32_t cp = 0;
    const std::size_t n = decode_at(s, at, cp);
    if (n == 0 || at + n != end || !is_white_space(cp)) break;
    end = at;
  }
  return s.substr(begin, end - begin);
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_ascii_alnum(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool is_ascii_space(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace avrel::world::text
