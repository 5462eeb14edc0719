// The core's microphone over the audio module's capture state and loop.

#include <avrel/core/voice/voice_microphone.hpp>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <avrel/audio/capture.hpp>
#include <avrel/audio/fake_device.hpp>
#include <avrel/audio/wav.hpp>
#include <avrel/platform/audio_device.hpp>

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
    pthread_setname_np(pthread_self(), "avrel-capture");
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
  if (ec) return std::unexpected(fmt::format("the capture file {} could not be read: {}.", file.string(), ec.message()));
  if (size > CAPTURE_WAV_LIMIT) {
    return std::unexpected(fmt::format("the capture file {} is larger than {} bytes.", file.string(), CAPTURE_WAV_LIMIT));
  }
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    return std::unexpected(fmt::format("the capture file {} could not be read.", file.string()));
  }
  return bytes;
}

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
  auto bytes = read_capture_file(file);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto clip = audio::wav::parse(*bytes);
  if (!clip) {
    return std::unexpected(fmt::format("the capture file {} is not a usable WAV file: {}", file.string(), clip.error()));
  }
  if (clip->frames() == 0) return std::unexpected(fmt::format("the capture file {} holds no audio.", file.string()));
  audio::FakeDeviceScript script;
  script.loop = true;
  script.name = "wav file " + file.filename().string();
  auto backend = std::make_shared<audio::FakeCaptureBackend>(std::move(*clip), clock, std::move(script));
  // The pump runs on the capture thread only, like a device's callbacks.
  std::function<void()> pump = [raw = backend.get()] { raw->pump(); };
  return open_microphone_on(std::move(backend), std::move(pump), clock);
}

std::expected<std::shared_ptr<Microphone>, std::string> open_microphone(const main::Environment& env) {
  const auto wav = env.text(CAPTURE_WAV_VARIABLE);
  if (wav && !wav->empty()) return open_wav_microphone(std::filesystem::path(*wav), common::system_clock());
  std::shared_ptr<audio::CaptureBackend> backend = platform::audio_device::make_portaudio_backend();
  return open_microphone_on(std::move(backend), {}, common::system_clock());
}

}  // namespace avrel::core::voice
