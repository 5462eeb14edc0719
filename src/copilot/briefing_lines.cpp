/*
 * Turns takeoff data into a spoken briefing, and turns the check of a pilot's own briefing into
 * speech by the same route. takeoff_briefing_lines builds an ordered list of lines, each a
 * template key with its slots, and render_lines fills the templates from the callout tables and
 * joins the results into one text. While the lines are built, one BriefingNotes gathers the
 * missing items and the sources used, so the lines that report them come last. The two coach
 * functions run these steps on a CoachState, do nothing while the instructor is off, and keep the
 * briefing data in the state.
 */
#include <avrel/copilot/briefing_lines.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

#include <avrel/common/log.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/copilot/sample.hpp>
#include <avrel/phraseology/number.hpp>

#include "briefing_forms.hpp"
#include "fact_forms.hpp"

namespace avrel::copilot::briefing {
namespace {

namespace number = phraseology::number;
namespace forms = facts::forms;

constexpr std::string_view kBriefingLogTarget = "AvrelCore::instructor";
// Feet above the field for the turn back when the data holds no figure of its own; it is then
// listed under the owner_default source.
constexpr double kDefaultTurnbackFt = 800.0;

// Collects the missing item keys and the sources, each source once, in order of first use.
struct BriefingNotes {
  std::vector<std::string_view> missing;
  std::vector<FigureSource> sources;

  void source(FigureSource s) {
    if (s != FigureSource::absent && std::ranges::find(sources, s) == sources.end()) sources.push_back(s);
  }
  // The figure's value in digits (its source noted), or the item noted missing.
  std::optional<std::string> figure(const Figure& f, std::string_view missing_key) {
    if (!f.exists()) {
      // An empty key marks a figure the briefing can do without: its absence is not reported,
      // though its source is still noted when it exists.
      if (!missing_key.empty()) missing.push_back(missing_key);
      return std::nullopt;
    }
    source(f.source);
    return forms::whole(f.value);
  }
};

std::string joined_texts(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) {
    if (!out.empty()) out += ", ";
    out += t;
  }
  return out;
}

}  // namespace

// Splits the wind along and across the runway; without all three inputs there is no result. With
// runway heading 90 and wind from 60 at 10 kt the angle is -30, so the crosswind is 5 from the
// left and the headwind about 8.7. A negative headwind is a tailwind.
std::optional<WindComponents> wind_components(const TakeoffBriefingData& data) {
  if (!data.runway_heading || !data.wind_direction || !data.wind_speed_kt) return std::nullopt;
  double angle = coach::into_full_circle(*data.wind_direction - *data.runway_heading);
  if (angle >= 180.0) angle -= 360.0;
  const double radians = angle * std::numbers::pi / 180.0;
  // A negative speed counts as calm, since it would otherwise swap headwind and tailwind.
  const double speed = std::max(*data.wind_speed_kt, 0.0);
  return WindComponents{std::fabs(speed * std::sin(radians)), speed * std::cos(radians), std::sin(radians) < 0.0};
}

// Rounds before the wrap, so 359.6 becomes 360 and is then wrapped like an exact 360. In the other
// order the rounding could bring back a full circle after the wrap.
std::string spoken_heading(double degrees, Language language) {
  const double whole = coach::into_full_circle(std::round(degrees));
  return number::heading(common::saturating_cast<std::uint16_t>(whole), language);
}

std::string spoken_frequency(std::uint32_t khz, Language language) { return number::frequency(khz, false, language); }

// The returned lookup holds a reference to the tables, so they must outlive it. A key without a
// phrase gives an empty string, which callers can test for.
PhraseLookup phrase_lookup(const coach::CalloutTables& tables) {
  return [&tables](std::string_view key) { return std::string(tables.phrase(key).value_or(std::string_view())); };
}

// Gives one text per source in the same order, even when a phrase is empty; takeoff_briefing_lines
// relies on equal positions when it swaps in the contracted forms.
std::vector<std::string> source_texts(std::span<const FigureSource> sources, const PhraseLookup& phrases) {
  std::vector<std::string> out;
  out.reserve(sources.size());
  for (const FigureSource s : sources) out.push_back(phrases(source_key(s)));
  return out;
}

