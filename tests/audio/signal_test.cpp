// The silence chunker, the voice-activity trim and the cue tones.
#include <avrel/audio/chunker.hpp>
#include <avrel/audio/cue.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>

#include "speech.hpp"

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

// A streamed answer arriving in 100 ms parts (as the speech service sends
// them): the first piece, and the index of the part whose push gave it out.
struct FirstPieceSeen {
  std::optional<std::size_t> length;
  std::size_t at_part = 0;
};
FirstPieceSeen first_piece_in_parts(Chunker& c, const std::vector<float>& clip) {
  constexpr std::size_t part = 2400;
  FirstPieceSeen seen;
  for (std::size_t at = 0, index = 0; at < clip.size(); at += part, ++index) {
    const auto pieces = c.push(std::span<const float>(clip).subspan(at, std::min(part, clip.size() - at)));
    if (!pieces.empty()) {
      seen.length = pieces.front().size();
      seen.at_part = index;
      return seen;
    }
  }
  return seen;
}

// Milliseconds of samples at 24,000 Hz.
constexpr std::size_t ms24(std::size_t ms) { return ms * 24; }

TEST(ChunkerTest, FirstPieceEndsInTheFirstLongEnoughPauseAfter700MsAndGoesOutAsSoonAsSpeechResumes) {
  struct Case {
    const char* name;
    std::vector<float> clip;
    std::size_t piece_ms;  // length of the first piece
    std::size_t part;      // the 100 ms part whose push gives it out
  };
  const Case cases[] = {
      // 90 ms at 750 is too short; 100 ms at 1,000 is the first that allows a
      // cut (frame 100 + 10 / 2); the longer pause at 1,400 is not waited for.
      {"first long enough pause, not a longer later one",
       cat({tone(ms24(750)), silence(ms24(90)), tone(ms24(160)), silence(ms24(100)), tone(ms24(300)),
            silence(ms24(300)), tone(ms24(300))}),
       1050, 11},
      // A pause from 650 to 800 ms: only its frames from 700 ms on count (ten), cut at frame 70 + 5.
      {"pause straddling the 700 ms minimum", cat({tone(ms24(650)), silence(ms24(150)), tone(ms24(700))}), 750, 8},
      // From 650 to 790 ms only nine frames lie past the minimum: the cut waits for the pause at 1,200.
      {"too little of the straddling pause past the minimum",
       cat({tone(ms24(650)), silence(ms24(140)), tone(ms24(410)), silence(ms24(120)), tone(ms24(400))}), 1260, 13},
      // 300 ms of lead silence: 260 ms go, so the piece starts 40 ms before the
      // speech and its 700 ms count from there; the pause at 1,200 ms of the
      // clip lies at 940 ms of the piece (cut at frame 94 + 5).
      {"after the leading trim", cat({silence(ms24(300)), tone(ms24(900)), silence(ms24(100)), tone(ms24(500))}), 990,
       13},
  };
  ChunkerSettings settings;
  settings.splitting = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Chunker chunker(settings);
    const FirstPieceSeen seen = first_piece_in_parts(chunker, c.clip);
    ASSERT_TRUE(seen.length.has_value());
    EXPECT_EQ(*seen.length, ms24(c.piece_ms));
    EXPECT_EQ(seen.at_part, c.part);
  }
}

// The answer the speech stand-in speaks for a radio check, by espeak-ng: the
// first piece ends in the middle of the first pause of ten silent frames or
// more that starts 700 ms or later into the piece (here the comma after the
// callsign), found the same whether the audio comes whole or in 100 ms parts.
TEST(ChunkerTest, SpokenAnswerIsCutAtItsFirstPauseAfter700Ms) {
  std::uint32_t rate = 0;
  const auto spoken = testing::speak("Lima Victor Alfa Bravo Charlie, San Fernando Ground, loud and clear.", rate);
  if (spoken.empty() || rate == 0) {
    GTEST_SKIP() << "espeak-ng gave no audio";
  }
  const auto clip = testing::resample(spoken, rate, 24000);
  ChunkerSettings settings;
  settings.splitting = true;
  Chunker in_parts(settings);
  const FirstPieceSeen seen = first_piece_in_parts(in_parts, clip);
  ASSERT_TRUE(seen.length.has_value());

  // The pauses of the clip after the samples the leading trim dropped, frame by frame.
  const std::span<const float> kept = std::span<const float>(clip).subspan(in_parts.trimmed());
  const auto silent = [&](std::size_t f) {
    double sum = 0;
    for (std::size_t i = f * 240; i < (f + 1) * 240; ++i) sum += static_cast<double>(kept[i]) * kept[i];
    return std::sqrt(sum / 240.0) < 0.006;
  };
  std::optional<std::size_t> expected;
  std::size_t resume_frame = 0;  // the first frame of speech after that pause
  std::size_t run = 0;
  for (std::size_t f = 70; f < kept.size() / 240 && !expected; ++f) {
    if (silent(f)) {
      ++run;
    } else if (run >= 10) {
      expected = (f - run + run / 2) * 240;
      resume_frame = f;
    } else {
      run = 0;
    }
  }
  ASSERT_TRUE(expected.has_value()) << "the spoken answer has no pause of 100 ms after 700 ms";
  EXPECT_EQ(*seen.length, *expected);
  // Given out by the push of the part that completes that frame, not later.
  EXPECT_EQ(seen.at_part, (in_parts.trimmed() + (resume_frame + 1) * 240 - 1) / 2400);

  Chunker whole(settings);
  const auto pieces = whole.push(clip);
  ASSERT_FALSE(pieces.empty());
  EXPECT_EQ(pieces.front().size(), *expected);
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
