#pragma once
// Short synthetic tones: the waiting cue that tells the pilot the call was
// heard (a tick on the radio, a chime on the intercom) and the unable tone.

#include <cstdint>
#include <vector>

namespace avrel::audio {

enum class CueKind : std::uint8_t { RadioWait = 0, IntercomWait = 1, Unable = 2 };

namespace cue {
std::vector<float> synthesize(CueKind kind, std::uint32_t rate);
}  // namespace cue

}  // namespace avrel::audio
