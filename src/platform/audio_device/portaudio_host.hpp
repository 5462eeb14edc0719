#pragma once
// What the PortAudio backend asks of the system it runs on: which host API
// gives the default input, how many channels to ask of it, and what the
// host's own error codes mean. One file per system answers.

#include <cstdint>
#include <optional>

#include <portaudio.h>

#include <avrel/platform/capture_backend.hpp>

namespace avrel::platform::audio_device::host {

// The default input device of the host API this system captures through;
// paNoDevice when there is none.
PaDeviceIndex default_input_device();

// The channel count to open a device with that offers `offered` input channels.
std::uint32_t channels_to_open(int offered);

// The capture error a host error stands for, when the table tells it apart.
std::optional<CaptureError::Kind> kind_of_host_error(const PaHostErrorInfo& info);

}  // namespace avrel::platform::audio_device::host
