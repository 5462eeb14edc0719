// The aerodrome situation the instructor reads before it talks about the
// field or makes a call for the pilot.

#include <avrel/atc/answers.hpp>
#include <avrel/atc/common.hpp>
#include <avrel/audio/nonreentrant.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/core/responder/answer.hpp>
#include <avrel/core/responder/interface.hpp>
#include <avrel/core/responder/situation.hpp>
#include <avrel/navdata/apt.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/navdata/position.hpp>

#include <array>
#include <cmath>
#include <mutex>

#include "answer_parts.hpp"

namespace avrel::core::responder {
namespace {

namespace parts = answer_parts;

// Each word covers 45 degrees centred on its direction, and the half-sector shift puts the edges
// between words. A bearing of 100 gives 122.5 / 45 = 2.7, index 2, east; 350 gives 8.3, index 8,
// which the modulo wraps to 0, north.
std::string_view situation_compass_word(double bearing_deg) {
  static constexpr std::array<std::string_view, 8> words = {"north", "northeast", "east", "southeast",
                                                            "south", "southwest", "west", "northwest"};
  double b = std::fmod(bearing_deg, 360.0);
  // fmod keeps the sign of its input, so -90 stays -90 until this makes it 270, west.
  if (b < 0) b += 360.0;
  return words[common::saturating_cast<std::size_t>(std::floor((b + 22.5) / 45.0)) % 8];
}

// COM1's station by the first frequency entry on its kHz: 0 ground, 1 tower,
// 2 delivery; 255 for COM1 off, no entry, or an entry of another kind.
std::uint8_t situation_com1_station(const navdata::AptAirport& airport, std::int32_t com1_khz) {
  if (com1_khz <= 0) return 255;
  for (const auto& f : airport.frequencies) {
    if (static_cast<std::int64_t>(f.khz) != com1_khz) continue;
    // These codes differ from those of station_code_for, where 0 is delivery, 2 is tower and 1 is
    // everything else, so the two must not be compared.
    switch (f.kind) {
      case navdata::FrequencyKind::ground: return 0;
      case navdata::FrequencyKind::tower: return 1;
      case navdata::FrequencyKind::delivery: return 2;
      default: return 255;
    }
  }
  return 255;
}

bool situation_has_frequency(const navdata::AptAirport& airport, navdata::FrequencyKind kind) {
  for (const auto& f : airport.frequencies) {
    if (f.kind == kind) return true;
  }
  return false;
}

}  // namespace

// Returns nothing when the state cannot be locked or has no aerodrome. With any detail but full,
// the fields filled under `full` keep their defaults.
std::optional<AerodromeSituation> aerodrome_situation(AtcResponder& responder, SituationDetail detail) {
  const bool full = detail == SituationDetail::full;
  // The small cells first, each released before the state lock is taken.
  atc::common::OperatorCategory category;
  std::vector<std::string> traffic;
  if (full) {
    // `category` has a value only from here, so it may be read only under `full`, as the callsign
    // step below does. The traffic callsigns are copied so that their lock ends with this block.
    category = operator_category(responder);
    std::scoped_lock lock(responder.traffic_callsigns_lock);
    traffic = responder.traffic_callsigns;
  }

  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard || !(*guard)->aerodrome) {
    return std::nullopt;
  }
  const ControllerState& st = **guard;
  // `st`, `c` and `sim` refer into the guarded state, so `guard` has to live until the last read
  // below.
  const atc::AerodromeController& c = st.aerodrome->controller;
  // Read in place: the snapshot holds every traffic target.
  static const FlightSnapshot no_snapshot;
  const FlightSnapshot& sim = st.sim ? *st.sim : no_snapshot;

  AerodromeSituation out;
  out.com1_station = situation_com1_station(c.aerodrome, parts::com1_of(st));

