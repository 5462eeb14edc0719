#include "avrel/core/responder/transit_clearance.hpp"

#include <algorithm>

#include <avrel/audio/nonreentrant.hpp>
#include <avrel/navdata/aerodrome_names.hpp>
#include <avrel/navdata/geodesy.hpp>

#include "responder_text.hpp"

namespace avrel::core::responder {

namespace {

constexpr double kStationReachNm = 60.0;

}  // namespace

atc::common::TransitClearanceCheck clearance_facts(AtcResponder& responder,
                                                   const atc::common::TransitClearanceSpec& spec) {
  atc::common::TransitClearanceCheck out;
  const std::string limit = text::trim_upper(spec.limit);
  for (const std::string& point : spec.via) {
    const std::string ident = text::trim_upper(point);
    const bool known =
        std::any_of(responder.navaids.begin(), responder.navaids.end(),
                    [&](const navdata::EarthNavaid& n) { return n.ident == ident; }) ||
        std::any_of(responder.fixes.begin(), responder.fixes.end(),
                    [&](const navdata::EarthFix& f) { return f.ident == ident; });
    if (known) out.known_points.push_back(point);
  }
  std::optional<navdata::LatLon> position;
  {
    auto guard = audio::nonreentrant::lock_responder_state(responder.state);
    if (guard) {
      const ControllerState& st = **guard;
      if (st.sim) {
        out.maintain = !st.sim->on_ground;
        if (st.sim->position) position = navdata::LatLon{st.sim->position->latitude_deg, st.sim->position->longitude_deg};
      }
      if (st.aerodrome) {
        const auto& c = st.aerodrome->controller;
        // The aerodrome the aeroplane is at, the usual clearance limit of a
        // circuit, is named from its block in memory rather than read again.
        if (!limit.empty() && st.aerodrome->ident == limit) out.limit_name = navdata::airport_short_name(c.aerodrome);
        out.assigned_squawk = c.assigned_squawk;
        if (spec.departure_khz) {
          out.departure_staffed = std::any_of(c.aerodrome.frequencies.begin(), c.aerodrome.frequencies.end(),
                                              [&](const navdata::AptFrequency& f) { return f.khz == *spec.departure_khz; });
        }
      }
    }
  }
  if (!out.limit_name) {
    if (auto named = aerodrome_name(responder, spec.limit)) out.limit_name = std::move(named->second);
  }
  // A unit of the pilot's data working the frequency near the aeroplane.
  if (spec.departure_khz && !out.departure_staffed && position) {
    for (const navdata::AtcUnit& unit : responder.atc_units) {
      if (std::find(unit.frequencies_khz.begin(), unit.frequencies_khz.end(), *spec.departure_khz) ==
          unit.frequencies_khz.end()) {
        continue;
      }
      const bool close_by = std::any_of(unit.polygons.begin(), unit.polygons.end(), [&](const auto& polygon) {
        return std::any_of(polygon.points.begin(), polygon.points.end(), [&](const navdata::LatLon& p) {
          return navdata::distance_nm(position->lat, position->lon, p.lat, p.lon) <= kStationReachNm;
        });
      });
      if (close_by || unit.contains(*position)) {
        out.departure_staffed = true;
        break;
      }
    }
  }
  return out;
}

}  // namespace avrel::core::responder
