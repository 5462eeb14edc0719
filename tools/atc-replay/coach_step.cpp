/*
 * Feeds replayed samples to the instructor together with a context that the script sets by hand.
 * set_context parses key and value pairs into that context, which stays until it is changed.
 * sample() brings the distance to the aerodrome up to date, runs the instructor's step on the held
 * state and collects its lines. Settings and context therefore have to be given before the samples
 * they should affect.
 */
#include "coach_step.hpp"
#include "drill_step.hpp"
#include "script.hpp"

#include <charconv>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include <avrel/common/saturating_cast.hpp>
#include <avrel/copilot/observe.hpp>
#include <avrel/navdata/geodesy.hpp>

namespace avrel::tools::replay {
namespace {

namespace coach = copilot::coach;

// "118.85" as MHz, "118850" as kHz.
std::optional<std::uint32_t> coach_khz(std::string_view text) {
  // The dot alone tells MHz from kHz: "118.85" becomes 118850 after rounding, and "118850" stays
  // as it is. Anything not above zero gives nullopt.
  const auto v = finite_number(text);
  if (!v || *v <= 0.0) return std::nullopt;
  const double khz = text.find('.') != std::string_view::npos ? *v * 1000.0 : *v;
  return common::saturating_cast<std::uint32_t>(std::round(khz));
}

std::string coach_spaced(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '_') c = ' ';
  }
  return out;
}

std::optional<std::vector<copilot::facts::AirspaceFact>> coach_airspaces(std::string_view text) {
  std::vector<copilot::facts::AirspaceFact> out;
  // "none" is a valid empty list, which differs from the nullopt returned for a malformed one.
  if (text == "none") return out;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const std::string_view one = text.substr(0, comma);
    // An empty view after the last item ends the loop, so a comma at the very end is accepted.
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const auto colon = one.find(':');
    // Both sides of the colon must hold text: "D:" and ":Bay" fail the whole list. "D:North_Bay"
    // gives class D and the name "North Bay".
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == one.size()) return std::nullopt;
    out.push_back({std::string(one.substr(0, colon)), coach_spaced(one.substr(colon + 1)), {}, {}});
  }
  return out;
}

}  // namespace

// The index is kept by reference and has to outlive the step, since later aerodrome keys look
// airports up in it.
CoachStep::CoachStep(coach::CoachState state, const navdata::AirportIndex& index)
    : state_(std::move(state)), index_(index) {}

void CoachStep::set_mode(std::string_view setting) { state_.mode = coach::instructor_mode(setting); }
void CoachStep::set_style(std::string_view setting) { state_.style = coach::coaching_style(setting); }

// Values are applied one by one in the order given. The first that fails ends the call, and those
// before it stay set.
std::expected<void, std::string> CoachStep::set_context(
    const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [key, value] : values) {
    const auto bad = [&] {
      return std::unexpected("the context value " + key + "=" + value + " is not understood.");
    };
    const bool none = value == "none";
    if (key == "aerodrome") {
      // The position is cleared together with the aerodrome; sample() needs both to work out a
      // distance.
      if (none) {
        context_.aerodrome.reset();
        aerodrome_at_.reset();
        continue;
      }
      const auto* entry = index_.entry(value);
      auto airport = index_.load_airport(value);
      // An entry without a reference position is refused too, because the distance is measured
      // from that point.
      if (entry == nullptr || !entry->reference || !airport || !*airport) return bad();
      copilot::facts::CoachAerodrome a;
      a.icao = entry->ident;
      a.name = (*airport)->name;
      if (const auto* f = (*airport)->frequency_of_kind(navdata::FrequencyKind::tower)) a.tower_khz = f->khz;
      if (const auto* f = (*airport)->frequency_of_kind(navdata::FrequencyKind::ground)) a.ground_khz = f->khz;
      // The whole aerodrome is replaced, so the runway and its heading are gone and have to be
      // given again. Tower and ground start from the scenery's frequencies where it has them, and
      // later keys can override them.
      context_.aerodrome = std::move(a);
      aerodrome_at_ = entry->reference;
    } else if (key == "runway" || key == "rwyhdg" || key == "tower" || key == "ground") {
      // These four values live inside the aerodrome, so "runway=27 aerodrome=..." fails where the
      // reverse order works.
      if (!context_.aerodrome) return std::unexpected("the context key " + key + " needs an aerodrome first.");
      auto& a = *context_.aerodrome;
      if (key == "runway") {
        a.runway = none ? std::nullopt : std::optional<std::string>(value);
      } else if (key == "rwyhdg") {
        a.runway_heading_deg = none ? std::nullopt : finite_number(value);
        if (!none && !a.runway_heading_deg) return bad();
      } else {
        auto& khz = key == "tower" ? a.tower_khz : a.ground_khz;
        khz = none ? std::nullopt : coach_khz(value);
        if (!none && !khz) return bad();
      }
    } else if (key == "cleared" || key == "imbalance" || key == "reserve") {
      auto& slot = key == "cleared"     ? context_.cleared_altitude_ft
                   : key == "imbalance" ? context_.profile_max_fuel_imbalance_kg
                                        : context_.profile_fuel_reserve_min;
      // "none" empties the slot on purpose; the check below tells that apart from a text that did
      // not parse.
      slot = none ? std::nullopt : finite_number(value);
      if (!none && !slot) return bad();
    } else if (key == "airspaces") {
      auto list = coach_airspaces(value);
      if (!list) return bad();
      context_.airspaces = std::move(*list);
    } else if (key == "squawk" || key == "xpdr" || key == "assigned") {
      const auto v = none ? std::optional<double>() : finite_number(value);
      if (!none && (!v || *v < 0.0 || *v > 7777.0)) return bad();
      // "none" becomes 0 for squawk and xpdr, which hold plain numbers, while assigned is optional
      // and is emptied instead.
      const double n = v.value_or(0.0);
      if (key == "squawk") {
        context_.squawk = common::saturating_cast<std::int32_t>(n);
      } else if (key == "xpdr") {
        context_.transponder_mode = common::saturating_cast<std::uint32_t>(n);
      } else if (none) {
        context_.assigned_squawk.reset();
      } else {
        context_.assigned_squawk = common::saturating_cast<std::uint16_t>(n);
      }
    } else {
      return std::unexpected("the context key " + key + " is not known.");
    }
  }
  return {};
}

std::vector<std::string> CoachStep::sample(coach::CoachSample sample) {
  // Without a valid position the distance from the last good sample stays in the context. It has
  // to be set before observe, which is given the context.
  if (context_.aerodrome && aerodrome_at_ && sample.position_valid) {
    context_.aerodrome->distance_nm =
        navdata::distance_nm(sample.latitude_deg, sample.longitude_deg, aerodrome_at_->lat, aerodrome_at_->lon);
  }
  std::vector<std::string> out;
  for (const coach::CoachLine& line : coach::observe(state_, sample, context_)) {
    out.push_back(coach_line_text(line));
  }
  // Asked only after observe has run, so the offer depends on the state that this sample left
  // behind, and its line comes last.
  if (coach::debrief_offer_due(state_, sample)) {
    out.push_back(coach_line_text(
        {"debrief-offer", coach::phrase_or_empty(state_, "debrief-offer"), coach::Severity::information}));
  }
  return out;
}

}  // namespace avrel::tools::replay
