#include "portaudio_host.hpp"

#include <algorithm>
#include <cerrno>

namespace avrel::platform::audio_device::host {

PaDeviceIndex default_input_device() { return Pa_GetDefaultInputDevice(); }

// Voice needs no more than two channels; the converter picks the live one.
std::uint32_t channels_to_open(int offered) { return static_cast<std::uint32_t>(std::clamp(offered, 1, 2)); }

// ALSA reports a negative errno.
std::optional<CaptureError::Kind> kind_of_host_error(const PaHostErrorInfo& info) {
  if (info.errorCode == -EBUSY) return CaptureError::Kind::Busy;
  if (info.errorCode == -EACCES || info.errorCode == -EPERM) return CaptureError::Kind::PermissionDenied;
  return std::nullopt;
}

}  // namespace avrel::platform::audio_device::host
