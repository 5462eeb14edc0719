#pragma once
// The microphone the core listens to: the default input device through
// PortAudio, or, when AVREL_CAPTURE_WAV names a WAV file, that file played in
// real time and looped as if it were a device (the demo and the end-to-end
// test speak this way). A capture thread "avrel-capture" runs the capture
// loop every 10 ms until the last holder lets the microphone go.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <avrel/common/clock.hpp>
#include <avrel/core/link/environment.hpp>
#include <avrel/core/link/services.hpp>

namespace avrel::platform::audio_device {
class CaptureBackend;
}
namespace avrel::audio {
using platform::audio_device::CaptureBackend;
}

namespace avrel::core::voice {

inline constexpr std::string_view CAPTURE_WAV_VARIABLE = "AVREL_CAPTURE_WAV";
// "1": the capture file is not looped; each version of it (written anew, or
// renamed into place) plays once from its start, silence before and after.
// A scripted flight speaks one call after another this way, each from its
// first sample when the pilot keys.
inline constexpr std::string_view CAPTURE_WAV_ONCE_VARIABLE = "AVREL_CAPTURE_WAV_ONCE";
// Larger capture files are refused rather than read into memory.
inline constexpr std::uintmax_t CAPTURE_WAV_LIMIT = 256ULL * 1024ULL * 1024ULL;

// The device of AVREL_CAPTURE_WAV when it is set and not empty, else the
// default input device. The failure is the sentence the start-up logs.
std::expected<std::shared_ptr<Microphone>, std::string> open_microphone(const main::Environment& env);

// A WAV file as a looped capture device named "wav file <file name>".
std::expected<std::shared_ptr<Microphone>, std::string> open_wav_microphone(const std::filesystem::path& file,
                                                                            common::Clock& clock);

// A WAV file as a capture device that plays each version of the file once
// (see CAPTURE_WAV_ONCE_VARIABLE), named "wav file <file name>". A version
// at another rate or channel count invalidates the stream, so the capture
// opens it again at the new format; an unreadable version is skipped.
std::expected<std::shared_ptr<Microphone>, std::string> open_wav_microphone_once(const std::filesystem::path& file,
                                                                                 common::Clock& clock);

// The microphone on any backend: the device is opened once for its name and
// closed again, then the capture thread opens it itself. `pump`, when given,
// runs on the capture thread before every pass (a file-fed device delivers
// its audio there).
std::expected<std::shared_ptr<Microphone>, std::string> open_microphone_on(
    std::shared_ptr<audio::CaptureBackend> backend, std::function<void()> pump, common::Clock& clock);

}  // namespace avrel::core::voice
