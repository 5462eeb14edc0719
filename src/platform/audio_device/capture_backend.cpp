/*
 * Gives each kind of capture error a readable sentence; the detail string appears only for the
 * open and start failures, and a value outside the enumerators falls past the switch to the
 * no-device wording.
 */
#include <avrel/platform/capture_backend.hpp>

#include <fmt/format.h>

namespace avrel::platform::audio_device {

std::string CaptureError::text() const {
  switch (kind) {
    case Kind::NoDevice:
      return "no input device available";
    case Kind::PermissionDenied:
      return "microphone permission denied — the host application must carry NSMicrophoneUsageDescription and the "
             "user must have allowed it";
    case Kind::NoConfiguration:
      return "the device offers no supported input configuration";
    case Kind::OpenFailed:
      return fmt::format("could not open the input stream: {}", detail);
    case Kind::StartFailed:
      return fmt::format("could not start the input stream: {}", detail);
    case Kind::Busy:
      return "the input device is in use by another application";
  }
  // Keeping this outside the switch, rather than in a default case, lets compilers that check enum
  // switches warn when a new kind is left unhandled.
  return "no input device available";
}

}  // namespace avrel::platform::audio_device
