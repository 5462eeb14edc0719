#include <avrel/copilot/picture_facts.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

#include <avrel/common/saturating_cast.hpp>
#include <avrel/navdata/aerodrome_names.hpp>
#include <avrel/navdata/geodesy.hpp>

namespace avrel::copilot::facts {

CoachAerodrome aerodrome_from_record(const navdata::AptAirport& airport, double aircraft_lat, double aircraft_lon) {
  CoachAerodrome out;
  out.icao = airport.ident;
  out.name = navdata::airport_full_name(airport);
  out.elevation_ft = airport.elevation_ft;
  if (const auto at = navdata::airport_reference_point(airport)) {
    out.distance_nm = navdata::distance_nm(aircraft_lat, aircraft_lon, at->lat, at->lon);
    out.bearing_deg = navdata::initial_bearing_deg(aircraft_lat, aircraft_lon, at->lat, at->lon);
  }
  double longest_m = -1.0;
  for (const navdata::AptRunway& runway : airport.runways) {
    for (const navdata::AptRunwayEnd& end : runway.ends) out.runways.push_back(end.designator);
    const auto& [a, b] = runway.ends;
    longest_m = std::max(longest_m, navdata::distance_m(a.lat, a.lon, b.lat, b.lon));
  }
  if (longest_m >= 0.0) out.longest = common::saturating_cast<std::int32_t>(std::round(longest_m));
  using Kind = navdata::FrequencyKind;
  if (const auto* f = airport.frequency_of_kind(Kind::tower)) out.tower_khz = f->khz;
  if (const auto* f = airport.frequency_of_kind(Kind::ground)) out.ground_khz = f->khz;
  if (const auto* f = airport.frequency_of_kind(Kind::atis)) out.atis_khz = f->khz;
  out.transition_ft = airport.transition_alt;
  return out;
}

void set_runway_in_use(CoachAerodrome& aerodrome, const navdata::AptAirport& airport, std::string_view designator) {
  aerodrome.runway = std::string(designator);
  aerodrome.runway_heading_deg.reset();
  for (const navdata::AptRunway& runway : airport.runways) {
    for (std::size_t i = 0; i < runway.ends.size(); ++i) {
      if (runway.ends[i].designator == designator) {
        aerodrome.runway_heading_deg = navdata::runway_true_heading(runway, i == 1);
        return;
      }
    }
  }
}

namespace {

// Records seen at once: the aerodromes around and the controller's.
constexpr std::size_t kKeptRecords = 16;

std::optional<std::uint32_t> khz_of_kind(const navdata::AptAirport& airport, navdata::FrequencyKind kind) {
  if (const auto* f = airport.frequency_of_kind(kind)) return f->khz;
  return std::nullopt;
}

}  // namespace

bool KeptAerodromeRecords::reads_same(const Kept& k, const navdata::AptAirport& airport,
                                      const std::optional<navdata::LatLon>& reference,
                                      std::string_view runway_in_use) {
  using Kind = navdata::FrequencyKind;
  if (k.ident != airport.ident || k.icao_code != airport.icao_code || k.name != airport.name ||
      k.elevation_ft != airport.elevation_ft || k.transition_alt != airport.transition_alt ||
      k.reference != reference || k.runway_in_use != runway_in_use || k.ends.size() != 2 * airport.runways.size()) {
    return false;
  }
  std::size_t i = 0;
  for (const navdata::AptRunway& runway : airport.runways) {
    for (const navdata::AptRunwayEnd& end : runway.ends) {
      const RunwayEndMark& mark = k.ends[i++];
      // A position that is not a number never reads the same: made again.
      if (mark.designator != end.designator || !(mark.lat == end.lat) || !(mark.lon == end.lon)) return false;
    }
  }
  return k.tower_khz == khz_of_kind(airport, Kind::tower) && k.ground_khz == khz_of_kind(airport, Kind::ground) &&
         k.atis_khz == khz_of_kind(airport, Kind::atis);
}

CoachAerodrome KeptAerodromeRecords::seen_from(const navdata::AptAirport& airport,
                                               const navdata::BearingPoint& aircraft,
                                               std::string_view runway_in_use) {
  CoachAerodrome out;
  seen_from(airport, aircraft, runway_in_use, out);
  return out;
}

void KeptAerodromeRecords::seen_from(const navdata::AptAirport& airport, const navdata::BearingPoint& aircraft,
                                     std::string_view runway_in_use, CoachAerodrome& out) {
  const auto reference = navdata::airport_reference_point(airport);
  ++uses_;
  Kept* slot = nullptr;
  for (Kept& k : kept_) {
    if (k.ident != airport.ident) continue;
    if (reads_same(k, airport, reference, runway_in_use)) {
      k.used = uses_;
      out = k.view;
      if (k.at) {
        out.distance_nm = navdata::distance_nm(aircraft, *k.at);
        out.bearing_deg = navdata::initial_bearing_deg(aircraft, *k.at);
      }
      return;
    }
    slot = &k;
    break;
  }
  out = aerodrome_from_record(airport, aircraft.lat, aircraft.lon);
  if (!runway_in_use.empty()) set_runway_in_use(out, airport, runway_in_use);
  if (slot == nullptr) {
    if (kept_.size() < kKeptRecords) {
      slot = &kept_.emplace_back();
    } else {
      slot = &*std::min_element(kept_.begin(), kept_.end(),
                                [](const Kept& a, const Kept& b) { return a.used < b.used; });
    }
  }
  using Kind = navdata::FrequencyKind;
  Kept& k = *slot;
  k.ident = airport.ident;
  k.icao_code = airport.icao_code;
  k.name = airport.name;
  k.elevation_ft = airport.elevation_ft;
  k.transition_alt = airport.transition_alt;
  k.reference = reference;
  k.ends.clear();
  for (const navdata::AptRunway& runway : airport.runways) {
    for (const navdata::AptRunwayEnd& end : runway.ends) k.ends.push_back({end.designator, end.lat, end.lon});
  }
  k.tower_khz = khz_of_kind(airport, Kind::tower);
  k.ground_khz = khz_of_kind(airport, Kind::ground);
  k.atis_khz = khz_of_kind(airport, Kind::atis);
  k.runway_in_use = std::string(runway_in_use);
  k.view = out;
  k.view.distance_nm = 0.0;
  k.view.bearing_deg = 0.0;
  k.at.reset();
  if (reference) k.at = navdata::bearing_point(reference->lat, reference->lon);
  k.used = uses_;
}

std::vector<NavaidFact> navaid_facts(std::span<const navdata::NearbyNavaid> navaids) {
  std::vector<NavaidFact> out;
  out.reserve(navaids.size());
  for (const navdata::NearbyNavaid& n : navaids) {
    out.push_back({n.ident, n.name, n.kind, n.frequency_khz, n.distance_nm, n.radial_deg, n.inbound_deg, n.has_dme});
  }
  return out;
}

std::vector<NavaidFact> navaid_facts(std::vector<navdata::NearbyNavaid>&& navaids) {
  std::vector<NavaidFact> out;
  out.reserve(navaids.size());
  for (navdata::NearbyNavaid& n : navaids) {
    out.push_back({std::move(n.ident), std::move(n.name), std::move(n.kind), n.frequency_khz, n.distance_nm,
                   n.radial_deg, n.inbound_deg, n.has_dme});
  }
  return out;
}

}  // namespace avrel::copilot::facts
