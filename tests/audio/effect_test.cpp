#include <avrel/audio/effect.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include <avrel/audio/clock.hpp>
#include <avrel/audio/wav.hpp>

#include "../support/linux_peer.hpp"
#include "speech.hpp"

namespace avrel::audio {
namespace {

TEST(EffectTest, StationKindFromNameWords) {
  struct Case {
    const char* name;
    StationKind kind;
  };
  const Case cases[] = {
      {"Ezeiza Ground", StationKind::Ground},         {"Ezeiza Delivery", StationKind::Ground},
      {"Buenos Aires Approach", StationKind::Approach}, {"Ezeiza Departure", StationKind::Approach},
      {"Ezeiza Control", StationKind::Centre},         {"Baires Radar", StationKind::Centre},
      {"San Fernando Tower", StationKind::Other},      {"Torre Morón", StationKind::Other},
      {"Ezeiza ATIS", StationKind::Atis},              {"Información Ezeiza", StationKind::Atis},
      {"Ezeiza Ground Control", StationKind::Ground},  {"Phantom 21", StationKind::Aircraft},
      {"Autorización Aeroparque", StationKind::Ground}, {"", StationKind::Other},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(effect::station_kind(c.name), c.kind) << c.name;
  }
  EXPECT_EQ(effect::params_for_station("Ezeiza Control").narrowing, 0.7F);
  EXPECT_EQ(effect::params_for_station("Ezeiza ATIS").burst_ms, 0.0F);
}

std::vector<float> voice_like(std::size_t n) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / 24000.0;
    v[i] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 220 * t) + 0.2 * std::sin(2 * std::numbers::pi * 1100 * t));
  }
  return v;
}

TEST(EffectTest, LengthAndDeterminism) {
  ManualClock clock;
  const char* names[] = {"Ezeiza Tower", "Ezeiza Ground", "Ezeiza Approach", "Ezeiza Control", "Ezeiza ATIS",
                         "Phantom 21"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const auto in = voice_like(24000);
    const auto a = pipeline::apply_radio_voice(in, true, name, clock);
    const auto b = pipeline::apply_radio_voice(in, true, name, clock);
    const std::size_t tail = effect::station_kind(name) == StationKind::Atis ? 0 : 360;
    EXPECT_EQ(a.samples.size(), in.size() + tail);
    EXPECT_EQ(a.samples, b.samples) << "the noise is seeded from the name";
    for (float x : a.samples) {
      ASSERT_LE(std::fabs(x), 1.0F);
    }
  }
  const auto in = voice_like(4800);
  EXPECT_NE(pipeline::apply_radio_voice(in, true, "Ezeiza Tower", clock).samples,
            pipeline::apply_radio_voice(in, true, "Rosario Tower", clock).samples);
  EXPECT_EQ(effect::noise_seed(""), 2'166'136'261U);
}

TEST(EffectTest, PieceByPieceEqualsWhole) {
  const auto in = voice_like(10000);
  RadioEffect whole = effect::for_station("Ezeiza Approach");
  effect::begin(whole);
  auto all = in;
  effect::process(whole, all);
  RadioEffect pieces = effect::for_station("Ezeiza Approach");
  effect::begin(pieces);
  auto parts = in;
  for (std::size_t at = 0; at < parts.size(); at += 777) {
    effect::process(pieces, std::span<float>(parts).subspan(at, std::min<std::size_t>(777, parts.size() - at)));
  }
  EXPECT_EQ(all, parts);
}

TEST(EffectTest, SilenceGivesHissAtRestAndTheBurstAndTail) {
  RadioEffect fx = effect::for_station("Ezeiza Tower");
  effect::begin(fx);
  std::vector<float> s(24000, 0.0F);
  effect::process(fx, s);
  effect::append_tail(fx, s);
  const auto rms = [&](std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) {
      sum += static_cast<double>(s[i]) * s[i];
    }
    return std::sqrt(sum / static_cast<double>(to - from));
  };
  const double n = std::pow(10.0, -42.0 / 20.0);
  const double burst = 24.0 * n / std::sqrt(3.0);  // uniform white noise of that amplitude
  EXPECT_NEAR(rms(0, 720), burst, burst * 0.2) << "the opening burst over the first 30 ms";
  const double rest = rms(2400, 24000);
  EXPECT_LT(rest, n * 0.5);  // the hiss factor at rest is 0.5, the coloured hiss stays below unit level
  EXPECT_GT(rest, n * 0.05);
  EXPECT_NEAR(rms(24000, 24360), 1.5 * burst, 1.5 * burst * 0.25) << "the squelch tail";
}

// A piece that has a next one ends in the noise bed going on: as loud as the
// hiss before it, no sample of it digital silence, and the effect untouched,
// so the next piece is processed as if the bridge had never been made.
TEST(EffectTest, TheBridgeCarriesTheHissOnAndLeavesTheEffectAlone) {
  RadioEffect fx = effect::for_station("Ezeiza Tower");
  effect::begin(fx);
  std::vector<float> s(24000, 0.0F);
  effect::process(fx, s);
  RadioEffect before = fx;
  effect::append_bridge(fx, s, 80);
  ASSERT_EQ(s.size(), 24000U + 1920U);
  const auto rms = [&](std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(s[i]) * s[i];
    return std::sqrt(sum / static_cast<double>(to - from));
  };
  EXPECT_NEAR(rms(24000, s.size()), rms(24000 - 1920, 24000), rms(24000 - 1920, 24000) * 0.5);
  EXPECT_EQ(std::count(s.begin() + 24000, s.end(), 0.0F), 0);
  // Not a copy of the noise the next piece begins with.
  std::vector<float> next(1920, 0.0F);
  effect::process(fx, next);
  EXPECT_FALSE(std::equal(next.begin(), next.end(), s.begin() + 24000));
  std::vector<float> unbridged(1920, 0.0F);
  effect::process(before, unbridged);
  EXPECT_EQ(next, unbridged);
  // An effect at rest (no transmission begun) has no noise to carry on.
  RadioEffect rest = effect::for_station("Ezeiza Tower");
  std::vector<float> none;
  effect::append_bridge(rest, none, 80);
  EXPECT_TRUE(none.empty());
}

