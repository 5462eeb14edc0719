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

namespace avrel::copilot::instructor {

// The folded transcript cut into words of letters and digits; a point or a
// comma between two ASCII digits stays inside the word as a point.
std::vector<std::string> split_words(std::string_view text);

enum class TurnSide : std::uint8_t { none, right, left };

// At least one of the three is given.
struct HoldRequest {
  std::optional<double> leg_seconds;
  std::optional<std::uint8_t> laps;
  TurnSide side = TurnSide::none;

  friend bool operator==(const HoldRequest&, const HoldRequest&) = default;
};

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

std::optional<HoldRequest> parse_drill_numbers(const std::vector<std::string>& words);
std::optional<double> number_before(const std::vector<std::string>& words, std::size_t at);
std::optional<double> number_word(std::string_view word);

}  // namespace avrel::copilot::instructor
