#include <avrel/platform/audio_device.hpp>

#include <avrel/audio/capture.hpp>

#include <gtest/gtest.h>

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
    EXPECT_LE(stream->channels, 2U);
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

}  // namespace
}  // namespace avrel::platform::audio_device
