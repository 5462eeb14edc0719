#pragma once
// The instructor's first reading of an intercom transmission, before any
// language model: a request for the flight debrief, a yes to an offer, the
// pilot's own takeoff briefing to check, or a request for the instructor's.

#include <bitset>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace avrel::copilot::briefing {

// The items of a takeoff briefing, in the order the check answers them.
enum class BriefingItem : std::uint8_t {
  runway,
  taxi,
  tower,
  lineup,
  roll,
  vr,
  vx,
  vy,
  v1,
  cleanup,
  climb,
  departure,
  ifr,
  abort,
  land_ahead,
  below_turnback,
  turnback,
};
inline constexpr std::size_t BRIEFING_ITEMS = 17;

// The phrase key that names the item ("item-runway", ...).
std::string_view item_key(BriefingItem item) noexcept;
// The words that mention the item, lower case and without accents.
std::span<const std::string_view> item_words(BriefingItem item) noexcept;

using MentionedItems = std::bitset<BRIEFING_ITEMS>;
// The items whose words the utterance holds anywhere.
MentionedItems mentioned_items(std::string_view utterance);

// The normalised text (space-padded words) with each 45 or 180 that follows
// a heading word taken out: "rumbo 180" is a heading, not the turn back nor
// the height of an engine failure.
std::string without_heading_figures(std::string_view normalised);
bool mentions(const MentionedItems& items, BriefingItem item) noexcept;

enum class BriefingRules : std::uint8_t { Vfr = 0, Ifr = 1, Unstated = 2 };

struct OwnBriefing {
  std::string utterance;  // as received
  friend bool operator==(const OwnBriefing&, const OwnBriefing&) = default;
};
struct BriefingRequest {
  BriefingRules rules = BriefingRules::Unstated;
  friend bool operator==(const BriefingRequest&, const BriefingRequest&) = default;
};
struct NotBriefing {
  friend bool operator==(const NotBriefing&, const NotBriefing&) = default;
};
using BriefingUtterance = std::variant<OwnBriefing, BriefingRequest, NotBriefing>;

BriefingUtterance classify_briefing_utterance(std::string_view utterance);

}  // namespace avrel::copilot::briefing

namespace avrel::copilot::coach {

// The utterance holds one of the debrief phrases as whole words ("how did i do").
bool asks_for_debrief(std::string_view utterance);
// The whole utterance is one of the yes phrases: "sí, dale" is, "ok sure" is not.
bool is_affirmative(std::string_view utterance);

}  // namespace avrel::copilot::coach
