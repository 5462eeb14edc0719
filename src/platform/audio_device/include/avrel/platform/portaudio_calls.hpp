#pragma once
// The PortAudio calls the capture backend makes, behind one seam: the real
// library in use, a fake host in tests whose device list changes while the
// program runs (a headset plugged in, a new default device). PortAudio lists
// its devices once, when it is initialised, as the real hosts do.

#include <memory>

#include <portaudio.h>

#include <avrel/platform/capture_backend.hpp>

namespace avrel::platform::audio_device {

class PortAudioCalls {
 public:
  virtual ~PortAudioCalls() = default;
  virtual PaError initialize() = 0;
  virtual PaError terminate() = 0;
  // The default input device of the host API this system captures through
  // (WASAPI on Windows); paNoDevice when there is none.
  virtual PaDeviceIndex default_input_device() = 0;
  virtual const PaDeviceInfo* device_info(PaDeviceIndex index) = 0;
  virtual PaError open_stream(PaStream** stream, const PaStreamParameters& input, double rate,
                              unsigned long frames_per_buffer, PaStreamCallback* callback, void* user) = 0;
  virtual PaError set_finished_callback(PaStream* stream, PaStreamFinishedCallback* callback) = 0;
  virtual PaError start_stream(PaStream* stream) = 0;
  virtual void stop_and_close(PaStream* stream) = 0;
  virtual const char* error_text(PaError error) = 0;
  virtual const PaHostErrorInfo* last_host_error() = 0;
};

// The backend over those calls. PortAudio is started when the backend is
// made, and started afresh before each later look for the default device (a
// look comes only after an open failed, found no device, or the stream in use
// went away), so that a device plugged in since is found and a new default
// device followed. Never while a stream of this backend is open.
std::unique_ptr<CaptureBackend> make_portaudio_backend(std::shared_ptr<PortAudioCalls> calls);

}  // namespace avrel::platform::audio_device
