// Ground movement answers: vacating a runway, taxiing to a stand, pushback
// and de-icing.

#include <avrel/atc/ground.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/phraseology/alphabet.hpp>
#include <avrel/phraseology/number.hpp>
#include <avrel/phraseology/vocabulary.hpp>

#include <algorithm>
#include <array>
#include <cmath>

#include "runway_picture.hpp"
#include "text.hpp"

namespace avrel::atc::ground {
namespace {

namespace num = phraseology::number;
namespace taxi = navdata::taxi;

// Returns a pointer into the airport's frequency list, or null when the kind is absent. List order
// decides when a kind has several frequencies.
const navdata::AptFrequency* first_of_kind(const navdata::AptAirport& a, navdata::FrequencyKind kind) noexcept {
  const auto it = std::find_if(a.frequencies.begin(), a.frequencies.end(),
                               [kind](const navdata::AptFrequency& f) { return f.kind == kind; });
  return it == a.frequencies.end() ? nullptr : &*it;
}

// The stand the aircraft is on: the first within 60 m, a later one only when strictly nearer.
const navdata::AptStartLocation* stand_under(const AerodromeController& c, double lat, double lon) {
  const navdata::AptStartLocation* best = nullptr;
  for (const auto& s : c.aerodrome.start_locations) {
    // The null test must come before the comparison, which reads the best stand so far. At equal
    // distance the comparison is not below zero, so the earlier stand is kept.
    if (common::within_60_m(lat, lon, s) && (best == nullptr || common::nearer_first(lat, lon, s, *best) < 0)) {
      best = &s;
    }
  }
  return best;
}

// The smaller angle between two directions, at most 180. For 350 and 10 the difference is 340, and
// 360 - 340 gives 20.
double off_by(double heading, double bearing) noexcept {
  const double d = common::into_circle(heading - bearing);
  return std::min(d, 360.0 - d);
}

// Of the two headings square to the stand, the one nearer the runway threshold, as a compass word.
std::optional<std::string> facing_word(const AerodromeController& c, double lat, double lon) {
  // The facing needs both a stand under the aircraft and the geometry of the runway in use;
  // without either one no facing is given.
  const navdata::AptStartLocation* stand = stand_under(c, lat, lon);
  if (stand == nullptr) {
    return std::nullopt;
  }
  const auto runway = common::runway_geometry(c.aerodrome, c.runway_in_use);
  if (!runway) {
    return std::nullopt;
  }
  const double b = common::into_circle(navdata::initial_bearing_deg(lat, lon, runway->threshold_lat, runway->threshold_lon));
  const double left = common::into_circle(stand->heading_deg - 90.0);
  const double right = common::into_circle(stand->heading_deg + 90.0);
  // With the stand heading 90, left is 0 and right is 180. A threshold bearing 200 is 20 off the
  // right and 160 off the left, so 180 is chosen. A tie goes to the left.
  const double heading = off_by(right, b) < off_by(left, b) ? right : left;
  static constexpr std::array<std::string_view, 8> kPoints = {"north", "northeast", "east", "southeast",
                                                              "south", "southwest", "west", "northwest"};
  // Adding half a sector centres each word on its direction, so north covers 337.5 up to 22.5.
  // Heading 180 gives 202.5 / 45 = 4.5, index 4, south. Heading 350 gives index 8, which the
  // remainder brings back to 0, north.
  const auto index = avrel::common::saturating_cast<std::size_t>(std::floor((heading + 22.5) / 45.0)) % kPoints.size();
  return phraseology::compass_point_word(kPoints[index], c.language);
}

}  // namespace

// Tells whether any traffic would be in the way of a pushback from this point.
bool ground_target_near(const AerodromeController& c, double lat, double lon) {
  // Targets count as on the ground below 100 ft above the field. At an elevation of 400 ft, one at
  // 499 counts and one at 500 does not.
  const double ceiling = static_cast<double>(c.aerodrome.elevation_ft) + 100.0;
  return std::any_of(c.view.traffic.begin(), c.view.traffic.end(), [&](const TrafficTarget& t) {
    if (!(t.altitude_ft < ceiling)) {
      return false;
    }
    const double d = navdata::distance_m(lat, lon, t.lat, t.lon);
    // Both limits are inclusive. A target closer than 15 m is ignored just like one beyond 150 m.
    return d >= 15.0 && d <= 150.0;
  });
}

// An empty result means that no crossing was open, so the caller has to answer the report in
// another way.
std::optional<ControllerResponse> crossing_vacated(AerodromeController& c, std::string_view callsign,
                                                   AerodromeStation station) {
  if (!c.runway_crossing) {
    return std::nullopt;
  }
  // Cleared before the reply is built, so the same report made twice is answered here only once.
  c.runway_crossing.reset();
  return reply_with(c, "runway-crossing-vacated", callsign, station, {}, {});
}

ControllerResponse runway_vacated(const AerodromeController& c, std::string_view callsign, AerodromeStation station) {
  ControllerResponse r = reply(c, "runway-vacated", callsign, station);
  // Only the Tower hands the aircraft on; any other station gives the plain acknowledgement.
  if (station != AerodromeStation::Tower) {
    return r;
  }
  const navdata::AptFrequency* ground = first_of_kind(c.aerodrome, navdata::FrequencyKind::ground);
  const navdata::AptFrequency* tower = first_of_kind(c.aerodrome, navdata::FrequencyKind::tower);
  // Ground and tower on one frequency: there is nobody else to hand over to.
  if (ground != nullptr && (tower == nullptr || tower->khz != ground->khz)) {
    r.slots["service"] = phraseology::station_name("ground", c.region, c.language);
    r.slots["frequency"] = num::frequency(ground->khz, false, c.language);
    r.readback["frequency"] = std::to_string(ground->khz);
  }
  return r;
}

// The position given is the aircraft's own and is used only to work out the route. The stand is
// found by name, ignoring case and outer spaces, and the first match wins.
ControllerResponse taxi_to_stand(const AerodromeController& c, double lat, double lon, std::string_view callsign,
                                 AerodromeStation station, std::optional<std::string_view> stand) {
  const navdata::AptStartLocation* found = nullptr;
  if (stand) {
    const std::string_view want = text::trim(*stand);
    for (const auto& s : c.aerodrome.start_locations) {
      if (s.name && text::iequals(text::trim(*s.name), want)) {
        found = &s;
        break;
      }
    }
  }
  TextMap slots;
  if (found == nullptr) {
    // No stand asked for and a stand not found lead to the same answer, with the flag taking the
    // place of the stand name.
    slots["no_stand"] = text::flag();
    return reply_with(c, "taxi-to-stand", callsign, station, std::move(slots), {});
  }
  // The name is present here, because a stand without one is skipped in the search.
  const std::string_view name = text::trim(*found->name);
  // A name of digits only, such as "12", is spoken as a number designator; one with any other
  // character, such as "A12", is spelled out.
  const bool digits = std::all_of(name.begin(), name.end(), [](char ch) { return text::is_digit(ch); });
  slots["stand"] = digits ? num::designator_words(name, c.region, c.language)
                          : phraseology::alphabet::spell(name, c.language);
  const auto from = taxi::nearest_node(c.taxi_graph, lat, lon);
  const auto to = taxi::nearest_node(c.taxi_graph, found->lat, found->lon);
  // The route is an extra. When a node is missing, no route exists or the route has no spoken
  // names, the "taxiways" slot is left out and the instruction still goes out.
  if (from && to) {
    const taxi::TaxiConstraints only_in_use{{c.runway_in_use}, navdata::WIDTH_CLASS_NONE};
    if (const auto route = taxi::route(c.taxi_graph, from->node, to->node, only_in_use)) {
      std::string taxiways = spoken_route(c, *route);
      if (!taxiways.empty()) {
        slots["taxiways"] = std::move(taxiways);
      }
    }
  }
  return reply_with(c, "taxi-to-stand", callsign, station, std::move(slots), {});
}

ControllerResponse pushback_request(AerodromeController& c, std::string_view callsign, AerodromeStation station,
                                    double lat, double lon, bool power_back, bool with_startup) {
  // A power-back is refused before the traffic is looked at, so it is never stored as a held
  // request.
  if (power_back) {
    return reply_with(c, "powerback-refused", callsign, station, {}, {});
  }
  if (ground_target_near(c, lat, lon)) {
    // Keeps the startup wish, the station and the time so that the request can be taken up later,
    // and replaces any request already held. The position is not stored, so whoever resumes it
    // must supply one.
    c.held_request = HeldRequest{held::Pushback{with_startup}, station, c.view.now};
    return reply_with(c, "pushback-hold", callsign, station, {}, {});
  }
  return pushback_approved(c, callsign, station, lat, lon, with_startup, false);
}

// Also usable for a request released from hold, where the now flag can be set; the direct path
// from pushback_request passes false. Without a facing the approval simply leaves that slot out.
ControllerResponse pushback_approved(const AerodromeController& c, std::string_view callsign,
                                     AerodromeStation station, double lat, double lon, bool startup, bool now) {
  TextMap slots;
  if (auto facing = facing_word(c, lat, lon)) {
    slots["facing"] = std::move(*facing);
  }
  if (startup) {
    slots["startup"] = text::flag();
  }
  if (now) {
    slots["now"] = text::flag();
  }
  return reply_with(c, "pushback-approved", callsign, station, std::move(slots), {});
}

ControllerResponse deicing_request(const AerodromeController& c, std::string_view callsign, AerodromeStation station,
                                   bool again) {
  // Sets one of the two flags, so the template can tell a first treatment from a repeat.
  TextMap slots{{again ? "again" : "first", text::flag()}};
  return reply_with(c, "deicing-instruction", callsign, station, std::move(slots), {});
}

}  // namespace avrel::atc::ground
