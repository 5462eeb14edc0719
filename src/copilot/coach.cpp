#include "avrel/copilot/coach.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace avrel::copilot::coach {
namespace {

constexpr std::size_t max_name_characters = 32;
constexpr UChar32 right_single_quote = 0x2019;

void append_utf8(std::string& out, UChar32 cp) {
  const auto u = static_cast<std::uint32_t>(cp);
  const auto put = [&](std::uint32_t byte) { out.push_back(static_cast<char>(static_cast<unsigned char>(byte))); };
  if (u < 0x80) {
    put(u);
  } else if (u < 0x800) {
    put(0xc0 | (u >> 6));
    put(0x80 | (u & 0x3f));
  } else if (u < 0x10000) {
    put(0xe0 | (u >> 12));
    put(0x80 | ((u >> 6) & 0x3f));
    put(0x80 | (u & 0x3f));
  } else {
    put(0xf0 | (u >> 18));
    put(0x80 | ((u >> 12) & 0x3f));
    put(0x80 | ((u >> 6) & 0x3f));
    put(0x80 | (u & 0x3f));
  }
}

// Calls f(code point) for each well-formed character; malformed bytes are skipped.
template <typename F>
void for_each_character(std::string_view text, F f) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size() > INT32_MAX ? INT32_MAX : text.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 cp = 0;
    U8_NEXT(bytes, i, length, cp);
    if (cp >= 0 && !f(cp)) return;
  }
}

}  // namespace

std::optional<std::string> sanitise_name(std::string_view text) {
  std::string out;
  std::size_t characters = 0;
  std::size_t pending_spaces = 0;  // spaces are only kept between other characters
  bool has_letter = false;
  for_each_character(text, [&](UChar32 cp) {
    if (u_isUWhiteSpace(cp)) {
      if (characters > 0) ++pending_spaces;
      return true;
    }
    const bool letter = u_isUAlphabetic(cp);
    if (!letter && cp != '\'' && cp != '-' && cp != '.' && cp != right_single_quote) return true;
    if (characters + pending_spaces + 1 > max_name_characters) return false;
    out.append(pending_spaces, ' ');
    characters += pending_spaces + 1;
    pending_spaces = 0;
    append_utf8(out, cp);
    has_letter = has_letter || letter;
    return true;
  });
  if (!has_letter) return std::nullopt;
  return out;
}

std::optional<std::string> first_name(std::string_view name) {
  std::string word;
  bool started = false;
  for_each_character(name, [&](UChar32 cp) {
    if (u_isUWhiteSpace(cp)) return !started;
    started = true;
    append_utf8(word, cp);
    return true;
  });
  return sanitise_name(word);
}

}  // namespace avrel::copilot::coach
