// The plain services the core's other tasks use to read the controller's
// state or hand it news: stand-by and say-again replies, where the aircraft
// is, flight plans, runway thresholds, the traffic callsigns, the airspace.

#include <avrel/atc/answers.hpp>
#include <avrel/atc/ground.hpp>
#include <avrel/atc/station.hpp>
#include <avrel/common/log.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/core/responder/controller_context.hpp>
#include <avrel/core/responder/interface.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/navdata/position.hpp>
#include <avrel/phraseology/vocabulary.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "answer_parts.hpp"
#include "responder_text.hpp"

namespace avrel::core::responder {
namespace {

namespace logging = common::logging;
namespace parts = answer_parts;
using atc::ControllerResponse;

// A reply of the station on COM1 to the simulator's callsign; none when the
// callsign is blank, the state unreadable or no aerodrome is loaded.
template <class Make>
std::optional<ControllerResponse> services_reply(AtcResponder& responder, Make make) {
  // The guard is held while make runs, because make gets the controller and callsign by reference.
  // It must not keep either after returning.
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard || !(*guard)->aerodrome || !(*guard)->sim || text::trim((*guard)->sim->callsign).empty()) {
    return std::nullopt;
  }
  const ControllerState& st = **guard;
  return make(st.aerodrome->controller, st.sim->callsign, parts::com1_aerodrome_station(st));
}

// Brings an angle into 0 up to but not including 360: 725 gives 5 and -10 gives 350. fmod keeps
// the sign of its input, hence the correction for negatives.
double services_degrees(double value) {
  double d = std::fmod(value, 360.0);
  if (d < 0) {
    d += 360.0;
  }
  // A tiny negative remainder such as -1e-20 rounds to exactly 360.0 when 360 is added, so that
  // case is folded back to 0.
  return d >= 360.0 ? 0.0 : d;
}

}  // namespace

// An empty result covers an unreadable state and a missing snapshot as well as an empty callsign.
// The callsign is returned untrimmed, so callers may still get blanks.
std::string pilot_callsign(AtcResponder& responder) {
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard || !(*guard)->sim) {
    return "";
  }
  return (*guard)->sim->callsign;
}

// Returns a copy that stays usable after the lock is released. A default snapshot stands for
// "nothing known", so callers can't tell the two apart.
FlightSnapshot flight_snapshot(AtcResponder& responder) {
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard || !(*guard)->sim) {
    return FlightSnapshot{};
  }
  return *(*guard)->sim;
}

// Both strings are copied under one lock, so the runway belongs to the aerodrome it is paired
// with.
std::optional<std::pair<std::string, std::string>> aerodrome_and_runway(AtcResponder& responder) {
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard || !(*guard)->aerodrome) {
    return std::nullopt;
  }
  return std::pair{(*guard)->aerodrome->ident, (*guard)->aerodrome->controller.runway_in_use};
}

std::optional<AssignedProcedure> assigned_procedure(AtcResponder& responder) {
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard) {
    return std::nullopt;
  }
  return (*guard)->assigned_procedure;
}

OpenProcedures open_procedures(AtcResponder& responder) {
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard || !(*guard)->aerodrome) {
    return {};
  }
  return (*guard)->aerodrome->controller.open_procedures;
}

// Unlike services_reply, this needs no aerodrome: without one, the station name falls back to the
// general control name in the responder's language. A blank callsign still gives no result.
std::optional<std::tuple<std::string, std::string, std::uint8_t>> callsign_and_station(AtcResponder& responder) {
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard || !(*guard)->sim || text::trim((*guard)->sim->callsign).empty()) {
    return std::nullopt;
  }
  const ControllerState& st = **guard;
  std::string station = st.aerodrome ? station_name_on_com1(st)
                                     : phraseology::station_name("control", "_base",
                                                                             parts::language_of(responder));
  return std::tuple{st.sim->callsign, std::move(station), responder.language};
}

std::optional<ControllerResponse> ask_position(AtcResponder& responder) {
  return services_reply(responder, [](const atc::AerodromeController& c, const std::string& cs, atc::AerodromeStation s) {
    return atc::ground::ask_position(c, cs, s);
  });
}

std::optional<ControllerResponse> standby_reply(AtcResponder& responder) {
  return services_reply(responder, [](const atc::AerodromeController& c, const std::string& cs, atc::AerodromeStation s) {
    return atc::ground::reply(c, "standby", cs, s);
  });
}

