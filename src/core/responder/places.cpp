// Station and place resolution: the aerodromes, fixes, airspace and units a
// pilot's request names, looked up in the controller's world on copies,
// without the controller-state lock.

#include <avrel/atc/claim.hpp>
#include <avrel/common/log.hpp>
#include <avrel/core/responder/places.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/navdata/aerodrome_names.hpp>
#include <avrel/navdata/apt.hpp>
#include <avrel/phraseology/alphabet.hpp>
#include <avrel/phraseology/vocabulary.hpp>
#include <avrel/world/simulator.hpp>
#include <avrel/world/weather.hpp>

#include <cmath>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <type_traits>

#include "responder_text.hpp"

namespace avrel::core::responder {

namespace {

using navdata::airspace::AirspaceClass;
using navdata::airspace::AirspaceVolume;

// Bounds known_fix_near, since the same ident is used for different points around the world.
constexpr double PLACES_FIX_RANGE_NM = 400.0;
// A planned destination no farther than this is taken as the haven for a lost aircraft before any
// search is made; the next two values bound that search by radius and by number of aerodromes.
constexpr double PLACES_PLAN_HAVEN_NM = 25.0;
constexpr double PLACES_HAVEN_SEARCH_NM = 60.0;
constexpr std::size_t PLACES_HAVEN_COUNT = 40;

phraseology::Language places_language(const AtcResponder& responder) noexcept {
  return responder.language == 1 ? phraseology::Language::Spanish : phraseology::Language::English;
}

std::optional<std::string> places_text(const llm::OptText& slot) {
  if (!slot) {
    return std::nullopt;
  }
  return slot->value;
}

// True for an absent text as well as for one of white space only, so a caller may dereference the
// text after a false result.
bool places_blank(const std::optional<std::string>& text) { return !text || text::trim(*text).empty(); }

// The index entry's block; none when it is not indexed or cannot be read.
std::optional<navdata::AptAirport> places_block(const AtcResponder& responder, std::string_view ident) {
  const navdata::AirportIndexEntry* entry = responder.airport_index.entry(ident);
  if (entry == nullptr) {
    return std::nullopt;
  }
  auto block = responder.airport_index.read_block(*entry);
  if (!block || !block->has_value()) {
    return std::nullopt;
  }
  // Unlike aerodrome_by_ident this neither looks in the aerodrome cache nor fills in a transition
  // altitude; the callers here need only names and reference points.
  return std::move(**block);
}

HhmmTime places_hhmm(const llm::OptText& slot) {
  // An absent slot gives the same default value as a text with an unusable number of digits.
  return slot ? hhmm_from_text(slot->value) : HhmmTime{};
}

// The activity word must match exactly, and an unknown or empty one matches no volume. Restricted
// and military go by airspace class; parachute and gliders have no class here and are found by
// part of the normalised name, so "para" or "glid" anywhere in it is enough.
bool places_activity_matches(std::string_view activity, const AirspaceVolume& volume) {
  using K = AirspaceClass::Kind;
  const K kind = volume.airspace_class.kind;
  if (activity == "restricted") {
    return kind == K::Restricted || kind == K::Prohibited || kind == K::Danger;
  }
  if (activity == "military") {
    return kind == K::Moa;
  }
  if (activity == "parachute") {
    return atc::claim::normalise(volume.name).find("para") != std::string::npos;
  }
  if (activity == "gliders") {
    return atc::claim::normalise(volume.name).find("glid") != std::string::npos;
  }
  return false;
}

// The distance to the closest listed point of the boundary, not to the lines between points. With
// no points it stays infinite, a case places_activity allows for.
double places_boundary_distance_m(const AirspaceVolume& volume, double lat, double lon) {
  double best = std::numeric_limits<double>::infinity();
  for (const auto& p : volume.points) {
    const double d = navdata::distance_m(lat, lon, p.lat, p.lon);
    if (d < best) {
      best = d;
    }
  }
  return best;
}

resolution::Weather places_weather(AtcResponder& responder, const llm::RequestWeather& request, double lat,
                                   double lon, std::string_view aerodrome_ident) {
  resolution::Weather out;
  std::string station_ident;
  if (const auto said = places_text(request.airport); !places_blank(said)) {
    // A spoken aerodrome that cannot be found leaves station_ident empty, so the request falls
    // back to the aerodrome passed in below.
    if (auto named = scenery_aerodrome_named(responder, *said, lat, lon)) {
      station_ident = named->ident;
      out.station_name = named->short_name;
    }
  }
  if (station_ident.empty()) {
    station_ident = std::string(aerodrome_ident);
    const auto block = places_block(responder, aerodrome_ident);
    // When the record cannot be read, the ident itself stands in as the station's name, so the
    // answer still names a station.
    out.station_name = block ? navdata::airport_short_name(*block) : std::string(aerodrome_ident);
  }
  const std::string upper = text::trim_upper(station_ident);
  if (upper.empty()) {
    return out;
  }
  // The simulator's own reports come first and the world cache is asked only when they give
  // nothing. With neither, the station name goes back without a report.
  if (responder.simulator_weather != nullptr) {
    out.report = responder.simulator_weather->load_simulator_reports(upper);
  }
  if (!out.report) {
    if (const auto store = responder.world_cache.get()) {
      out.report = store->metar_for(upper);
    }
  }
  return out;
}

resolution::LostAircraft places_lost(const AtcResponder& responder, const llm::ReportLost& request, double lat,
                                     double lon, const std::optional<std::string>& plan_destination) {
  resolution::LostAircraft out;
  out.emergency = request.emergency && request.emergency->value;
  out.reoriented = request.reoriented && request.reoriented->value;
  // A pilot who has found the way again needs no haven, so only the two flags are returned and no
  // aerodrome is searched.
  if (out.reoriented) {
    return out;
  }
  if (plan_destination && !text::trim(*plan_destination).empty()) {
    if (auto spot = aerodrome_spot(responder, text::trim(*plan_destination))) {
      // The limit is inclusive. A destination that is farther away, or whose record or reference
      // point cannot be had, leads on to the search below.
      if (navdata::distance_nm(lat, lon, spot->lat, spot->lon) <= PLACES_PLAN_HAVEN_NM) {
        out.haven = std::move(*spot);
        return out;
      }
    }
  }
  const navdata::AirportIndexEntry* nearest = nullptr;
  const navdata::AirportIndexEntry* towered = nullptr;
  for (const auto& n : responder.airport_index.nearest(lat, lon, PLACES_HAVEN_SEARCH_NM, PLACES_HAVEN_COUNT)) {
    // Entries without a reference point are left out because aerodrome_spot needs a position to
    // send the pilot to; kinds other than airport are left out as well.
    if (n.entry == nullptr || !n.entry->reference || n.entry->kind != navdata::AirportKind::airport) {
      continue;
    }
    if (nearest == nullptr) {
      nearest = n.entry;
    }
    // The first entry with a tower ends the search; the first usable entry of any sort is only the
    // reserve. A list of untowered A, towered B and untowered C gives B, and without B it gives A.
    if (n.entry->has_tower_frequency) {
      towered = n.entry;
      break;
    }
  }
  const navdata::AirportIndexEntry* chosen = towered != nullptr ? towered : nearest;
  if (chosen != nullptr) {
    // The haven can still be empty here, when the chosen aerodrome's block cannot be read or holds
    // no reference point.
    out.haven = aerodrome_spot(responder, chosen->ident);
  }
  return out;
}

resolution::Activity places_activity(const AtcResponder& responder, const llm::RequestActivityInfo& request,
                                     double lat, double lon) {
  resolution::Activity out;
  if (request.activity) {
    out.activity = request.activity->value;
  }
  std::optional<std::string> area;
  if (request.area) {
    area = atc::claim::normalise(request.area->value);
  }
  // Points into the local volumes vector below, so the name and limits are copied into the result
  // before the function returns.
  const AirspaceVolume* best = nullptr;
  double best_m = std::numeric_limits<double>::infinity();
  // These volumes already contain the aircraft's position; the loop narrows them by activity and,
  // if the pilot named one, by area, and keeps the one whose boundary point is closest.
  const auto volumes = airspace_volumes_at(responder, lat, lon);
  for (const auto& v : volumes) {
    if (!places_activity_matches(out.activity, v)) {
      continue;
    }
    if (area && atc::claim::normalise(v.name).find(*area) == std::string::npos) {
      continue;
    }
    const double d = places_boundary_distance_m(v, lat, lon);
    // A volume without points is infinitely far, yet still the answer when it
    // is the only one kept.
    if (best == nullptr || d < best_m) {
      best = &v;
      best_m = d;
    }
  }
  if (best != nullptr) {
    out.volume = resolution::ActivityVolume{best->name, best->lower, best->upper};
  }
  return out;
}

}  // namespace

// Ignores everything but digits, so "14:30" and "1430" both give 1430 and "930" gives 930. Three
// or four digits are needed; "12" gives the default value. "2460" and "1275" keep their number but
// with the flag false, as the hour or the minutes are out of range.
HhmmTime hhmm_from_text(std::string_view text) noexcept {
  std::uint32_t value = 0;
  std::size_t digits = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      ++digits;
      // Digits past the fourth are counted but not added, so a long text cannot overflow the
      // value, is still refused by its count, and whatever is left fits in 16 bits.
      if (digits <= 4) {
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
      }
    }
  }
  if (digits != 3 && digits != 4) {
    return HhmmTime{};
  }
  return HhmmTime{value < 2400 && value % 100 < 60, static_cast<std::uint16_t>(value)};
}

