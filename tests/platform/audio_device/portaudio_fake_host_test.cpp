// The PortAudio backend over a fake PortAudio host whose devices change while
// the program runs. Like the real hosts (WASAPI above all), the fake lists its
// devices once, when it is initialised: a backend that kept its first
// initialisation would never see a headset plugged in later.
#include <avrel/platform/portaudio_calls.hpp>

#include <avrel/audio/capture.hpp>
#include <avrel/common/clock.hpp>
#include <avrel/common/log.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

namespace avrel::platform::audio_device {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
namespace logging = common::logging;

struct FakeDevice {
  std::string name;
  int channels = 1;
  double rate = 48000;
};

class FakePortAudio final : public PortAudioCalls {
 public:
  // The system's side, changed by the test at any time.
  std::vector<FakeDevice> plugged;
  int default_device = -1;  // into `plugged`

  // What the backend did.
  std::vector<std::string> opened;  // device names, in order
  bool terminated_under_a_stream = false;

  PaError initialize() override {
    listed_ = plugged;
    infos_.assign(listed_.size(), PaDeviceInfo{});
    for (std::size_t i = 0; i < listed_.size(); ++i) {
      infos_[i].name = listed_[i].name.c_str();
      infos_[i].maxInputChannels = listed_[i].channels;
      infos_[i].defaultSampleRate = listed_[i].rate;
      infos_[i].defaultLowInputLatency = 0.01;
    }
    listed_default_ = default_device;
    initialised_ = true;
    return paNoError;
  }
  PaError terminate() override {
    terminated_under_a_stream |= open_ != nullptr;
    initialised_ = false;
    return paNoError;
  }
  PaDeviceIndex default_input_device() override { return initialised_ ? listed_default_ : paNoDevice; }
  const PaDeviceInfo* device_info(PaDeviceIndex index) override {
    if (!initialised_ || index < 0 || static_cast<std::size_t>(index) >= infos_.size()) return nullptr;
    return &infos_[static_cast<std::size_t>(index)];
  }
  PaError open_stream(PaStream** stream, const PaStreamParameters& input, double, unsigned long,
                      PaStreamCallback* callback, void* user) override {
    if (!initialised_ || input.device < 0 || static_cast<std::size_t>(input.device) >= listed_.size()) {
      return paInvalidDevice;
    }
    const std::string& name = listed_[static_cast<std::size_t>(input.device)].name;
    if (!is_plugged(name)) return paDeviceUnavailable;  // listed when PortAudio started, gone since
    streams_.push_back(Stream{name, input.channelCount, callback, nullptr, user, false});
    open_ = &streams_.back();
    opened.push_back(name);
    *stream = open_;
    return paNoError;
  }
  PaError set_finished_callback(PaStream* stream, PaStreamFinishedCallback* callback) override {
    static_cast<Stream*>(stream)->finished = callback;
    return paNoError;
  }
  PaError start_stream(PaStream*) override { return paNoError; }
  void stop_and_close(PaStream* stream) override {
    if (stream == open_) open_ = nullptr;
  }
  const char* error_text(PaError) override { return "fake host error"; }
  const PaHostErrorInfo* last_host_error() override { return nullptr; }

  // 10 ms of a tone from the open device, on the calling thread.
  void deliver() {
    if (open_ == nullptr || open_->ended) return;
    std::vector<float> frames(480 * static_cast<std::size_t>(open_->channels), 0.1F);
    open_->callback(frames.data(), nullptr, 480, nullptr, 0, open_->user);
  }
  // The device of the open stream unplugged: gone from the system, and its
  // stream ended as PortAudio ends it.
  void unplug_open_device() {
    ASSERT_NE(open_, nullptr);
    std::erase_if(plugged, [&](const FakeDevice& d) { return d.name == open_->name; });
    default_device = plugged.empty() ? -1 : 0;
    open_->ended = true;
    open_->finished(open_->user);
  }

