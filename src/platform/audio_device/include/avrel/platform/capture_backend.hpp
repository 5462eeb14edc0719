#pragma once
// An audio input device as the capture sees it: the default input's
// description, a running stream, and the sink the device thread calls. The
// PortAudio backend implements it; tests feed a file through it.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace avrel::platform::audio_device {

struct CaptureError {
  enum class Kind : std::uint8_t { NoDevice, PermissionDenied, NoConfiguration, OpenFailed, StartFailed, Busy };
  Kind kind = Kind::NoDevice;
  std::string detail;  // the library's text for OpenFailed and StartFailed
  std::string text() const;
  friend bool operator==(const CaptureError&, const CaptureError&) = default;
};

enum class SampleFormat : std::uint8_t { I16, U16, F32 };

struct DeviceInfo {
  std::string name;  // "unknown" when the device has none
  std::uint32_t channels = 0;
  std::uint32_t rate = 0;
  SampleFormat format = SampleFormat::F32;
};

enum class StreamErrorKind : std::uint8_t { DeviceChanged, Invalidated, Other };

// What a backend calls on its device thread. The data calls never lock and
// never allocate.
class DeviceSink {
 public:
  virtual ~DeviceSink() = default;
  virtual void on_i16(std::span<const std::int16_t> interleaved) noexcept = 0;
  virtual void on_u16(std::span<const std::uint16_t> interleaved) noexcept = 0;
  virtual void on_f32(std::span<const float> interleaved) noexcept = 0;
  virtual void on_error(StreamErrorKind kind, std::string_view text) noexcept = 0;
};

// A running input stream; destroying it stops the device.
class RunningInput {
 public:
  virtual ~RunningInput() = default;
};

// The capture library seen from here: the PortAudio backend in real use, the
// file-fed fake device in tests.
class CaptureBackend {
 public:
  virtual ~CaptureBackend() = default;
  virtual std::expected<DeviceInfo, CaptureError> default_input() = 0;
  // Builds and starts the stream; the sink outlives it.
  virtual std::expected<std::unique_ptr<RunningInput>, CaptureError> start(const DeviceInfo& device,
                                                                           std::shared_ptr<DeviceSink> sink) = 0;
};

}  // namespace avrel::platform::audio_device