std::optional<AerodromeName> scenery_aerodrome_named(AtcResponder& responder, std::string_view name, double lat,
                                                     double lon) {
  std::string ident;
  // The directory around the position is tried first, and a hit outside the scenery is not used,
  // because the record has to be read from the scenery afterwards. The index search by name is the
  // second try.
  const auto directory = responder.directory_cache.rebuild(directory_world(responder), navdata::LatLon{lat, lon});
  if (directory != nullptr) {
    if (const auto hit = directory::find_by_name(directory->entries, name); hit && hit->in_scenery) {
      ident = hit->ident;
    }
  }
  if (ident.empty()) {
    const auto hits = responder.airport_index.find_by_name(name, navdata::LatLon{lat, lon}, 1);
    if (hits.empty() || hits.front() == nullptr) {
      return std::nullopt;
    }
    ident = hits.front()->ident;
  }
  // Both routes end in the index entry, so the returned ident is the index's own spelling; an
  // aerodrome whose block cannot be read is treated as not found.
  const navdata::AirportIndexEntry* entry = responder.airport_index.entry(ident);
  if (entry == nullptr) {
    return std::nullopt;
  }
  const auto block = places_block(responder, entry->ident);
  if (!block) {
    return std::nullopt;
  }
  return AerodromeName{entry->ident, navdata::airport_short_name(*block)};
}

