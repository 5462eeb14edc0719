// Aerodrome records by ident (a small cache the weather prefetch fills, else
// one block read from the scenery), aerodromes named in words, and the route
// of the aircraft's navigator turned into the pilot's navigator plan.

#include <avrel/atc/ground.hpp>
#include <avrel/common/log.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/navdata/aerodrome_names.hpp>
#include <avrel/navdata/atc_units.hpp>
#include <avrel/navdata/text.hpp>

#include "responder_text.hpp"

#include <algorithm>

namespace avrel::core::responder {
namespace {

namespace logging = common::logging;

using text::trim_upper;

// Reads one aerodrome block from the scenery on each call, with no caching of its own. An unknown
// ident, a failed read and an empty block all come back as nothing, so callers cannot tell them
// apart.
std::optional<navdata::AptAirport> read_from_index(const AtcResponder& responder, std::string_view ident) {
  const auto* entry = responder.airport_index.entry(ident);
  if (entry == nullptr) {
    return std::nullopt;
  }
  auto block = responder.airport_index.read_block(*entry);
  if (!block || !*block) {
    return std::nullopt;
  }
  navdata::AptAirport airport = std::move(**block);
  // Done here rather than in the callers, so a record kept by prefetch_aerodrome and one read on
  // the spot carry the same transition altitude.
  with_unit_transition_altitude(responder, airport);
  return airport;
}

// Class 0 ident, 1 name, 2 a whole word run of the name; none otherwise.
std::optional<int> match_class(const navdata::AirportIndexEntry& entry, std::string_view query) {
  // The query must already be folded, as only the index texts are folded here. For a folded name
  // "santiago norte", the query "norte" gives 2, "santiago norte" gives 1 and "sant" gives
  // nothing, because a match has to end at a space or at the end of the name.
  const std::string ident = navdata::fold_place_text(entry.ident);
  if (ident == query) {
    return 0;
  }
  const std::string name = navdata::fold_place_text(entry.name);
  if (name == query) {
    return 1;
  }
  const std::string q(query);
  if (name.starts_with(q + " ") || name.find(" " + q + " ") != std::string::npos || name.ends_with(" " + q)) {
    return 2;
  }
  return std::nullopt;
}

}  // namespace

void with_unit_transition_altitude(const AtcResponder& responder, navdata::AptAirport& airport) {
  // A positive altitude in the record wins. An absent, zero or negative one is replaced by the
  // unit's value, and stays as it was when no unit is found.
  if (airport.transition_alt && *airport.transition_alt > 0) {
    return;
  }
  if (const auto unit =
          navdata::find_atc_unit(responder.atc_units, airport.ident, navdata::airport_reference_point(airport))) {
    airport.transition_alt = unit;
  }
}

// Returns a copy, so the caller may use it after the lock is gone. The ident is compared as given,
// without trimming or upper-casing, and a miss is read from the scenery but not added to the
// cache.
std::optional<navdata::AptAirport> aerodrome_by_ident(const AtcResponder& responder, std::string_view ident) {
  {
    std::scoped_lock lock(responder.aerodrome_cache_lock);
    for (const auto& e : responder.aerodrome_cache) {
      if (e.ident == ident) {
        return e.airport;
      }
    }
  }
  return read_from_index(responder, ident);
}

// True only when this call stored the record; an ident already held and one that cannot be read
// both give false. The lock is dropped during the disk read so that other look-ups are not held
// up, which is why the cache is checked twice.
bool prefetch_aerodrome(AtcResponder& responder, std::string_view ident) {
  {
    std::scoped_lock lock(responder.aerodrome_cache_lock);
    if (std::ranges::any_of(responder.aerodrome_cache, [&](const auto& e) { return e.ident == ident; })) {
      return false;
    }
  }
  auto record = read_from_index(responder, ident);
  if (!record) {
    return false;
  }
  std::scoped_lock lock(responder.aerodrome_cache_lock);
  // Another prefetch may have stored it while the block was read.
  if (std::ranges::any_of(responder.aerodrome_cache, [&](const auto& e) { return e.ident == ident; })) {
    return false;
  }
  // New records go to the back and the front one is dropped, so the oldest stored goes first;
  // being looked up does not renew an entry. The loop leaves at least one free place before the
  // push, which keeps the size within the capacity.
  while (responder.aerodrome_cache.size() >= AERODROME_CACHE_CAPACITY) {
    responder.aerodrome_cache.erase(responder.aerodrome_cache.begin());
  }
  responder.aerodrome_cache.push_back({std::string(ident), std::move(*record)});
  return true;
}

std::vector<std::string> cached_aerodrome_idents(const AtcResponder& responder) {
  std::scoped_lock lock(responder.aerodrome_cache_lock);
  std::vector<std::string> out;
  out.reserve(responder.aerodrome_cache.size());
  for (const auto& e : responder.aerodrome_cache) {
    out.push_back(e.ident);
  }
  return out;
}

std::optional<std::pair<std::string, std::string>> aerodrome_name(const AtcResponder& responder,
                                                                  std::string_view text) {
  std::string ident = trim_upper(text);
  {
    // Named from the block held, not from a copy of it: a large aerodrome's
    // block (its taxi network and all) is costly to copy for one name.
    std::scoped_lock lock(responder.aerodrome_cache_lock);
    for (const auto& e : responder.aerodrome_cache) {
      if (e.ident == ident) {
        return std::pair{std::move(ident), navdata::airport_short_name(e.airport)};
      }
    }
  }
  auto record = read_from_index(responder, ident);
  if (!record) {
    return std::nullopt;
  }
  return std::pair{std::move(ident), navdata::airport_short_name(*record)};
}

std::optional<std::pair<std::string, std::string>> aerodrome_named(AtcResponder& responder, std::string_view text) {
  // The position is copied out and the state lock released before the index search and the block
  // read.
  std::optional<navdata::LatLon> position;
  {
    auto guard = audio::nonreentrant::lock_responder_state(responder.state);
    if (!guard || !(*guard)->sim || !(*guard)->sim->position) {
      return std::nullopt;
    }
    position = navdata::LatLon{(*guard)->sim->position->latitude_deg, (*guard)->sim->position->longitude_deg};
  }
  const std::string query = navdata::fold_place_text(text);
  const auto alnum = std::ranges::count_if(query, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
  // Counts only ASCII letters and digits of the folded text: "a 1" has two and is refused, "abc"
  // has three and goes on.
  if (alnum <= 2) {
    return std::nullopt;
  }
  // Two candidates are enough: the first is the answer and the second serves only to show that the
  // name is ambiguous.
  const auto candidates = responder.airport_index.find_by_name(text, position, 2);
  if (candidates.empty()) {
    return std::nullopt;
  }
  const auto first = match_class(*candidates[0], query);
  if (!first) {
    return std::nullopt;
  }
  // Two names that each merely contain the words leave the choice open, so none is given:
  // "santiago" against "santiago norte" and "santiago sur" fails. An ident or whole-name match on
  // the first candidate wins whatever the second is.
  if (candidates.size() > 1 && *first == 2) {
    const auto second = match_class(*candidates[1], query);
    if (second && *second == 2) {
      return std::nullopt;
    }
  }
  auto airport = responder.airport_index.load_airport(candidates[0]->ident);
  if (!airport || !*airport) {
    return std::nullopt;
  }
  return std::pair{(*airport)->ident, navdata::airport_short_name(**airport)};
}

std::optional<HeldFlightPlan> flight_plan_from_navigator(const AtcResponder& responder,
                                                         const std::vector<NavigatorEntry>& entries) {
  if (entries.size() < 2) {
    return std::nullopt;
  }
  constexpr std::int32_t AIRPORT = 1;
  HeldFlightPlan held;
  // The departure is optional: a route that starts at a fix, or at an aerodrome with a blank
  // ident, still makes a plan.
  if (entries.front().nav_type == AIRPORT) {
    std::string dep = trim_upper(entries.front().ident);
    if (!dep.empty()) {
      held.departure = std::move(dep);
    }
  }
  std::optional<std::size_t> dest_at;
  // Walks back from the end and stops before entry 0, so the first entry cannot be the
  // destination. The size check above matters here: with an empty list the unsigned size() - 1
  // would wrap round.
  for (std::size_t i = entries.size() - 1; i >= 1; --i) {
    if (entries[i].nav_type == AIRPORT && !trim_upper(entries[i].ident).empty()) {
      dest_at = i;
      break;
    }
  }
  if (!dest_at) {
    return std::nullopt;
  }
  held.destination = trim_upper(entries[*dest_at].ident);
  // Of the entries between the first and the destination only the aerodromes are kept. LEMD, a
  // fix, LEZL, LEMG, a fix gives destination LEMG at index 3 and the single route ident LEZL.
  for (std::size_t i = 1; i < *dest_at; ++i) {
    if (entries[i].nav_type != AIRPORT) {
      continue;
    }
    std::string id = trim_upper(entries[i].ident);
    if (!id.empty() && !flight_plans::same_ident(id, *held.destination)) {
      held.route_idents.push_back(std::move(id));
    }
  }
  std::optional<std::int32_t> cruise;
  // The highest positive altitude over the whole list, entries after the destination included: 0,
  // 5000, 9500, 3000 gives 9500. With none above zero the cruising level stays unset, and the cast
  // below sees only positive values.
  for (const auto& e : entries) {
    if (e.altitude_ft > 0 && (!cruise || e.altitude_ft > *cruise)) {
      cruise = e.altitude_ft;
    }
  }
  if (cruise) {
    held.plan.cruising_level_ft = static_cast<std::uint32_t>(*cruise);
  }
  if (auto named = aerodrome_name(responder, *held.destination)) {
    held.plan.destination = atc::AerodromeName{named->first, named->second};
  }
  held.plan.from_efb_or_navigator = true;
  return held;
}

void follow_navigator_plan(AtcResponder& responder, const std::vector<NavigatorEntry>& entries) {
  {
    std::scoped_lock lock(responder.navigator_lock);
    // The list is compared and stored under one lock, so a repeated call with the same entries
    // ends here without a disk read or a log line.
    if (responder.navigator_entries_stored && *responder.navigator_entries_stored == entries) {
      return;
    }
    responder.navigator_entries_stored = entries;
  }
  auto plan = flight_plan_from_navigator(responder, entries);
  if (!plan) {
    logging::info(LOG_TARGET, "the aircraft's navigator holds no route to an aerodrome",
                  {{"channel", "nav"}, {"entries", entries.size()}});
  } else {
    // The destination can be dereferenced because flight_plan_from_navigator returns no plan
    // without one. This logging has to come before the plan is moved into the state below.
    const auto named = aerodrome_name(responder, *plan->destination);
    const std::string named_text = named ? named->second : std::string("(not in the user's data)");
    const std::string departure = plan->departure.value_or("-");
    const std::uint32_t cruise = plan->plan.cruising_level_ft.value_or(0);
    logging::info(LOG_TARGET, "flight plan read from the aircraft's navigator",
                  {{"channel", "nav"},
                   {"departure", departure},
                   {"destination", *plan->destination},
                   {"named", named_text},
                   {"cruise_ft", cruise},
                   {"entries", entries.size()}});
  }
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard) {
    return;
  }
  ControllerState& st = **guard;
  // Runs with an empty plan too, so a cleared navigator reaches the stored plans. The call comes
  // first in the condition and so happens with or without a loaded aerodrome; the aerodrome's
  // controller is updated only when it returns true.
  if (flight_plans::set_navigator_plan(st.flight_plans, std::move(plan)) && st.aerodrome) {
    atc::ground::set_flight_plan(st.aerodrome->controller,
                                 flight_plans::plan_for_aerodrome(st.flight_plans, st.aerodrome->ident));
  }
}

// Nothing until follow_navigator_plan has run once; after that a copy of the last list, which may
// be an empty vector.
std::optional<std::vector<NavigatorEntry>> navigator_entries(const AtcResponder& responder) {
  std::scoped_lock lock(responder.navigator_lock);
  return responder.navigator_entries_stored;
}

}  // namespace avrel::core::responder
