// The pilot's aircraft in the EFB fleet, found by its registration or, when
// that finds none, by its type when the type is unique; and the profile the
// instructor's picture tells from it.

#include <avrel/core/instructor/state.hpp>

#include <cmath>

#include <avrel/core/efb/takeoff.hpp>

namespace avrel::core::instructor {

namespace {

// The finite test is there for infinity, which would pass the comparison with zero.
bool fleet_positive(const std::optional<double>& v) { return v && std::isfinite(*v) && *v > 0.0; }

// Missing and blank text both come back empty, so callers need one test for either; " kg\n"
// becomes "kg".
std::string fleet_trimmed(const std::optional<std::string>& text) {
  if (!text) return {};
  const auto first = text->find_first_not_of(" \t\n\r\f\v");
  if (first == std::string::npos) return {};
  const auto last = text->find_last_not_of(" \t\n\r\f\v");
  return text->substr(first, last - first + 1);
}

}  // namespace

// Makes spellings comparable: "ec-abc" and "EC ABC" both give "ECABC". Plain range tests keep it
// independent of the locale and drop non-ASCII bytes. Text without ASCII letters or digits gives
// an empty string, which callers must treat as unknown.
std::string normalise_designator(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c >= 'a' && c <= 'z') {
      out.push_back(static_cast<char>(c - 'a' + 'A'));
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out.push_back(c);
    }
  }
  return out;
}

std::optional<avrel::efb::Aircraft> fleet_aircraft_for(const takeoff::FleetList& fleet, std::string_view tail_number,
                                                       std::string_view icao_type) {
  // Works on its own copy of the list, so later changes to the fleet cannot disturb the search.
  const auto aircraft = fleet.copy();
  if (aircraft.empty()) return std::nullopt;
  const std::string tail = normalise_designator(tail_number);
  // An empty tail must skip this search, or it would match an aircraft whose registration is
  // blank. If several share a registration, the first is taken.
  if (!tail.empty()) {
    for (const auto& a : aircraft) {
      if (normalise_designator(a.registration) == tail) return a;
    }
  }
  const std::string type = normalise_designator(icao_type);
  if (type.empty()) return std::nullopt;
  // Points into the local copy, which is why the aircraft is returned by value.
  const avrel::efb::Aircraft* only = nullptr;
  for (const auto& a : aircraft) {
    if (normalise_designator(a.icao_type) != type) continue;
    if (only != nullptr) return std::nullopt;  // two of the type: neither is known to be this one
    only = &a;
  }
  if (only == nullptr) return std::nullopt;
  return *only;
}

std::optional<copilot::facts::EfbProfileFact> efb_profile_of(const avrel::efb::Aircraft& a) {
  copilot::facts::EfbProfileFact p;
  const auto distance_unit = [](const std::optional<std::string>& unit) {
    // Only "m" counts as metres; any other unit, or none, is told as feet.
    return fleet_trimmed(unit) == "m" ? std::string("m") : std::string("ft");
  };
  if (fleet_positive(a.takeoff_distance)) p.takeoff = copilot::facts::Quantity{*a.takeoff_distance, distance_unit(a.takeoff_distance_unit)};
  if (fleet_positive(a.landing_distance)) p.landing = copilot::facts::Quantity{*a.landing_distance, distance_unit(a.landing_distance_unit)};
  const std::string weight_unit = fleet_trimmed(a.weight_unit);
  // Weights get no default unit, unlike distances: without "kg" or "lb" both are left out.
  if (weight_unit == "kg" || weight_unit == "lb") {
    if (fleet_positive(a.takeoff_distance_weight)) p.takeoff_weight = copilot::facts::Quantity{*a.takeoff_distance_weight, weight_unit};
    if (fleet_positive(a.landing_distance_weight)) p.landing_weight = copilot::facts::Quantity{*a.landing_distance_weight, weight_unit};
  }
  // The blank test also covers a missing grade, which makes the dereference valid.
  if (!fleet_trimmed(a.fuel_grade).empty()) p.fuel_grade = fuel_grade_spoken(*a.fuel_grade);
  if (fleet_positive(a.cruise_tas)) p.tas = *a.cruise_tas;
  p.registration = shorten_text(a.registration, 12);
  // Weights and registration do not make a profile by themselves; without a distance, fuel grade
  // or cruise speed there is none.
  if (!p.takeoff && !p.landing && !p.fuel_grade && !p.tas) return std::nullopt;
  return p;
}

}  // namespace avrel::core::instructor