std::optional<ControllerResponse> say_again_reply(AtcResponder& responder) {
  return services_reply(responder, [](const atc::AerodromeController& c, const std::string& cs, atc::AerodromeStation s) {
    return atc::ground::say_again(c, cs, std::span<const std::string>{}, s);
  });
}

std::optional<ControllerResponse> say_request_reply(AtcResponder& responder) {
  return services_reply(responder, [](const atc::AerodromeController& c, const std::string& cs, atc::AerodromeStation s) {
    return atc::ground::reply(c, "say-request", cs, s);
  });
}

// Empty unless the aircraft is on the ground with a known position and an aerodrome is loaded.
std::string position_phrase(AtcResponder& responder) {
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard || !(*guard)->aerodrome || !(*guard)->sim || !(*guard)->sim->position || !(*guard)->sim->on_ground) {
    return "";
  }
  const auto& c = (*guard)->aerodrome->controller;
  const auto& p = *(*guard)->sim->position;
  // locate is handed a pointer to the controller's own taxi graph, so the phrase is built before
  // the guard goes out of scope.
  return place_phrase(navdata::position::locate(c.aerodrome, &c.taxi_graph, p.latitude_deg, p.longitude_deg));
}

std::optional<atc::FiledFlightPlan> flight_plan_for(AtcResponder& responder, std::string_view ident) {
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard) {
    return std::nullopt;
  }
  return flight_plans::plan_for_aerodrome((*guard)->flight_plans, ident);
}

// Takes the state from a caller that already holds the lock and doesn't lock it itself. That lets
// functions such as is_station_on_com1 use it under their own guard.
std::optional<std::string> efb_aerodrome_remark(const AtcResponder& responder, const ControllerState& state) {
  const auto share = responder.efb_link_share.get();
  if (!share || !state.aerodrome) return std::nullopt;
  const navdata::AptAirport& record = state.aerodrome->controller.aerodrome;
  // Stands in for a missing code, so every pointer in the list can be dereferenced. It has to
  // outlive the loop.
  const std::string none;
  for (const std::string* name : {&state.aerodrome->ident, &record.ident, record.icao_code ? &*record.icao_code : &none,
                                  record.iata_code ? &*record.iata_code : &none,
                                  record.faa_code ? &*record.faa_code : &none}) {
    const std::string_view trimmed = text::trim(*name);
    // The first name that isn't blank decides, whether or not the lookup finds a remark; the later
    // codes serve only when the ones before them are blank.
    if (!trimmed.empty()) return share->uncontrolled_source(trimmed);
  }
  return std::nullopt;
}

// The caller must hold the state lock and have checked that an aerodrome is loaded, since
// state.aerodrome is dereferenced without a test.
atc::TunedStation tuned_station(const AtcResponder& responder, const ControllerState& state) {
  // An aerodrome the pilot's EFB marks as not controlled has nobody on its
  // frequencies, whatever the scenery lists.
  const std::int32_t com1 = parts::com1_of(state);
  const auto remark = efb_aerodrome_remark(responder, state);
  // A negative COM1 value becomes 0 before the cast; -1 would otherwise turn into 4294967295. The
  // view into remark is valid because remark lives until the call returns.
  return atc::station::tuned_station(state.aerodrome->controller.aerodrome, static_cast<std::uint32_t>(std::max(com1, 0)),
                                     remark ? std::optional<std::string_view>(*remark) : std::nullopt);
}

bool com1_on_aerodrome_station(AtcResponder& responder) {
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard || !(*guard)->aerodrome) {
    return false;
  }
  // The station byte counts even when it is STATION_UNKNOWN, so this is also true in the case
  // where is_station_on_com1 accepts the aerodrome's calls without checking the frequency.
  return std::holds_alternative<std::uint8_t>(tuned_station(responder, **guard));
}

