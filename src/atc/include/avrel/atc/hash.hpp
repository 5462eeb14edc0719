#pragma once
// The two small hashes the controller's choices rest on, written out rather
// than taken from a library so that every draw is reproduced exactly: the
// SplitMix64 generator (and its finaliser) and FNV-1a in 16 and 32 bits.

#include <cstdint>
#include <string_view>

namespace avrel::atc {

// SplitMix64: state advances by the golden-ratio step, the output is the
// state through the finaliser. A state of 0 gives the published sequence.
class SplitMix64 {
 public:
  explicit constexpr SplitMix64(std::uint64_t state = 0) noexcept : state_(state) {}
  constexpr std::uint64_t next() noexcept {
    state_ += 0x9e3779b97f4a7c15ULL;
    return finalise(state_);
  }
  constexpr std::uint64_t state() const noexcept { return state_; }

  // The output function alone (also the last step of the per-flight choice).
  static constexpr std::uint64_t finalise(std::uint64_t z) noexcept {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }

 private:
  std::uint64_t state_;
};

// FNV-1a over the bytes as given. The 16-bit form keeps the low halves of
// the 32-bit offset basis and prime, so it equals the 32-bit hash mod 2^16.
constexpr std::uint32_t fnv1a32(std::string_view bytes) noexcept {
  std::uint32_t h = 0x811c9dc5U;
  for (const char c : bytes) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 0x01000193U;
  }
  return h;
}
constexpr std::uint16_t fnv1a16(std::string_view bytes) noexcept {
  std::uint32_t h = 0x9dc5U;
  for (const char c : bytes) {
    h = ((h ^ static_cast<std::uint8_t>(c)) * 0x193U) & 0xffffU;
  }
  return static_cast<std::uint16_t>(h);
}

}  // namespace avrel::atc
