#pragma once
// The radio voice effect: the clean synthesized voice made to sound like VHF
// radio (band limits, compressor, soft saturation, hiss that follows the
// speech, an opening burst and a squelch tail), shaped by the kind of station
// guessed from its name; with the effect off, only the loudness is raised.

#include <avrel/common/clock.hpp>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace avrel::audio {

using common::Clock;

enum class StationKind : std::uint8_t { Other = 0, Ground = 1, Approach = 2, Centre = 3, Atis = 4, Aircraft = 5 };

struct RadioEffectParams {
  float threshold_db;
  float ratio;
  float attack_ms;
  float release_ms;
  float makeup_db;
  float drive;
  float noise_db;
  float narrowing;
  float burst_ms;
  float tail_ms;
  friend bool operator==(const RadioEffectParams&, const RadioEffectParams&) = default;
};

struct Biquad {
  float b0 = 1.0F, b1 = 0.0F, b2 = 0.0F, a1 = 0.0F, a2 = 0.0F;
  float s1 = 0.0F, s2 = 0.0F;  // transposed direct form II
};

struct RadioEffect {
  float rate = 24'000.0F;
  RadioEffectParams params{};
  Biquad highpass[2];
  Biquad lowpass[2];
  Biquad narrow;
  float envelope = 0.0F;
  float level = 0.0F;
  float p1 = 0.0F, p2 = 0.0F, p3 = 0.0F;
  std::uint32_t noise = 0;
  std::uint8_t mode = 0;  // 0 silent, 1 opening burst, 2 speech, 3 tail
  std::uint64_t mode_left = 0;
};

namespace effect {

StationKind station_kind(std::string_view name);
RadioEffectParams params_for_kind(StationKind kind) noexcept;
RadioEffectParams params_for_station(std::string_view name);
RadioEffect design_filters(float rate, const RadioEffectParams& params, std::string_view name);
RadioEffect for_station(std::string_view name);
// Starts a transmission: the opening burst, or speech at once when it has none.
void begin(RadioEffect& fx) noexcept;
void process(RadioEffect& fx, std::span<float> samples) noexcept;
void append_tail(RadioEffect& fx, std::vector<float>& samples);
// Appends `ms` of the noise bed that goes on after the samples, leaving the
// effect as it was: a piece of a transmission sent in parts ends in noise that
// covers the moment before the next part starts playing.
void append_bridge(const RadioEffect& fx, std::vector<float>& samples, std::uint32_t ms);
void normalise_loudness(std::span<float> samples) noexcept;
// The 32-bit FNV-1a hash of the name, 0 replaced by 0x2545F491.
std::uint32_t noise_seed(std::string_view name) noexcept;

}  // namespace effect

struct RadioVoice {
  std::vector<float> samples;
  std::uint32_t radio_ms = 0;
};


namespace pipeline {
// Samples at 24,000 Hz through the effect (flag on) or the loudness raise.
RadioVoice apply_radio_voice(std::vector<float> samples, bool effect_on, std::string_view station, Clock& clock);
}  // namespace pipeline

}  // namespace avrel::audio
