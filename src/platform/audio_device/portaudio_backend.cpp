/*
 * Captures from the default input device through PortAudio, delivering float samples to a sink on
 * PortAudio's own thread. The backend looks up the device first and remembers its index and
 * latency, then opens and starts a stream with them, so default_input must succeed before start is
 * called. Library calls go through a replaceable interface, held together with a count of open
 * streams that the backend and its inputs share. That count blocks a restart of PortAudio while a
 * stream is open. Failures are translated into capture errors, with the host's own codes consulted
 * when PortAudio has none that fits.
 */
#include <avrel/platform/audio_device.hpp>
#include <avrel/platform/portaudio_calls.hpp>

#include <string>

#include <avrel/common/saturating_cast.hpp>

#include "portaudio_host.hpp"

namespace avrel::platform::audio_device {
namespace {

// The library itself.
class RealPortAudio final : public PortAudioCalls {
 public:
  PaError initialize() override { return Pa_Initialize(); }
  PaError terminate() override { return Pa_Terminate(); }
  PaDeviceIndex default_input_device() override { return host::default_input_device(); }
  const PaDeviceInfo* device_info(PaDeviceIndex index) override { return Pa_GetDeviceInfo(index); }
  PaError open_stream(PaStream** stream, const PaStreamParameters& input, double rate, unsigned long frames,
                      PaStreamCallback* callback, void* user) override {
    // The null output parameters make this an input-only stream.
    return Pa_OpenStream(stream, &input, nullptr, rate, frames, paNoFlag, callback, user);
  }
  PaError set_finished_callback(PaStream* stream, PaStreamFinishedCallback* callback) override {
    return Pa_SetStreamFinishedCallback(stream, callback);
  }
  PaError start_stream(PaStream* stream) override { return Pa_StartStream(stream); }
  void stop_and_close(PaStream* stream) override {
    // Stopping comes first: Pa_StopStream waits for pending buffers, so the audio callback is no
    // longer running when the stream is closed.
    Pa_StopStream(stream);
    Pa_CloseStream(stream);
  }
  const char* error_text(PaError error) override { return Pa_GetErrorText(error); }
  const PaHostErrorInfo* last_host_error() override { return Pa_GetLastHostErrorInfo(); }
};

// PortAudio's own codes first, then the host's (each system's file reads those).
CaptureError map_open_error(PortAudioCalls& pa, PaError err) {
  if (err == paDeviceUnavailable || err == paInvalidDevice) {
    return CaptureError{CaptureError::Kind::NoDevice, {}};
  }
  if (err == paInvalidSampleRate || err == paSampleFormatNotSupported || err == paInvalidChannelCount) {
    return CaptureError{CaptureError::Kind::NoConfiguration, {}};
  }
  // PortAudio's last host error is meaningful only for this code, so it is not consulted for
  // others. On Linux, for instance, a host code of -EBUSY becomes Busy; a host code that is not
  // recognised falls through to the text below.
  if (err == paUnanticipatedHostError) {
    const PaHostErrorInfo* info = pa.last_host_error();
    if (info != nullptr) {
      if (const auto kind = host::kind_of_host_error(*info)) return CaptureError{*kind, {}};
    }
  }
  const char* text = pa.error_text(err);
  return CaptureError{CaptureError::Kind::OpenFailed, text != nullptr ? text : "unknown error"};
}

// What the backend and its open streams share: the calls, and how many
// streams are open (PortAudio is never started afresh under one).
struct Library {
  std::shared_ptr<PortAudioCalls> calls;
  int open_streams = 0;
};

class PortAudioInput final : public RunningInput {
 public:
  PortAudioInput(std::shared_ptr<Library> library, std::shared_ptr<DeviceSink> sink)
      : library_(std::move(library)), sink_(std::move(sink)) {}
  // The stream is stopped in the destructor body, before the members are destroyed, so callbacks
  // still find a live sink. After a failed open stream_ is still null, and neither the close nor
  // the decrement happens.
  ~PortAudioInput() override {
    if (stream_ != nullptr) {
      library_->calls->stop_and_close(stream_);
      --library_->open_streams;
    }
  }
  // Taking the stream and raising the count belong together, since the destructor undoes both on
  // the strength of stream_ alone.
  void opened(PaStream* stream) {
    stream_ = stream;
    ++library_->open_streams;
  }
  std::shared_ptr<Library> library_;
  PaStream* stream_ = nullptr;
  std::shared_ptr<DeviceSink> sink_;
  // Must be set before the stream is opened, as the callback multiplies by it to size its span.
  std::uint32_t channels_ = 1;
};

// The device thread: PortAudio delivers 32-bit float frames, handed on whole.
int on_audio(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
             PaStreamCallbackFlags, void* user) {
  auto* self = static_cast<PortAudioInput*>(user);
  if (input != nullptr) {
    // PortAudio counts frames, while the span counts samples: 1024 frames of 2 channels make 2048
    // floats. The span covers PortAudio's buffer, which is valid only during this call, so a sink
    // must copy what it wants to keep.
    self->sink_->on_f32(std::span<const float>(static_cast<const float*>(input), frames * self->channels_));
  }
  return paContinue;
}

// PortAudio ends a stream whose device went away; that is the invalidation.
void on_finished(void* user) {
  static_cast<PortAudioInput*>(user)->sink_->on_error(StreamErrorKind::Invalidated,
                                                      "the input stream ended");
}

class PortAudioBackend final : public CaptureBackend {
 public:
  // The initialiser for initialised_ uses library_, so library_ has to stay declared before it.
  explicit PortAudioBackend(std::shared_ptr<PortAudioCalls> calls)
      : library_(std::make_shared<Library>(Library{std::move(calls), 0})),
        initialised_(library_->calls->initialize() == paNoError) {}
  ~PortAudioBackend() override {
    if (initialised_) library_->calls->terminate();
  }

