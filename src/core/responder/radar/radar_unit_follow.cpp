// Which radar unit works the frequency on COM1, what it knows of the
// destination, its answers and its unprompted call; the departure unit.

#include <avrel/atc/station.hpp>
#include <avrel/atc/claim.hpp>
#include <avrel/atc/ground.hpp>
#include <avrel/common/log.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/core/responder/answer.hpp>
#include <avrel/core/responder/places.hpp>
#include <avrel/core/responder/radar.hpp>
#include <avrel/navdata/aerodrome_names.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/navdata/runway_wind.hpp>
#include <avrel/phraseology/vocabulary.hpp>

#include <algorithm>
#include <array>
#include <cctype>

#include "../answer_parts.hpp"

namespace avrel::core::responder {
namespace {

namespace logging = common::logging;
namespace ops = atc::operations;
using navdata::FrequencyKind;

// Search radii in nautical miles: for the aerodrome that lists the COM1 frequency, for a departure
// unit, and for how close a planned destination must be before the radar unit works towards it.
constexpr double RADAR_SEARCH_NM = 60.0;
constexpr double DEPARTURE_SEARCH_NM = 40.0;
constexpr double DESTINATION_RANGE_NM = 120.0;
// Applies only when the runway is chosen by wind; the runway already in use at a loaded aerodrome
// is not held to it.
constexpr double RADAR_MIN_RUNWAY_M = 900.0;
constexpr double RADAR_MAX_TAILWIND_KT = 10.0;
// Added to the aircraft's altitude when looking for the unit to hand over to.
constexpr double NEXT_UNIT_ABOVE_FT = 3000.0;

std::string radar_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // The cast to unsigned char is needed because toupper is undefined for a negative char, which
    // a non-ASCII byte can be.
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

phraseology::Language radar_language(const AtcResponder& r) noexcept {
  return r.language == 1 ? phraseology::Language::Spanish : phraseology::Language::English;
}

// The name of the record's row for this frequency and kind; empty when not found.
std::string row_name_for(const AtcResponder& responder, std::string_view ident, std::uint32_t khz,
                         FrequencyKind kind) {
  // Kind is part of the key because one aerodrome may list the same frequency for approach and for
  // departure under different names.
  const std::string key =
      std::string(ident) + "|" + std::to_string(khz) + "|" + std::to_string(static_cast<int>(kind));
  {
    std::scoped_lock lock(responder.radar_row_names_lock);
    if (const auto it = responder.radar_row_names.find(key); it != responder.radar_row_names.end()) {
      return it->second;
    }
  }
  std::string name;
  // The record is read without the names lock held, so two threads may both work out the same
  // name; emplace then keeps the first. An empty name is stored as well, which spares a repeated
  // search for a row that does not exist.
  if (const auto record = aerodrome_by_ident(responder, ident)) {
    for (const auto& f : record->frequencies) {
      if (f.khz == khz && f.kind == kind) {
        name = f.name;
        break;
      }
    }
  }
  std::scoped_lock lock(responder.radar_row_names_lock);
  responder.radar_row_names.emplace(key, name);
  return name;
}

bool radar_kind(FrequencyKind k) noexcept { return k == FrequencyKind::approach || k == FrequencyKind::departure; }

// The entry points into the directory that was searched, so a match may be used only while that
// directory is held.
struct RadarMatch {
  const directory::DirectoryEntry* entry = nullptr;
  FrequencyKind kind = FrequencyKind::approach;
};

RadarMatch unit_on_frequency(const directory::RadioDirectory& dir, std::uint32_t khz) {
  RadarMatch best;
  for (const auto& e : dir.entries) {
    // Entries outside the scenery are skipped, and below only frequencies from the simulator's
    // data are compared, so other sources cannot bring up a unit.
    if (!e.in_scenery || e.distance_nm > RADAR_SEARCH_NM) {
      continue;
    }
    const auto f = std::ranges::find_if(e.frequencies, [&](const directory::DirectoryFrequency& x) {
      return x.source == directory::FrequencySource::simulator && x.khz == khz && radar_kind(x.kind);
    });
    if (f == e.frequencies.end()) {
      continue;
    }
    // A frequency the aerodrome also lists for its tower is the tower's: a
    // pilot calling the tower there is not talking to a radar unit.
    const bool tower_too = std::ranges::any_of(e.frequencies, [&](const directory::DirectoryFrequency& x) {
      return x.source == directory::FrequencySource::simulator && x.khz == khz && x.kind == FrequencyKind::tower;
    });
    if (tower_too) {
      continue;
    }
    // The strict comparison keeps the earlier entry when two aerodromes are equally far.
    if (best.entry == nullptr || e.distance_nm < best.entry->distance_nm) {
      best = {&e, f->kind};
    }
  }
  return best;
}

std::optional<atc::FiledFlightPlan> radar_plan(AtcResponder& responder) {
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard) {
    return std::nullopt;
  }
  const ControllerState& st = **guard;
  std::optional<atc::FiledFlightPlan> plan;
  // The plan for the loaded aerodrome comes first and the plan in force is the fallback. The
  // result is a copy, free of the lock.
  if (st.aerodrome) {
    plan = flight_plans::plan_for_aerodrome(st.flight_plans, st.aerodrome->ident);
  }
  if (!plan) {
    plan = flight_plans::plan_in_force(st.flight_plans);
  }
  return plan;
}

// The planned destination counts only when its record gives a reference point within the range. A
// plan to an aerodrome 150 NM away gives the unit's own aerodrome for now, and so does having no
// plan at all.
std::string destination_for(const AtcResponder& responder, const std::optional<atc::FiledFlightPlan>& plan,
                            const std::string& owner, navdata::LatLon here) {
  if (plan && plan->destination && !plan->destination->ident.empty()) {
    if (const auto record = aerodrome_by_ident(responder, plan->destination->ident)) {
      const auto ref = navdata::airport_reference_point(*record);
      if (ref && navdata::distance_nm(here.lat, here.lon, ref->lat, ref->lon) <= DESTINATION_RANGE_NM) {
        return plan->destination->ident;
      }
    }
  }
  return owner;
}

// Takes the runway from the loaded aerodrome's controller, so radar and tower name the same one,
// but only when that aerodrome is the destination. Idents are compared in upper case. It locks the
// state itself and must not be called with the lock held.
std::optional<std::string> loaded_runway_for(AtcResponder& responder, std::string_view destination) {
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard || !(*guard)->aerodrome) {
    return std::nullopt;
  }
  const auto& loaded = *(*guard)->aerodrome;
  if (radar_upper(loaded.ident) != radar_upper(destination)) {
    return std::nullopt;
  }
  return loaded.controller.runway_in_use;
}

