#include <avrel/platform/audio_device.hpp>

#include <string>

#include <portaudio.h>

#include <avrel/common/saturating_cast.hpp>

#include "portaudio_host.hpp"

namespace avrel::platform::audio_device {
namespace {

// PortAudio's own codes first, then the host's (each system's file reads those).
CaptureError map_open_error(PaError err) {
  if (err == paDeviceUnavailable || err == paInvalidDevice) {
    return CaptureError{CaptureError::Kind::NoDevice, {}};
  }
  if (err == paInvalidSampleRate || err == paSampleFormatNotSupported || err == paInvalidChannelCount) {
    return CaptureError{CaptureError::Kind::NoConfiguration, {}};
  }
  if (err == paUnanticipatedHostError) {
    const PaHostErrorInfo* info = Pa_GetLastHostErrorInfo();
    if (info != nullptr) {
      if (const auto kind = host::kind_of_host_error(*info)) return CaptureError{*kind, {}};
    }
  }
  return CaptureError{CaptureError::Kind::OpenFailed, Pa_GetErrorText(err)};
}

class PortAudioInput final : public RunningInput {
 public:
  PortAudioInput(PaStream* stream, std::shared_ptr<DeviceSink> sink) : stream_(stream), sink_(std::move(sink)) {}
  ~PortAudioInput() override {
    Pa_StopStream(stream_);
    Pa_CloseStream(stream_);
  }
  PaStream* stream_;
  std::shared_ptr<DeviceSink> sink_;
  std::uint32_t channels_ = 1;
};

// The device thread: PortAudio delivers 32-bit float frames, handed on whole.
int on_audio(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
             PaStreamCallbackFlags, void* user) {
  auto* self = static_cast<PortAudioInput*>(user);
  if (input != nullptr) {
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
  PortAudioBackend() : initialised_(Pa_Initialize() == paNoError) {}
  ~PortAudioBackend() override {
    if (initialised_) {
      Pa_Terminate();
    }
  }

  std::expected<DeviceInfo, CaptureError> default_input() override {
    if (!initialised_) {
      return std::unexpected(CaptureError{CaptureError::Kind::NoDevice, {}});
    }
    const PaDeviceIndex index = host::default_input_device();
    const PaDeviceInfo* info = index == paNoDevice ? nullptr : Pa_GetDeviceInfo(index);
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
    index_ = index;
    latency_ = info->defaultLowInputLatency;
    if (device.rate == 0) {
      return std::unexpected(CaptureError{CaptureError::Kind::NoConfiguration, {}});
    }
    return device;
  }

  std::expected<std::unique_ptr<RunningInput>, CaptureError> start(
      const DeviceInfo& device, std::shared_ptr<DeviceSink> sink) override {
    PaStreamParameters params{};
    params.device = index_;
    params.channelCount = static_cast<int>(device.channels);
    params.sampleFormat = paFloat32;
    params.suggestedLatency = latency_;
    auto input = std::make_unique<PortAudioInput>(nullptr, std::move(sink));
    input->channels_ = device.channels;
    PaStream* stream = nullptr;
    // Buffers of at most the converter's scratch size keep each callback one piece.
    const PaError opened = Pa_OpenStream(&stream, &params, nullptr, device.rate, 1024, paNoFlag, on_audio, input.get());
    if (opened != paNoError) {
      return std::unexpected(map_open_error(opened));
    }
    input->stream_ = stream;
    Pa_SetStreamFinishedCallback(stream, on_finished);
    const PaError started = Pa_StartStream(stream);
    if (started != paNoError) {
      CaptureError e = map_open_error(started);
      if (e.kind == CaptureError::Kind::OpenFailed) {
        e.kind = CaptureError::Kind::StartFailed;
      }
      return std::unexpected(e);  // the input's destructor closes the stream
    }
    return input;
  }

 private:
  bool initialised_;
  PaDeviceIndex index_ = paNoDevice;
  PaTime latency_ = 0.05;
};

}  // namespace

std::unique_ptr<CaptureBackend> make_portaudio_backend() { return std::make_unique<PortAudioBackend>(); }

}  // namespace avrel::platform::audio_device
