/*
 * Turns an RGBA pixel buffer into an uncompressed PNG and writes it to the folder named in the
 * snapshot state. write_page_png calls encode_png, which lays out the rows, has zlib_stored wrap
 * them and frames the parts through write_png_chunk. Adler-32 closes the zlib stream and CRC-32
 * closes each chunk. The encoders share nothing but a CRC table built on first use, and the state
 * changes only once the file has closed without error.
 */
#include "avrel/setup/ui/snapshot.hpp"

#include <avrel/common/paths.hpp>

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <limits>

namespace avrel::setup::ui::snapshot {
namespace {

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 24));
  out.push_back(static_cast<std::uint8_t>(value >> 16));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

std::uint32_t fit32(std::size_t value) {
  // A size that does not fit is written as 0.
  return value > std::numeric_limits<std::uint32_t>::max() ? 0U : static_cast<std::uint32_t>(value);
}

// Entry n is the remainder of byte n after eight shifts with the bit-reversed CRC-32 polynomial.
// For n = 128, seven shifts give 1 and the eighth gives 0xEDB88320.
const std::array<std::uint32_t, 256>& crc_table() {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

}  // namespace

std::optional<std::string> snapshot_folder() { return common::paths::non_empty_var("AVREL_SETUP_SNAPSHOT"); }

// Inverting on entry and on exit lets a finished CRC be passed back as `crc` to go on with further
// bytes; a new sum starts from 0.
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  const auto& table = crc_table();
  std::uint32_t c = ~crc;
  for (std::uint8_t b : bytes) c = table[(c ^ b) & 0xFFU] ^ (c >> 8);
  return ~c;
}

std::uint32_t adler32(std::span<const std::uint8_t> bytes) {
  constexpr std::uint32_t MOD = 65521;
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  // 5552 bytes is the longest run whose sums cannot overflow 32 bits.
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t run = std::min<std::size_t>(5552, bytes.size() - i);
    for (std::size_t k = 0; k < run; ++k) {
      a += bytes[i + k];
      b += a;
    }
    // Both sums are below MOD again when a run starts, which the bound of 5552 relies on.
    a %= MOD;
    b %= MOD;
    i += run;
  }
  return (b << 16) | a;
}

void write_png_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
  put_be32(out, fit32(data.size()));
  std::size_t type_at = out.size();
  for (char c : type.substr(0, 4)) out.push_back(static_cast<std::uint8_t>(c));
  out.insert(out.end(), data.begin(), data.end());
  // Taken after the last insert, since growth of `out` may move its bytes; the CRC covers type and
  // data but not the length.
  std::span<const std::uint8_t> covered(out.data() + type_at, out.size() - type_at);
  put_be32(out, crc32(covered));
}

std::vector<std::uint8_t> zlib_stored(std::span<const std::uint8_t> raw) {
  constexpr std::size_t BLOCK = 0xFFFF;
  std::vector<std::uint8_t> out;
  // Each full block adds a 5-byte header; the 16 cover the 2-byte stream header, the last block's
  // 5 and the 4 of Adler-32.
  out.reserve(raw.size() + raw.size() / BLOCK * 5 + 16);
  out.push_back(0x78);
  out.push_back(0x01);
  std::size_t at = 0;
  // Runs once even for empty input, because a deflate stream needs a final block.
  do {
    std::size_t n = std::min(BLOCK, raw.size() - at);
    bool last = at + n >= raw.size();
    out.push_back(last ? 1 : 0);
    auto len = static_cast<std::uint16_t>(n);
    // Stored blocks keep both lengths low byte first, unlike put_be32: 4465 (0x1171) is written 71
    // 11, its complement 8E EE.
    auto nlen = static_cast<std::uint16_t>(~len);
    out.push_back(static_cast<std::uint8_t>(len & 0xFFU));
    out.push_back(static_cast<std::uint8_t>(len >> 8));
    out.push_back(static_cast<std::uint8_t>(nlen & 0xFFU));
    out.push_back(static_cast<std::uint8_t>(nlen >> 8));
    out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
               raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < raw.size());
  put_be32(out, adler32(raw));
  return out;
}

std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
  std::vector<std::uint8_t> raw;
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
  std::size_t at = 0;
  for (std::uint32_t y = 0; y < height && (at < rgba.size() || row_bytes == 0); ++y) {
    // Each PNG row starts with its filter type; 0 means the bytes are unfiltered.
    raw.push_back(0);
    std::size_t n = std::min(row_bytes, rgba.size() - at);
    raw.insert(raw.end(), rgba.begin() + static_cast<std::ptrdiff_t>(at),
               rgba.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
    if (row_bytes == 0) break;  // an empty row carries no pixels; one is enough
  }
  std::vector<std::uint8_t> png{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<std::uint8_t> header;
  put_be32(header, width);
  put_be32(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});
  write_png_chunk(png, "IHDR", header);
  write_png_chunk(png, "IDAT", zlib_stored(raw));
  write_png_chunk(png, "IEND", {});
  return png;
}

std::expected<void, std::error_code> write_page_png(SnapshotState& state, std::string_view name, std::uint32_t width,
                                                    std::uint32_t height, std::span<const std::uint8_t> rgba) {
  std::error_code ec;
  std::filesystem::path folder(state.folder);
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(ec);
  std::filesystem::path file = folder / (std::string(name) + ".png");
  std::vector<std::uint8_t> png = encode_png(width, height, rgba);
  // Streams carry no error code, so errno is cleared first lest an older value be reported; if it
  // stays 0, EIO stands in.
  errno = 0;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return std::unexpected(std::error_code(errno != 0 ? errno : EIO, std::generic_category()));
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  // Closing flushes what is still buffered, so a full disk may show only here.
  out.close();
  if (!out) return std::unexpected(std::make_error_code(std::errc::io_error));
  state.pages_done += 1;
  state.frames_on_page = 0;
  state.screenshot_requested = false;
  return {};
}

}  // namespace avrel::setup::ui::snapshot