// The flag is only ever set to true, never cleared, so one flag can cover several slots. A blank
// slot returns nothing and leaves it alone: saying no aerodrome is different from saying one that
// is unknown.
std::optional<AerodromeName> resolve_slot_aerodrome(AtcResponder& responder, const std::optional<std::string>& text,
                                                    double lat, double lon, bool& unresolved) {
  if (places_blank(text)) {
    return std::nullopt;
  }
  auto found = scenery_aerodrome_named(responder, text::trim(*text), lat, lon);
  if (!found) {
    unresolved = true;
  }
  return found;
}

std::optional<AerodromeSpot> aerodrome_spot(const AtcResponder& responder, std::string_view ident) {
  const auto block = places_block(responder, ident);
  if (!block) {
    return std::nullopt;
  }
  const auto reference = navdata::airport_reference_point(*block);
  if (!reference) {
    return std::nullopt;
  }
  return AerodromeSpot{navdata::airport_short_name(*block), reference->lat, reference->lon};
}

// Both sides are trimmed and upper-cased before comparing. Fixes are searched first, then navaids,
// since a reporting point may be either; a match farther than the range does not count.
bool known_fix_near(const AtcResponder& responder, std::string_view ident, double lat, double lon) {
  const std::string wanted = text::trim_upper(ident);
  if (wanted.empty()) {
    return false;
  }
  for (const auto& f : responder.fixes) {
    if (text::trim_upper(f.ident) == wanted &&
        navdata::distance_nm(lat, lon, f.latitude, f.longitude) <= PLACES_FIX_RANGE_NM) {
      return true;
    }
  }
  for (const auto& n : responder.navaids) {
    if (text::trim_upper(n.ident) == wanted &&
        navdata::distance_nm(lat, lon, n.latitude, n.longitude) <= PLACES_FIX_RANGE_NM) {
      return true;
    }
  }
  return false;
}

