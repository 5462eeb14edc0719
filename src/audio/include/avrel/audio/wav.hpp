#pragma once
// RIFF/WAVE files for the file-fed capture device and the test fixtures:
// 16-bit PCM, unsigned 8-bit PCM, and 32-bit float, any rate and channel count.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace avrel::audio::wav {

enum class Encoding : std::uint8_t { Pcm16, Float32, Unsigned8 };

struct Clip {
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  Encoding encoding = Encoding::Pcm16;
  std::vector<std::int16_t> pcm16;  // interleaved, for Pcm16 and Unsigned8 (widened)
  std::vector<float> float32;       // interleaved, for Float32
  std::size_t frames() const noexcept;
};

// Reads a whole file image. Every length is checked against the bytes present.
std::expected<Clip, std::string> parse(std::span<const std::uint8_t> bytes);

// A 16-bit PCM file image of interleaved samples (clamped, times 32767, truncated).
std::vector<std::uint8_t> encode_pcm16(std::span<const float> interleaved, std::uint16_t channels,
                                       std::uint32_t rate);
// A 32-bit float file image.
std::vector<std::uint8_t> encode_float32(std::span<const float> interleaved, std::uint16_t channels,
                                         std::uint32_t rate);

}  // namespace avrel::audio::wav