// The result points into the record passed in and is valid only as long as that record.
const navdata::AptRunwayEnd* runway_end_named(const navdata::AptAirport& a, std::string_view designator) {
  for (const auto& rw : a.runways) {
    for (const auto& end : rw.ends) {
      if (end.designator == designator) {
        return &end;
      }
    }
  }
  return nullptr;
}

struct SetupFound {
  std::optional<ops::RadarApproachSetup> setup;
  // This is what the log line shows whenever approach_setup returns early; it is replaced only
  // together with a filled setup.
  std::string label = "none in the user's data";
};

// Chooses a runway and an approach for the destination in two passes: first the runway in use or
// the one the wind favours, then any other end with a published approach and an acceptable
// tailwind. A missing record, procedure or threshold ends it with an empty setup, and the unit
// then works without one.
SetupFound approach_setup(AtcResponder& responder, const std::string& destination, const FlightSnapshot& snapshot) {
  SetupFound out;
  const auto record = aerodrome_by_ident(responder, destination);
  if (!record) {
    return out;
  }
  const auto procedures = procedures_for(responder.xplane_root, record->ident);
  if (procedures.empty()) {
    return out;
  }
  // A sample without wind uses the default wind value, so a runway can still be ordered and
  // chosen.
  const SnapshotWind wind = snapshot.wind.value_or(SnapshotWind{});
  std::string runway;
  if (auto loaded = loaded_runway_for(responder, destination)) {
    runway = *loaded;
  } else {
    const auto ends = navdata::runway_ends_for_wind(*record, wind.direction_deg, wind.speed_kt, RADAR_MIN_RUNWAY_M);
    if (!ends.empty()) {
      runway = ends.front().designator;
    }
  }
  // Asked again with a minimum length of 0, so that a runway in use shorter than 900 m is still in
  // the list. This list must outlive chosen, which points into it.
  const auto ends = navdata::runway_ends_for_wind(*record, wind.direction_deg, wind.speed_kt, 0.0);
  const navdata::RunwayWind* chosen = nullptr;
  std::optional<atc::PreferredApproach> approach;
  for (const auto& e : ends) {
    if (e.designator == runway) {
      // The assignment inside the condition is meant: approach stays empty when the end has no
      // usable procedure, and that is what starts the second pass. This first pass does not check
      // the tailwind.
      if ((approach = ops::preferred_approach(procedures, e.designator))) {
        chosen = &e;
      }
      break;
    }
  }
  if (!approach) {
    for (const auto& e : ends) {
      // A negative headwind is a tailwind. An end with -12 kt is passed over, while one with
      // exactly -10 kt is still allowed.
      if (e.headwind < -RADAR_MAX_TAILWIND_KT) {
        continue;
      }
      if ((approach = ops::preferred_approach(procedures, e.designator))) {
        chosen = &e;
        break;
      }
    }
  }
  if (!approach || chosen == nullptr) {
    return out;
  }
  const auto* threshold = runway_end_named(*record, chosen->designator);
  if (threshold == nullptr) {
    return out;
  }
  ops::RadarApproachSetup s;
  s.destination = destination;
  s.runway = chosen->designator;
  s.approach_kind = approach->kind;
  s.threshold_lat = threshold->lat;
  s.threshold_lon = threshold->lon;
  // The final course is the runway end's true heading, not a magnetic one; flight_view likewise
  // passes the aircraft's heading as true.
  s.course_deg = chosen->true_heading;
  s.approach_altitude_ft = approach->altitude_ft;
  s.elevation_ft = record->elevation_ft;
  for (const auto& f : record->frequencies) {
    // The first tower frequency inside the airband becomes the unit to hand over to after the
    // approach. Without one, next_unit stays empty.
    if (f.kind == FrequencyKind::tower && navdata::in_airband(f.khz)) {
      s.next_unit = ops::NextUnit{atc::ground::aerodrome_station_name(*record, atc::AerodromeStation::Tower,
                                                                      radar_language(responder),
                                                                      phraseology_region_for(responder, destination)),
                                  static_cast<std::int32_t>(f.khz)};
      break;
    }
  }
  out.label = ops::approach_kind_name(approach->kind) + " " + approach->ident;
  out.setup = std::move(s);
  return out;
}

