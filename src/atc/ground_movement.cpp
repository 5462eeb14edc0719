// Ground movement: taxi clearances (with a route from the taxi graph),
// start-up, transponder codes and the wrong-frequency answer.

#include <avrel/atc/ground.hpp>
#include <avrel/atc/traffic.hpp>
#include <avrel/common/log.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/navdata/position.hpp>
#include <avrel/phraseology/alphabet.hpp>
#include <avrel/phraseology/number.hpp>
#include <avrel/phraseology/vocabulary.hpp>

#include "text.hpp"

#include <cmath>
#include <numbers>

namespace avrel::atc::ground {
namespace {

namespace num = phraseology::number;
namespace taxi = navdata::taxi;
// Answers taxi, start-up and squawk calls with spoken slot texts paired with the plain values
// expected back. taxi_to_runway_in_use decides whether a taxi is needed and hands over to
// taxi_clearance, which routes between the nearest graph nodes and falls back to taxi_no_route
// when no usable route results. taxied_along is the shared test that places a runway either in the
// spoken route or among the holds. note_assigned_squawk stores a code found in a readback, and
// call_squawk prefers that code from then on.
constexpr std::string_view kLog = "avrel::atc";

// Points into the controller's aerodrome data, so it must not outlive that data. Both pointers are
// null when no end carries the designator in use.
struct InUse {
  const navdata::AptRunway* runway = nullptr;
  const navdata::AptRunwayEnd* end = nullptr;
};

InUse runway_in_use_end(const AerodromeController& c) {
  for (const auto& r : c.aerodrome.runways) {
    for (const auto& e : r.ends) {
      if (e.designator == c.runway_in_use) {
        return {&r, &e};
      }
    }
  }
  return {};
}

// Changes a finished response: the code is spoken through the slot and expected back as plain
// digits. An aircraft that already has a code hears nothing about it.
void add_squawk_if_unassigned(const AerodromeController& c, std::string_view callsign, ControllerResponse& r) {
  if (c.assigned_squawk) {
    return;
  }
  const std::uint16_t code = traffic::squawk_for_callsign(callsign);
  r.slots["squawk"] = num::squawk(code, c.language);
  r.readback["squawk"] = std::to_string(code);
}

// The runway a route meets first, named as the aerodrome names its end.
std::string hold_short_end(const AerodromeController& c, std::string_view graph_name, double lat, double lon) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  // Splits at each slash, so 09/27 gives 09 and 27. Using <= lets even an empty name yield one
  // part, which keeps parts.front() at the end valid.
  while (i <= graph_name.size()) {
    const std::size_t slash = graph_name.find('/', i);
    const std::size_t end = slash == std::string_view::npos ? graph_name.size() : slash;
    parts.emplace_back(graph_name.substr(i, end - i));
    i = end + 1;
  }
  for (const auto& r : c.aerodrome.runways) {
    bool match = false;
    for (std::size_t e = 0; e < 2 && !match; ++e) {
      // Both sides are normalised, so the graph and the aerodrome data need not write a designator
      // identically.
      const std::string end_form = normalise_designator(r.ends[e].designator);
      for (const auto& p : parts) {
        match = match || normalise_designator(p) == end_form;
      }
    }
    if (!match) {
      continue;
    }
    // The runway in use keeps its own designator even if the opposite end is nearer.
    if (r.ends[0].designator == c.runway_in_use || r.ends[1].designator == c.runway_in_use) {
      return c.runway_in_use;
    }
    const double d0 = navdata::distance_nm(lat, lon, r.ends[0].lat, r.ends[0].lon);
    const double d1 = navdata::distance_nm(lat, lon, r.ends[1].lat, r.ends[1].lon);
    // Otherwise the end nearer to the given position names the runway; a tie goes to end 0.
    return d1 < d0 ? r.ends[1].designator : r.ends[0].designator;
  }
  return parts.front();
}

// No runway is wider: a route that runs further down a runway's axis taxies
// along it; less is a taxiway's jog across it.
constexpr double CROSSING_JOG_M = 60.0;

// A runway the route taxies along, other than the runway in use (whose
// entry is always held short of): the end named is the one whose take-off
// direction the aircraft taxies in. None when the route only crosses it.
std::optional<std::string> taxied_along(const AerodromeController& c, const taxi::RouteRunway& route_runway) {
  // A run this short cannot count as taxiing along, whatever its direction, so the bearing is not
  // examined.
  if (route_runway.listed || route_runway.run_m <= CROSSING_JOG_M) {
    return std::nullopt;
  }
  for (const auto& r : c.aerodrome.runways) {
    const bool named = route_runway.name == r.ends[0].designator + "/" + r.ends[1].designator ||
                       route_runway.name == r.ends[1].designator + "/" + r.ends[0].designator;
    if (!named) {
      continue;
    }
    const double heading = navdata::initial_bearing_deg(r.ends[0].lat, r.ends[0].lon, r.ends[1].lat, r.ends[1].lon);
    const double off_axis = atc::common::angle_difference(route_runway.run_bearing_deg, heading);
    // Measures just the part of the run that lies along the runway axis. A 100 m run at 60 degrees
    // to it covers 50 m and is a crossing; at 30 degrees it covers about 87 m and is taxied along.
    if (route_runway.run_m * std::fabs(std::cos(off_axis * std::numbers::pi / 180.0)) <= CROSSING_JOG_M) {
      return std::nullopt;
    }
    // The heading was taken from end 0 to end 1, which is end 0's take-off direction; more than 90
    // degrees off means the aircraft moves the other way.
    return off_axis <= 90.0 ? r.ends[0].designator : r.ends[1].designator;
  }
  return std::nullopt;
}

}  // namespace

