#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace avrel::tts::provider {

// Signed 16-bit little-endian PCM to samples in [-1, 1): each (low, high) pair
// divided by 32768. A trailing odd byte is ignored.
std::vector<float> pcm16_to_samples(std::span<const std::uint8_t> bytes);

// Appends the decoded samples to `out` instead of returning a new list.
void append_pcm16_samples(std::span<const std::uint8_t> bytes, std::vector<float>& out);

}  // namespace avrel::tts::provider