TEST(EffectTest, EffectOffRaisesQuietClipsOnly) {
  const auto scaled = [](float rms) {
    std::vector<float> v(4800);
    for (std::size_t i = 0; i < v.size(); ++i) {
      v[i] = (i % 2 == 0 ? rms : -rms);
    }
    return v;
  };
  ManualClock clock;
  auto quiet = pipeline::apply_radio_voice(scaled(0.05F), false, "Ezeiza Tower", clock).samples;
  EXPECT_NEAR(quiet[0], 0.05F * 6.4F, 1e-5);
  EXPECT_EQ(quiet.size(), 4800U);
  EXPECT_EQ(pipeline::apply_radio_voice(scaled(0.4F), false, "", clock).samples, scaled(0.4F));
  // Raised past 0.98, a peak is bent softly below 0.98 instead of clipping.
  auto peaky = scaled(0.05F);
  peaky[10] = 0.3F;
  effect::normalise_loudness(peaky);
  EXPECT_LT(peaky[10], 0.98F);
  EXPECT_GT(peaky[10], 0.9F);
  std::vector<float> faint(100, 0.01F);
  effect::normalise_loudness(faint);
  EXPECT_EQ(faint, std::vector<float>(100, 0.01F)) << "nothing reaches 0.02";
}

// The band limits as sox measures them: the power a log sweep keeps in a band,
// with compression, saturation and hiss out of the way (ratio 1, no make-up,
// no noise), so that only the filters shape it.
TEST(EffectTest, BandLimitsMeasuredBySoxOnASweep) {
  AVREL_NEEDS_LINUX_PEER("sox");
  if (!testing::have_sox()) {
    GTEST_SKIP() << "sox is not installed";
  }
  const auto sweep_path = testing::temp_file("sweep.wav");
  ASSERT_TRUE(testing::run_sox("-n -r 24000 -b 16 -c 1 " + sweep_path.string() + " synth 8 sine 40/11000 vol 0.1"));
  auto clip = wav::parse(testing::read_file(sweep_path));
  ASSERT_TRUE(clip.has_value()) << clip.error();
  std::vector<float> sweep(clip->pcm16.size());
  for (std::size_t i = 0; i < sweep.size(); ++i) {
    sweep[i] = static_cast<float>(clip->pcm16[i]) / 32768.0F;
  }
  const auto band_rms = [](const std::filesystem::path& file, int lo, int hi) {
    auto out = testing::run_sox(file.string() + " -n sinc " + std::to_string(lo) + "-" + std::to_string(hi) + " stat");
    EXPECT_TRUE(out.has_value());
    const auto at = out->find("RMS     amplitude:");
    EXPECT_NE(at, std::string::npos) << *out;
    return std::stod(out->substr(at + 18));
  };
  struct Case {
    const char* station;
    int lo, hi;
    double min_db, max_db;
  };
  const Case cases[] = {
      {"Ezeiza Tower", 800, 2000, -1.0, 0.5},      // the pass band
      {"Ezeiza Tower", 60, 150, -60.0, -20.0},     // an octave and more below 300 Hz
      {"Ezeiza Tower", 290, 310, -4.5, -1.5},      // -3 dB at the high-pass corner
      {"Ezeiza Tower", 3300, 3500, -4.5, -1.5},    // and at the low-pass corner
      {"Ezeiza Tower", 7000, 10000, -80.0, -30.0}, // an octave and more above 3,400 Hz
      {"Ezeiza Control", 800, 1500, -1.5, 0.5},    // narrowed: still open in the middle
      {"Ezeiza Control", 2200, 2400, -4.5, -2.0},  // the extra corner at 2,280 Hz: -3 dB there
      {"Ezeiza Control", 3300, 3500, -12.0, -6.0}, // the two corners together at 3,400 Hz
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.station) + " " + std::to_string(c.lo) + "-" + std::to_string(c.hi));
    RadioEffectParams p = effect::params_for_station(c.station);
    p.ratio = 1.0F;
    p.makeup_db = 0.0F;
    p.drive = 1.0F;
    p.noise_db = -400.0F;
    RadioEffect fx = effect::design_filters(24000.0F, p, c.station);
    effect::begin(fx);
    auto out = sweep;
    effect::process(fx, out);
    std::string file = std::string("swept-") + c.station + "-" + std::to_string(c.lo) + ".wav";
    std::replace(file.begin(), file.end(), ' ', '_');
    const auto out_path = testing::temp_file(file);
    testing::write_file(out_path, wav::encode_pcm16(out, 1, 24000));
    const double gain_db = 20.0 * std::log10(band_rms(out_path, c.lo, c.hi) / band_rms(sweep_path, c.lo, c.hi));
    EXPECT_GE(gain_db, c.min_db);
    EXPECT_LE(gain_db, c.max_db);
  }
}

}  // namespace
}  // namespace avrel::audio
