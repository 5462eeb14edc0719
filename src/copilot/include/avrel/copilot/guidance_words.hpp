#pragma once
// The pilot's words about a running drill's guidance (pause, resume, less or
// more talk, hold numbers, stop, quiet), read from the intercom transcript
// before it is taken as a question. Pure: text in, value out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <avrel/copilot/instructor_words.hpp>

namespace avrel::copilot::instructor {

struct GuidanceHold {
  HoldRequest hold;
  friend bool operator==(const GuidanceHold&, const GuidanceHold&) = default;
};
struct GuidancePause {
  friend bool operator==(const GuidancePause&, const GuidancePause&) = default;
};
struct GuidanceResume {
  friend bool operator==(const GuidanceResume&, const GuidanceResume&) = default;
};
struct GuidanceDeviationsOnly {
  friend bool operator==(const GuidanceDeviationsOnly&, const GuidanceDeviationsOnly&) = default;
};
struct GuidanceEverything {
  friend bool operator==(const GuidanceEverything&, const GuidanceEverything&) = default;
};
// quiet: the pilot asked for silence rather than for the guidance to end.
struct GuidanceStop {
  bool quiet = false;
  friend bool operator==(const GuidanceStop&, const GuidanceStop&) = default;
};
struct GuidanceEntryRequest {
  friend bool operator==(const GuidanceEntryRequest&, const GuidanceEntryRequest&) = default;
};
using GuidanceWords = std::variant<GuidanceHold, GuidancePause, GuidanceResume, GuidanceDeviationsOnly,
                                   GuidanceEverything, GuidanceStop, GuidanceEntryRequest>;

std::optional<GuidanceWords> classify_guidance_words(std::string_view text);
// "hold-change", "pause", "resume", "deviations-only", "everything", "stop",
// "stop-quiet", "entry-request": how the log names a classification.
std::string_view guidance_words_name(const GuidanceWords& words) noexcept;


}  // namespace avrel::copilot::instructor