// Derives a code from the callsign when none is assigned, but does not store it; that is left to
// note_assigned_squawk.
std::uint16_t call_squawk(const AerodromeController& c, std::string_view callsign) {
  return c.assigned_squawk ? *c.assigned_squawk : traffic::squawk_for_callsign(callsign);
}

std::string spoken_route(const AerodromeController& c, const taxi::TaxiRoute& route) {
  std::vector<std::string> legs;
  // Adds the runways met after the given number of taxiways: a value of 1 places a runway between
  // the first and second taxiway.
  const auto runways_after = [&](std::size_t taxiways) {
    for (const auto& runway : route.runways) {
      if (runway.after_taxiways != taxiways) continue;
      if (const auto end = taxied_along(c, runway)) {
        legs.push_back(phraseology::ground_location_word("runway", c.language) + " " +
                       num::runway_designator(*end, c.language));
      }
    }
  };
  for (std::size_t i = 0; i < route.taxiways.size(); ++i) {
    runways_after(i);
    std::string spelled = phraseology::alphabet::spell(route.taxiways[i], c.language);
    // Neighbouring segments of one taxiway are said once. If a runway lies between them, the last
    // leg differs and the taxiway is named again.
    if (!spelled.empty() && (legs.empty() || legs.back() != spelled)) {
      legs.push_back(std::move(spelled));
    }
  }
  // The loop handles runways before each taxiway; this catches those after the last one.
  runways_after(route.taxiways.size());
  std::string out;
  for (const auto& leg : legs) {
    out += (out.empty() ? "" : ", ") + leg;
  }
  return out;
}

ControllerResponse taxi_no_route(const AerodromeController& c, std::string_view callsign, AerodromeStation station) {
  TextMap slots{{"runway", num::runway_designator(c.runway_in_use, c.language)}};
  TextMap readback{{"runway", c.runway_in_use}};
  ControllerResponse r = reply_with(c, "taxi-no-route", callsign, station, std::move(slots), std::move(readback));
  add_squawk_if_unassigned(c, callsign, r);
  return r;
}

std::optional<ControllerResponse> taxi_clearance(AerodromeController& c, double lat, double lon,
                                                 std::string_view callsign, AerodromeStation station) {
  const InUse in_use = runway_in_use_end(c);
  // None says that no clearance can be formed at all, unlike taxi_no_route, which still clears the
  // aircraft to a known runway.
  if (in_use.end == nullptr) {
    return std::nullopt;
  }
  const auto from = taxi::nearest_node(c.taxi_graph, lat, lon);
  const auto to = taxi::nearest_node(c.taxi_graph, in_use.end->lat, in_use.end->lon);
  if (!from || !to) {
    return taxi_no_route(c, callsign, station);
  }
  const taxi::TaxiConstraints only_in_use{{c.runway_in_use}, navdata::WIDTH_CLASS_NONE};
  const auto route = taxi::route(c.taxi_graph, from->node, to->node, only_in_use);
  if (!route) {
    avrel::common::logging::debug(kLog, "no taxi route; the limit without the route is the answer",
                                  {{"reason", taxi::taxi_error_name(route.error())}});
    return taxi_no_route(c, callsign, station);
  }
  std::string taxiways = spoken_route(c, *route);
  // A route may exist without a single name to speak, for instance when both positions share the
  // same node.
  if (taxiways.empty()) {
    return taxi_no_route(c, callsign, station);
  }
  TextMap slots{{"runway", num::runway_designator(c.runway_in_use, c.language)}, {"taxiways", taxiways}};
  TextMap readback;
  // A hold short for every runway the route crosses, and for the runway in
  // use wherever the route meets it, in route order; a runway taxied along is
  // in the route.
  std::vector<std::string> holds;
  for (const auto& crossed : route->runways) {
    // The same test as in spoken_route, so a runway already spoken as part of the route is not
    // also held short of.
    if (taxied_along(c, crossed)) {
      continue;
    }
    std::string end = hold_short_end(c, crossed.name, lat, lon);
    // A runway crossed twice is mentioned once, at its first place in the route.
    if (std::find(holds.begin(), holds.end(), end) == holds.end()) {
      holds.push_back(std::move(end));
    }
  }
  if (!holds.empty()) {
    // The first hold has its own slot and the others share a second. For 09 and 18, 09 is spoken
    // from hold_short and 18 from hold_short_more, while the readback holds "09 18".
    slots["hold_short"] = num::runway_designator(holds.front(), c.language);
    std::string more;
    for (std::size_t i = 1; i < holds.size(); ++i) {
      more += (more.empty() ? "" : ", ") + num::runway_designator(holds[i], c.language);
    }
    if (!more.empty()) {
      slots["hold_short_more"] = std::move(more);
    }
    std::string written;
    for (const auto& h : holds) {
      written += written.empty() ? h : " " + h;
    }
    readback["hold_short"] = std::move(written);
  }
  readback["runway"] = c.runway_in_use;
  add_atis_and_qnh(c, slots, readback);
  ControllerResponse r = reply_with(c, "taxi-clearance", callsign, station, std::move(slots), std::move(readback));
  add_squawk_if_unassigned(c, callsign, r);
  return r;
}

