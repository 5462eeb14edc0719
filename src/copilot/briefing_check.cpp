/*
 * Judges a spoken takeoff briefing item by item against the known data, then turns the verdicts
 * into lines to speak. check_items fixes the order of the items and gives each an ItemStatus
 * through the *_status helpers; check_counts tallies those, and check_lines groups the same list
 * by verdict. A status carries the said text, the actual text and the figure's source as far as
 * its verdict needs them, so check_lines works without the briefing or the data. Lines hold keys
 * and slots, with item and source names taken from PhraseLookup.
 */
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include <avrel/copilot/briefing_lines.hpp>
#include <avrel/phraseology/number.hpp>

#include "briefing_forms.hpp"
#include "fact_forms.hpp"

namespace avrel::copilot::briefing {
namespace {

namespace check_forms = facts::forms;

constexpr double kSpeedToleranceKt = 2.0;
constexpr double kFlapToleranceFt = 50.0;
// Exclusive, unlike the inclusive tolerances around it: 5 kHz off passes, 6 does not.
constexpr std::uint32_t kTowerToleranceKhz = 6;
constexpr double kStraightOutToleranceDeg = 15.0;
constexpr double kTurnToleranceDeg = 5.0;
// Stands in for the turnback height when the data has none.
constexpr double kCheckDefaultTurnbackFt = 800.0;

// The difference of two directions, into [-180, 180).
double angle_between(double a, double b) {
  // fmod keeps the sign of its first argument, hence the added 360. 5 against 355 gives -350, then
  // 10; 350 against 10 gives 340, then -20.
  double d = std::fmod(a - b, 360.0);
  if (d < 0.0) d += 360.0;
  if (d >= 180.0) d -= 360.0;
  return d;
}

// For items with nothing to compare, where bringing them up is all that can be judged.
ItemStatus mention_only(bool mentioned) { return mentioned ? ItemStatus{Correct{}} : ItemStatus{Omitted{}}; }

// Said against a figure: within the tolerance is correct; said alone unverified;
// the figure alone is a mention without it, or omitted.
ItemStatus figure_status(const std::optional<double>& said, const Figure& figure, bool mentioned, double tolerance) {
  if (said && figure.exists()) {
    // With a figure of 55 and a tolerance of 2, 57 is correct and 58 is wrong. `mentioned` plays
    // no part once a value was said.
    if (std::fabs(*said - figure.value) <= tolerance) return Correct{};
    return Wrong{check_forms::whole(*said), check_forms::whole(figure.value), figure.source};
  }
  // Nothing to hold the value against, so it is neither right nor wrong.
  if (said) return Unverified{check_forms::whole(*said)};
  if (figure.exists()) {
    if (mentioned) return NoFigure{check_forms::whole(figure.value), figure.source};
    return Omitted{};
  }
  return mention_only(mentioned);
}

ItemStatus runway_status(const ParsedBriefing& said, const TakeoffBriefingData& data, bool mentioned,
                         Language language) {
  namespace number = phraseology::number;
  if (said.runway && data.runway) {
    // Compared in parsed form, so 09L and 9l agree: both come down to 9 and L.
    if (parse_runway_designator(*said.runway) == parse_runway_designator(*data.runway)) return Correct{};
    return Wrong{number::runway_designator(*said.runway, language), number::runway_designator(*data.runway, language),
                 FigureSource::controller};
  }
  if (said.runway) return Unverified{number::runway_designator(*said.runway, language)};
  if (data.runway) {
    if (mentioned) return NoFigure{number::runway_designator(*data.runway, language), FigureSource::controller};
    return Omitted{};
  }
  return mention_only(mentioned);
}

ItemStatus departure_status(const ParsedBriefing& said, const TakeoffBriefingData& data, bool mentioned,
                            Language language) {
  const bool direction_said = said.turn_direction != SIDE_NOT_SAID;
  if (const auto* straight = std::get_if<StraightOut>(&data.departure)) {
    const std::string runway_heading =
        data.runway_heading ? spoken_heading(*data.runway_heading, language) : std::string();
    // A side without a heading contradicts a straight-out departure. There is no heading to quote,
    // so `said` stays empty and check_lines picks the bare wording.
    if (direction_said && !said.heading) return Wrong{"", runway_heading, straight->source};
    if (said.heading && data.runway_heading) {
      // With a runway heading of 270, 283 is 13 off and correct, while 290 is 20 off and wrong.
      if (std::fabs(angle_between(*said.heading, *data.runway_heading)) <= kStraightOutToleranceDeg) return Correct{};
      return Wrong{spoken_heading(*said.heading, language), runway_heading, straight->source};
    }
    return mention_only(mentioned || said.straight_out);
  }
  if (const auto* turn = std::get_if<Turn>(&data.departure)) {
    const std::string expected = spoken_heading(turn->heading_deg, language);
    // Works across north: 358 against a turn to 2 is 4 degrees off and still close.
    const auto close_by = [&](double heading) {
      return std::fabs(angle_between(heading, turn->heading_deg)) <= kTurnToleranceDeg;
    };
    if (!direction_said) {
      if (said.heading) {
        // The heading alone is enough here; a side left unsaid is not held against the pilot.
        if (close_by(*said.heading)) return Correct{};
        return Wrong{spoken_heading(*said.heading, language), expected, turn->source};
      }
      if (said.straight_out) return Wrong{"", expected, turn->source};
      if (mentioned) return NoFigure{expected, turn->source};
      return Omitted{};
    }
    const bool same_side = said.turn_direction == turn->side;
    if (said.heading) {
      // Once a side was said it must match too: the right heading by the wrong side is wrong.
      if (same_side && close_by(*said.heading)) return Correct{};
      return Wrong{spoken_heading(*said.heading, language), expected, turn->source};
    }
    // The right side without a heading is half an answer, reported with the missing figure.
    // "Straight out" said along with a side contradicts it and falls through to wrong.
    if (same_side && !said.straight_out) return NoFigure{expected, turn->source};
    return Wrong{"", expected, turn->source};
  }
  // Neither a straight-out nor a turn is known, so a said heading cannot be checked.
  if (said.heading) return Unverified{spoken_heading(*said.heading, language)};
  return mention_only(mentioned || said.straight_out);
}

std::string_view side_key(bool left) { return left ? "side-left" : "side-right"; }

ItemStatus below_turnback_status(const ParsedBriefing& said, const TakeoffBriefingData& data, bool mentioned) {
  if (!mentioned) return Omitted{};
  const auto wind = wind_components(data);
  // A mention is correct unless the wind contradicts the named side. That takes known wind with a
  // crosswind of at least 3, one side named and not "either": left said with wind from the right
  // gives true != false, so wrong. Without wind data the side goes unjudged.
  if (wind && wind->crosswind >= 3.0 && said.failure_side != SIDE_NOT_SAID && !said.either_side &&
      (said.failure_side == SIDE_LEFT) != wind->from_left) {
    return Wrong{std::string(side_key(said.failure_side == SIDE_LEFT)), std::string(side_key(wind->from_left)),
                 FigureSource::simulator};
  }
  return Correct{};
}

ItemStatus turnback_status(const ParsedBriefing& said, const TakeoffBriefingData& data, bool mentioned) {
  // There is always a height to expect, so this item never ends up unverified.
  const Figure expected = data.turnback_ft.exists() ? data.turnback_ft
                                                    : Figure{kCheckDefaultTurnbackFt, FigureSource::owner_default};
  if (said.turnback_height) {
    // One-sided: planning to turn back higher than expected is fine, lower is not. Against 800,
    // both 1000 and 799.5 are correct and 799 is wrong.
    if (expected.value <= *said.turnback_height + 0.5) return Correct{};
    return Wrong{check_forms::whole(*said.turnback_height), check_forms::whole(expected.value), expected.source};
  }
  if (mentioned) return NoFigure{check_forms::whole(expected.value), expected.source};
  return Omitted{};
}

// A said or actual text as the answer speaks it: a side key by its phrase.
std::string said_text(const std::string& text, const PhraseLookup& phrases) {
  // below_turnback_status has no phrase lookup, so it stores side keys and they are turned into
  // words only here; other texts pass through as they are.
  return text.starts_with("side-") ? phrases(text) : text;
}

std::string item_names(std::span<const CheckedItem> items, const PhraseLookup& phrases, auto keep) {
  std::string out;
  // Follows the kept items rather than the position, so skipped items at the front leave no stray
  // comma.
  bool first = true;
  for (const CheckedItem& item : items) {
    if (!keep(item.status)) continue;
    if (!first) out += ", ";
    out += phrases(item_key(item.item));
    first = false;
  }
  return out;
}

}  // namespace

// Keeps digits and the letters C, L and R in either case and drops the rest: "27l" gives 27 and
// "L".
RunwayDesignator parse_runway_designator(std::string_view designator) {
  RunwayDesignator out;
  std::string digits;
  for (const char c : designator) {
    // toupper is undefined for a negative char, hence the cast to unsigned char first.
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper >= '0' && upper <= '9') {
      digits.push_back(upper);
    } else if (upper == 'C' || upper == 'L' || upper == 'R') {
      out.side.push_back(upper);
    }
  }
  std::uint32_t number = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // Without digits, or with more than 32 bits hold, from_chars fails and `number` keeps its
  // initial value.
  if (ec == std::errc() && end == digits.data() + digits.size()) out.number = number;
  return out;
}

