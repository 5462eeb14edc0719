/*
 * Turns the words of a briefing command into briefing data, and turns briefing lines back into
 * printable text. parse_briefing_data splits the text at spaces and hands each value to a small
 * parser for its form: figure with source, frequency, departure or flag. The first word that fails
 * ends the parse with a sentence, and no partial data is returned. brief_in_replay and
 * check_in_replay take the parsed data, work on the instructor's state and print through the same
 * line formatter.
 */
#include "brief.hpp"
#include "script.hpp"

#include <avrel/common/saturating_cast.hpp>

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <optional>

namespace avrel::tools::replay {
namespace {

namespace briefing = copilot::briefing;
using briefing::FigureSource;

// The names are not listed here: each source's own key is compared with "source-" plus the name,
// so "controller" matches the source whose key is "source-controller". An unknown name gives
// nullopt.
std::optional<FigureSource> source_named(std::string_view name) {
  for (const FigureSource s : {FigureSource::efb_profile, FigureSource::owner_default, FigureSource::controller,
                               FigureSource::navigator, FigureSource::efb_plan, FigureSource::simulator}) {
    if (briefing::source_key(s) == fmt::format("source-{}", name)) return s;
  }
  return std::nullopt;
}

// "value[@source]": the text before the @ and the source after it.
std::optional<std::pair<std::string_view, FigureSource>> with_source(std::string_view text) {
  // Without an @ the figure counts as coming from the EFB profile, so "70" and "70@efb-profile"
  // mean the same. An unknown source fails the whole value and does not fall back to that default.
  const auto at = text.find('@');
  if (at == std::string_view::npos) return std::pair{text, FigureSource::efb_profile};
  const auto source = source_named(text.substr(at + 1));
  if (!source) return std::nullopt;
  return std::pair{text.substr(0, at), *source};
}

// A dot decides the unit: "121.9" is taken as MHz and gives 121900, "121900" is already kHz. Zero
// and negative numbers are refused.
std::optional<std::uint32_t> khz(std::string_view text) {
  const auto v = finite_number(text);
  if (!v || *v <= 0.0) return std::nullopt;
  const double value = text.find('.') != std::string_view::npos ? *v * 1000.0 : *v;
  // Rounding comes before the cast because the product with 1000 can land just below the whole
  // number, and a plain cut would lose 1 kHz.
  return common::saturating_cast<std::uint32_t>(std::round(value));
}

// Words are split at spaces, so a text with spaces has to be written with underscores; they are
// turned back here.
std::string spaced(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '_') c = ' ';
  }
  return out;
}

std::expected<briefing::DepartureRoute, std::string> departure_of(std::string_view text) {
  // The source is cut off first, so that it does not end up in the heading or in the toward text.
  const auto parts = with_source(text);
  if (!parts) return std::unexpected("the departure's source is not known.");
  const auto [route, source] = *parts;
  if (route == "straight") return briefing::StraightOut{source};
  const bool left = route.starts_with("left:");
  if (!left && !route.starts_with("right:")) return std::unexpected("the departure is straight, left:HDG or right:HDG.");
  // "left:" has 5 characters and "right:" has 6. For "left:270:the_lake@controller" the rest is
  // "270:the_lake", which gives heading 270 and toward "the lake".
  std::string_view rest = route.substr(left ? 5 : 6);
  const auto colon = rest.find(':');
  // Without a second colon find gives npos, and substr then takes the whole rest as the heading.
  const auto heading = finite_number(rest.substr(0, colon));
  if (!heading) return std::unexpected("the departure heading is not a number.");
  briefing::Turn turn{std::nullopt, *heading, left ? briefing::SIDE_LEFT : briefing::SIDE_RIGHT, source};
  if (colon != std::string_view::npos) turn.toward = spaced(rest.substr(colon + 1));
  return turn;
}

// Joins the slots with single spaces in the order in which the map yields them; no slots give an
// empty text.
std::string slots_text(const copilot::coach::SlotMap& slots) {
  std::string out;
  for (const auto& [name, value] : slots) {
    if (!out.empty()) out.push_back(' ');
    out += fmt::format("{}={}", name, value);
  }
  return out;
}

}  // namespace

