// The core's microphone over the audio module's capture state and loop.

#include <avrel/core/voice/voice_microphone.hpp>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <avrel/audio/capture.hpp>
#include <avrel/audio/fake_device.hpp>
#include <avrel/audio/wav.hpp>
#include <avrel/platform/audio_device.hpp>
#include <avrel/platform/file_io.hpp>
#include <avrel/platform/thread.hpp>
#include <avrel/common/path_text.hpp>

namespace avrel::core::voice {

namespace {

class CaptureMicrophone final : public Microphone {
 public:
  CaptureMicrophone(std::string name, std::shared_ptr<audio::CaptureBackend> backend, std::function<void()> pump,
                    common::Clock& clock)
      : Microphone(std::move(name)), backend_(std::move(backend)), pump_(std::move(pump)), clock_(clock) {}

  ~CaptureMicrophone() override {
    state_.running.store(false);
    if (thread_.joinable()) thread_.join();
  }
  CaptureMicrophone(const CaptureMicrophone&) = delete;
  CaptureMicrophone& operator=(const CaptureMicrophone&) = delete;

  // The thread's start; the system's reason when it cannot be started.
  std::expected<void, std::string> start() {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
      return std::unexpected(std::string(e.what()));
    }
    return {};
  }

  void begin_transmission() override { audio::voice::begin_transmission(state_); }
  std::vector<float> end_transmission() override { return audio::voice::end_transmission(state_); }

 private:
  void run() {
    platform::thread::set_thread_name("avrel-capture");
    audio::CaptureLoop loop(state_, *backend_, clock_);
    for (;;) {
      if (pump_) pump_();
      if (!loop.pass()) break;
      clock_.sleep_blocking(std::chrono::milliseconds(10));
    }
  }

  audio::CaptureState state_;
  std::shared_ptr<audio::CaptureBackend> backend_;
  std::function<void()> pump_;
  common::Clock& clock_;
  std::thread thread_;
};

std::expected<std::vector<std::uint8_t>, std::string> read_capture_file(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) return std::unexpected(fmt::format("the capture file {} could not be read: {}.", common::text::path_text(file), ec.message()));
  if (size > CAPTURE_WAV_LIMIT) {
    return std::unexpected(fmt::format("the capture file {} is larger than {} bytes.", common::text::path_text(file), CAPTURE_WAV_LIMIT));
  }
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    return std::unexpected(fmt::format("the capture file {} could not be read.", common::text::path_text(file)));
  }
  return bytes;
}

// The capture file as audio: read within the size limit, parsed, and holding
// at least one frame.
std::expected<audio::wav::Clip, std::string> read_capture_clip(const std::filesystem::path& file) {
  auto bytes = read_capture_file(file);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto clip = audio::wav::parse(*bytes);
  if (!clip) {
    return std::unexpected(fmt::format("the capture file {} is not a usable WAV file: {}", common::text::path_text(file), clip.error()));
  }
  if (clip->frames() == 0) return std::unexpected(fmt::format("the capture file {} holds no audio.", common::text::path_text(file)));
  return std::move(*clip);
}

using platform::file_io::FileVersion;
using platform::file_io::version_of;

// Each version of the file once from its start, silence otherwise; frames
// are due as real time passes, delivered in blocks of 10 ms on the capture
// thread (pump).
class OnceWavBackend final : public audio::CaptureBackend {
 public:
  OnceWavBackend(std::filesystem::path file, audio::wav::Clip clip, std::optional<FileVersion> version,
                 common::Clock& clock)
      : file_(std::move(file)), clip_(std::move(clip)), version_(version), clock_(clock),
        checked_(clock.now()) {}

  std::expected<audio::DeviceInfo, audio::CaptureError> default_input() override {
    return audio::DeviceInfo{"wav file " + common::text::path_text(file_.filename()), clip_.channels, clip_.rate,
                             clip_.encoding == audio::wav::Encoding::Float32 ? audio::SampleFormat::F32
                                                                             : audio::SampleFormat::I16};
  }

  std::expected<std::unique_ptr<audio::RunningInput>, audio::CaptureError> start(
      const audio::DeviceInfo&, std::shared_ptr<audio::DeviceSink> sink) override {
    sink_ = std::move(sink);
    started_ = clock_.now();
    frames_done_ = 0;
    dead_ = false;
    return std::make_unique<audio::RunningInput>();
  }