atc::common::LevelContext radar_levels(const AtcResponder& responder, std::string_view ident,
                                       const FlightSnapshot& snapshot) {
  atc::common::LevelContext levels;
  // The region or the aerodrome's own record is enough to make the phraseology North American, so
  // the region still decides when the record cannot be read.
  bool north_american = phraseology_region_for(responder, ident) == "us";
  if (const auto record = aerodrome_by_ident(responder, ident)) {
    levels.elevation_ft = record->elevation_ft;
    levels.transition_altitude_ft = record->transition_alt;
    if (record->transition_level) {
      // A transition level that cannot be parsed is left unset rather than guessed.
      if (const auto tl = atc::common::parse_level(*record->transition_level)) {
        levels.transition_level_ft = avrel::common::saturating_cast<std::int32_t>(*tl);
      }
    }
    north_american = north_american || atc::common::north_american_phraseology(*record);
  }
  if (snapshot.qnh_hpa) {
    levels.qnh_hpa = snapshot.qnh_hpa;
  }
  // The approach gives the same pressure unit as the aerodrome's ground and tower.
  if (north_american && radar_language(responder) == phraseology::Language::English) {
    // Set in addition to the QNH, not in its place, and only for English.
    levels.altimeter = snapshot.altimeter_inhg_hundredths;
  }
  return levels;
}

}  // namespace


