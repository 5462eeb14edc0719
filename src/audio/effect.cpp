/*
 * Makes clean speech sound like a radio transmission from a given kind of station. The station's
 * name selects the parameters and seeds the noise; design_filters puts both into a RadioEffect,
 * which carries filter memory, envelope and mode from one block to the next. The order is begin,
 * then process for the blocks in sequence, then append_tail; append_bridge fills a gap in between
 * without changing that state. apply_radio_voice runs the sequence on a complete clip, or evens
 * out the loudness when the effect is off.
 */
#include <avrel/audio/effect.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include <avrel/audio/clock.hpp>

namespace avrel::audio {
namespace {

constexpr float BUTTERWORTH_Q[2] = {0.5411961F, 1.306563F};

// Only ASCII letters are lowered: every accented word in the table is written
// lower-case already, and a name's upper-case accented letters then simply do
// not match, as with a byte-wise lowering.
std::string lower(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

// Must stay an aggregate: brace-initialising the static table extends the life of the arrays
// behind the word lists to that of the table. A constructor taking the list would leave it
// dangling.
struct KindWords {
  StationKind kind;
  std::initializer_list<std::string_view> words;
};

// The order decides when several words match. "Ground Control" contains both "ground" and
// "control" and becomes Ground because that row comes before Centre.
const std::array<KindWords, 5>& kind_words() {
  static const std::array<KindWords, 5> table = {{
      {StationKind::Atis, {"atis", "information", "informacion", "información"}},
      {StationKind::Aircraft, {"aircraft", "phantom", "aeronave"}},
      {StationKind::Ground,
       {"ground", "rodaje", "gnd", "tierra", "superficie", "terrestre", "delivery", "autorizaciones",
        "autorización", "autorizacion", "entrega"}},
      {StationKind::Approach,
       {"approach", "aproximacion", "aproximación", "arrival", "app", "director", "departure", "salida"}},
      {StationKind::Centre, {"centre", "center", "control", "radar", "ctr", "acc"}},
  }};
  return table;
}

// The frequency is held below half the rate: 3,400 Hz at a rate of 6,000 would be 0.57 and is
// limited to 0.49. Past one half, sin(w) and with it alpha would turn negative and the filter
// unstable.
Biquad design(float rate, float frequency, float q, bool highpass) {
  const double f = std::clamp(static_cast<double>(frequency) / static_cast<double>(rate), 1e-6, 0.49);
  const double w = 2.0 * std::numbers::pi * f;
  const double cw = std::cos(w);
  const double alpha = std::sin(w) / (2.0 * static_cast<double>(q));
  const double a0 = 1.0 + alpha;
  Biquad b;
  if (highpass) {
    b.b0 = static_cast<float>((1.0 + cw) / 2.0 / a0);
    b.b1 = static_cast<float>(-(1.0 + cw) / a0);
  } else {
    b.b0 = static_cast<float>((1.0 - cw) / 2.0 / a0);
    b.b1 = static_cast<float>((1.0 - cw) / a0);
  }
  b.b2 = b.b0;
  b.a1 = static_cast<float>(-2.0 * cw / a0);
  b.a2 = static_cast<float>((1.0 - alpha) / a0);
  return b;
}

// Transposed direct form II with two memories. s1 must be updated before s2, because it needs the
// s2 of the previous sample.
inline float run(Biquad& b, float x) noexcept {
  const float y = b.b0 * x + b.s1;
  b.s1 = b.b1 * x - b.a1 * y + b.s2;
  b.s2 = b.b2 * x - b.a2 * y;
  return y;
}

// Zero would stay zero for good, so the seed must not be zero; noise_seed and append_bridge both
// replace it.
inline std::uint32_t xorshift(std::uint32_t& s) noexcept {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

inline float unit(std::uint32_t s) noexcept {
  return static_cast<float>(2.0 * static_cast<double>(s) / 4294967296.0 - 1.0);
}

// The share of the old value that a smoother keeps per sample. 5 ms at 24,000 Hz is 120 samples
// and gives exp(-1/120), about 0.992. A time of zero gives 0, so the smoother follows at once.
float coefficient(float ms, float rate) noexcept {
  const float samples = ms / 1000.0F * rate;
  return samples > 0.0F ? std::exp(-1.0F / samples) : 0.0F;
}

std::uint64_t samples_of_ms(float ms, float rate) noexcept {
  const double n = static_cast<double>(ms) / 1000.0 * static_cast<double>(rate);
  return n > 0.0 ? static_cast<std::uint64_t>(n) : 0;
}

}  // namespace

namespace effect {

// Matches parts of words, not whole ones, so short entries such as "app" or "acc" also match
// inside longer names.
StationKind station_kind(std::string_view name) {
  const std::string lowered = lower(name);
  for (const auto& entry : kind_words()) {
    for (std::string_view word : entry.words) {
      if (lowered.find(word) != std::string::npos) {
        return entry.kind;
      }
    }
  }
  return StationKind::Other;
}

// The values are positional and must follow the field order of RadioEffectParams. Ground and Other
// share the last row.
RadioEffectParams params_for_kind(StationKind kind) noexcept {
  switch (kind) {
    case StationKind::Approach:
      return {-18, 8, 5, 80, 9, 1.0F, -38, 0.35F, 30, 15};
    case StationKind::Centre:
      return {-22, 12, 5, 80, 9, 1.4F, -34, 0.7F, 30, 15};
    case StationKind::Atis:
      return {-18, 8, 5, 80, 9, 1.6F, -38, 0.0F, 0, 0};
    case StationKind::Aircraft:
      return {-20, 10, 5, 80, 9, 1.3F, -36, 0.5F, 30, 15};
    case StationKind::Other:
    case StationKind::Ground:
      break;
  }
  return {-18, 8, 5, 80, 9, 1.0F, -42, 0.0F, 30, 15};
}

RadioEffectParams params_for_station(std::string_view name) { return params_for_kind(station_kind(name)); }

// 32-bit FNV-1a, so a name gives the same noise in every run. The cast to an unsigned byte keeps
// accented characters from being sign-extended where char is signed.
std::uint32_t noise_seed(std::string_view name) noexcept {
  std::uint32_t hash = 2'166'136'261U;
  for (char c : name) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 16'777'619U;
  }
  return hash == 0 ? 0x2545F491U : hash;
}

RadioEffect design_filters(float rate, const RadioEffectParams& params, std::string_view name) {
  RadioEffect fx;
  fx.rate = rate;
  fx.params = params;
  for (int i = 0; i < 2; ++i) {
    fx.highpass[i] = design(rate, 300.0F, BUTTERWORTH_Q[i], true);
    fx.lowpass[i] = design(rate, 3'400.0F, BUTTERWORTH_Q[i], false);
  }
  // One section with alpha = sin w / 1.414, i.e. Q 0.707.
  fx.narrow = design(rate, 3'400.0F - 1'600.0F * params.narrowing, 0.707F, false);
  fx.noise = noise_seed(name);
  return fx;
}

RadioEffect for_station(std::string_view name) { return design_filters(24'000.0F, params_for_station(name), name); }

// Mode 1 is the opening noise burst, 2 is speech, 3 is the closing burst and 0 is off. Without a
// burst length it goes straight to speech.
void begin(RadioEffect& fx) noexcept {
  const std::uint64_t n = samples_of_ms(fx.params.burst_ms, fx.rate);
  fx.mode = n > 0 ? 1 : 2;
  fx.mode_left = n;
}

// Works in place and continues from the state in fx, so a transmission can be passed in blocks of
// any size. The decibel settings become factors here: a threshold of -18 dB is about 0.126.
void process(RadioEffect& fx, std::span<float> samples) noexcept {
  const RadioEffectParams& p = fx.params;
  const float attack = coefficient(p.attack_ms, fx.rate);
  const float release = coefficient(p.release_ms, fx.rate);
  const float threshold = std::pow(10.0F, p.threshold_db / 20.0F);
  const float makeup = std::pow(10.0F, p.makeup_db / 20.0F);
  const float noise_amp = std::pow(10.0F, p.noise_db / 20.0F) * (3.0F * p.narrowing + 1.0F);
  const float burst_amp = 24.0F * noise_amp;
  const float inv_ratio = 1.0F / p.ratio;
  const bool narrowed = p.narrowing > 0.0F;
  for (float& sample : samples) {
    float gain = 0.0F;
    float burst = 0.0F;
    switch (fx.mode) {
      case 1:
        gain = 1.0F;
        // Set before the countdown, so the sample that brings mode_left to 0 still gets its burst.
        burst = burst_amp;
        if (fx.mode_left > 0) {
          --fx.mode_left;
        }
        if (fx.mode_left == 0) {
          fx.mode = 2;
        }
        break;
      case 2:
        gain = 1.0F;
        break;
      case 3:
        burst = 1.5F * burst_amp;
        if (fx.mode_left > 0) {
          --fx.mode_left;
        }
        if (fx.mode_left == 0) {
          fx.mode = 0;
        }
        break;
      default:
        break;
    }
    // Outside modes 1 and 2 the input is muted, but the filters keep running, so the voice rings
    // out instead of breaking off.
    float y = gain * sample;
    y = run(fx.highpass[0], y);
    y = run(fx.highpass[1], y);
    y = run(fx.lowpass[0], y);
    y = run(fx.lowpass[1], y);
    if (narrowed) {
      y = run(fx.narrow, y);
    }
    const float a = std::fabs(y);
    // The envelope rises with the attack time and falls with the release time, so short dips
    // between syllables do not pump the gain.
    fx.envelope = a + (fx.envelope < a ? attack : release) * (fx.envelope - a);
    if (fx.envelope > threshold) {
      const float over = fx.envelope / threshold;
      // Compression above the threshold: at four times the threshold with a ratio of 8, the gain
      // is 4^(1/8) / 4, about 0.30.
      y = y * std::pow(over, inv_ratio) / over;
    }
    const float voice = std::tanh(y * makeup * p.drive);
    fx.level = a + 0.999F * (fx.level - a);
    // The hiss follows the speech level, from half strength in silence to double at a level of
    // 0.375 and above.
    const float hiss_factor = std::min(4.0F * fx.level + 0.5F, 2.0F);
    const float u = unit(xorshift(fx.noise));
    // Three smoothers with different memories share one random value; their sum weights the noise
    // towards low frequencies.
    fx.p1 = 0.0299654F * u + 0.997F * fx.p1;
    fx.p2 = 0.0834371F * u + 0.963F * fx.p2;
    fx.p3 = 0.1921801F * u + 0.57F * fx.p3;
    const float hiss = 0.0185F * u + fx.p1 + fx.p2 + fx.p3;
    float out = hiss_factor * noise_amp * hiss + voice;
    if (burst > 0.0F) {
      // Added after the filters and the compressor, so the clamp below is all that limits the
      // burst.
      out += unit(xorshift(fx.noise)) * burst;
    }
    sample = std::clamp(out, -1.0F, 1.0F);
  }
}

void append_tail(RadioEffect& fx, std::vector<float>& samples) {
  const std::uint64_t n = samples_of_ms(fx.params.tail_ms, fx.rate);
  if (n == 0) {
    fx.mode = 0;
    fx.mode_left = 0;
    return;
  }
  fx.mode = 3;
  fx.mode_left = n;
  const std::size_t from = samples.size();
  // The new samples are silent input; process fills them with the burst and then sets mode 0. The
  // span is taken after the resize, which may move the storage.
  samples.resize(from + n, 0.0F);
  process(fx, std::span<float>(samples).subspan(from));
}

void append_bridge(const RadioEffect& fx, std::vector<float>& samples, std::uint32_t ms) {
  const std::uint64_t n = samples_of_ms(static_cast<float>(ms), fx.rate);
  if (n == 0 || fx.mode == 0) {
    return;
  }
  // Working on a copy leaves the filters, the envelope and the noise of the running transmission
  // as they were, so the next part continues without a break. Mode 2 on silent input gives hiss
  // without a burst.
  RadioEffect copy = fx;
  // Its own noise, not the next part's: the two overlap when the next part is on time.
  copy.noise ^= 0x9E3779B9U;
  if (copy.noise == 0) {
    copy.noise = 0x2545F491U;
  }
  copy.mode = 2;
  const std::size_t from = samples.size();
  samples.resize(from + n, 0.0F);
  process(copy, std::span<float>(samples).subspan(from));
}

void normalise_loudness(std::span<float> samples) noexcept {
  double sum = 0.0;
  std::size_t count = 0;
  for (float x : samples) {
    // Pauses and quiet noise are left out of the average; otherwise a clip with long gaps would be
    // raised too far.
    if (std::fabs(x) >= 0.02F) {
      sum += static_cast<double>(x) * static_cast<double>(x);
      ++count;
    }
  }
  if (count == 0) {
    return;
  }
  const double rms = std::sqrt(sum / static_cast<double>(count));
  if (rms <= 1.1920929e-7) {
    return;
  }
  // Aims at an RMS of 0.32: a clip at 0.08 gets a gain of 4, and one at 0.02 would need 16 but
  // gets 10. Louder clips are not turned down.
  const double gain = std::min(0.32 / rms, 10.0);
  if (gain <= 1.0) {
    return;
  }
  const auto g = static_cast<float>(gain);
  for (float& x : samples) {
    float y = x * g;
    if (std::fabs(y) > 0.98F) {
      y = 0.98F * std::tanh(y / 0.98F);
    }
    x = y;
  }
}

}  // namespace effect

namespace pipeline {

// With the effect on, the samples must be at 24,000 Hz, and the clip grows by the tail. The
// filters start afresh here, so this is for complete clips, not for parts of one.
RadioVoice apply_radio_voice(std::vector<float> samples, bool effect_on, std::string_view station, Clock& clock) {
  const Instant start = clock.now();
  if (effect_on) {
    RadioEffect fx = effect::design_filters(24'000.0F, effect::params_for_station(station), station);
    effect::begin(fx);
    effect::process(fx, samples);
    effect::append_tail(fx, samples);
  } else {
    effect::normalise_loudness(samples);
  }
  return RadioVoice{std::move(samples), whole_ms32(clock.now() - start)};
}

}  // namespace pipeline
}  // namespace avrel::audio
