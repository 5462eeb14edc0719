#pragma once
// A capture device fed from a WAV file, for tests and demos: it delivers the
// file's frames (at the file's rate and channel count) as virtual time
// passes, and can be scripted to stall, to lose the stream, to be absent or
// to refuse opens.

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <avrel/audio/capture.hpp>
#include <avrel/audio/clock.hpp>
#include <avrel/audio/wav.hpp>

namespace avrel::audio {

struct FakeDeviceScript {
  // Times are measured from the backend's creation.
  std::vector<std::pair<Duration, Duration>> stalls;  // [from, to): nothing is delivered
  std::vector<Duration> losses;                       // the stream reports itself invalidated, then falls silent
  std::vector<std::pair<Duration, Duration>> absent;  // [from, to): opens fail with "no input device"
  std::uint32_t failing_opens = 0;                    // the first opens fail with open_error
  CaptureError open_error{CaptureError::Kind::Busy, {}};
  bool loop = true;  // start again at the end of the file
  std::string name = "fake microphone";
};

class FakeCaptureBackend final : public CaptureBackend {
 public:
  FakeCaptureBackend(wav::Clip clip, Clock& clock, FakeDeviceScript script = {});

  std::expected<DeviceInfo, CaptureError> default_input() override;
  std::expected<std::unique_ptr<RunningInput>, CaptureError> start(const DeviceInfo& device,
                                                                   std::shared_ptr<DeviceSink> sink) override;

  // Delivers what the device would have delivered up to now, in callbacks
  // of 10 ms, on the calling thread.
  void pump();
  // Read by a test while the capture thread opens the device.
  std::uint32_t opens() const noexcept { return opens_.load(); }

 private:
  struct Live;
  class Input;
  Duration since_creation() const;
  bool within(const std::vector<std::pair<Duration, Duration>>& windows, Duration at) const;

  wav::Clip clip_;
  Clock& clock_;
  FakeDeviceScript script_;
  Instant created_;
  std::atomic<std::uint32_t> opens_{0};
  std::uint32_t attempts_ = 0;
  std::shared_ptr<Live> live_;
};

}  // namespace avrel::audio