std::string unit_name(const AtcResponder& responder, std::string_view ident, std::string_view short_name,
                      bool approach, std::string_view row_name) {
  const std::string region = phraseology_region_for(responder, ident);
  const auto language = radar_language(responder);
  std::string word = phraseology::station_name(approach ? "approach" : "departure", region, language);
  // Where the region and language have no word for a departure unit, the approach word is used, so
  // the name is not left without its facility.
  if (word.empty()) {
    word = phraseology::station_name("approach", region, language);
  }
  // The place in the frequency row's own name is preferred, as a unit may be called by a name
  // other than the aerodrome's; the short name serves when the row gives none.
  const auto place = atc::station::row_place_words(row_name);
  return (place ? *place : atc::station::spoken_name_words(short_name)) + " " + word;
}

// Sets up the radar unit when COM1 changes to a radar frequency. The state lock is taken in short
// stretches and released before the look-ups, because radar_plan and approach_setup take the same
// non-reentrant lock themselves; holding it across them would lock it twice.
void radar_unit_for_frequency(AtcResponder& responder, const FlightSnapshot& snapshot) {
  if (!snapshot.position) {
    return;
  }
  // 1. On the ground there is no radar unit.
  if (snapshot.on_ground) {
    if (auto guard = audio::nonreentrant::lock_responder_state(responder.state)) {
      (*guard)->radar.reset();
    }
    return;
  }
  // A negative sample becomes 0 before the cast, instead of wrapping to a huge frequency, and 0
  // ends the search below.
  const auto com1 = static_cast<std::uint32_t>(std::max(snapshot.com1_khz, 0));
  // 2. The unit already on COM1 stays.
  if (auto guard = audio::nonreentrant::lock_responder_state(responder.state)) {
    // Leaving here keeps the unit with all it has built up; its runway, approach and levels are
    // therefore not worked out again while the frequency stays the same.
    if ((*guard)->radar && (*guard)->radar->khz == com1) {
      return;
    }
  }
  // 3.
  if (com1 == 0 || com1 == 121500) {
    return;
  }
  // 4. The nearest aerodrome of the scenery listing the frequency as approach or departure.
  const navdata::LatLon here{snapshot.position->latitude_deg, snapshot.position->longitude_deg};
  const auto dir = responder.directory_cache.rebuild(directory_world(responder), here);
  if (dir == nullptr) {
    return;
  }
  const RadarMatch match = unit_on_frequency(*dir, com1);
  // The stored unit is not cleared when the new frequency belongs to no radar unit, so a reader
  // has to compare its frequency with COM1, as unprompted_radar_call does.
  if (match.entry == nullptr) {
    return;
  }
  // 5.
  const bool approach_role = match.kind != FrequencyKind::departure;
  ops::RadarUnit unit;
  unit.owner = match.entry->ident;
  unit.owner_name = match.entry->short_name;
  unit.owner_at = std::pair{match.entry->lat, match.entry->lon};
  // The name is looked up with the kind that matched, so an approach row and a departure row on
  // one frequency keep their own names.
  unit.unit = unit_name(responder, match.entry->ident, match.entry->short_name, approach_role,
                        row_name_for(responder, match.entry->ident, com1, match.kind));
  unit.khz = com1;
  unit.approach_role = approach_role;
  unit.language = radar_language(responder);
  // 6. and 7.
  const auto plan = radar_plan(responder);
  const std::string destination = destination_for(responder, plan, unit.owner, here);
  // 8.
  SetupFound found = approach_setup(responder, destination, snapshot);
  // 9. and 10.
  unit.levels = radar_levels(responder, approach_role ? destination : unit.owner, snapshot);
  if (plan && plan->cruising_level_ft) {
    // Converted with saturation, so a level too large for the signed type stops at its maximum
    // instead of turning negative.
    unit.planned_altitude_ft = avrel::common::saturating_cast<std::int32_t>(*plan->cruising_level_ft);
  }
  // The unit's levels and planned altitude are filled in before this call. The setup is moved out
  // of found here, but its label remains for the log line below.
  ops::update_radar_unit(unit, std::move(found.setup));
  // 11.
  logging::info(LOG_TARGET, "radar unit on the frequency",
                {{"channel", "atc"},
                 {"unit", unit.unit},
                 {"khz", static_cast<std::uint64_t>(unit.khz)},
                 {"role", approach_role},
                 {"owner", unit.owner},
                 {"destination", destination},
                 {"approach", found.label}});
  // 12.
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard) {
    return;
  }
  ControllerState& st = **guard;
  // The letter is read under the lock, and for the destination rather than the unit's own
  // aerodrome. No entry leaves it unset.
  if (const auto it = st.atis.find(destination); it != st.atis.end()) {
    unit.atis_letter = it->second.letter;
  }
  st.radar = std::move(unit);
}