// Tells whether a given speaker can be heard on COM1 now. A speaker without a station is compared
// with the radar unit, any other with the loaded aerodrome.
bool is_station_on_com1(AtcResponder& responder, const std::optional<atc::StationIdentity>& speaker) {
  if (!speaker) {
    return false;
  }
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard) {
    return false;
  }
  const ControllerState& st = **guard;
  if (!speaker->station) {
    // radar_on_com1 has to come first, as st.radar is dereferenced only after it holds. Frequency
    // and owner must both match, so another unit's call on the same frequency is refused.
    return parts::radar_on_com1(st) && st.radar->khz == speaker->khz && st.radar->owner == speaker->aerodrome;
  }
  if (!st.aerodrome) {
    return false;
  }
  const navdata::AptAirport& aerodrome = st.aerodrome->controller.aerodrome;
  const auto tuned = tuned_station(responder, st);
  const auto* byte = std::get_if<std::uint8_t>(&tuned);
  // A speaker from another aerodrome is refused before the STATION_UNKNOWN case, which would
  // otherwise let it through.
  if (byte == nullptr || speaker->aerodrome != aerodrome.ident) {
    return false;
  }
  // COM1 not known yet, or on the guard frequency: the aerodrome's calls reach it.
  if (*byte == atc::STATION_UNKNOWN) {
    return true;
  }
  return atc::ground::transmits_on(aerodrome, *speaker, static_cast<std::uint32_t>(parts::com1_of(st)));
}

bool efb_remark_known(AtcResponder& responder) {
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  return guard && efb_aerodrome_remark(responder, **guard).has_value();
}

// Gathers heading, distance to the field and the nearest published hold. Only a missing aerodrome
// or unreadable state gives no result; a missing snapshot or position just leaves the dependent
// fields at their defaults.
std::optional<InstructionContext> instruction_context(AtcResponder& responder, bool flag) {
  FlightSnapshot s;
  std::optional<navdata::LatLon> ref;
  {
    // The lock covers only these two copies. The hold search below works on the copies, so other
    // tasks needn't wait for it.
    auto guard = audio::nonreentrant::lock_responder_state(responder.state);
    if (!guard || !(*guard)->aerodrome) {
      return std::nullopt;
    }
    s = (*guard)->sim.value_or(FlightSnapshot{});
    ref = navdata::airport_reference_point((*guard)->aerodrome->controller.aerodrome);
  }
  InstructionContext out;
  if (s.magnetic_variation_deg) {
    // Variation is subtracted, so east counts as positive: heading 5 with variation 10 gives -5,
    // which services_degrees turns into 355.
    out.magnetic_heading_deg = services_degrees(s.heading_deg - *s.magnetic_variation_deg);
  }
  if (ref && s.position) {
    out.distance_to_field_nm =
        navdata::distance_nm(s.position->latitude_deg, s.position->longitude_deg, ref->lat, ref->lon);
  }
  // Holds are searched for only in flight and with a known position.
  if (!s.on_ground && s.position) {
    double best = std::numeric_limits<double>::infinity();
    for (const auto& hold : responder.holds) {
      // An altitude limit below 1 means there is no limit on that side; otherwise both limits are
      // inclusive.
      const bool low_ok = hold.minimum_altitude_ft < 1 || s.altitude_ft >= hold.minimum_altitude_ft;
      const bool high_ok = hold.maximum_altitude_ft < 1 || s.altitude_ft <= hold.maximum_altitude_ft;
      if (!low_ok || !high_ok) {
        continue;
      }
      const navdata::EarthNavaid* aid = nullptr;
      for (const auto& n : responder.navaids) {
        // Ident and region must both match, because navaid idents repeat around the world. Holds
        // whose fix is not one of these radio aids find no match and are skipped.
        if (n.ident == hold.fix_ident && n.region == hold.region &&
            (n.kind == navdata::NavaidKind::Ndb || n.kind == navdata::NavaidKind::Vor ||
             n.kind == navdata::NavaidKind::Dme || n.kind == navdata::NavaidKind::StandaloneDme)) {
          aid = &n;
          break;
        }
      }
      if (aid == nullptr) {
        continue;
      }
      const double d = navdata::distance_nm(s.position->latitude_deg, s.position->longitude_deg, aid->latitude, aid->longitude);
      // Holds beyond 25 nm are left out. The negated comparison also rejects a NaN distance, and
      // on a tie the earlier hold stays.
      if (d > 25.0 || !(d < best)) {
        continue;
      }
      best = d;
      NearbyHold h;
      h.distance_nm = d;
      h.leg_minutes = hold.leg_time_min;
      // One minute is the standard leg: 1.5 sets the flag, 1.0 doesn't, and 0 doesn't either,
      // since such a hold has no timed leg.
      h.non_standard_time = hold.leg_time_min > 0 &&
                            std::abs(hold.leg_time_min - 1.0) > std::numeric_limits<double>::epsilon();
      h.fix = aid->ident;
      h.inbound_course = hold.inbound_course_deg;
      // A leg length is given only for holds without a leg time. It is rounded to whole miles and
      // limited to 60, so 4.6 becomes 5 and 72 becomes 60.
      if (hold.leg_time_min <= 0 && hold.leg_distance_nm > 0) {
        h.leg_nm = static_cast<std::uint16_t>(
            std::clamp(avrel::common::saturating_cast<long long>(std::nearbyint(hold.leg_distance_nm)), 0LL, 60LL));
      }
      h.turn_right = hold.turn_right;
      out.nearest_hold = h;
    }
  }
  out.vertical_speed_fpm = s.vertical_speed_fpm;
  out.groundspeed_kt = s.groundspeed_kt;
  out.on_ground = s.on_ground;
  out.request_flag = flag;
  return out;
}