  std::expected<DeviceInfo, CaptureError> default_input() override {
    // PortAudio's device list is the one it made when it started: a later
    // look (after a failure, or once the device went away) starts it afresh.
    if (!fresh_ && library_->open_streams == 0) {
      // PortAudio counts nested initialisations, so without this terminate the next initialize
      // would keep the old device list. It is skipped after a failed initialize, which must not be
      // paired with a terminate.
      if (initialised_) library_->calls->terminate();
      initialised_ = library_->calls->initialize() == paNoError;
    }
    // Cleared even when the look fails, so the next call restarts PortAudio and can recover from a
    // failed initialisation.
    fresh_ = false;
    if (!initialised_) {
      return std::unexpected(CaptureError{CaptureError::Kind::NoDevice, {}});
    }
    PortAudioCalls& pa = *library_->calls;
    const PaDeviceIndex index = pa.default_input_device();
    const PaDeviceInfo* info = index == paNoDevice ? nullptr : pa.device_info(index);
    if (info == nullptr) {
      return std::unexpected(CaptureError{CaptureError::Kind::NoDevice, {}});
    }
    if (info->maxInputChannels <= 0) {
      return std::unexpected(CaptureError{CaptureError::Kind::OpenFailed, "Device does not support input"});
    }
    DeviceInfo device;
    device.name = info->name != nullptr && info->name[0] != '\0' ? info->name : "unknown";
    device.channels = host::channels_to_open(info->maxInputChannels);
    device.rate = info->defaultSampleRate > 0 ? common::saturating_cast<std::uint32_t>(info->defaultSampleRate) : 0;
    device.format = SampleFormat::F32;
    // Kept for start, because DeviceInfo carries neither the index nor the latency.
    index_ = index;
    latency_ = info->defaultLowInputLatency;
    if (device.rate == 0) {
      return std::unexpected(CaptureError{CaptureError::Kind::NoConfiguration, {}});
    }
    return device;
  }

  std::expected<std::unique_ptr<RunningInput>, CaptureError> start(
      const DeviceInfo& device, std::shared_ptr<DeviceSink> sink) override {
    PortAudioCalls& pa = *library_->calls;
    PaStreamParameters params{};
    params.device = index_;
    params.channelCount = static_cast<int>(device.channels);
    params.sampleFormat = paFloat32;
    params.suggestedLatency = latency_;
    // The callbacks receive this object's raw address. It lives on the heap, so the address stays
    // the same when the unique_ptr is returned to the caller, who ends the stream by destroying
    // it.
    auto input = std::make_unique<PortAudioInput>(library_, std::move(sink));
    input->channels_ = device.channels;
    PaStream* stream = nullptr;
    // Buffers of at most the converter's scratch size keep each callback one piece.
    const PaError opened = pa.open_stream(&stream, params, device.rate, 1024, on_audio, input.get());
    if (opened != paNoError) {
      return std::unexpected(map_open_error(pa, opened));
    }
    // Ownership passes to the input before the stream is started, so that a failed start also
    // closes the stream and restores the count.
    input->opened(stream);
    pa.set_finished_callback(stream, on_finished);
    const PaError started = pa.start_stream(stream);
    if (started != paNoError) {
      CaptureError e = map_open_error(pa, started);
      // The shared mapping calls an unrecognised failure OpenFailed; here it happened while
      // starting. More specific kinds, such as Busy or PermissionDenied, are kept.
      if (e.kind == CaptureError::Kind::OpenFailed) {
        e.kind = CaptureError::Kind::StartFailed;
      }
      return std::unexpected(e);  // the input's destructor closes the stream
    }
    return input;
  }

 private:
  std::shared_ptr<Library> library_;
  bool initialised_;
  bool fresh_ = true;  // started just now, its device list current
  PaDeviceIndex index_ = paNoDevice;
  PaTime latency_ = 0.05;
};

}  // namespace

std::unique_ptr<CaptureBackend> make_portaudio_backend(std::shared_ptr<PortAudioCalls> calls) {
  return std::make_unique<PortAudioBackend>(std::move(calls));
}

std::unique_ptr<CaptureBackend> make_portaudio_backend() {
  return make_portaudio_backend(std::make_shared<RealPortAudio>());
}

}  // namespace avrel::platform::audio_device