// Finds the nearest aerodrome within 40 NM that has a departure or approach frequency, and names
// that unit. An aerodrome 12 NM away with only an approach row wins over one 20 NM away with a
// departure row, since distance decides between aerodromes and kind only within one.
std::optional<atc::DepartureUnit> departure_unit(AtcResponder& responder, navdata::LatLon position) {
  const auto dir = responder.directory_cache.rebuild(directory_world(responder), position);
  if (dir == nullptr) {
    return std::nullopt;
  }
  const directory::DirectoryEntry* best = nullptr;
  const directory::DirectoryFrequency* chosen = nullptr;
  double best_nm = 0.0;
  // Worked out once for the aircraft: the far entries are skipped without
  // the trigonometry, and only those with a unit to hand over to measured.
  const navdata::DistanceFloor floor(position.lat, position.lon);
  // The limit is turned into the same unit as floor.term, so the loop compares two numbers instead
  // of computing a distance for each entry.
  const double beyond = navdata::DistanceFloor::term_beyond(DEPARTURE_SEARCH_NM * navdata::METRES_PER_NM);
  for (const auto& e : dir->entries) {
    if (!e.in_scenery || floor.term(e.lat, e.lon) > beyond) {
      continue;
    }
    const directory::DirectoryFrequency* pick = nullptr;
    // The order of this list is the preference: approach is looked at only when the aerodrome has
    // no departure row from the simulator.
    for (const FrequencyKind kind : {FrequencyKind::departure, FrequencyKind::approach}) {
      const auto f = std::ranges::find_if(e.frequencies, [&](const directory::DirectoryFrequency& x) {
        return x.source == directory::FrequencySource::simulator && x.kind == kind;
      });
      if (f != e.frequencies.end()) {
        pick = &*f;
        break;
      }
    }
    if (pick == nullptr) {
      continue;
    }
    const double d = navdata::distance_nm(position.lat, position.lon, e.lat, e.lon);
    // The quick test above only rules out entries that are surely too far, so the exact distance
    // still has to be checked.
    if (d > DEPARTURE_SEARCH_NM) {
      continue;
    }
    if (best == nullptr || d < best_nm) {
      best = &e;
      chosen = pick;
      best_nm = d;
    }
  }
  if (best == nullptr) {
    return std::nullopt;
  }
  const bool approach = chosen->kind == FrequencyKind::approach;
  // best and chosen point into the directory, which dir keeps alive until this value has been
  // built.
  return atc::DepartureUnit{
      unit_name(responder, best->ident, best->short_name, approach, row_name_for(responder, best->ident, chosen->khz, chosen->kind)),
      chosen->khz};
}

