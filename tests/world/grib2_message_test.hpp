/*
 * Builds GRIB2 messages in memory from section builders whose defaults fit together into valid
 * fields, so a test changes just the argument it is about. Each builder starts from a zeroed
 * section with its length and number set, then fills fields at zero-based offsets through put,
 * highest byte first. message joins the sections in the order given behind a 16-byte header and
 * checks nothing, which is what allows wrong orders and gaps.
 */
#pragma once
// Hand-made GRIB2 messages for the decoder's and the wind grid's tests:
// each section built with the fields the decoder reads, short ones included.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace avrel::test::grib {

using Bytes = std::vector<std::uint8_t>;

// The GRIB2 files beside these tests. __FILE__ is relative to the clone's
// root (the build maps it so), which the test environment names.
inline std::filesystem::path grib2_fixtures() {
  std::filesystem::path here(__FILE__);
  if (!here.is_absolute()) {
    const char* root = std::getenv("AVREL_SOURCE_DIR");
    // Without the variable the current directory is taken as the root.
    here = std::filesystem::path(root != nullptr ? root : ".") / here;
  }
  return here.parent_path() / "fixtures" / "grib2";
}

// Writes what fits, so that short sections can be built.
inline void put(Bytes& b, std::size_t at, std::uint64_t v, unsigned w) {
  // A field that does not fit completely is left out, not cut. In a 54-byte section 3 the 4 bytes
  // at 50 are written and the flag at 54 is skipped.
  if (at + w > b.size()) return;
  for (unsigned i = 0; i < w; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * (w - 1 - i)));
}

inline Bytes section(std::uint8_t number, std::size_t length) {
  Bytes b(length);
  put(b, 0, length, 4);
  // A section of length 4 has no room for its number.
  if (length > 4) b[4] = number;
  return b;
}

inline Bytes sec1(unsigned year = 2024, unsigned month = 5, unsigned day = 1, unsigned hour = 12, unsigned minute = 0,
           unsigned second = 0, std::size_t length = 21) {
  Bytes b = section(1, length);
  const std::uint64_t fields[] = {month, day, hour, minute, second};
  if (length >= 14) put(b, 12, year, 2);
  for (std::size_t k = 0; k < 5; ++k) {
    // Each one-byte field is kept or dropped by itself: length 17 keeps month, day and hour and
    // loses minute and second.
    if (14 + k < length) b[14 + k] = static_cast<std::uint8_t>(fields[k]);
  }
  return b;
}

inline Bytes sec3(std::uint32_t ni, std::uint32_t nj, std::uint8_t scan = 0, std::uint16_t templ = 0,
           std::uint32_t basic = 0, std::size_t length = 72, std::uint8_t flags = 0) {
  Bytes b = section(3, length);
  put(b, 12, templ, 2);
  put(b, 30, ni, 4);
  put(b, 34, nj, 4);
  put(b, 38, basic, 4);
  // The top bit is the sign and the rest the magnitude in millionths of a degree, not two's
  // complement.
  put(b, 46, 0x80000000U | 32500000U, 4);  // 32.5 S
  put(b, 50, 299500000U, 4);
  put(b, 63, 250000U, 4);
  put(b, 67, 250000U, 4);
  put(b, 54, flags, 1);
  put(b, 71, scan, 1);
  return b;
}

inline Bytes sec4(std::uint8_t unit = 1, std::uint16_t templ = 0, std::uint8_t category = 2, std::uint8_t number = 2,
           std::uint32_t pressure_pa = 85000, std::uint32_t hours = 6) {
  Bytes b = section(4, 34);
  put(b, 7, templ, 2);
  b[9] = category;
  b[10] = number;
  b[17] = unit;
  put(b, 18, hours, 4);
  b[22] = 100;
  put(b, 24, pressure_pa, 4);
  return b;
}

inline Bytes sec5(std::uint32_t points, std::uint8_t bits, float reference = 0.0F, std::uint16_t decimal = 0,
           std::uint16_t templ = 0) {
  Bytes b = section(5, 21);
  put(b, 5, points, 4);
  put(b, 9, templ, 2);
  std::uint32_t r = 0;
  // Copies the bit pattern of the float, which put then writes in big-endian order on any host.
  std::memcpy(&r, &reference, 4);
  put(b, 11, r, 4);
  put(b, 17, decimal, 2);
  b[19] = bits;
  return b;
}

inline Bytes sec6(std::uint8_t indicator, const std::vector<bool>& bits = {}) {
  // Bits round up to whole bytes: 4 bits make a section of 6 + 1 = 7, no bits one of 6.
  Bytes b = section(6, 6 + (bits.size() + 7) / 8);
  b[5] = indicator;
  for (std::size_t k = 0; k < bits.size(); ++k) {
    // The first point is the highest bit, so {false, true, true, false} gives 0x60.
    if (bits[k]) b[6 + k / 8] |= static_cast<std::uint8_t>(0x80U >> (k % 8));
  }
  return b;
}

// Values packed with `bits` each, optionally `drop` bytes short.
inline Bytes sec7(const std::vector<std::uint32_t>& xs, unsigned bits, std::size_t drop = 0) {
  const std::size_t n = (xs.size() * bits + 7) / 8;
  Bytes b = section(7, 5 + n - drop);
  std::uint64_t pos = 0;
  for (const auto x : xs) {
    for (unsigned i = bits; i-- > 0; ++pos) {
      // Bits that fall into the dropped bytes are skipped, while pos still advances.
      if (((x >> i) & 1U) != 0 && 5 + pos / 8 < b.size()) b[5 + pos / 8] |= static_cast<std::uint8_t>(0x80U >> (pos % 8));
    }
  }
  return b;
}

inline std::string message(const std::vector<Bytes>& sections, bool closing = true, std::uint8_t edition = 2) {
  std::string body;
  for (const auto& s : sections) body.append(s.begin(), s.end());
  if (closing) body += "7777";
  Bytes head(16);
  head[0] = 'G', head[1] = 'R', head[2] = 'I', head[3] = 'B';
  head[7] = edition;
  // The total covers the header and, when present, the closing mark.
  put(head, 8, 16 + body.size(), 8);
  return std::string(head.begin(), head.end()) + body;
}

inline std::string good(std::vector<std::uint32_t> xs = {1, 2, 3, 4}) {
  // Section 5 announces 4 values of 8 bits, so xs needs four entries for a valid message.
  return message({sec1(), sec3(2, 2), sec4(), sec5(4, 8), sec6(255), sec7(xs, 8)});
}

inline std::string with_length(std::string m, std::uint64_t total) {
  // Only the 8 length bytes at offset 8 change, so the claimed total may disagree with the real
  // size.
  for (unsigned i = 0; i < 8; ++i) m[8 + i] = static_cast<char>(total >> (8 * (7 - i)));
  return m;
}

}  // namespace avrel::test::grib
