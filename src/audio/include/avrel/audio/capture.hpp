#pragma once
// Microphone capture: the device delivers audio on its own thread; the audio
// is reduced to one channel at 16,000 Hz as it arrives and written into a
// lock-free ring; the capture thread moves it every 10 ms into the
// transmission buffer (key held) or the 1.5 s pre-roll, and reopens the
// microphone when it fails or goes quiet.

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <avrel/audio/clock.hpp>
#include <avrel/platform/capture_backend.hpp>

namespace avrel::audio {

inline constexpr std::uint32_t CAPTURE_RATE = 16'000;
inline constexpr std::size_t SAMPLE_RING_CAPACITY = 32'000;
inline constexpr std::size_t PREROLL_SAMPLES = 24'000;
inline constexpr std::size_t TRANSMISSION_CAP = 480'000;

// Single-producer single-consumer ring of floats; lock-free on both ends.
class SampleRing {
 public:
  explicit SampleRing(std::size_t capacity = SAMPLE_RING_CAPACITY);
  // Producer: false when full (the sample is not written).
  bool push(float x) noexcept;
  // Consumer (ring::pop_all): appends every waiting sample, gives their count.
  std::size_t pop_all(std::vector<float>& out);
  std::size_t capacity() const noexcept { return buffer_.size() - 1; }

 private:
  std::vector<float> buffer_;
  alignas(64) std::atomic<std::size_t> head_{0};  // next write
  alignas(64) std::atomic<std::size_t> tail_{0};  // next read
};

class PrerollRing {
 public:
  PrerollRing(std::uint32_t rate, std::uint32_t milliseconds);
  void write(float x) noexcept;
  std::size_t filled() const noexcept { return filled_; }
  std::size_t capacity() const noexcept { return buffer_.size(); }
  // ring::drain_preroll: the filled samples oldest first; the ring is empty after.
  std::vector<float> drain();

 private:
  std::vector<float> buffer_;
  std::size_t write_ = 0;
  std::size_t filled_ = 0;
  std::uint32_t rate_;
};

// The device interface lives with the platform's audio device; its names are
// the capture's own.
using platform::audio_device::CaptureBackend;
using platform::audio_device::CaptureError;
using platform::audio_device::DeviceInfo;
using platform::audio_device::DeviceSink;
using platform::audio_device::RunningInput;
using platform::audio_device::SampleFormat;
using platform::audio_device::StreamErrorKind;

struct StreamStats {
  std::atomic<std::uint64_t> pushed{0};
  std::atomic<std::uint64_t> dropped{0};
  std::atomic<bool> invalidated{false};
};

// Channel choice, the 7 kHz low-pass and the decimation to 16,000 Hz, as the
// device callback runs them (public so the converter can be tested alone).
class Converter {
 public:
  Converter(std::uint32_t device_rate, std::uint32_t channels);
  // One piece of interleaved float frames (at most SCRATCH_FRAMES); each output
  // sample goes to `emit`.
  template <class Emit>
  void run(std::span<const float> interleaved, Emit&& emit) noexcept;
  std::uint32_t selected_channel() const noexcept { return selected_; }

  static constexpr std::size_t SCRATCH_FRAMES = 4'096;

 private:
  struct Section {
    float b0 = 1.0F, b1 = 0.0F, b2 = 0.0F, a1 = 0.0F, a2 = 0.0F;
    float x1 = 0.0F, x2 = 0.0F, y1 = 0.0F, y2 = 0.0F;  // direct form I
  };
  void choose_channel(std::span<const float> interleaved, std::size_t frames) noexcept;
  static float step(Section& s, float x) noexcept;

  std::uint32_t rate_;
  std::uint32_t channels_;
  std::uint32_t selected_ = 0;
  std::vector<double> energy_;
  std::array<Section, 2> sections_{};
  std::uint64_t phase_ = 0;
};

// What opening the microphone gives.
struct CaptureStream {
  std::unique_ptr<RunningInput> input;
  std::shared_ptr<SampleRing> ring;
  std::shared_ptr<StreamStats> stats;
  std::shared_ptr<DeviceSink> sink;
  std::uint32_t device_rate = 0;
  std::uint32_t output_rate = CAPTURE_RATE;
  std::uint32_t channels = 0;
  std::string device_name;
};

namespace capture {
inline constexpr std::string_view LOG_TARGET = "avrel_audio::capture";
std::expected<CaptureStream, CaptureError> open_default_input(CaptureBackend& backend);
}  // namespace capture

// Shared by the capture thread and the session.
class CaptureState {
 public:
  CaptureState();

  std::atomic<std::uint64_t> pushed{0};
  std::atomic<std::uint64_t> dropped{0};
  std::atomic<bool> keyed{false};
  std::atomic<bool> running{true};

 private:
  friend class CaptureLoop;
  friend void begin_transmission_impl(CaptureState&);
  friend std::vector<float> end_transmission_impl(CaptureState&);
  std::mutex transmission_m_;
  std::vector<float> transmission_;
  std::mutex preroll_m_;
  PrerollRing preroll_;
};

// The capture thread's body, one pass at a time (tests step it in virtual time).
class CaptureLoop {
 public:
  CaptureLoop(CaptureState& state, CaptureBackend& backend, Clock& clock);
  ~CaptureLoop();
  // One pass; false once running was cleared (the stream is closed then).
  bool pass();
  bool streaming() const noexcept { return stream_.has_value(); }
  const CaptureStream* stream() const noexcept { return stream_ ? &*stream_ : nullptr; }

 private:
  CaptureState& state_;
  CaptureBackend& backend_;
  Clock& clock_;
  std::optional<CaptureStream> stream_;
  std::vector<float> scratch_;
  Instant reopen_at_{};
  Duration backoff_;
  bool last_open_failed_ = false;
  bool dropped_as_stalled_ = false;
  Instant last_data_{};
  std::uint64_t stream_pushed_seen_ = 0;
  std::uint64_t earlier_pushed_ = 0;
  std::uint64_t earlier_dropped_ = 0;
};

namespace voice {
// The capture thread's loop: a pass, then a 10 ms sleep, until running is cleared.
void capture_loop(CaptureState& state, CaptureBackend& backend, Clock& clock);
// Starts the thread "avrel-capture" running capture_loop.
std::thread start_capture_thread(CaptureState& state, CaptureBackend& backend, Clock& clock);
void begin_transmission(CaptureState& state);
std::vector<float> end_transmission(CaptureState& state);
}  // namespace voice

// ---- converter, inline because the device callback runs it per frame ----

inline float Converter::step(Section& s, float x) noexcept {
  float y = s.b0 * x + s.b1 * s.x1 + s.b2 * s.x2 - s.a1 * s.y1 - s.a2 * s.y2;
  s.x2 = s.x1;
  s.x1 = x;
  s.y2 = s.y1;
  s.y1 = (y > -1e-20F && y < 1e-20F) ? 0.0F : y;  // no denormal feedback
  return y;
}

template <class Emit>
void Converter::run(std::span<const float> interleaved, Emit&& emit) noexcept {
  const std::size_t frames = channels_ == 0 ? 0 : interleaved.size() / channels_;
  if (channels_ > 1) {
    choose_channel(interleaved, frames);
  }
  for (std::size_t f = 0; f < frames; ++f) {
    float x = interleaved[f * channels_ + selected_];
    x = step(sections_[0], x);
    x = step(sections_[1], x);
    phase_ += CAPTURE_RATE;
    if (phase_ >= rate_) {
      phase_ -= rate_;
      emit(x);
    }
  }
}

}  // namespace avrel::audio