namespace radar {

// Copies what the radar logic needs out of the sample, so it can be used after the state lock is
// released. Without a position, latitude and longitude keep their default values, so callers that
// depend on them check the position first.
ops::RadarFlightView flight_view(const FlightSnapshot& s) {
  ops::RadarFlightView v;
  v.magnetic_variation_deg = s.magnetic_variation_deg;
  if (s.position) {
    v.latitude = s.position->latitude_deg;
    v.longitude = s.position->longitude_deg;
  }
  v.altitude_ft = s.altitude_ft;
  v.heading_true_deg = s.heading_deg;
  v.vertical_speed_fpm = s.vertical_speed_fpm;
  v.time_s = s.zulu_time_s;
  v.on_ground = s.on_ground;
  return v;
}

std::optional<ops::NextUnit> next_unit_if_new_frequency(std::optional<ops::NextUnit> candidate,
                                                        const ops::RadarUnit& unit) {
  // A next unit on the frequency already in use would tell the pilot to change to where they are,
  // so it is dropped. Both sides are widened to 64 bits because one may be signed and the other
  // not.
  if (candidate && static_cast<std::int64_t>(candidate->khz) != static_cast<std::int64_t>(unit.khz)) {
    return candidate;
  }
  return std::nullopt;
}

// Works on the state it is given and takes no lock. Without a radar unit or a sample it returns
// nothing, and the caller has no radar answer to give.
std::optional<atc::ControllerResponse> radar_unit_answer(ControllerState& state, const llm::Intent& intent,
                                                         std::string_view transcript) {
  if (!state.radar || !state.sim) {
    return std::nullopt;
  }
  const std::string words = atc::claim::normalise(transcript);
  // The stem "establecid" covers both "establecido" and "establecida"; the English word is looked
  // for in either language setting.
  const bool established =
      words.find("establecid") != std::string::npos || words.find("established") != std::string::npos;
  const auto said = llm::intent::callsign_slot(intent);
  // Kept in a local because the string view passed on below points into its text.
  const std::string callsign =
      callsign_for_reply(state.sim->callsign, said ? std::optional<std::string_view>(said->value) : std::nullopt);
  return ops::radar_unit_answer(*state.radar, intent, callsign, flight_view(*state.sim), established);
}

std::optional<atc::ControllerResponse> unprompted_radar_call(AtcResponder& responder) {
  // 1. What the steps below read of the sample (not its traffic list).
  std::optional<SnapshotPosition> position;
  // Copies are taken so that the airspace walk can run without the state lock; the frequency is
  // kept to recognise a unit that changes in the meantime.
  std::int32_t com1_khz = 0;
  std::string callsign;
  ops::RadarFlightView view;
  {
    auto guard = audio::nonreentrant::lock_responder_state(responder.state);
    if (!guard || !(*guard)->sim) {
      return std::nullopt;
    }
    const FlightSnapshot& s = *(*guard)->sim;
    // Off the unit's frequency (most samples) no call is due: the look-up
    // below, a walk over every unit's airspace, is not made for nothing.
    if (!answer_parts::radar_on_com1(**guard) || !s.position) {
      return std::nullopt;
    }
    position = s.position;
    com1_khz = s.com1_khz;
    callsign = s.callsign;
    view = flight_view(s);
  }
  // 2. The unit serving the airspace 3,000 ft above the aircraft, looked up without the lock.
  std::optional<ops::NextUnit> serving;
  if (position) {
    // Looks above the aircraft to find the unit it will climb into: 5,000 ft is looked up at 8,000
    // ft, and an altitude of -50 ft counts as 0 and gives 3,000 ft.
    if (auto u = unit_serving(responder, position->latitude_deg, position->longitude_deg,
                              std::max(view.altitude_ft, 0.0) + NEXT_UNIT_ABOVE_FT)) {
      serving = ops::NextUnit{u->station_name, u->frequency};
    }
  }
  // 3. to 5.
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard) {
    return std::nullopt;
  }
  ControllerState& st = **guard;
  // The state was unlocked during the look-up, so the unit may have been cleared or replaced. Its
  // frequency is compared with the one sampled earlier, so a call worked out for one unit is not
  // made by another.
  if (!st.radar || com1_khz == 0 || static_cast<std::int64_t>(com1_khz) != static_cast<std::int64_t>(st.radar->khz) ||
      !position) {
    return std::nullopt;
  }
  // When the airspace above belongs to the unit already on the frequency, next is empty and no
  // onward unit is passed to the decision below.
  const auto next = next_unit_if_new_frequency(serving, *st.radar);
  return ops::handoff_or_release(*st.radar, callsign, view, next);
}

}  // namespace radar
}  // namespace avrel::core::responder
