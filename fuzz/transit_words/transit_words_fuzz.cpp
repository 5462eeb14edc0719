// The word list and the phrase tests must never crash on a transcript and
// must hold their own promises: words are non-empty, valid UTF-8, without
// white space, ASCII punctuation or ASCII capitals; a request is always a
// mention; ASCII text splits exactly at every byte that is not a letter or a
// digit. The aerodrome-identifier test ignores surrounding white space and
// the case of ASCII letters.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "avrel/scenarios/executor.hpp"
#include "avrel/scenarios/reports.hpp"

namespace {

bool words_fuzz_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (b < 0x80U) {
      ++i;
      continue;
    }
    if ((b & 0xE0U) == 0xC0U) {
      n = 1;
      cp = b & 0x1FU;
    } else if ((b & 0xF0U) == 0xE0U) {
      n = 2;
      cp = b & 0x0FU;
    } else if ((b & 0xF8U) == 0xF0U) {
      n = 3;
      cp = b & 0x07U;
    } else {
      return false;
    }
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0U) != 0x80U) return false;
      cp = (cp << 6U) | (c & 0x3FU);
    }
    const std::uint32_t least = n == 1 ? 0x80U : n == 2 ? 0x800U : 0x10000U;
    if (cp < least || cp > 0x10FFFFU || (cp >= 0xD800U && cp <= 0xDFFFU)) return false;
    i += n + 1;
  }
  return true;
}

bool words_fuzz_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The word list of an ASCII text, written independently.
std::vector<std::string> words_fuzz_ascii_words(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  for (const char c : text) {
    if (words_fuzz_ascii_alnum(c)) {
      word.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    } else if (!word.empty()) {
      out.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

std::string words_fuzz_ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace reports = avrel::scenarios::reports;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::vector<std::string> w = reports::words(text);
  bool ascii = true;
  for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80U;
  for (const std::string& word : w) {
    if (word.empty() || !words_fuzz_valid_utf8(word)) std::abort();
    for (const char c : word) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x80U && !(words_fuzz_ascii_alnum(c) && !(c >= 'A' && c <= 'Z'))) std::abort();
    }
  }
  if (ascii && w != words_fuzz_ascii_words(text)) std::abort();
  if (w != reports::words(text)) std::abort();

  const bool asks = reports::asks_for_transit(text);
  const bool mentions = reports::mentions_transit(text);
  if (asks && !mentions) std::abort();
  if (text.empty() && (asks || mentions)) std::abort();

  const int kind = avrel::scenarios::ident_kind(text);
  if (kind < 0 || kind > 2) std::abort();
  if (avrel::scenarios::ident_kind(words_fuzz_ascii_upper(text)) != kind) std::abort();
  if (avrel::scenarios::ident_kind(" \t" + std::string(text) + "\n ") != kind) std::abort();
  return 0;
}
