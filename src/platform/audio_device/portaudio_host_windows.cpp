#include "portaudio_host.hpp"

#include <algorithm>

namespace avrel::platform::audio_device::host {
namespace {

// The HRESULTs of WASAPI (the audio client's facility 0x889) and of the
// system that the error table tells apart.
constexpr long kAccessDenied = static_cast<long>(0x80070005UL);
constexpr long kElementNotFound = static_cast<long>(0x80070490UL);
constexpr long kDeviceInvalidated = static_cast<long>(0x88890004UL);
constexpr long kUnsupportedFormat = static_cast<long>(0x88890008UL);
constexpr long kDeviceInUse = static_cast<long>(0x8889000AUL);
constexpr long kExclusiveModeNotAllowed = static_cast<long>(0x8889000EUL);

}  // namespace

// WASAPI's default capture endpoint, whatever host API PortAudio would
// otherwise put first (MME).
PaDeviceIndex default_input_device() {
  const PaHostApiIndex api = Pa_HostApiTypeIdToHostApiIndex(paWASAPI);
  if (api < 0) return paNoDevice;
  const PaHostApiInfo* info = Pa_GetHostApiInfo(api);
  return info == nullptr ? paNoDevice : info->defaultInputDevice;
}

// WASAPI's shared mode opens the endpoint with its own mix format's channels
// (what PortAudio reports as the device's input channels); the converter
// follows the live one. Beyond eight, two are asked for and the device says.
std::uint32_t channels_to_open(int offered) {
  if (offered < 1) return 1;
  return static_cast<std::uint32_t>(offered <= 8 ? offered : 2);
}

std::optional<CaptureError::Kind> kind_of_host_error(const PaHostErrorInfo& info) {
  if (info.hostApiType != paWASAPI) return std::nullopt;
  switch (info.errorCode) {
    case kDeviceInUse:
    case kExclusiveModeNotAllowed:
      return CaptureError::Kind::Busy;
    case kAccessDenied:
      return CaptureError::Kind::PermissionDenied;
    case kDeviceInvalidated:
    case kElementNotFound:
      return CaptureError::Kind::NoDevice;
    case kUnsupportedFormat:
      return CaptureError::Kind::NoConfiguration;
    default:
      return std::nullopt;
  }
}

}  // namespace avrel::platform::audio_device::host
