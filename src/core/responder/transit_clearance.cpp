#include "avrel/core/responder/transit_clearance.hpp"

#include <algorithm>

#include <avrel/audio/nonreentrant.hpp>
#include <avrel/core/responder/directory.hpp>
#include <avrel/navdata/aerodrome_names.hpp>
#include <avrel/navdata/geodesy.hpp>

#include "responder_text.hpp"

namespace avrel::core::responder {

atc::common::TransitClearanceCheck clearance_facts(AtcResponder& responder,
                                                   const atc::common::TransitClearanceSpec& spec) {
  atc::common::TransitClearanceCheck out;
  const std::string limit = text::trim_upper(spec.limit);
  // A point is known as a fix, a navaid or an aerodrome of the pilot's data:
  // a route via a neighbouring field names it by its ident.
  for (const std::string& point : spec.via) {
    const std::string ident = text::trim_upper(point);
    const bool known =
        std::any_of(responder.navaids.begin(), responder.navaids.end(),
                    [&](const navdata::EarthNavaid& n) { return text::trim_upper(n.ident) == ident; }) ||
        std::any_of(responder.fixes.begin(), responder.fixes.end(),
                    [&](const navdata::EarthFix& f) { return text::trim_upper(f.ident) == ident; }) ||
        (!ident.empty() && aerodrome_by_ident(responder, ident).has_value());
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
        out.known_qnh = st.known_qnh;
      }
    }
  }
  if (!out.limit_name) {
    if (auto named = aerodrome_name(responder, spec.limit)) out.limit_name = std::move(named->second);
  }
  // The departure frequency is one a station near the aeroplane works.
  if (spec.departure_khz && position) {
    const auto nearby = directory::stations_near(directory_world(responder), *position);
    out.departure_staffed = std::any_of(nearby.begin(), nearby.end(), [&](const directory::NearbyStation& s) {
      return s.frequency > 0 && static_cast<std::uint32_t>(s.frequency) == *spec.departure_khz;
    });
  }
  return out;
}

}  // namespace avrel::core::responder