// The three counts add up to the number of items less the unverified ones.
coach::BriefingCheckCounts check_counts(std::span<const CheckedItem> items) {
  coach::BriefingCheckCounts counts;
  for (const CheckedItem& item : items) {
    if (std::holds_alternative<Correct>(item.status)) ++counts.correct;
    if (std::holds_alternative<Wrong>(item.status)) ++counts.wrong;
    if (std::holds_alternative<NoFigure>(item.status) || std::holds_alternative<Omitted>(item.status)) {
      ++counts.omitted;
    }
  }
  return counts;
}

// The length of the list depends on the data: tower needs a known frequency, v1 a multi-engine
// aircraft and ifr an IFR flight. The order of the calls is the order in which check_lines names
// items within a verdict.
std::vector<CheckedItem> check_items(const ParsedBriefing& said, const TakeoffBriefingData& data, Language language) {
  std::vector<CheckedItem> out;
  const auto mentioned = [&](BriefingItem item) { return mentions(said.mentioned, item); };
  const auto add = [&](BriefingItem item, ItemStatus status) { out.push_back({item, std::move(status)}); };

  add(BriefingItem::runway, runway_status(said, data, mentioned(BriefingItem::runway), language));
  for (const BriefingItem item : {BriefingItem::taxi, BriefingItem::lineup, BriefingItem::roll}) {
    add(item, mention_only(mentioned(item)));
  }
  // A frequency said while none is known adds no item at all, not even an unverified one.
  if (data.tower_khz) {
    if (said.tower_khz) {
      // Unsigned values, so the smaller is taken from the larger; the other way round would wrap
      // to a huge difference. 118005 against 118000 gives 5, which is correct.
      const std::uint32_t difference =
          said.tower_khz > data.tower_khz ? *said.tower_khz - *data.tower_khz : *data.tower_khz - *said.tower_khz;
      if (difference < kTowerToleranceKhz) {
        add(BriefingItem::tower, Correct{});
      } else {
        add(BriefingItem::tower, Wrong{spoken_frequency(*said.tower_khz, language),
                                       spoken_frequency(*data.tower_khz, language), FigureSource::simulator});
      }
    } else {
      add(BriefingItem::tower, mention_only(mentioned(BriefingItem::tower)));
    }
  }
  add(BriefingItem::vr, figure_status(said.vr, data.vr, mentioned(BriefingItem::vr), kSpeedToleranceKt));
  add(BriefingItem::vx, figure_status(said.vx, data.vx, mentioned(BriefingItem::vx), kSpeedToleranceKt));
  add(BriefingItem::vy, figure_status(said.vy, data.vy, mentioned(BriefingItem::vy), kSpeedToleranceKt));
  if (data.multi_engine) {
    add(BriefingItem::v1, figure_status(said.v1, data.v1, mentioned(BriefingItem::v1), kSpeedToleranceKt));
  }
  add(BriefingItem::cleanup,
      figure_status(said.flap_height, data.flap_retraction_ft, mentioned(BriefingItem::cleanup), kFlapToleranceFt));
  if (said.climb_speed) {
    // A said climb speed is held against vy. figure_status does not reach its `mentioned` argument
    // when a value was said, so `true` has no effect.
    add(BriefingItem::climb, figure_status(said.climb_speed, data.vy, true, kSpeedToleranceKt));
  } else {
    add(BriefingItem::climb, mention_only(mentioned(BriefingItem::climb)));
  }
  add(BriefingItem::departure, departure_status(said, data, mentioned(BriefingItem::departure), language));
  if (data.ifr) add(BriefingItem::ifr, mention_only(mentioned(BriefingItem::ifr)));
  add(BriefingItem::abort, mention_only(mentioned(BriefingItem::abort)));
  add(BriefingItem::land_ahead, mention_only(mentioned(BriefingItem::land_ahead)));
  add(BriefingItem::below_turnback, below_turnback_status(said, data, mentioned(BriefingItem::below_turnback)));
  add(BriefingItem::turnback, turnback_status(said, data, mentioned(BriefingItem::turnback)));
  return out;
}

