#include <avrel/platform/audio_device.hpp>

#include <avrel/audio/capture.hpp>
#include <avrel/common/clock.hpp>
#include <avrel/common/log.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace avrel::platform::audio_device {
namespace {

// A machine without a microphone (CI) must give the plain "no input device"
// answer (or another of the capture error texts), never crash; a machine with
// one opens it.
TEST(PortAudioBackendTest, OpensTheDefaultDeviceOrSaysThereIsNone) {
  auto backend = make_portaudio_backend();
  auto stream = audio::capture::open_default_input(*backend);
  if (stream) {
    EXPECT_EQ(stream->output_rate, audio::CAPTURE_RATE);
    EXPECT_GT(stream->device_rate, 0U);
    EXPECT_GE(stream->channels, 1U);
#ifdef _WIN32
    EXPECT_LE(stream->channels, 8U);  // WASAPI's shared mode opens the endpoint's own channels
#else
    EXPECT_LE(stream->channels, 2U);
#endif
    EXPECT_FALSE(stream->device_name.empty());
  } else {
    const std::string text = stream.error().text();
    SCOPED_TRACE(text);
    EXPECT_FALSE(text.empty());
    if (stream.error().kind == audio::CaptureError::Kind::NoDevice) {
      EXPECT_EQ(text, "no input device available");
    }
  }
}

// The real backend, every open attempt's instant noted.
class CountedBackend final : public CaptureBackend {
 public:
  CountedBackend(CaptureBackend& real, const common::Clock& clock) : real_(real), clock_(clock) {}
  std::expected<DeviceInfo, CaptureError> default_input() override {
    attempts.push_back(clock_.now());
    return real_.default_input();
  }
  std::expected<std::unique_ptr<RunningInput>, CaptureError> start(const DeviceInfo& device,
                                                                   std::shared_ptr<DeviceSink> sink) override {
    return real_.start(device, std::move(sink));
  }
  std::vector<common::Instant> attempts;

 private:
  CaptureBackend& real_;
  const common::Clock& clock_;
};

// Without a microphone (CI, Wine without a sound card) the capture thread
// says so once and keeps trying, 0.5, 1, 2, 4, then every 5 s.
TEST(PortAudioBackendTest, WithoutAMicrophoneTheCaptureBacksOffAndSaysSoOnce) {
  auto real = make_portaudio_backend();
  if (real->default_input()) GTEST_SKIP() << "this machine has a microphone";
  common::logging::Capture log;
  common::ManualClock clock;
  CountedBackend backend(*real, clock);
  audio::CaptureState state;
  audio::CaptureLoop loop(state, backend, clock);
  const common::Instant start = clock.now();
  for (int pass = 0; pass < 1800; ++pass) {  // 18 s of passes, 10 ms apart
    ASSERT_TRUE(loop.pass());
    clock.advance(std::chrono::milliseconds(10));
  }
  std::vector<long long> at_ms;
  for (const auto& t : backend.attempts) {
    at_ms.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(t - start).count());
  }
  EXPECT_EQ(at_ms, (std::vector<long long>{0, 500, 1500, 3500, 7500, 12500, 17500}));
  ASSERT_EQ(log.count(common::logging::Level::error, "the microphone could not be opened; trying again"), 1U);
  bool names_cause = false;
  for (const auto& e : log.events()) {
    names_cause |= e.fields.find("no input device available") != std::string::npos;
  }
  EXPECT_TRUE(names_cause);
  EXPECT_FALSE(loop.streaming());
}

}  // namespace
}  // namespace avrel::platform::audio_device