std::vector<AirspaceVolume> airspace_volumes_at(const AtcResponder& responder, double lat, double lon) {
  std::vector<AirspaceVolume> out;
  std::shared_lock lock(responder.airspaces_lock);
  for (const auto& v : responder.airspaces) {
    // The box test comes first to spare most volumes the point-in-polygon test. The kept volumes
    // are copied, so the caller can work on them without holding the shared lock.
    if (v.box_holds(lat, lon) && boundary_contains(v.points, lat, lon)) {
      out.push_back(v);
    }
  }
  return out;
}

std::optional<ServingUnit> unit_serving(const AtcResponder& responder, double lat, double lon, double altitude_ft) {
  // An altitude below zero is raised to zero, so an aircraft under sea level still fits a polygon
  // whose floor is 0 ft.
  const double altitude = altitude_ft < 0.0 ? 0.0 : altitude_ft;
  const auto language = places_language(responder);
  // All the Tracon units are tried before any Ctr unit, so an approach unit wins where both cover
  // the point. Within a role the first unit in stored order that fits is returned.
  for (const auto role : {navdata::AtcRole::Tracon, navdata::AtcRole::Ctr}) {
    for (const auto& unit : responder.atc_units) {
      if (unit.role != role || unit.frequencies_khz.empty()) {
        continue;
      }
      for (const auto& polygon : unit.polygons) {
        // Both limits belong to the band: with a floor of 0 and a ceiling of 19500, an aircraft at
        // exactly 19500 ft is inside.
        const bool in_band = altitude >= static_cast<double>(polygon.floor_ft) &&
                             altitude <= static_cast<double>(polygon.ceiling_ft);
        if (!in_band || polygon.points.size() < 3 || !boundary_contains(polygon.points, lat, lon)) {
          continue;
        }
        const std::string place = navdata::unit_place_name(unit.name ? *unit.name : unit.facility_id);
        const std::string facility =
            phraseology::facility_word(role == navdata::AtcRole::Tracon ? "approach" : "control", language);
        // The list is known not to be empty from the check at the top of the loop. The first
        // frequency is the one given, capped so that the signed result cannot turn negative.
        const std::uint32_t khz = unit.frequencies_khz.front();
        return ServingUnit{place + " " + facility,
                           static_cast<std::int32_t>(std::min<std::uint32_t>(khz, 0x7fffffffU))};
      }
    }
  }
  return std::nullopt;
}

