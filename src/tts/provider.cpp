/*
 * Turns 16-bit PCM into float samples; the list-returning form wraps the appending one, which
 * keeps what the list already holds.
 */
#include <avrel/tts/provider.hpp>

namespace avrel::tts::provider {

void append_pcm16_samples(std::span<const std::uint8_t> bytes, std::vector<float>& out) {
  const std::size_t n = bytes.size() / 2;
  out.reserve(out.size() + n);
  for (std::size_t i = 0; i < n; ++i) {
    // Low byte first: 00 C0 becomes 0xC000, read as -16384, so -0.5.
    const auto raw = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    const auto value = static_cast<std::int16_t>(raw);
    out.push_back(static_cast<float>(value) / 32768.0f);
  }
}

std::vector<float> pcm16_to_samples(std::span<const std::uint8_t> bytes) {
  std::vector<float> out;
  append_pcm16_samples(bytes, out);
  return out;
}

}  // namespace avrel::tts::provider
