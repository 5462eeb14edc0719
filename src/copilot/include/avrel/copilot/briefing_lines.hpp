#pragma once
// The instructor's own takeoff briefing, the reading of the pilot's spoken
// briefing and the item-by-item check of it, as phrase lines for the callout
// file to word. Everything here is a pure function of its arguments but for
// the warning of a line that does not render.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <avrel/copilot/briefing.hpp>
#include <avrel/copilot/briefing_words.hpp>
#include <avrel/copilot/knowledge.hpp>
#include <avrel/copilot/spoken.hpp>
#include <avrel/copilot/state.hpp>

namespace avrel::copilot::briefing {

using coach::Language;
using coach::SlotMap;

// A callout key with its slots; an empty key is a ready text in the slot "text".
struct BriefingLine {
  std::string key;
  SlotMap slots;
  friend bool operator==(const BriefingLine&, const BriefingLine&) = default;
};

// A phrase key to its text; the empty text when the phrase is missing.
using PhraseLookup = std::function<std::string(std::string_view)>;
// The phrases table of the loaded callout file as a lookup.
PhraseLookup phrase_lookup(const coach::CalloutTables& tables);

// The instructor's departure briefing, from "brief-to-intro" to "brief-to-sources".
std::vector<BriefingLine> takeoff_briefing_lines(const TakeoffBriefingData& data, Language language,
                                                 const PhraseLookup& phrases);
// Each line rendered through the callouts table (a line that does not render is
// logged "briefing line dropped" and left out), the non-empty texts joined by spaces.
std::string render_lines(std::span<const BriefingLine> lines, const coach::CalloutTables& tables);
std::vector<std::string> source_texts(std::span<const FigureSource> sources, const PhraseLookup& phrases);

// 0 left, 1 right, 2 not said.
inline constexpr std::uint8_t SIDE_LEFT = 0;
inline constexpr std::uint8_t SIDE_RIGHT = 1;
inline constexpr std::uint8_t SIDE_NOT_SAID = 2;

// What the pilot said in a spoken takeoff briefing.
struct ParsedBriefing {
  std::optional<double> vr;
  std::optional<double> vx;
  std::optional<double> vy;
  std::optional<double> v1;
  std::optional<double> climb_speed;
  std::optional<double> flap_height;
  std::optional<double> heading;
  std::optional<double> turnback_height;
  std::optional<std::string> runway;  // "09L", "27"
  std::optional<std::uint32_t> tower_khz;
  MentionedItems mentioned;
  bool straight_out = false;
  bool either_side = false;
  std::uint8_t turn_direction = SIDE_NOT_SAID;
  std::uint8_t failure_side = SIDE_NOT_SAID;
  friend bool operator==(const ParsedBriefing&, const ParsedBriefing&) = default;
};

ParsedBriefing parse_pilot_briefing(std::string_view transcript);

using Tokens = std::span<const spoken::SpokenToken>;
// The position just after every occurrence of the phrase's words in the run.
std::vector<std::size_t> phrase_ends(Tokens run, std::string_view phrase);
struct FoundNumber {
  double value = 0.0;
  std::size_t position = 0;
  friend bool operator==(const FoundNumber&, const FoundNumber&) = default;
};
// The earliest number in [low, high] within `window` tokens after any of the
// phrases; a comma met first ends that occurrence's search.
std::optional<FoundNumber> number_after_phrases(Tokens run, std::span<const std::string_view> phrases,
                                                std::size_t window, double low, double high);
// Words and whole numbers joined by single spaces, with a space at each end.
std::string segment_text(Tokens run);

// How one item of the pilot's briefing compares with the data.
struct Correct {
  friend bool operator==(const Correct&, const Correct&) = default;
};
struct Wrong {
  std::string said;
  std::string actual;
  FigureSource source = FigureSource::absent;
  friend bool operator==(const Wrong&, const Wrong&) = default;
};
struct NoFigure {
  std::string actual;
  FigureSource source = FigureSource::absent;
  friend bool operator==(const NoFigure&, const NoFigure&) = default;
};
struct Omitted {
  friend bool operator==(const Omitted&, const Omitted&) = default;
};
struct Unverified {
  std::string said;
  friend bool operator==(const Unverified&, const Unverified&) = default;
};
using ItemStatus = std::variant<Correct, Wrong, NoFigure, Omitted, Unverified>;

struct CheckedItem {
  BriefingItem item = BriefingItem::runway;
  ItemStatus status;
  friend bool operator==(const CheckedItem&, const CheckedItem&) = default;
};

std::vector<CheckedItem> check_items(const ParsedBriefing& said, const TakeoffBriefingData& data, Language language);
// The summary, then the wrong, no-figure, omitted, unverified and correct lines.
std::vector<BriefingLine> check_lines(std::span<const CheckedItem> items, const PhraseLookup& phrases);

struct RunwayDesignator {
  std::uint32_t number = 0;
  std::string side;  // the letters C, L and R in order
  friend bool operator==(const RunwayDesignator&, const RunwayDesignator&) = default;
};
RunwayDesignator parse_runway_designator(std::string_view designator);

}  // namespace avrel::copilot::briefing

namespace avrel::copilot::coach {

// The instructor's briefing of the coming takeoff, "takeoff-briefing"; none
// while the instructor is off or when nothing renders.
std::optional<CoachLine> give_takeoff_briefing(CoachState& state, const briefing::TakeoffBriefingData& context);

struct BriefingCheck {
  CoachLine line;  // "briefing-check"; its text may be empty
  std::vector<briefing::CheckedItem> items;
};
// The pilot's spoken briefing checked against the data; none while the instructor is off.
std::optional<BriefingCheck> check_pilot_briefing(CoachState& state, std::string_view utterance,
                                                  const briefing::TakeoffBriefingData& context);

}  // namespace avrel::copilot::coach
