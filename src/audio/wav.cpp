/*
 * Reads WAVE files into clips and writes float samples out as WAVE bytes. The parser walks the
 * chunks in order, remembers the format chunk and returns at the first data chunk, so the format
 * has to come first. Samples stay interleaved in both directions, and all numbers are put together
 * byte by byte in little-endian order, whatever the byte order of the machine.
 */
#include <avrel/audio/wav.hpp>

#include <algorithm>
#include <bit>
#include <cstring>

#include <avrel/common/saturating_cast.hpp>
#include <fmt/format.h>

namespace avrel::audio::wav {
namespace {

// Neither this nor u32 nor tag checks bounds; the caller must have made sure the bytes are there.
std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8U));
}
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8U) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16U) | (static_cast<std::uint32_t>(b[at + 3]) << 24U);
}
bool tag(std::span<const std::uint8_t> b, std::size_t at, const char* t) { return std::memcmp(&b[at], t, 4) == 0; }

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFFU));
  out.push_back(static_cast<std::uint8_t>(v >> 8U));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFFU));
  }
}

// Builds the 44 bytes before the samples and reserves room for the samples too, so the encoders
// can append without reallocating.
std::vector<std::uint8_t> header(std::uint16_t format, std::uint16_t channels, std::uint32_t rate,
                                 std::uint16_t bits, std::size_t data_bytes) {
  std::vector<std::uint8_t> out;
  out.reserve(44 + data_bytes);
  // The RIFF size field holds 36 + data, so data is capped at 36 below the 32-bit limit to keep
  // that sum from wrapping to a small number.
  const auto data = static_cast<std::uint32_t>(std::min<std::size_t>(data_bytes, 0xFFFF'FFFFULL - 36));
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  put32(out, 36 + data);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(out, 16);
  put16(out, format);
  put16(out, channels);
  put32(out, rate);
  // Bytes per frame: 2 channels of 16 bits give 4, and at 48000 frames a second the byte rate is
  // 192000.
  const std::uint16_t block = static_cast<std::uint16_t>(channels * bits / 8);
  put32(out, rate * block);
  put16(out, block);
  put16(out, bits);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put32(out, data);
  return out;
}

}  // namespace

std::size_t Clip::frames() const noexcept {
  if (channels == 0) {
    return 0;
  }
  // Eight-bit clips are widened into pcm16 by the parser, so only Float32 looks at the other
  // vector. Six stereo samples make 3 frames.
  return (encoding == Encoding::Float32 ? float32.size() : pcm16.size()) / channels;
}

std::expected<Clip, std::string> parse(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 12 || !tag(bytes, 0, "RIFF") || !tag(bytes, 8, "WAVE")) {
    return std::unexpected("The file is not a RIFF WAVE file.");
  }
  Clip clip;
  std::uint16_t format = 0;
  std::uint16_t bits = 0;
  bool have_format = false;
  std::size_t at = 12;
  // Eight bytes are a chunk's tag and size; a shorter tail ends the walk and is ignored.
  while (at + 8 <= bytes.size()) {
    const std::uint32_t size = u32(bytes, at + 4);
    const std::size_t body = at + 8;
    // Comparing with the bytes that remain avoids adding an untested size to an offset. Every
    // later read in the chunk relies on this check.
    if (size > bytes.size() - body) {
      return std::unexpected("A chunk of the WAVE file runs past its end.");
    }
    if (tag(bytes, at, "fmt ")) {
      if (size < 16) {
        return std::unexpected("The WAVE format chunk is too short.");
      }
      format = u16(bytes, body);
      clip.channels = u16(bytes, body + 2);
      clip.rate = u32(bytes, body + 4);
      bits = u16(bytes, body + 14);
      if (format == 0xFFFE && size >= 26) {  // WAVE_FORMAT_EXTENSIBLE: the sub-format's first two bytes
        format = u16(bytes, body + 24);
      }
      have_format = true;
    } else if (tag(bytes, at, "data")) {
      if (!have_format) {
        return std::unexpected("The WAVE data chunk comes before its format chunk.");
      }
      if (clip.channels == 0 || clip.rate == 0) {
        return std::unexpected("The WAVE file has no channels or no sample rate.");
      }
      const auto data = bytes.subspan(body, size);
      if (format == 1 && bits == 16) {
        clip.encoding = Encoding::Pcm16;
        // Dividing and multiplying by the channel count drops a partial last frame: 10 bytes of
        // 16-bit stereo are 5 samples, of which 4 are kept.
        const std::size_t n = data.size() / 2 / clip.channels * clip.channels;
        clip.pcm16.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
          clip.pcm16[i] = static_cast<std::int16_t>(u16(data, 2 * i));
        }
      } else if (format == 1 && bits == 8) {
        clip.encoding = Encoding::Unsigned8;
        const std::size_t n = data.size() / clip.channels * clip.channels;
        clip.pcm16.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
          // Unsigned 8-bit sound has its middle at 128. Shifted and scaled, 0 becomes -32768, 128
          // becomes 0 and 255 becomes 32512, so the result fits 16 bits.
          clip.pcm16[i] = static_cast<std::int16_t>((data[i] - 128) * 256);
        }
      } else if (format == 3 && bits == 32) {
        clip.encoding = Encoding::Float32;
        const std::size_t n = data.size() / 4 / clip.channels * clip.channels;
        clip.float32.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
          clip.float32[i] = std::bit_cast<float>(u32(data, 4 * i));
        }
      } else {
        return std::unexpected(fmt::format("The WAVE encoding (format {}, {} bits) is not supported.", format, bits));
      }
      return clip;
    }
    // Chunks are padded to an even length, and the pad byte is not part of size: a body of 5 bytes
    // moves the position on by 6.
    at = body + size + (size & 1U);
  }
  return std::unexpected("The WAVE file has no data chunk.");
}

std::vector<std::uint8_t> encode_pcm16(std::span<const float> interleaved, std::uint16_t channels,
                                       std::uint32_t rate) {
  auto out = header(1, channels, rate, 16, interleaved.size() * 2);
  for (float x : interleaved) {
    // Samples beyond full scale are clipped. The scale is the same on both sides, so 1.0 gives
    // 32767 and -1.0 gives -32767; -32768 is not produced.
    const double v = std::clamp(static_cast<double>(x), -1.0, 1.0) * 32767.0;
    put16(out, static_cast<std::uint16_t>(common::saturating_cast<std::int16_t>(v)));
  }
  return out;
}

std::vector<std::uint8_t> encode_float32(std::span<const float> interleaved, std::uint16_t channels,
                                         std::uint32_t rate) {
  auto out = header(3, channels, rate, 32, interleaved.size() * 4);
  for (float x : interleaved) {
    // The bit pattern is written as it is, with no clipping, so values beyond 1.0 survive and
    // parse gives them back unchanged.
    put32(out, std::bit_cast<std::uint32_t>(x));
  }
  return out;
}

}  // namespace avrel::audio::wav