// Gives two entries per runway, one for each end, and an empty list when no aerodrome is loaded.
std::vector<RunwayThreshold> runway_thresholds(AtcResponder& responder) {
  std::vector<RunwayThreshold> out;
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard || !(*guard)->aerodrome) {
    return out;
  }
  for (const auto& rw : (*guard)->aerodrome->controller.aerodrome.runways) {
    for (std::size_t i = 0; i < 2; ++i) {
      const auto& end = rw.ends[i];
      const auto& other = rw.ends[1 - i];
      RunwayThreshold t;
      // The bearing runs from this end to the opposite one, the direction of a landing here. It is
      // needed before the displacement below, which moves the threshold along it.
      t.heading_deg = services_degrees(navdata::initial_bearing_deg(end.lat, end.lon, other.lat, other.lon));
      t.latitude_deg = end.lat;
      t.longitude_deg = end.lon;
      if (end.displaced_threshold_m > 0) {
        // Metres are divided by 1852 to get nautical miles, so 463 m is 0.25 nm. If no point can
        // be computed, the threshold stays at the runway end.
        if (const auto moved =
                navdata::destination_point(end.lat, end.lon, t.heading_deg, end.displaced_threshold_m / 1852.0)) {
          t.latitude_deg = moved->lat;
          t.longitude_deg = moved->lon;
        }
      }
      t.width_m = rw.width_m;
      out.push_back(t);
    }
  }
  return out;
}

atc::common::OperatorCategory operator_category(const AtcResponder& responder) {
  // The category has its own lock, so reading it doesn't wait for the controller state.
  std::scoped_lock lock(responder.operator_state_lock);
  return responder.operator_state.category;
}

void set_flight_plan_from_efb(AtcResponder& responder,
                              std::vector<std::pair<std::optional<std::string>, HeldFlightPlan>> plans) {
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard) {
    return;
  }
  ControllerState& st = **guard;
  // The held plans are replaced first, because the lookup below must see the new list. The
  // controller keeps its own plan for the loaded aerodrome, which would otherwise stay at the old
  // one.
  flight_plans::replace_efb_plans(st.flight_plans, std::move(plans));
  if (st.aerodrome) {
    atc::ground::set_flight_plan(st.aerodrome->controller,
                                 flight_plans::plan_for_aerodrome(st.flight_plans, st.aerodrome->ident));
  }
}

// Replaces the whole list, so an empty span clears it, unlike replace_airspace, which ignores
// empty input.
void set_traffic_callsigns(AtcResponder& responder, std::span<const std::string> callsigns) {
  std::scoped_lock lock(responder.traffic_callsigns_lock);
  responder.traffic_callsigns.assign(callsigns.begin(), callsigns.end());
}

void replace_airspace(AtcResponder& responder, std::vector<navdata::airspace::AirspaceVolume> volumes,
                      std::string_view source) {
  // An empty list leaves the present airspace in place, so a source that delivers nothing doesn't
  // wipe it.
  if (volumes.empty()) {
    return;
  }
  std::unique_lock lock(responder.airspaces_lock);
  // Logged before the move, while both counts can still be read: the new volumes and those they
  // replace.
  logging::info(LOG_TARGET, "airspace replaced",
                {{"channel", "nav"},
                 {"airspaces", volumes.size()},
                 {"replaced", responder.airspaces.size()},
                 {"source", source}});
  responder.airspaces = std::move(volumes);
}

}  // namespace avrel::core::responder