  void pump() {
    if (!sink_ || dead_) return;
    const auto now = clock_.now();
    if (now - checked_ >= std::chrono::milliseconds(20)) {
      checked_ = now;
      take_new_version();
      if (dead_) return;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - started_).count();
    const auto due = static_cast<std::uint64_t>(elapsed < 0 ? 0 : elapsed) * clip_.rate / 1'000'000'000ULL;
    const std::uint64_t block = std::max<std::uint64_t>(1, clip_.rate / 100);
    const std::size_t ch = clip_.channels;
    while (due - frames_done_ >= block) {
      frames_done_ += block;
      std::uint64_t left = block;
      while (left > 0) {
        const std::size_t in_file = position_ < clip_.frames() ? clip_.frames() - position_ : 0;
        if (in_file == 0) {
          const auto n = static_cast<std::size_t>(left) * ch;
          if (clip_.encoding == audio::wav::Encoding::Float32) {
            quiet_f32_.assign(n, 0.0F);
            sink_->on_f32(quiet_f32_);
          } else {
            quiet_i16_.assign(n, 0);
            sink_->on_i16(quiet_i16_);
          }
          break;
        }
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, in_file));
        if (clip_.encoding == audio::wav::Encoding::Float32) {
          sink_->on_f32(std::span<const float>(clip_.float32).subspan(position_ * ch, n * ch));
        } else {
          sink_->on_i16(std::span<const std::int16_t>(clip_.pcm16).subspan(position_ * ch, n * ch));
        }
        position_ += n;
        left -= n;
      }
    }
  }

 private:
  void take_new_version() {
    const auto version = version_of(file_);
    if (!version || version == version_) return;
    // A version that cannot be read yet (Windows refuses a file that another
    // program is renaming into place) is tried again at the next look, not
    // taken as heard: the call would otherwise be silence.
    auto bytes = read_capture_file(file_);
    if (!bytes) return;
    version_ = version;
    auto clip = audio::wav::parse(*bytes);
    if (!clip || clip->frames() == 0) return;
    const bool same_format = clip->rate == clip_.rate && clip->channels == clip_.channels &&
                             (clip->encoding == audio::wav::Encoding::Float32) ==
                                 (clip_.encoding == audio::wav::Encoding::Float32);
    clip_ = std::move(*clip);
    position_ = 0;
    if (!same_format) {
      // As a device whose format changed: the capture opens it again.
      dead_ = true;
      sink_->on_error(audio::StreamErrorKind::Invalidated, "the capture file changed its format");
    }
  }

  std::filesystem::path file_;
  audio::wav::Clip clip_;
  std::optional<FileVersion> version_;
  common::Clock& clock_;
  common::Instant checked_;
  common::Instant started_{};
  std::shared_ptr<audio::DeviceSink> sink_;
  std::uint64_t frames_done_ = 0;
  std::size_t position_ = 0;
  bool dead_ = false;
  std::vector<std::int16_t> quiet_i16_;
  std::vector<float> quiet_f32_;
};

}  // namespace

std::expected<std::shared_ptr<Microphone>, std::string> open_microphone_on(
    std::shared_ptr<audio::CaptureBackend> backend, std::function<void()> pump, common::Clock& clock) {
  if (!backend) return std::unexpected(std::string("no capture backend is available."));
  std::string name;
  {
    // Opened once for its name only: the capture thread opens it itself.
    auto opened = audio::capture::open_default_input(*backend);
    if (!opened) return std::unexpected(opened.error().text());
    name = opened->device_name;
  }
  auto mic = std::make_shared<CaptureMicrophone>(std::move(name), std::move(backend), std::move(pump), clock);
  if (auto started = mic->start(); !started) return std::unexpected(std::move(started.error()));
  return std::shared_ptr<Microphone>(std::move(mic));
}

std::expected<std::shared_ptr<Microphone>, std::string> open_wav_microphone(const std::filesystem::path& file,
                                                                            common::Clock& clock) {
  auto clip = read_capture_clip(file);
  if (!clip) return std::unexpected(std::move(clip.error()));
  audio::FakeDeviceScript script;
  script.loop = true;
  script.name = "wav file " + common::text::path_text(file.filename());
  auto backend = std::make_shared<audio::FakeCaptureBackend>(std::move(*clip), clock, std::move(script));
  // The pump runs on the capture thread only, like a device's callbacks.
  std::function<void()> pump = [raw = backend.get()] { raw->pump(); };
  return open_microphone_on(std::move(backend), std::move(pump), clock);
}

std::expected<std::shared_ptr<Microphone>, std::string> open_wav_microphone_once(const std::filesystem::path& file,
                                                                                 common::Clock& clock) {
  const auto version = version_of(file);
  auto clip = read_capture_clip(file);
  if (!clip) return std::unexpected(std::move(clip.error()));
  auto backend = std::make_shared<OnceWavBackend>(file, std::move(*clip), version, clock);
  std::function<void()> pump = [raw = backend.get()] { raw->pump(); };
  return open_microphone_on(std::move(backend), std::move(pump), clock);
}

std::expected<std::shared_ptr<Microphone>, std::string> open_microphone(const main::Environment& env) {
  const auto wav = env.text(CAPTURE_WAV_VARIABLE);
  if (wav && !wav->empty()) {
    if (env.text(CAPTURE_WAV_ONCE_VARIABLE).value_or("") == "1") {
      return open_wav_microphone_once(common::text::path_of_text(*wav), common::system_clock());
    }
    return open_wav_microphone(common::text::path_of_text(*wav), common::system_clock());
  }
  std::shared_ptr<audio::CaptureBackend> backend = platform::audio_device::make_portaudio_backend();
  return open_microphone_on(std::move(backend), {}, common::system_clock());
}

}  // namespace avrel::core::voice