 private:
  struct Stream {
    std::string name;
    int channels;
    PaStreamCallback* callback;
    PaStreamFinishedCallback* finished;
    void* user;
    bool ended = false;
  };
  bool is_plugged(const std::string& name) const {
    return std::any_of(plugged.begin(), plugged.end(), [&](const FakeDevice& d) { return d.name == name; });
  }
  std::vector<FakeDevice> listed_;
  std::vector<PaDeviceInfo> infos_;
  int listed_default_ = -1;
  bool initialised_ = false;
  std::deque<Stream> streams_;
  Stream* open_ = nullptr;
};

struct HostRig {
  std::shared_ptr<FakePortAudio> pa = std::make_shared<FakePortAudio>();
  common::ManualClock clock;
  audio::CaptureState state;
  std::unique_ptr<CaptureBackend> backend = make_portaudio_backend(pa);
  audio::CaptureLoop loop{state, *backend, clock};
  void run(std::chrono::milliseconds d) {
    for (auto n = d / 10ms; n > 0; --n) {
      pa->deliver();
      ASSERT_TRUE(loop.pass());
      clock.advance(10ms);
    }
  }
};

std::string fields_of(const logging::Capture& log, std::string_view message) {
  std::string out;
  for (const auto& e : log.events()) {
    if (e.message == message) out += e.fields + "\n";
  }
  return out;
}

// Started without a microphone; a headset plugged in two seconds later is
// opened at the next look; unplugged, the capture follows the default device
// the system has then, itself plugged in after PortAudio first started.
TEST(PortAudioFakeHostTest, ADevicePluggedInLaterIsOpenedAndTheNewDefaultFollowed) {
  logging::Capture log;
  HostRig rig;
  rig.run(2000ms);  // looks at 0, 0.5 and 1.5 s find nothing
  EXPECT_FALSE(rig.loop.streaming());
  EXPECT_EQ(log.count(logging::Level::error, "the microphone could not be opened; trying again"), 1U);
  EXPECT_THAT(fields_of(log, "the microphone could not be opened; trying again"), HasSubstr("no input device available"));

  rig.pa->plugged.push_back({"Headset Microphone (USB Audio)", 1, 48000});
  rig.pa->default_device = 0;
  rig.run(1490ms);  // the next look is due at 3.5 s
  EXPECT_FALSE(rig.loop.streaming());
  rig.run(20ms);
  ASSERT_TRUE(rig.loop.streaming());
  EXPECT_EQ(rig.loop.stream()->device_name, "Headset Microphone (USB Audio)");
  EXPECT_THAT(fields_of(log, "microphone open again"), HasSubstr("Headset Microphone (USB Audio)"));
  rig.run(1000ms);
  EXPECT_NEAR(static_cast<double>(rig.state.pushed.load()), 16000.0, 320.0);

  // A desk microphone plugged in, then the headset pulled out: the system's
  // default is the desk microphone now.
  rig.pa->plugged.push_back({"Desk Microphone", 2, 44100});
  rig.run(500ms);
  rig.pa->unplug_open_device();
  rig.run(20ms);
  EXPECT_FALSE(rig.loop.streaming());
  rig.run(500ms);  // reopened 0.5 s after the stream went
  ASSERT_TRUE(rig.loop.streaming());
  EXPECT_EQ(rig.loop.stream()->device_name, "Desk Microphone");
  EXPECT_EQ(rig.pa->opened, (std::vector<std::string>{"Headset Microphone (USB Audio)", "Desk Microphone"}));
  EXPECT_EQ(log.count(logging::Level::warn, "input stream invalidated and must be rebuilt"), 1U);
  EXPECT_EQ(log.count(logging::Level::warn, "the microphone stopped delivering audio; opening it again"), 1U);
  EXPECT_THAT(fields_of(log, "the microphone stopped delivering audio; opening it again"), HasSubstr("stalled=false"));
  EXPECT_EQ(log.count(logging::Level::info, "microphone open again"), 2U);
  EXPECT_THAT(fields_of(log, "microphone open again"), HasSubstr("Desk Microphone"));
  EXPECT_EQ(log.count(logging::Level::error, "the microphone could not be opened; trying again"), 1U);
  EXPECT_FALSE(rig.pa->terminated_under_a_stream);
}

}  // namespace
}  // namespace avrel::platform::audio_device