std::optional<ControllerResponse> taxi_to_runway_in_use(AerodromeController& c, std::string_view callsign,
                                                        AerodromeStation station, double lat, double lon) {
  const auto where = navdata::position::locate(c.aerodrome, &c.taxi_graph, lat, lon);
  // With a position in the view its ground flag decides; without one, an aircraft located away
  // from the aerodrome is taken to be airborne.
  const bool airborne = c.view.position ? !c.view.on_ground : std::holds_alternative<navdata::position::Away>(where);
  if (airborne) {
    return std::nullopt;
  }
  const InUse in_use = runway_in_use_end(c);
  if (in_use.end == nullptr) {
    return std::nullopt;
  }
  if (const auto* on = std::get_if<navdata::position::OnRunway>(&where)) {
    // Either end counts, since an aircraft already on the runway in use needs no route to it.
    if (on->designator == in_use.runway->ends[0].designator || on->designator == in_use.runway->ends[1].designator) {
      return std::nullopt;
    }
  }
  // Within 400 m of the threshold the aircraft is treated as already there.
  if (navdata::distance_m(lat, lon, in_use.end->lat, in_use.end->lon) <= 400.0) {
    return std::nullopt;
  }
  return taxi_clearance(c, lat, lon, callsign, station);
}

ControllerResponse startup_approved(const AerodromeController& c, std::string_view callsign,
                                    AerodromeStation station) {
  TextMap slots{{"wind", num::wind(c.wind_direction_deg, c.wind_speed_kt, std::nullopt, c.language)}};
  TextMap readback;
  add_pressure(c, slots, readback);
  // Start-up gives the code even if it was assigned before, whereas a taxi clearance mentions it
  // only when none is assigned.
  const std::uint16_t code = call_squawk(c, callsign);
  slots["squawk"] = num::squawk(code, c.language);
  readback["squawk"] = std::to_string(code);
  return reply_with(c, "startup-approved", callsign, station, std::move(slots), std::move(readback));
}

ControllerResponse squawk_assigned(const AerodromeController& c, std::string_view callsign,
                                   AerodromeStation station) {
  const std::uint16_t code = call_squawk(c, callsign);
  return reply_with(c, "squawk-assigned", callsign, station, {{"squawk", num::squawk(code, c.language)}},
                    {{"squawk", std::to_string(code)}});
}

ControllerResponse wrong_frequency(const AerodromeController& c, std::string_view callsign,
                                   AerodromeStation tuned, AerodromeStation called, std::uint32_t called_khz) {
  // The service and frequency of the station that was called are spoken, while the reply itself
  // comes from the one tuned. The readback keeps the frequency in whole kHz.
  TextMap slots{{"service", station_name(c, called)}, {"frequency", num::frequency(called_khz, false, c.language)}};
  return reply_with(c, "wrong-frequency", callsign, tuned, std::move(slots), {{"frequency", std::to_string(called_khz)}});
}

void note_assigned_squawk(AerodromeController& c, TextMap readback, std::uint32_t tuned_khz) {
  // A reply that expects nothing back leaves the earlier expected readback and its time in place.
  if (readback.empty()) {
    return;
  }
  if (const auto it = readback.find("squawk"); it != readback.end()) {
    // A value that does not parse leaves the current code untouched.
    if (const auto code = text::parse_u16(it->second)) {
      c.assigned_squawk = *code;
    }
  }
  // Moved last, because the iterator above still points into the map.
  c.expected_readback = std::move(readback);
  c.readback_since = c.view.now;
  c.readback_khz = tuned_khz;
}

}  // namespace avrel::atc::ground
