// Any bytes as the inputs of one ATIS recording: the simulator's, the EFB
// card's, the gazetteer's and the reference frequency lists, the rendered
// text and the samples of its sentences. A resolved list is in band and
// ascending, from one of the sources; no sentence is blank; the radio voice
// keeps every sample finite.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "avrel/atc/atis.hpp"
#include "avrel/atc/station.hpp"
#include "avrel/audio/effect.hpp"
#include "avrel/common/clock.hpp"

namespace atc = avrel::atc;

namespace {

constexpr std::size_t kMostFrequencies = 16;
constexpr std::size_t kMostSamples = 4800;  // a fifth of a second at 24,000 Hz

void check_frequencies(FuzzedDataProvider& in) {
  std::array<atc::FrequencySource, 4> sources;
  for (std::uint8_t s = 0; s < sources.size(); ++s) {
    sources[s].source = s;
    const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, kMostFrequencies);
    for (std::size_t i = 0; i < n; ++i) {
      // Mostly near the airband, now and then anything.
      sources[s].khz.push_back(in.ConsumeBool() ? in.ConsumeIntegral<std::uint32_t>()
                                                : in.ConsumeIntegralInRange<std::uint32_t>(117'900, 137'100));
    }
  }
  const auto resolved = atc::station::resolve_atis_frequency(sources);
  if (!resolved) return;
  if (resolved->khz.empty() || resolved->source >= sources.size()) std::abort();
  if (!std::is_sorted(resolved->khz.begin(), resolved->khz.end())) std::abort();
  for (const auto khz : resolved->khz) {
    if (khz < 118'000 || khz > 136'990) std::abort();
  }
  for (const auto& f : resolved->further) {
    if (f.source <= resolved->source || f.source >= sources.size()) std::abort();
  }
}

void check_sentences(const std::string& text) {
  std::size_t total = 0;
  for (const auto& s : atc::atis::split_sentences(text)) {
    if (s.empty()) std::abort();
    total += s.size();
  }
  if (total > text.size()) std::abort();
}

void check_radio_voice(FuzzedDataProvider& in, bool effect_on) {
  std::vector<float> samples;
  const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, kMostSamples);
  // As the synthesiser's 16-bit samples read.
  for (std::size_t i = 0; i < n && in.remaining_bytes() >= 2; ++i) {
    samples.push_back(static_cast<float>(in.ConsumeIntegral<std::int16_t>()) / 32768.0F);
  }
  avrel::common::ManualClock clock;
  const auto voiced = avrel::audio::pipeline::apply_radio_voice(std::move(samples), effect_on, "SAEZ ATIS", clock);
  for (const float v : voiced.samples) {
    if (!std::isfinite(v)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  check_frequencies(in);
  const bool effect_on = in.ConsumeBool();
  check_sentences(in.ConsumeRandomLengthString(4096));
  check_radio_voice(in, effect_on);
  return 0;
}