std::optional<navdata::LatLon> nearest_navaid_position(AtcResponder& responder, std::string_view ident) {
  // The position is copied under the lock and the search made without it. Navaid idents repeat
  // around the world, so the closest one with exactly this ident is taken; the ident is not
  // trimmed or upper-cased here.
  std::optional<SnapshotPosition> here;
  {
    auto guard = audio::nonreentrant::lock_responder_state(responder.state);
    if (!guard || !(*guard)->sim) {
      return std::nullopt;
    }
    here = (*guard)->sim->position;
  }
  if (!here) {
    return std::nullopt;
  }
  const navdata::EarthNavaid* best = nullptr;
  double best_nm = std::numeric_limits<double>::infinity();
  for (const auto& n : responder.navaids) {
    if (n.ident != ident) {
      continue;
    }
    const double d = navdata::distance_nm(here->latitude_deg, here->longitude_deg, n.latitude, n.longitude);
    if (best == nullptr || d < best_nm) {
      best = &n;
      best_nm = d;
    }
  }
  if (best == nullptr) {
    return std::nullopt;
  }
  return navdata::LatLon{best->latitude, best->longitude};
}

// Tries the request types in turn and fills the matching resolution; any other request gives
// Nothing. It takes no state lock itself, as the position, snapshot and plan destination are
// handed in by the caller.
PlaceResolution resolve_places(AtcResponder& responder, const llm::Intent& intent, double lat, double lon,
                               const FlightSnapshot& snapshot, std::string_view aerodrome_ident,
                               const std::optional<std::string>& plan_destination) {
  if (const auto* plan = intent.get_if<llm::FlightPlan>()) {
    resolution::FlightPlan out;
    if (const auto action = places_text(plan->action); !places_blank(action)) {
      out.action = *action;
    }
    out.rules = places_text(plan->rules);
    // Destination and alternate share the one unresolved flag, so it says that at least one of
    // them was named and not found, but not which.
    out.destination = resolve_slot_aerodrome(responder, places_text(plan->destination), lat, lon, out.unresolved);
    out.alternate = resolve_slot_aerodrome(responder, places_text(plan->alternate), lat, lon, out.unresolved);
    out.departure_time = places_hhmm(plan->departure_time);
    out.elapsed = places_hhmm(plan->elapsed);
    out.endurance = places_hhmm(plan->endurance);
    if (plan->persons) {
      out.persons = plan->persons->value;
    }
    return out;
  }
  if (const auto* over = intent.get_if<llm::ReportOverFix>()) {
    resolution::OverFix out;
    if (over->fix && !over->fix->value.empty()) {
      out.fix = over->fix->value;
      out.fix_recognised = known_fix_near(responder, out.fix, lat, lon);
    } else {
      // With no fix named there is nothing to doubt, so the report counts as recognised instead of
      // being taken for an unknown fix.
      out.fix_recognised = true;
    }
    if (over->next_fix) {
      const std::string next = text::trim_upper(over->next_fix->value);
      // An unknown or blank next fix is simply left out, without touching fix_recognised, which
      // speaks only for the fix just passed.
      if (known_fix_near(responder, next, lat, lon)) {
        out.next_fix = phraseology::alphabet::spoken_fix_name(next, places_language(responder));
      }
    }
    return out;
  }
  if (const auto* weather = intent.get_if<llm::RequestWeather>()) {
    // Only a request for the METAR needs a station looked up; any other weather request, or one
    // that does not say what is wanted, resolves to nothing.
    if (!weather->what || weather->what->value != "metar") {
      return resolution::Nothing{};
    }
    return places_weather(responder, *weather, lat, lon, aerodrome_ident);
  }
  if (const auto* lost = intent.get_if<llm::ReportLost>()) {
    return places_lost(responder, *lost, lat, lon, plan_destination);
  }
  if (const auto* activity = intent.get_if<llm::RequestActivityInfo>()) {
    return places_activity(responder, *activity, lat, lon);
  }
  if (intent.get_if<llm::ReportLeavingZone>() != nullptr) {
    // The unit inside may be empty when no airspace polygon covers the aircraft at this altitude.
    return resolution::ZoneLeaving{unit_serving(responder, lat, lon, snapshot.altitude_ft)};
  }
  return resolution::Nothing{};
}

}  // namespace avrel::core::responder
