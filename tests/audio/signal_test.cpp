// The silence chunker, the voice-activity trim and the cue tones.
#include <avrel/audio/chunker.hpp>
#include <avrel/audio/cue.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace avrel::audio {
namespace {

// A 440 Hz tone of amplitude 0.3 (well above the 0.006 RMS silence line).
std::vector<float> tone(std::size_t n) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    v[i] = 0.3F * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / 24000.0));
  }
  return v;
}
std::vector<float> silence(std::size_t n) { return std::vector<float>(n, 0.0F); }
std::vector<float> cat(std::initializer_list<std::vector<float>> parts) {
  std::vector<float> out;
  for (const auto& p : parts) {
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

TEST(ChunkerTest, TrimSilenceEnds) {
  struct Case {
    const char* name;
    std::vector<float> clip;
    std::size_t expected_length;
    std::size_t first_loud;  // index of the first tone sample in the output
  };
  const Case cases[] = {
      // 1 s of silence: the 800 ms allowance goes, the last 200 ms stay.
      {"long lead", cat({silence(24000), tone(12000)}), 4800 + 12000, 4800},
      // 100 ms of silence: all but the 40 ms kept before speech goes.
      {"short lead", cat({silence(2400), tone(12000)}), 960 + 12000, 960},
      // Speech ending on a frame boundary keeps 80 ms after it.
      {"tail", cat({tone(12000), silence(12000)}), 12000 + 1920, 0},
      // A loud partial frame at the end: nothing is cut at the end.
      {"loud partial frame", cat({tone(12000), silence(4800), tone(100)}), 12000 + 4800 + 100, 0},
      // 500 ms of silence: the leading trim never finishes, so only whole frames beyond 40 ms go.
      {"all silent", silence(12000), 960, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = chunker::trim_silence(c.clip, 24000);
    EXPECT_EQ(out.size(), c.expected_length);
    if (c.first_loud > 0 && out.size() > c.first_loud) {
      EXPECT_EQ(out[c.first_loud - 1], 0.0F);
      EXPECT_NE(out[c.first_loud + 1], 0.0F);
    }
  }
  EXPECT_TRUE(chunker::trim_silence({}, 24000).empty());
}

TEST(ChunkerTest, SplittingCutsInTheMiddleOfALongEnoughPause) {
  ChunkerSettings settings;
  settings.splitting = true;
  {
    // 0.8 s of speech, a 120 ms pause, more speech: one cut in the middle of the pause.
    Chunker c(settings);
    const auto clip = cat({tone(19200), silence(2880), tone(4800)});
    std::vector<std::vector<float>> pieces;
    for (std::size_t at = 0; at < clip.size(); at += 1000) {  // fed in odd-sized slices
      const auto slice = std::span<const float>(clip).subspan(at, std::min<std::size_t>(1000, clip.size() - at));
      for (auto& p : c.push(slice)) {
        pieces.push_back(std::move(p));
      }
    }
    ASSERT_EQ(pieces.size(), 1U);
    EXPECT_EQ(pieces[0].size(), 19200U + 1440U);  // frame 80 + 12 / 2 = 86, times 240
    auto rest = c.finish();
    ASSERT_TRUE(rest.has_value());
    EXPECT_EQ(rest->size(), 1440U + 4800U);
    EXPECT_EQ(c.pieces(), 1U);
  }
  {
    // A 90 ms pause is too short to cut at.
    Chunker c(settings);
    EXPECT_TRUE(c.push(cat({tone(19200), silence(2160), tone(4800)})).empty());
  }
  {
    // A pause before the first 700 ms is never looked at.
    Chunker c(settings);
    EXPECT_TRUE(c.push(cat({tone(7200), silence(4800), tone(4800)})).empty());
  }
}

TEST(VadTest, TrimForUpload) {
  EXPECT_EQ(vad::trim_for_upload(std::vector<float>(1023, 0.5F)), (SampleRange{0, 1023}));
  EXPECT_EQ(vad::trim_for_upload(std::vector<float>(32000, 0.0F)), (SampleRange{0, 32000}));
  // 2 s, loud from 0.5 s to 1.0 s over a faint floor: blocks 15 to 31 plus ten blocks each side.
  std::vector<float> clip(32000, 0.001F);
  for (std::size_t i = 8000; i < 16000; ++i) {
    clip[i] = (i % 2 == 0) ? 0.5F : -0.5F;
  }
  clip[100] = std::nanf("");
  EXPECT_EQ(vad::trim_for_upload(clip), (SampleRange{2560, 21504 - 2560}));
  // Loud only in the trailing partial block: that block is not examined.
  std::vector<float> tail(2000, 0.0F);
  tail[1990] = 1.0F;
  EXPECT_EQ(vad::trim_for_upload(tail), (SampleRange{0, 2000}));
}

TEST(CueTest, LengthsAndShape) {
  struct Case {
    CueKind kind;
    std::size_t length;
    std::size_t silent_from;  // the silence after the first tone starts here
    std::size_t silent_to;
  };
  const Case cases[] = {{CueKind::RadioWait, 1680, 1680, 1680},
                        {CueKind::IntercomWait, 3600, 1320, 1920},
                        {CueKind::Unable, 6960, 1440, 2400}};
  for (const Case& c : cases) {
    const auto samples = cue::synthesize(c.kind, 24000);
    EXPECT_EQ(samples.size(), c.length);
    float peak = 0.0F;
    for (float x : samples) {
      peak = std::max(peak, std::fabs(x));
    }
    EXPECT_LE(peak, 0.09F);
    EXPECT_GT(peak, 0.085F);
    EXPECT_EQ(samples.front(), 0.0F) << "ramped in";
    EXPECT_LT(std::fabs(samples[c.silent_from - 1]), 0.001F) << "ramped out";
    for (std::size_t i = c.silent_from; i < c.silent_to; ++i) {
      ASSERT_EQ(samples[i], 0.0F);
    }
  }
  EXPECT_EQ(cue::synthesize(CueKind::RadioWait, 16000).size(), 1120U);
}

}  // namespace
}  // namespace avrel::audio
