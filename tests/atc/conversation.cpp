#include "conversation.hpp"

#include <avrel/atc/claim.hpp>
#include <avrel/navdata/position.hpp>

#include <sstream>

namespace avrel::atc::testing {

namespace {
std::optional<ControllerResponse> answer_pilot(AerodromeController& c, const Call& call) {
  // A read-back repeats the clearance ("hold short runway 09"): its words
  // are not a position report.
  std::optional<ControllerResponse> r;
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
    // The responder's last rule for an acknowledgement: the approach offered earlier.
    if (!r && kind == llm::IntentKind::acknowledge) {
      r = ground::accept_offered_approach(c, kCallsign, call.station);
    }
  }
  return r;
}
}  // namespace

std::optional<ControllerResponse> answer_call(AerodromeController& c, const Call& call) {
  AircraftView view = view_at(call.where, call.on_ground);
  view.traffic = call.sky.traffic;
  view.now = call.sky.now;
  view.heading_deg = call.sky.heading_deg;
  view.magnetic_variation_deg = call.sky.magnetic_variation_deg;
  view.ground_speed_kt = call.sky.ground_speed_kt;
  view.ceiling_ft = call.sky.ceiling_ft;
  view.gust_kt = call.sky.gust_kt;
  ground::set_aircraft_view(c, std::move(view));
  std::optional<ControllerResponse> r;
  switch (call.path) {
    case Path::Release:
      r = ground::release_held_clearance(c, kCallsign, call.where.lat, call.where.lon);
      break;
    case Path::GoAroundInstruction:
      r = ground::go_around_instruction(c, kCallsign);
      break;
    case Path::RunwayChange:
      r = ground::runway_change_call(c, kCallsign, call.transcript, call.where.lat, call.where.lon);
      break;
    case Path::Decide:
    case Path::WordReadback:
      r = answer_pilot(c, call);
      break;
  }
  if (r) {
    TextMap items = r->readback;
    ground::note_assigned_squawk(c, std::move(items));
  }
  return r;
}

TrafficTarget target_at(Point p, double height_ft, double vertical_speed_fpm) {
  TrafficTarget t;
  t.lat = p.lat;
  t.lon = p.lon;
  t.altitude_ft = static_cast<double>(fixture_aerodrome().elevation_ft) + height_ft;
  t.vertical_speed_fpm = vertical_speed_fpm;
  return t;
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