// Adds the lines in the order they are spoken. A slot is set only when its value is known, and an
// unknown value is either noted as missing or passed over in silence. Every note has to be made
// before the missing and sources lines at the end are built.
std::vector<BriefingLine> takeoff_briefing_lines(const TakeoffBriefingData& data, Language language,
                                                 const PhraseLookup& phrases) {
  std::vector<BriefingLine> lines;
  BriefingNotes notes;
  const auto wind = wind_components(data);
  const auto side_text = [&](bool left) { return phrases(left ? "side-left" : "side-right"); };
  const std::optional<std::string> runway =
      data.runway ? std::optional(number::runway_designator(*data.runway, language)) : std::nullopt;

  SlotMap intro{{data.ifr ? "ifr" : "vfr", "1"}};
  if (runway) intro["runway"] = *runway;
  if (wind) {
    // The direction is given to the nearest ten degrees, so 274 becomes 270.
    const double direction = std::round(coach::into_full_circle(*data.wind_direction) / 10.0) * 10.0;
    intro["wind"] = number::wind(common::saturating_cast<std::uint16_t>(direction),
                                 common::saturating_cast<std::uint16_t>(std::round(*data.wind_speed_kt)),
                                 std::nullopt, language);
    // Less than 1 kt across the runway is left out together with its side; the tailwind below has
    // the same limit.
    if (wind->crosswind >= 1.0) {
      intro["crosswind"] = forms::whole(wind->crosswind);
      intro["crosswind_side"] = side_text(wind->from_left);
    }
    if (wind->headwind <= -1.0) intro["tailwind"] = forms::whole(-wind->headwind);
    if (auto demonstrated = notes.figure(data.demonstrated_crosswind, {})) intro["demonstrated"] = *demonstrated;
  }
  lines.push_back({"brief-to-intro", std::move(intro)});
  // A line with an empty key uses no template: render_lines takes its "text" slot as it stands.
  if (!data.rules_known) lines.push_back({"", {{"text", phrases("brief-rules-assumed")}}});

  SlotMap taxi;
  if (runway) taxi["runway"] = *runway;
  if (data.taxi_route) taxi["route"] = *data.taxi_route;
  if (data.ground_khz) taxi["ground"] = spoken_frequency(*data.ground_khz, language);
  lines.push_back({"brief-to-taxi", std::move(taxi)});
  if (data.tower_khz) {
    lines.push_back({"brief-to-tower", {{"tower", spoken_frequency(*data.tower_khz, language)}}});
  } else {
    lines.push_back({"brief-to-tower-none", {}});
  }
  lines.push_back({"brief-to-lineup", {}});
  lines.push_back({"brief-to-roll", {}});
  if (auto vr = notes.figure(data.vr, "item-vr")) lines.push_back({"brief-to-rotate", {{"vr", *vr}}});

  SlotMap speeds;
  if (auto vx = notes.figure(data.vx, "item-vx")) speeds["vx"] = *vx;
  if (auto vy = notes.figure(data.vy, "item-vy")) speeds["vy"] = *vy;
  // V1 is asked for only with more than one engine, so a single-engine briefing does not list it
  // as missing.
  if (data.multi_engine) {
    if (auto v1 = notes.figure(data.v1, "item-v1")) speeds["v1"] = *v1;
  }
  if (!speeds.empty()) lines.push_back({"brief-to-speeds", std::move(speeds)});
  if (auto agl = notes.figure(data.flap_retraction_ft, "item-flap-height")) {
    lines.push_back({"brief-to-cleanup", {{"agl", *agl}}});
  }

  SlotMap climb;
  // Reads vy directly because the speeds above have already noted its source or its absence; a
  // second call to figure would list a missing vy twice.
  if (data.vy.exists()) climb["climb"] = forms::whole(data.vy.value);
  if (const auto* straight = std::get_if<StraightOut>(&data.departure)) {
    climb["straight"] = "1";
    if (data.runway_heading) climb["heading"] = spoken_heading(*data.runway_heading, language);
    notes.source(straight->source);
  } else if (const auto* turn = std::get_if<Turn>(&data.departure)) {
    climb["turn"] = side_text(turn->side == SIDE_LEFT);
    climb["heading"] = spoken_heading(turn->heading_deg, language);
    if (turn->toward) climb["toward"] = *turn->toward;
    notes.source(turn->source);
  }
  if (climb.empty()) {
    notes.missing.push_back("item-departure");
  } else {
    lines.push_back({"brief-to-climb", std::move(climb)});
  }

  // The IFR line is added even when slots are empty. Each gap is noted as missing, except an
  // unknown airport.
  if (data.ifr) {
    SlotMap ifr;
    if (data.sid) {
      ifr["sid"] = *data.sid;
    } else {
      notes.missing.push_back("item-sid");
    }
    if (auto altitude = notes.figure(data.initial_altitude_ft, "item-initial-altitude")) ifr["altitude"] = *altitude;
    if (data.squawk) {
      ifr["squawk"] = number::squawk(*data.squawk, language);
    } else {
      notes.missing.push_back("item-squawk");
    }
    if (data.departure_khz) {
      ifr["departure"] = spoken_frequency(*data.departure_khz, language);
    } else {
      notes.missing.push_back("item-departure-frequency");
    }
    if (data.airport) ifr["airport"] = *data.airport;
    lines.push_back({"brief-to-ifr", std::move(ifr)});
  }

  SlotMap roll;
  if (data.multi_engine) {
    roll["multi"] = "1";
    if (data.v1.exists()) roll["v1"] = forms::whole(data.v1.value);
  } else {
    roll["single"] = "1";
  }
  lines.push_back({"brief-to-emergency-roll", std::move(roll)});
  lines.push_back({"brief-to-emergency-runway", {}});

  // The fallback makes sure there is a figure to read, which the unchecked dereference below
  // depends on.
  const Figure turnback =
      data.turnback_ft.exists() ? data.turnback_ft : Figure{kDefaultTurnbackFt, FigureSource::owner_default};
  const std::string turnback_digits = *notes.figure(turnback, {});
  std::optional<std::string> side;
  // The side named is the one the wind comes from, and only from 3 kt of crosswind. With less, or
  // without wind data, the low-height line gets "either" instead.
  if (wind && wind->crosswind >= 3.0) side = side_text(wind->from_left);
  SlotMap low{{"turnback", turnback_digits}};
  if (side) {
    low["side"] = *side;
  } else {
    low["either"] = "1";
  }
  if (auto vg = notes.figure(data.vg, {})) low["vg"] = *vg;
  lines.push_back({"brief-to-emergency-low", std::move(low)});
  SlotMap back{{"turnback", turnback_digits}};
  if (data.elevation_ft) {
    // Height above the field plus field elevation, to the nearest ten: 800 and 1234 make 2034,
    // which is given as 2030.
    back["msl"] = forms::whole(std::round((turnback.value + *data.elevation_ft) / 10.0) * 10.0);
  }
  if (side) back["side"] = *side;
  lines.push_back({"brief-to-emergency-turnback", std::move(back)});
  lines.push_back({"brief-to-emergency-simulated", {}});

  if (!notes.missing.empty()) {
    std::vector<std::string> names;
    for (const std::string_view key : notes.missing) names.push_back(phrases(key));
    lines.push_back({"brief-to-missing", {{"missing", joined_texts(names)}}});
  }
  const auto is_speed = [](std::string_view key) { return key == "item-vr" || key == "item-vx" || key == "item-vy"; };
  // A missing V1 alone does not bring this hint; it takes one of the three speeds tested above and
  // no EFB profile.
  if (!data.efb_profile && std::ranges::any_of(notes.missing, is_speed)) {
    lines.push_back({"", {{"text", phrases("brief-speeds-need-efb")}}});
  }
  if (!notes.sources.empty()) {
    // Spanish joins "de" and "el" ("salen del simulador"): a language that
    // does has each source's "from-" form; the others say the source itself.
    std::vector<std::string> from = source_texts(notes.sources, phrases);
    for (std::size_t i = 0; i < from.size(); ++i) {
      std::string contracted = phrases("from-" + std::string(source_key(notes.sources[i])));
      if (!contracted.empty()) from[i] = std::move(contracted);
    }
    lines.push_back({"brief-to-sources", {{"sources", joined_texts(from)}}});
  }
  return lines;
}