  const auto reference = navdata::airport_reference_point(c.aerodrome);
  if (sim.position && reference) {
    const double lat = sim.position->latitude_deg;
    const double lon = sim.position->longitude_deg;
    out.distance_to_field_nm = navdata::distance_nm(reference->lat, reference->lon, lat, lon);
    // A distance of 0.0 with no direction can therefore mean that none could be computed, not that
    // the aircraft is at the field.
    if (!std::isfinite(out.distance_to_field_nm)) {
      out.distance_to_field_nm = 0.0;
    } else if (full) {
      // Measured from the field to the aircraft: north means the aircraft is north of the field.
      out.direction_from_field =
          std::string(situation_compass_word(navdata::initial_bearing_deg(reference->lat, reference->lon, lat, lon)));
    }
  }

  const StationMemory* memory = nullptr;
  if (const auto key = tuned_station_key(st)) {
    // Looked up with find because station_memory_entry would create the entry, and merely reading
    // the situation must not add a station.
    const auto it = st.memory.stations.find(*key);
    if (it != st.memory.stations.end()) memory = &it->second;
  }
  out.first_contact = memory == nullptr || !memory->contacted;
  // record_exchange drops the oldest entries, so this count stops at STATION_EXCHANGES_KEPT
  // however long the contact lasts.
  const auto exchanges = memory == nullptr ? 0U : static_cast<std::uint32_t>(memory->exchanges.size());

  if (full) {
    const atc::common::CallsignContext context{c.region, exchanges, parts::language_of(responder), out.first_contact};
    out.spoken_callsign = atc::common::spoken_callsign(sim.callsign, category, context, traffic);
  }

  if (sim.position && !sim.on_ground) {
    // The leg stays unset on the ground, without a position, without geometry for the runway in
    // use, or outside the circuit.
    if (const auto geometry = atc::common::runway_geometry(c.aerodrome, c.runway_in_use)) {
      const auto leg = atc::common::circuit_leg(*geometry, sim.position->latitude_deg, sim.position->longitude_deg,
                                                sim.heading_deg, sim.height_agl_ft, sim.on_ground,
                                                sim.vertical_speed_fpm, false);
      if (leg != atc::CircuitLeg::NotInCircuit) out.circuit_leg = static_cast<std::uint8_t>(leg);
    }
  }

  if (memory != nullptr && !memory->exchanges.empty()) {
    // record_exchange appends, so the back is the newest exchange.
    out.last_template = memory->exchanges.back().template_id;
  }

  if (parts::radar_on_com1(st)) out.radar_unit = st.radar->unit;
  if (full) {
    for (const auto& approach : atc::ground::published_approaches(c)) {
      out.approaches.emplace_back(approach.kind, approach.runway);
    }
  }
  out.station = station_name_on_com1(st);
  out.has_ground_frequency = situation_has_frequency(c.aerodrome, navdata::FrequencyKind::ground);
  out.runway_in_use = c.runway_in_use;
  if (full) {
    out.callsign = sim.callsign;
    for (const auto& runway : c.aerodrome.runways) {
      // Both directions are listed: a runway with ends 09 and 27 adds two designators.
      for (const auto& end : runway.ends) out.runways.push_back(end.designator);
    }
    out.aircraft_type = sim.aircraft_type;
    if (sim.position && sim.on_ground) {
      out.ground_position = atc::claim::ground_actual(navdata::position::locate(
          c.aerodrome, &c.taxi_graph, sim.position->latitude_deg, sim.position->longitude_deg));
    }
  }
  out.on_ground = sim.on_ground;
  out.altitude_ft = sim.altitude_ft;
  if (situation_has_frequency(c.aerodrome, navdata::FrequencyKind::atis)) {
    // A letter held for this aerodrome takes precedence over the controller's own.
    const auto held = st.atis.find(st.aerodrome->ident);
    out.atis_letter = held != st.atis.end() ? held->second.letter : c.atis_letter;
    const auto heard = st.atis_heard.find(st.aerodrome->ident);
    // Only the current letter counts as heard: a pilot who heard B while C is current has not
    // heard it.
    out.atis_heard = heard != st.atis_heard.end() && heard->second == *out.atis_letter;
  }
  if (c.flight_plan && !c.flight_plan->closed && c.flight_plan->destination) {
    out.plan_destination = std::pair{c.flight_plan->destination->ident, c.flight_plan->destination->short_name};
  }
  return out;
}

}  // namespace avrel::core::responder