// One pass per verdict sets the order: summary, wrong, no figure, omitted, unverified, correct.
// Within a verdict the items keep the order of the list.
std::vector<BriefingLine> check_lines(std::span<const CheckedItem> items, const PhraseLookup& phrases) {
  std::vector<BriefingLine> lines;
  const coach::BriefingCheckCounts counts = check_counts(items);
  lines.push_back({"check-summary",
                   {{"correct", std::to_string(counts.correct)},
                    {"wrong", std::to_string(counts.wrong)},
                    {"omitted", std::to_string(counts.omitted)}}});
  const auto name = [&](const CheckedItem& item) { return phrases(item_key(item.item)); };
  for (const CheckedItem& item : items) {
    const auto* wrong = std::get_if<Wrong>(&item.status);
    if (wrong == nullptr) continue;
    SlotMap slots{{"item", name(item)},
                  {"actual", said_text(wrong->actual, phrases)},
                  {"source", phrases(source_key(wrong->source))}};
    if (wrong->said.empty()) {
      lines.push_back({"check-wrong-bare", std::move(slots)});
    } else {
      // Filled only for the full wording; the bare line goes out without this slot.
      slots["said"] = said_text(wrong->said, phrases);
      lines.push_back({"check-wrong", std::move(slots)});
    }
  }
  for (const CheckedItem& item : items) {
    if (const auto* none = std::get_if<NoFigure>(&item.status)) {
      lines.push_back({"check-no-figure",
                       {{"item", name(item)},
                        {"actual", said_text(none->actual, phrases)},
                        {"source", phrases(source_key(none->source))}}});
    }
  }
  const auto is_omitted = [](const ItemStatus& s) { return std::holds_alternative<Omitted>(s); };
  // Asks the statuses and not counts.omitted, which also includes the no-figure items that already
  // have lines of their own above.
  if (std::ranges::any_of(items, is_omitted, &CheckedItem::status)) {
    lines.push_back({"check-omitted", {{"items", item_names(items, phrases, is_omitted)}}});
  }
  for (const CheckedItem& item : items) {
    if (const auto* unverified = std::get_if<Unverified>(&item.status)) {
      lines.push_back({"check-unverified", {{"item", name(item)}, {"said", said_text(unverified->said, phrases)}}});
    }
  }
  const auto is_correct = [](const ItemStatus& s) { return std::holds_alternative<Correct>(s); };
  // Three correct with none wrong or omitted give the single all-correct line; one wrong beside
  // them makes it list the correct ones by name. With none correct there is no closing line.
  if (counts.correct > 0) {
    if (counts.wrong > 0 || counts.omitted > 0) {
      lines.push_back({"check-correct", {{"items", item_names(items, phrases, is_correct)}}});
    } else {
      lines.push_back({"check-all-correct", {}});
    }
  }
  return lines;
}

}  // namespace avrel::copilot::briefing