// Renders the lines in order into one text. A line whose template fails is logged and dropped, and
// the rest is still spoken.
std::string render_lines(std::span<const BriefingLine> lines, const coach::CalloutTables& tables) {
  std::string out;
  const auto keep = [&out](std::string_view text) {
    // Leaves before the separator is added, so an empty text causes no double space.
    if (text.empty()) return;
    if (!out.empty()) out.push_back(' ');
    out += text;
  };
  for (const BriefingLine& line : lines) {
    if (line.key.empty()) {
      if (const auto text = line.slots.find("text"); text != line.slots.end()) keep(text->second);
      continue;
    }
    auto text = coach::render_entry(tables.callouts, line.key, line.slots);
    if (!text) {
      common::logging::warn(kBriefingLogTarget, "briefing line dropped",
                            {{"channel", "atc"}, {"id", line.key}, {"error", text.error().describe()}});
      continue;
    }
    keep(*text);
  }
  return out;
}

}  // namespace avrel::copilot::briefing

namespace avrel::copilot::coach {

// Keeps the context in the state even when no text comes out, so an empty result does not mean
// that the state is unchanged. Only the off mode leaves it untouched.
std::optional<CoachLine> give_takeoff_briefing(CoachState& state, const briefing::TakeoffBriefingData& context) {
  if (state.mode == InstructorMode::off) return std::nullopt;
  const auto lines = briefing::takeoff_briefing_lines(context, state.language(), briefing::phrase_lookup(state.tables));
  std::string text = briefing::render_lines(lines, state.tables);
  state.kept_briefing = context;
  state.stats.instructor_briefed = true;
  if (text.empty()) return std::nullopt;
  return CoachLine{"takeoff-briefing", std::move(text), Severity::information};
}

// Parses what was said, compares it with the context and renders the findings. Unlike
// give_takeoff_briefing it returns a result even when the text is empty, because the checked items
// are part of the answer.
std::optional<BriefingCheck> check_pilot_briefing(CoachState& state, std::string_view utterance,
                                                  const briefing::TakeoffBriefingData& context) {
  if (state.mode == InstructorMode::off) return std::nullopt;
  const briefing::ParsedBriefing said = briefing::parse_pilot_briefing(utterance);
  std::vector<briefing::CheckedItem> items = briefing::check_items(said, context, state.language());
  const auto lines = briefing::check_lines(items, briefing::phrase_lookup(state.tables));
  std::string text = briefing::render_lines(lines, state.tables);
  // The counts have to be taken here, before the items are moved into the result.
  state.stats.briefing_check = briefing::check_counts(items);
  state.kept_briefing = context;
  return BriefingCheck{CoachLine{"briefing-check", std::move(text), Severity::information}, std::move(items)};
}

}  // namespace avrel::copilot::coach
