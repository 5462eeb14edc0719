#pragma once
// The default microphone through PortAudio, as a capture backend.

#include <memory>

#include <avrel/platform/capture_backend.hpp>

namespace avrel::platform::audio_device {

// Initialises PortAudio for the backend's lifetime; a failed initialisation
// leaves a backend whose every open reports "no input device available".
std::unique_ptr<CaptureBackend> make_portaudio_backend();

}  // namespace avrel::platform::audio_device
