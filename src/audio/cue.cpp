/*
 * Builds short signal sounds as mono float samples at the caller's rate. The kind selects a
 * constant table of tones, and synthesize renders them one after another as faded sine waves, each
 * followed by its silence.
 */
#include <avrel/audio/cue.hpp>

#include <cmath>
#include <numbers>
#include <span>

namespace avrel::audio::cue {
namespace {

struct Tone {
  float frequency;
  float tone_ms;
  float silence_ms;
};

constexpr Tone RADIO_WAIT[] = {{1000.0F, 70.0F, 0.0F}};
constexpr Tone INTERCOM_WAIT[] = {{523.25F, 55.0F, 25.0F}, {622.25F, 70.0F, 0.0F}};
constexpr Tone UNABLE[] = {{1000.0F, 60.0F, 40.0F}, {800.0F, 60.0F, 40.0F}, {600.0F, 90.0F, 0.0F}};
constexpr float AMPLITUDE = 0.09F;

// The spans point at constants with static storage, so they stay valid after the return. RadioWait
// leaves the switch and shares the final return with unknown values.
std::span<const Tone> tones_of(CueKind kind) {
  switch (kind) {
    case CueKind::IntercomWait:
      return INTERCOM_WAIT;
    case CueKind::Unable:
      return UNABLE;
    case CueKind::RadioWait:
      break;
  }
  return RADIO_WAIT;
}

// Rounds down, and a zero or negative length gives no samples: 70 ms at 24,000 Hz gives 1,680.
std::size_t samples_of(float ms, std::uint32_t rate) {
  const float n = ms / 1000.0F * static_cast<float>(rate);
  return n > 0.0F ? static_cast<std::size_t>(n) : 0;
}

}  // namespace

std::vector<float> synthesize(CueKind kind, std::uint32_t rate) {
  std::vector<float> out;
  const auto ramp = static_cast<std::size_t>(static_cast<double>(rate) * 0.01);
  const double r_rate = static_cast<double>(rate);
  for (const Tone& tone : tones_of(kind)) {
    const std::size_t n = samples_of(tone.tone_ms, rate);
    // The fade lasts 10 ms, 240 samples at 24,000 Hz, but at most half the tone, so that fade-in
    // and fade-out cannot overlap.
    const std::size_t r = std::min(n / 2, ramp);
    out.reserve(out.size() + n + samples_of(tone.silence_ms, rate));
    for (std::size_t i = 0; i < n; ++i) {
      double envelope = 1.0;
      if (r > 0) {
        if (i < r) {
          // A raised cosine from 0 to 1, which avoids a click at the start: with r = 240, sample
          // 120 is at half level. The other branch mirrors it towards the end.
          envelope = 0.5 * (1.0 - std::cos(std::numbers::pi * static_cast<double>(i) / static_cast<double>(r)));
        } else if (i >= n - r) {
          envelope =
              0.5 * (1.0 - std::cos(std::numbers::pi * static_cast<double>(n - i) / static_cast<double>(r)));
        }
      }
      const double phase = 2.0 * std::numbers::pi * static_cast<double>(tone.frequency) * static_cast<double>(i) / r_rate;
      out.push_back(static_cast<float>(static_cast<double>(AMPLITUDE) * std::sin(phase) * envelope));
    }
    out.insert(out.end(), samples_of(tone.silence_ms, rate), 0.0F);
  }
  return out;
}

}  // namespace avrel::audio::cue
