#pragma once

// Byte-parallel helpers for the hot loops over the simulator's text files:
// newline masks over 64-byte groups and a tokeniser for plain ASCII lines.
// Both give exactly what the byte-by-byte code gives; they only look at more
// bytes per step.

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace avrel::navdata::detail {

#if defined(__SSE2__)
inline std::uint32_t movemask16(__m128i v) noexcept { return static_cast<std::uint32_t>(_mm_movemask_epi8(v)); }

// Bit i: byte i of the 16 is ' ' or in 0x09..0x0D, the ASCII white space of text::split_tokens.
inline std::uint32_t ascii_space_mask16(__m128i v) noexcept {
  const __m128i space = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
  // (b - 0x09) as signed bytes is below 5 - 128 exactly for 0x09..0x0D once shifted by 0x80.
  const __m128i shifted = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(0x89)));
  const __m128i control = _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-128 + 5)));
  return movemask16(_mm_or_si128(space, control));
}
#endif

// Set bits of a 64-bit mask, inline even where the processor's own count
// instruction is not assumed (a library call per group would cost more).
inline std::uint64_t count_bits(std::uint64_t x) noexcept {
#if defined(__POPCNT__)
  return static_cast<std::uint64_t>(__builtin_popcountll(x));
#else
  x = x - ((x >> 1) & 0x5555555555555555ULL);
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return (x * 0x0101010101010101ULL) >> 56;
#endif
}

// Bit i: p[i] == '\n', for the 64 bytes at p (all readable).
inline std::uint64_t newline_mask64(const char* p) noexcept {
#if defined(__SSE2__)
  const __m128i nl = _mm_set1_epi8('\n');
  std::uint64_t m = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    m |= static_cast<std::uint64_t>(movemask16(_mm_cmpeq_epi8(v, nl))) << (16 * k);
  }
  return m;
#else
  std::uint64_t m = 0;
  for (int i = 0; i < 64; ++i) {
    m |= static_cast<std::uint64_t>(p[i] == '\n') << i;
  }
  return m;
#endif
}

// Splits a line at ASCII white space into `out` (cleared first), the way
// text::split_tokens does for ASCII text. False, with `out` unspecified,
// when a byte is 0x80 or above: such a line needs the Unicode-aware split.
inline bool split_ascii_tokens(std::string_view s, std::vector<std::string_view>& out) {
  out.clear();
  const char* const base = s.data();
  const std::size_t n = s.size();
  bool in_token = false;
  std::size_t token_start = 0;
  std::size_t i = 0;
  // Visits every change between white space and token bytes in `space`
  // (bit k: byte i + k is white space), `valid` bits long.
  auto walk = [&](std::uint32_t space, std::uint32_t valid) {
    // Bit k set where byte k differs in kind from byte k - 1 (before the
    // group: the state carried in).
    const std::uint32_t token_bits = ~space & valid;
    const std::uint32_t prev = (token_bits << 1) | (in_token ? 1U : 0U);
    std::uint32_t changes = (token_bits ^ prev) & valid;
    while (changes != 0) {
      const auto k = static_cast<std::size_t>(__builtin_ctz(changes));
      changes &= changes - 1;
      if (!in_token) {
        token_start = i + k;
        in_token = true;
      } else {
        out.emplace_back(base + token_start, i + k - token_start);
        in_token = false;
      }
    }
  };
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
    if (movemask16(v) != 0) {
      return false;
    }
    walk(ascii_space_mask16(v), 0xFFFFU);
  }
  if (i < n) {
    alignas(16) char tail[16] = {};
    std::memcpy(tail, base + i, n - i);
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
    if (movemask16(v) != 0) {
      return false;
    }
    walk(ascii_space_mask16(v), (1U << (n - i)) - 1U);
    i = n;
  }
#else
  for (; i < n; i += 16) {
    const std::size_t len = n - i < 16 ? n - i : 16;
    std::uint32_t space = 0;
    for (std::size_t k = 0; k < len; ++k) {
      const auto b = static_cast<unsigned char>(base[i + k]);
      if (b >= 0x80) {
        return false;
      }
      space |= static_cast<std::uint32_t>(b == ' ' || (b >= 0x09 && b <= 0x0D)) << k;
    }
    walk(space, len == 16 ? 0xFFFFU : (1U << len) - 1U);
  }
  i = n;
#endif
  if (in_token) {
    out.emplace_back(base + token_start, n - token_start);
  }
  return true;
}

// The first `limit` tokens of a line (all when it has fewer) into `out`,
// exactly as split_ascii_tokens would give them, reading only as far as they
// reach. -1 when a byte of 0x80 or above comes before the last of them ends:
// the line then needs the Unicode-aware split.
inline int first_ascii_tokens(std::string_view s, std::string_view* out, int limit) {
  const char* const base = s.data();
  const std::size_t n = s.size();
  int count = 0;
  bool in_token = false;
  std::size_t token_start = 0;
  for (std::size_t i = 0; i < n; i += 16) {
    const std::size_t len = n - i < 16 ? n - i : 16;
    std::uint32_t space = 0;
    std::uint32_t high = 0;
#if defined(__SSE2__)
    __m128i v;
    if (len == 16) {
      v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
    } else {
      alignas(16) char tail[16] = {};
      std::memcpy(tail, base + i, len);
      v = _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
    }
    space = ascii_space_mask16(v);
    high = movemask16(v);
#else
    for (std::size_t k = 0; k < len; ++k) {
      const auto b = static_cast<unsigned char>(base[i + k]);
      space |= static_cast<std::uint32_t>(b == ' ' || (b >= 0x09 && b <= 0x0D)) << k;
      high |= static_cast<std::uint32_t>(b >= 0x80) << k;
    }
#endif
    const std::uint32_t valid = len == 16 ? 0xFFFFU : (1U << len) - 1U;
    const std::uint32_t token_bits = ~space & valid;
    const std::uint32_t prev = (token_bits << 1) | (in_token ? 1U : 0U);
    std::uint32_t changes = (token_bits ^ prev) & valid;
    // Changes up to the first high byte are safe to take.
    const std::uint32_t safe = high == 0 ? valid : (high & (0U - high)) - 1U;
    while ((changes & safe) != 0) {
      const auto k = static_cast<std::size_t>(__builtin_ctz(changes));
      changes &= changes - 1;
      if (!in_token) {
        token_start = i + k;
        in_token = true;
      } else {
        out[count++] = std::string_view(base + token_start, i + k - token_start);
        in_token = false;
        if (count == limit) {
          return count;
        }
      }
    }
    if (high != 0) {
      return -1;
    }
  }
  if (in_token) {
    out[count++] = std::string_view(base + token_start, n - token_start);
  }
  return count;
}

}  // namespace avrel::navdata::detail
