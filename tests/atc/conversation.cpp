#include "conversation.hpp"

#include <avrel/atc/claim.hpp>
#include <avrel/navdata/position.hpp>

#include <sstream>

namespace avrel::atc::testing {

std::optional<ControllerResponse> answer_call(AerodromeController& c, const Call& call) {
  ground::set_aircraft_view(c, view_at(call.where, call.on_ground));
  std::optional<ControllerResponse> r;
  // A read-back repeats the clearance ("hold short runway 09"): its words
  // are not a position report.
  const auto kind = call.intent.kind();
  const bool reading_back = call.path == Path::WordReadback || kind == llm::IntentKind::readback;
  const auto claims = reading_back ? std::vector<PilotClaim>{}
                                   : claim::read_claims(call.transcript, ground::taxiway_names(c));
  if (call.on_ground) {
    const auto where = navdata::position::locate(c.aerodrome, &c.taxi_graph, call.where.lat, call.where.lon);
    if (const auto m = claim::check_position_claims(claims, where, c.aerodrome, call.where.lat, call.where.lon)) {
      r = ground::position_report(c, kCallsign, *m, call.station);
    }
  } else {
    for (const auto& p : claims) {
      if (const auto m = claim::check_distance_direction(p, call.where.lat, call.where.lon, kRefLat, kRefLon)) {
        r = ground::position_report(c, kCallsign, *m, call.station);
        break;
      }
    }
  }
  if (!r) {
    r = call.path == Path::WordReadback
            ? ground::check_readback(c, kCallsign, call.station, call.transcript)
            : ground::decide(c, call.intent, call.where.lat, call.where.lon, kCallsign,
                             static_cast<std::uint8_t>(call.station), call.transcript);
  }
  if (r) {
    TextMap items = r->readback;
    ground::note_assigned_squawk(c, std::move(items));
  }
  return r;
}

std::string describe(const std::optional<ControllerResponse>& r) {
  if (!r) {
    return "no answer";
  }
  std::ostringstream out;
  out << r->template_id << " by " << r->station << "\n  slots:";
  for (const auto& [k, v] : r->slots) {
    out << " {\"" << k << "\", \"" << v << "\"},";
  }
  out << "\n  readback:";
  for (const auto& [k, v] : r->readback) {
    out << " {\"" << k << "\", \"" << v << "\"},";
  }
  if (r->follow_on) {
    out << "\n  follow-on " << r->follow_on->template_id << ":";
    for (const auto& [k, v] : r->follow_on->slots) {
      out << " {\"" << k << "\", \"" << v << "\"},";
    }
  }
  return out.str();
}

}  // namespace avrel::atc::testing
