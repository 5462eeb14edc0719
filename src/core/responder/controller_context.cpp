// The context an instruction the controller decides on its own is checked
// against: the worked aerodrome, the aeroplane and what the instruction names
// in the pilot's own data.

#include <avrel/atc/ground.hpp>
#include <avrel/core/responder/answer.hpp>
#include <avrel/core/responder/controller_context.hpp>
#include <avrel/navdata/aerodrome_names.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/phraseology/vocabulary.hpp>

#include <algorithm>

#include "answer_parts.hpp"
#include "responder_text.hpp"

namespace avrel::core::responder {
namespace {

namespace instruction = atc::instruction;
namespace parts = answer_parts;

// Folds only A to Z, so "bcn" matches "BCN" while any other byte has to be identical, whatever the
// locale. The size test has to come first: std::equal gets no end for b and would read past a
// shorter one.
bool context_iequals(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

// Lists both ends of each runway in the airport's order, so one strip with ends 07 and 25 gives
// two entries. The same form serves the worked aerodrome and a named one.
std::vector<std::string> context_runways(const navdata::AptAirport& airport) {
  std::vector<std::string> out;
  for (const auto& r : airport.runways) {
    for (const auto& e : r.ends) out.push_back(e.designator);
  }
  return out;
}

// Each end's threshold with its landing course (towards the other end, true).
std::vector<instruction::RunwayEnd> context_runway_ends(const navdata::AptAirport& airport) {
  std::vector<instruction::RunwayEnd> out;
  for (const auto& r : airport.runways) {
    for (std::size_t k = 0; k < 2; ++k) {
      const auto& from = r.ends[k];
      // 1 - k picks the opposite end: k = 0 pairs ends[0] with ends[1], k = 1 the reverse. The
      // bearing runs from the threshold to that end, so a strip lying due west to east gives about
      // 90 for its western end and 270 for its eastern one.
      const auto& to = r.ends[1 - k];
      out.push_back({from.designator, from.lat, from.lon,
                     navdata::initial_bearing_deg(from.lat, from.lon, to.lat, to.lon)});
    }
  }
  return out;
}

// A tower record counts only when its frequency also passes the airband test. An aerodrome whose
// tower records all fail it is handled as one without a tower, and controller_context then refuses
// the instruction.
bool context_has_tower(const navdata::AptAirport& airport) {
  return std::any_of(airport.frequencies.begin(), airport.frequencies.end(), [](const navdata::AptFrequency& f) {
    return f.kind == navdata::FrequencyKind::tower && navdata::in_airband(f.khz);
  });
}

// The worked aerodrome as the checks read it; none without a reference point.
std::optional<instruction::ControlledAerodrome> context_aerodrome(const LoadedAerodrome& loaded) {
  const atc::AerodromeController& c = loaded.controller;
  const auto ref = navdata::airport_reference_point(c.aerodrome);
  if (!ref) return std::nullopt;
  instruction::ControlledAerodrome a;
  a.ident = loaded.ident;
  // Named as Tower whatever COM1 has selected; the station that actually answers on COM1 goes into
  // the context separately.
  a.station = atc::ground::station_name(c, atc::AerodromeStation::Tower);
  a.runways = context_runways(c.aerodrome);
  a.runway_in_use = c.runway_in_use;
  a.runway_ends = context_runway_ends(c.aerodrome);
  a.transition_altitude_ft = c.aerodrome.transition_alt;
  if (c.aerodrome.transition_level) {
    // Transition level is kept as text in the aerodrome data. When it is absent or does not parse,
    // the field keeps its default and the rest of the aerodrome is still filled in.
    if (const auto level = atc::common::parse_level(*c.aerodrome.transition_level)) {
      a.transition_level_ft = static_cast<std::int32_t>(*level);
    }
  }
  a.latitude = ref->lat;
  a.longitude = ref->lon;
  a.circuit_traffic = loaded.traffic_on_approach;
  a.elevation_ft = c.aerodrome.elevation_ft;
  a.wind_direction_deg = c.wind_direction_deg;
  a.wind_speed_kt = c.wind_speed_kt;
  return a;
}

// The world's navaids of the ident, as the checks know them: VORs (not
// TACANs), NDBs and stand-alone DMEs with their DME flag.
std::vector<instruction::ContextNavaid> context_navaids(const AtcResponder& responder, std::string_view named) {
  // Blanks around the ident (EFB input) would otherwise hide every navaid.
  const std::string_view ident = instruction::trim_white(named);
  std::vector<instruction::ContextNavaid> out;
  for (const navdata::EarthNavaid& n : responder.navaids) {
    // Idents are not unique worldwide, so every match is kept with its position; nothing here
    // picks the nearest.
    if (!context_iequals(n.ident, ident)) continue;
    instruction::ContextNavaidKind kind{};
    if (n.kind == navdata::NavaidKind::Ndb) {
      kind = instruction::ContextNavaidKind::Ndb;
    } else if (navdata::is_plain_vor(n)) {
      kind = instruction::ContextNavaidKind::Vor;
    } else if (n.kind == navdata::NavaidKind::StandaloneDme) {
      kind = instruction::ContextNavaidKind::Dme;
    } else {
      continue;
    }
    // The DME flag is worked out against the whole navaid list, not just the matches collected so
    // far.
    out.push_back({n.ident, n.latitude, n.longitude, n.frequency_khz, n.range_nm,
                   navdata::navaid_has_dme(n, responder.navaids), kind});
  }
  return out;
}

// Fixes come first, then navaids, and nothing is merged: an ident used by one fix and two navaids
// gives three points. No match gives an empty list, not an error.
std::vector<instruction::NamedPoint> context_points(const AtcResponder& responder, std::string_view name) {
  const std::string wanted = text::trim_upper(name);
  std::vector<instruction::NamedPoint> out;
  for (const auto& f : responder.fixes) {
    if (context_iequals(f.ident, wanted)) out.push_back({f.ident, f.latitude, f.longitude});
  }
  for (const auto& n : responder.navaids) {
    if (context_iequals(n.ident, wanted)) out.push_back({n.ident, n.latitude, n.longitude});
  }
  return out;
}

// An unknown ident gives no aerodrome. Unlike context_aerodrome, a missing reference point does
// not discard the result: the position is left empty and the name and runways still count.
std::optional<instruction::NamedAerodrome> context_named_aerodrome(const AtcResponder& responder,
                                                                   std::string_view ident) {
  const auto airport = aerodrome_by_ident(responder, text::trim_upper(ident));
  if (!airport) return std::nullopt;
  instruction::NamedAerodrome a;
  a.position = navdata::airport_reference_point(*airport);
  a.ident = airport->ident;
  a.name = navdata::airport_short_name(*airport);
  a.runways = context_runways(*airport);
  return a;
}

}  // namespace

// Gathers the context in two stages: first what the shared state holds, under its lock, then the
// lookups by region, station, fix and aerodrome after the lock is released. The error is a
// readable reason. Having no worked aerodrome is not an error, but having no position is.
std::expected<instruction::InstructionContext, std::string> controller_context(
    AtcResponder& responder, const instruction::Instruction& instruction) {
  instruction::InstructionContext out;
  // These two are copied out of the locked state because the code after the inner scope still
  // needs them and must not touch st or loaded once the guard is gone.
  FlightSnapshot sim;
  std::optional<std::string> aerodrome_ident;
  {
    auto guard = audio::nonreentrant::lock_responder_state(responder.state);
    if (!guard) return std::unexpected(std::string("the controller's state could not be read"));
    const ControllerState& st = **guard;
    if (st.aerodrome) {
      const LoadedAerodrome& loaded = *st.aerodrome;
      if (!context_has_tower(loaded.controller.aerodrome)) {
        return std::unexpected(
            loaded.ident + " has no control tower in the pilot's own scenery, so no controller can give an instruction there");
      }
      if (const auto share = responder.efb_link_share.get()) {
        // This can only refuse. Without a share, or when no source calls the ident uncontrolled,
        // the tower test above has already decided.
        if (const auto source = share->uncontrolled_source(loaded.ident)) {
          return std::unexpected(loaded.ident + " is not a controlled aerodrome according to " + *source +
                                 ", so no controller can give an instruction there");
        }
      }
      out.station = station_name_on_com1(st);
      out.speaker = station_identity_on_com1(st);
      out.aerodrome = context_aerodrome(loaded);
      aerodrome_ident = loaded.ident;
      // Procedures are copied only for instructions that need them; an arrival naming its own
      // aerodrome replaces them further down.
      if (instruction::needs_procedures(instruction)) out.procedures = loaded.controller.procedures;
      out.qnh_hpa = loaded.controller.weather.qnh_hpa;
    }
    sim = st.sim.value_or(FlightSnapshot{});
  }
  // Must stay ahead of the dereferences of sim.position below.
  if (!sim.position) return std::unexpected(std::string("the simulator has not reported a position yet"));

  if (aerodrome_ident) {
    out.region = phraseology_region_for(responder, *aerodrome_ident);
  } else {
    // Blank and "auto" both become "_base"; any other setting is used as written, without its
    // surrounding blanks.
    const std::string setting(text::trim(responder.setting("region")));
    out.region = setting.empty() || setting == "auto" ? "_base" : setting;
    out.station = phraseology::station_name("control", "_base", parts::language_of(responder));
  }
  out.callsign = sim.callsign;
  out.latitude = sim.position->latitude_deg;
  out.longitude = sim.position->longitude_deg;
  out.aircraft_altitude_ft = sim.altitude_ft;
  out.on_ground = sim.on_ground;
  out.language = parts::language_of(responder);
  if (sim.visibility_m) out.visibility_m = static_cast<double>(*sim.visibility_m);
  if (sim.ceiling_ft) out.ceiling_ft = static_cast<double>(*sim.ceiling_ft);
  // The worked aerodrome's QNH wins and the simulator's only fills a gap: 1013 from the aerodrome
  // and 1009 from the simulator give 1013.
  if (!out.qnh_hpa) out.qnh_hpa = sim.qnh_hpa;

  const navdata::LatLon here{out.latitude, out.longitude};
  if (std::holds_alternative<instruction::Contact>(instruction)) {
    for (auto& s : directory::stations_near(directory_world(responder), here)) {
      // Entries without a positive frequency are dropped, which also keeps a negative one from
      // wrapping into a huge unsigned value.
      if (s.frequency > 0) out.stations.push_back({std::move(s.name), static_cast<std::uint32_t>(s.frequency)});
    }
  } else if (const auto* direct = std::get_if<instruction::Direct>(&instruction)) {
    out.points = context_points(responder, direct->fix);
  } else if (const auto* arrival = std::get_if<instruction::Arrival>(&instruction); arrival && arrival->aerodrome) {
    out.procedures = procedures_for(responder.xplane_root, text::trim_upper(*arrival->aerodrome));
    out.named_aerodrome = context_named_aerodrome(responder, *arrival->aerodrome);
  } else if (const auto* divert = std::get_if<instruction::Divert>(&instruction)) {
    out.named_aerodrome = context_named_aerodrome(responder, divert->aerodrome);
  }
  // Stands outside the chain above, so navaids can be added to what a branch has already supplied.
  // Only the first ident named is looked up.
  if (const auto named = instruction::named_navaid(instruction); !named.empty()) {
    out.navaids = context_navaids(responder, named.front());
  }
  return out;
}

}  // namespace avrel::core::responder
