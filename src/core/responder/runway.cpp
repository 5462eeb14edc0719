// The runway in use: a transit run's plan names it outright; otherwise the
// wind, and then only when the runway in use has become clearly unsuitable
// and the better runway has stayed best for two minutes.

#include <avrel/core/responder/responder.hpp>
#include <avrel/navdata/runway_wind.hpp>

#include "responder_text.hpp"

namespace avrel::core::responder {
namespace {

constexpr double MIN_RUNWAY_LENGTH_M = 900.0;

// Trimmed, upper case, and "9L" written "09L".
std::string normalise_runway(std::string_view designator) {
  std::string s = text::trim_upper(designator);
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // The size test comes before s[1] is read, so a lone digit is padded too: "9" gives "09" and "
  // 9l" gives "09L", while "27R" and an empty string stay as they are.
  if (!s.empty() && digit(s[0]) && (s.size() == 1 || !digit(s[1]))) {
    s.insert(s.begin(), '0');
  }
  return s;
}

}  // namespace

std::vector<PlanRunway> session_plan_runways(const AtcResponder& responder) {
  std::vector<PlanRunway> out;
  if (auto transit = responder.transit.get()) {
    for (auto& pair : transit->session_plan_runways()) {
      // Pairs with a blank runway are dropped here, so a match in this list names a runway that
      // isn't empty.
      if (!text::trim(pair.runway).empty()) {
        out.push_back(std::move(pair));
      }
    }
  }
  return out;
}

// The first matching pair wins. The runway is not zero-padded here ("9l" gives "9L");
// runway_matching pads both sides when it compares.
std::optional<std::string> plan_runway_for(const std::vector<PlanRunway>& pairs, std::string_view ident) {
  for (const auto& p : pairs) {
    if (flight_plans::same_ident(p.aerodrome, ident)) {
      return text::trim_upper(p.runway);
    }
  }
  return std::nullopt;
}

// Returns the airport's own spelling, not the caller's, because wind_runway_choice compares
// designators exactly.
std::optional<std::string> runway_matching(const navdata::AptAirport& airport, std::string_view designator) {
  const std::string wanted = normalise_runway(designator);
  for (const auto& runway : airport.runways) {
    for (const auto& end : runway.ends) {
      if (normalise_runway(end.designator) == wanted) {
        return end.designator;
      }
    }
  }
  return std::nullopt;
}

// Only proposes a runway; runway_in_use is not written here. No value means stay with the present
// one.
std::optional<std::string> wind_runway_choice(ControllerState& state, double direction_deg, double speed_kt) {
  if (!state.aerodrome) {
    return std::nullopt;
  }
  const auto& controller = state.aerodrome->controller;
  const auto& ends =
      state.aerodrome->wind_ranking.ranked(controller.aerodrome, direction_deg, speed_kt, MIN_RUNWAY_LENGTH_M);
  const navdata::RunwayWind* current = nullptr;
  const navdata::RunwayWind* best = nullptr;
  for (const auto& e : ends) {
    if (current == nullptr && e.designator == controller.runway_in_use) {
      current = &e;
    }
    // The first long enough end in ranked order is best, whereas the current runway is looked up
    // whatever its length.
    if (best == nullptr && e.long_enough) {
      best = &e;
    }
  }
  if (current == nullptr || best == nullptr || best->designator == controller.runway_in_use) {
    return std::nullopt;
  }
  const bool tailwind = current->headwind < -5.0;
  // With 20 kt across now, the best end must have less than 10 kt to justify a change; exactly 15
  // kt across, or a 5 kt tailwind, changes nothing.
  const bool crosswind = current->crosswind > 15.0 && best->crosswind < 0.5 * current->crosswind;
  if (tailwind || crosswind) {
    return best->designator;
  }
  return std::nullopt;
}

std::string initial_runway(const navdata::AptAirport& airport, const std::vector<PlanRunway>& plan,
                           std::optional<SnapshotWind> wind) {
  // A planned runway that this airport doesn't have falls through to the wind choice.
  if (auto named = plan_runway_for(plan, airport.ident)) {
    if (auto own = runway_matching(airport, *named)) {
      return *own;
    }
  }
  const SnapshotWind w = wind.value_or(SnapshotWind{});
  const auto ends = navdata::runway_ends_for_wind(airport, w.direction_deg, w.speed_kt, MIN_RUNWAY_LENGTH_M);
  return ends.empty() ? std::string() : ends.front().designator;
}

}  // namespace avrel::core::responder