std::expected<briefing::TakeoffBriefingData, std::string> parse_briefing_data(std::string_view text) {
  briefing::TakeoffBriefingData d;
  // Each name points straight at its field in d, so a new figure needs only an entry here. The
  // pointers are valid only while this function runs.
  const std::pair<std::string_view, briefing::Figure*> figures[] = {
      {"vr", &d.vr},       {"vx", &d.vx},           {"vy", &d.vy},         {"v1", &d.v1},
      {"vg", &d.vg},       {"crosswind", &d.demonstrated_crosswind},     {"flaps", &d.flap_retraction_ft},
      {"turnback", &d.turnback_ft}, {"altitude", &d.initial_altitude_ft}};
  std::size_t at = 0;
  while (at < text.size()) {
    // The last word has no space after it; min turns npos into the text's end, and at then lands
    // past it, which ends the loop.
    const auto end = std::min(text.find(' ', at), text.size());
    const std::string_view word = text.substr(at, end - at);
    at = end + 1;
    // Two spaces in a row make an empty word, which is skipped and is not an error.
    if (word.empty()) continue;
    // Only the first = splits the word. A key given twice keeps its later value.
    const auto eq = word.find('=');
    if (eq == std::string_view::npos) return std::unexpected(fmt::format("{} is not key=value.", word));
    const std::string_view key = word.substr(0, eq);
    const std::string_view value = word.substr(eq + 1);
    const auto bad = [&] { return std::unexpected(fmt::format("the value of {} is not valid.", key)); };
    bool figure = false;
    for (const auto& [name, target] : figures) {
      if (key != name) continue;
      figure = true;
      const auto parts = with_source(value);
      const auto v = parts ? finite_number(parts->first) : std::nullopt;
      if (!v) return bad();
      *target = {*v, parts->second};
    }
    // A word handled by the table must not reach the chain below, where its key would be reported
    // as unknown.
    if (figure) continue;
    if (key == "airport") {
      d.airport = std::string(value);
    } else if (key == "runway") {
      d.runway = std::string(value);
    } else if (key == "taxi") {
      d.taxi_route = spaced(value);
    } else if (key == "sid") {
      d.sid = spaced(value);
    } else if (key == "elevation" || key == "hdg") {
      const auto v = finite_number(value);
      if (!v) return bad();
      (key == "hdg" ? d.runway_heading : d.elevation_ft) = *v;
    } else if (key == "wind") {
      const auto slash = value.find('/');
      const auto dir = finite_number(value.substr(0, slash));
      // Both halves are required: "270/12" gives direction 270 and speed 12, while "270" alone is
      // refused.
      const auto speed = slash == std::string_view::npos ? std::nullopt : finite_number(value.substr(slash + 1));
      if (!dir || !speed) return bad();
      d.wind_direction = *dir;
      d.wind_speed_kt = *speed;
    } else if (key == "ground" || key == "tower" || key == "departure_freq") {
      const auto k = khz(value);
      if (!k) return bad();
      (key == "ground" ? d.ground_khz : key == "tower" ? d.tower_khz : d.departure_khz) = *k;
    } else if (key == "squawk") {
      const auto v = finite_number(value);
      // The code is kept as the decimal number it reads as, so 1200 is stored as 1200. The upper
      // limit also keeps it within 16 bits.
      if (!v || *v < 0.0 || *v > 7777.0) return bad();
      d.squawk = common::saturating_cast<std::uint16_t>(*v);
    } else if (key == "departure") {
      auto route = departure_of(value);
      if (!route) return std::unexpected(route.error());
      d.departure = std::move(*route);
    } else if (key == "ifr" || key == "rules_known" || key == "multi" || key == "efb") {
      // Only 0 and 1 are accepted; words such as "true" are an error.
      if (value != "0" && value != "1") return bad();
      const bool on = value == "1";
      (key == "ifr" ? d.ifr : key == "rules_known" ? d.rules_known : key == "multi" ? d.multi_engine : d.efb_profile) =
          on;
    } else {
      return std::unexpected(fmt::format("the briefing key {} is not known.", key));
    }
  }
  return d;
}

std::vector<std::string> briefing_line_texts(const std::vector<briefing::BriefingLine>& lines,
                                             const copilot::coach::CalloutTables& tables) {
  std::vector<std::string> out;
  for (const briefing::BriefingLine& line : lines) {
    // render_lines takes a sequence, so a single line is wrapped in an array to get its text apart
    // from its neighbours. A line with an empty key prints as "text".
    const briefing::BriefingLine one[] = {line};
    out.push_back(fmt::format("{} | {} | {}", line.key.empty() ? "text" : line.key, slots_text(line.slots),
                              briefing::render_lines(one, tables)));
  }
  return out;
}

std::vector<std::string> brief_in_replay(copilot::coach::CoachState& state, const briefing::TakeoffBriefingData& data) {
  // The printed lines are built here from the data and the state's language and tables. The call
  // that follows is made for its effect on the state, and its result is dropped.
  const auto lines = briefing::takeoff_briefing_lines(data, state.language(), briefing::phrase_lookup(state.tables));
  (void)copilot::coach::give_takeoff_briefing(state, data);
  return briefing_line_texts(lines, state.tables);
}

std::vector<std::string> check_in_replay(copilot::coach::CoachState& state, std::string_view transcript,
                                         const briefing::TakeoffBriefingData& data) {
  const auto check = copilot::coach::check_pilot_briefing(state, transcript, data);
  // No check result means that the instructor is off, which is printed as a line of its own; an
  // empty list would look like a check that found nothing to say.
  if (!check) return {"the instructor is off"};
  return briefing_line_texts(briefing::check_lines(check->items, briefing::phrase_lookup(state.tables)),
                             state.tables);
}

}  // namespace avrel::tools::replay
