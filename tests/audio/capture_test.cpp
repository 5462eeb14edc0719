#include <avrel/audio/capture.hpp>
#include <avrel/audio/fake_device.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <future>
#include <thread>
#include <numbers>

#include <avrel/common/log.hpp>

#include "speech.hpp"

namespace avrel::audio {
namespace {

using namespace std::chrono_literals;
namespace logging = common::logging;
using ::testing::HasSubstr;

// espeak-ng's speech, as it speaks it (22,050 Hz mono) and as a 48 kHz stereo
// device would deliver it with the voice on the right channel only.
struct Speech {
  std::vector<float> mono;
  std::uint32_t rate = 0;
  Speech() { mono = testing::speak("Ezeiza ground, Lima Victor Fox Romeo Golf, request taxi to the holding point.", rate); }
  wav::Clip clip_22k() const { return *wav::parse(wav::encode_pcm16(mono, 1, rate)); }
  wav::Clip clip_16k_float() const { return *wav::parse(wav::encode_float32(testing::resample(mono, rate, 16000), 1, 16000)); }
  wav::Clip clip_48k_stereo() const {
    const auto up = testing::resample(mono, rate, 48000);
    std::vector<float> stereo(up.size() * 2);
    for (std::size_t i = 0; i < up.size(); ++i) {
      stereo[2 * i] = (i % 7 == 0) ? 0.0005F : 0.0F;  // a faint left channel
      stereo[2 * i + 1] = up[i];
    }
    return *wav::parse(wav::encode_pcm16(stereo, 2, 48000));
  }
};
const Speech& speech() {
  static const Speech s;
  return s;
}

double rms(std::span<const float> v) {
  double sum = 0;
  for (float x : v) {
    sum += static_cast<double>(x) * x;
  }
  return v.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(v.size()));
}

struct Rig {
  ManualClock clock;
  CaptureState state;
  FakeCaptureBackend device;
  CaptureLoop loop;
  Rig(wav::Clip clip, FakeDeviceScript script = {})
      : device(std::move(clip), clock, std::move(script)), loop(state, device, clock) {}
  // Passes of the capture thread, 10 ms apart, with the device delivering in between.
  void run(Duration d) {
    for (auto n = d / 10ms; n > 0; --n) {
      device.pump();
      loop.pass();
      clock.advance(10ms);
    }
  }
};

TEST(CaptureTest, SpeechFilesAtAnyRateBecome16kMono) {
  ASSERT_GT(speech().rate, 0U) << "espeak-ng spoke nothing";
  struct Case {
    const char* name;
    wav::Clip clip;
  };
  const Case cases[] = {{"48 kHz stereo", speech().clip_48k_stereo()},
                        {"22,050 Hz mono", speech().clip_22k()},
                        {"16 kHz float", speech().clip_16k_float()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.clip);
    rig.run(3s);
    // 3 s at 16,000 Hz, give or take the last pass and the callback still on its way.
    EXPECT_NEAR(static_cast<double>(rig.state.pushed.load()), 48000.0, 320.0);
    EXPECT_EQ(rig.state.dropped.load(), 0U);
    voice::begin_transmission(rig.state);
    rig.run(1s);
    const auto samples = voice::end_transmission(rig.state);
    EXPECT_NEAR(static_cast<double>(samples.size()), 24000.0 + 16000.0, 320.0);
    // The voice came through: the right channel was chosen on the stereo device.
    EXPECT_GT(rms(samples), 0.02);
  }
}

TEST(CaptureTest, ConverterChannelChoiceFilterAndDecimation) {
  {
    // 48 kHz: one output per three frames, after the 7 kHz low-pass (an 11 kHz tone nearly vanishes).
    Converter c(48000, 1);
    std::vector<float> tone(4800), out;
    for (std::size_t i = 0; i < tone.size(); ++i) {
      tone[i] = 0.5F * static_cast<float>(std::sin(2 * std::numbers::pi * 11000.0 * i / 48000.0));
    }
    c.run(tone, [&](float x) { out.push_back(x); });
    EXPECT_EQ(out.size(), 1600U);
    EXPECT_LT(rms(std::span<const float>(out).subspan(400)), 0.5 / std::sqrt(2.0) * 0.1);
  }
  {
    // 16 kHz passes through unfiltered, one output per frame.
    Converter c(16000, 1);
    std::vector<float> in = {0.1F, -0.5F, 0.25F, 1.0F}, out;
    c.run(in, [&](float x) { out.push_back(x); });
    EXPECT_EQ(out, in);
  }
  {
    // Stereo with the voice on the right: switches once the right's energy passes four times the left's.
    Converter c(16000, 2);
    std::vector<float> frames(2 * 160);
    for (std::size_t f = 0; f < 160; ++f) {
      frames[2 * f] = 0.01F;
      frames[2 * f + 1] = (f % 2 == 0 ? 0.3F : -0.3F);
    }
    std::vector<float> out;
    c.run(frames, [&](float x) { out.push_back(x); });
    EXPECT_EQ(c.selected_channel(), 1U);
    EXPECT_EQ(out[0], 0.3F) << "the choice applies to the same piece";
    // Equal channels never switch back and forth.
    Converter even(16000, 2);
    std::vector<float> same(2 * 160, 0.2F);
    even.run(same, [](float) {});
    EXPECT_EQ(even.selected_channel(), 0U);
  }
}

TEST(CaptureTest, PrerollAndTheThirtySecondCap) {
  Rig rig(speech().clip_16k_float());
  rig.run(410ms);  // opened at the first pass, 400 ms of audio delivered by the last
  voice::begin_transmission(rig.state);
  EXPECT_EQ(voice::end_transmission(rig.state).size(), 6400U) << "0.4 s after opening: what was captured so far";
  rig.run(2s);
  voice::begin_transmission(rig.state);
  EXPECT_EQ(voice::end_transmission(rig.state).size(), 24000U) << "1.5 s or more after a release: the whole pre-roll";
  rig.run(2s);
  voice::begin_transmission(rig.state);
  rig.run(40s);
  const auto held = voice::end_transmission(rig.state);
  EXPECT_GE(held.size(), TRANSMISSION_CAP);
  EXPECT_LE(held.size(), TRANSMISSION_CAP + 160) << "at most one pass beyond 30 s";
  voice::begin_transmission(rig.state);
  EXPECT_EQ(voice::end_transmission(rig.state).size(), 0U) << "the pre-roll does not fill while keyed";
}

TEST(CaptureTest, AFullRingCountsTheNewestSamplesAsDropped) {
  Rig rig(speech().clip_22k());
  rig.run(10ms);  // opens
  for (int i = 0; i < 300; ++i) {  // 3 s with the capture thread not draining
    rig.clock.advance(10ms);
    rig.device.pump();
  }
  rig.loop.pass();
  EXPECT_EQ(rig.state.pushed.load(), SAMPLE_RING_CAPACITY);
  EXPECT_NEAR(static_cast<double>(rig.state.dropped.load()), 48000.0 - 32000.0, 160.0);
}

TEST(CaptureTest, StallIsReopenedAndLoggedOnce) {
  logging::Capture log;
  FakeDeviceScript script;
  script.stalls = {{2s, 6s}};
  Rig rig(speech().clip_22k(), script);
  rig.run(10s);
  EXPECT_EQ(log.count(logging::Level::warn, "the microphone stopped delivering audio; opening it again"), 1U);
  EXPECT_EQ(log.count(logging::Level::info, "microphone open again"), 1U);
  EXPECT_EQ(rig.device.opens(), 2U);
  for (const auto& e : log.events()) {
    if (e.message == "the microphone stopped delivering audio; opening it again") {
      EXPECT_THAT(e.fields, HasSubstr("stalled=true"));
      EXPECT_EQ(e.target, "avrel_audio::capture");
    }
  }
  // 2 s before the stall and 4 s after it, counted across both streams.
  EXPECT_NEAR(static_cast<double>(rig.state.pushed.load()), 6.0 * 16000, 320.0);
}

TEST(CaptureTest, UnpluggedThenBack) {
  logging::Capture log;
  FakeDeviceScript script;
  script.losses = {2s};
  script.absent = {{2s, 4s}};
  Rig rig(speech().clip_22k(), script);
  rig.run(3990ms);
  EXPECT_FALSE(rig.loop.streaming());
  rig.run(20ms);
  EXPECT_TRUE(rig.loop.streaming()) << "reopened at 4 s: 2.5 and 3 s failed, then a 1 s back-off";
  rig.run(2s);
  EXPECT_EQ(log.count(logging::Level::warn, "input stream invalidated and must be rebuilt"), 1U);
  EXPECT_EQ(log.count(logging::Level::warn, "the microphone stopped delivering audio; opening it again"), 1U);
  EXPECT_EQ(log.count(logging::Level::error, "the microphone could not be opened"), 0U);
  EXPECT_EQ(log.count(logging::Level::info, "microphone open again"), 1U);
}

TEST(CaptureTest, FailedOpensBackOffAndAreLoggedOnce) {
  logging::Capture log;
  FakeDeviceScript script;
  script.failing_opens = 3;
  Rig rig(speech().clip_22k(), script);
  rig.run(3490ms);  // attempts at 0, 0.5 and 1.5 s fail; the next is due at 3.5 s
  EXPECT_FALSE(rig.loop.streaming());
  rig.run(20ms);
  EXPECT_TRUE(rig.loop.streaming());
  const auto errors = log.events();
  EXPECT_EQ(log.count(logging::Level::error, "the microphone could not be opened; trying again"), 1U);
  bool names_cause = false;
  for (const auto& e : errors) {
    names_cause |= e.fields.find("the input device is in use by another application") != std::string::npos;
  }
  EXPECT_TRUE(names_cause);
  EXPECT_EQ(log.count(logging::Level::info, "microphone open again"), 1U);
}

TEST(CaptureTest, ErrorTexts) {
  using K = CaptureError::Kind;
  EXPECT_EQ((CaptureError{K::NoDevice, {}}).text(), "no input device available");
  EXPECT_EQ((CaptureError{K::OpenFailed, "Device does not support input"}).text(),
            "could not open the input stream: Device does not support input");
  EXPECT_EQ((CaptureError{K::StartFailed, "timeout"}).text(), "could not start the input stream: timeout");
  EXPECT_EQ((CaptureError{K::NoConfiguration, {}}).text(), "the device offers no supported input configuration");
}

// The thread keeps draining while `running` holds (virtual time passing, the
// microphone delivering) and ends at its next pass once it is cleared.
TEST(CaptureTest, ThreadEndsWhenRunningIsCleared) {
  ManualClock clock;
  CaptureState state;
  FakeCaptureBackend device(speech().clip_22k(), clock);
  std::promise<void> ended;
  std::future<void> ended_future = ended.get_future();
  std::thread t([&] {
    voice::start_capture_thread(state, device, clock).join();
    ended.set_value();
  });
  const auto advance_until = [&](std::chrono::milliseconds wall) {
    const auto deadline = std::chrono::steady_clock::now() + wall;
    while (std::chrono::steady_clock::now() < deadline) {
      clock.advance(10ms);
      if (ended_future.wait_for(1ms) == std::future_status::ready) return true;
    }
    return false;
  };
  // Running until it has opened the microphone (on a loaded machine that may
  // take a while), and still running a little after.
  const auto opened_by = std::chrono::steady_clock::now() + 30s;
  while (device.opens() == 0 && std::chrono::steady_clock::now() < opened_by &&
         ended_future.wait_for(1ms) != std::future_status::ready) {
    clock.advance(10ms);
  }
  EXPECT_FALSE(advance_until(200ms)) << "the thread ended while running was still set";
  state.running.store(false);
  if (!advance_until(5000ms)) {
    ADD_FAILURE() << "the thread did not end after running was cleared";
    std::abort();  // it still uses this frame's objects: a hang or a crash would be worse
  }
  t.join();
  EXPECT_EQ(device.opens(), 1U);  // it had opened the microphone, once
}

TEST(CaptureTest, PrerollRingKeepsTheNewestOldestFirst) {
  PrerollRing ring(1000, 5);  // 5 samples
  for (int i = 1; i <= 7; ++i) {
    ring.write(static_cast<float>(i));
  }
  EXPECT_EQ(ring.drain(), (std::vector<float>{3, 4, 5, 6, 7}));
  EXPECT_EQ(ring.drain(), std::vector<float>{});
  EXPECT_EQ(PrerollRing(10, 1).capacity(), 1U);
}

}  // namespace
}  // namespace avrel::audio
