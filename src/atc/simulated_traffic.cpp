// The simulated traffic's state, its schedule and the five rotation exchanges.

#include <avrel/atc/elapsed.hpp>
#include <avrel/atc/ground.hpp>
#include <avrel/atc/simulated_traffic.hpp>
#include <avrel/navdata/aerodrome_names.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/phraseology/alphabet.hpp>
#include <avrel/phraseology/number.hpp>
#include <avrel/phraseology/operators.hpp>
#include <avrel/phraseology/vocabulary.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <utility>

#include "text.hpp"
#include "traffic_words.hpp"

namespace avrel::atc::traffic {
namespace {

namespace num = phraseology::number;

constexpr std::array<std::string_view, 5> kForeignPrefixes = {"PR", "CC", "CX", "ZP", "N"};
// Mean seconds between exchanges, indexed by the chatter level; mean_interval uses the last entry
// for any level above 3. The actual gap varies from 0.6 to 1.4 times the mean, so 300 s gives 180
// to 420 s.
constexpr std::array<double, 4> kMeanIntervalS = {300.0, 150.0, 75.0, 45.0};
constexpr std::array<std::string_view, 3> kVehiclesEnglish = {"Ramp One", "Ramp Two", "Fuel One"};
constexpr std::array<std::string_view, 3> kVehiclesSpanish = {"Counter uno", "Counter dos", "Camión de YPF"};
// How long a final call may wait for the runway to clear before decide_exchange answers it anyway.
constexpr double kPendingFinalS = 75.0;
// A due time counts as reached once it lies less than half a day behind now.
constexpr double kDueWindowS = 43200.0;
constexpr std::size_t kLentKeysReserved = 64;

char random_digit(SplitMix64& rng) noexcept { return static_cast<char>('0' + rng.next() % 10); }
char random_letter(SplitMix64& rng) noexcept { return static_cast<char>('A' + rng.next() % 26); }
std::string random_letters(SplitMix64& rng, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += random_letter(rng);
  return out;
}
std::string us_registration(SplitMix64& rng) {
  std::string out = "N";
  for (int i = 0; i < 3; ++i) out += random_digit(rng);
  return out + random_letters(rng, 2);
}

bool starts_with(std::string_view s, std::string_view prefix) noexcept { return s.substr(0, prefix.size()) == prefix; }

double mean_interval(const SimulatedTraffic& s) noexcept { return kMeanIntervalS[std::min<std::size_t>(s.chatter_level, 3)]; }

// The order is the order of the rotation: decide_exchange casts a counter modulo 5 to this type,
// and the plan stores the bare number. Adding or moving a kind means changing both that modulus
// and the substitutions made there.
enum class RotationKind : std::uint8_t { DownwindCall = 0, FinalCall, TaxiRequest, StartupRequest, VehicleCrossing };

// Zero stands for "never used". rotation_callsign raises the exchange count before it stores it,
// so a used aircraft has a stamp of at least 1.
std::uint64_t used_stamp(const SimulatedTraffic& s, const HeardAircraft& a) {
  const std::uint64_t* used = s.last_used.find(a.key);
  return used == nullptr ? 0 : *used;
}

// The plain rule: the first of the kind never used, else the least recently used.
const HeardAircraft* plain_choice(const SimulatedTraffic& s, bool wanted) {
  const HeardAircraft* best = nullptr;
  std::uint64_t best_used = 0;
  for (const HeardAircraft& a : s.heard) {
    if (a.airborne != wanted) continue;
    const std::uint64_t used = used_stamp(s, a);
    // Strictly less, so of two equal stamps the earlier in the heard list wins. make_lending_order
    // must break ties the same way.
    if (best == nullptr || used < best_used) {
      best = &a;
      best_used = used;
      if (used == 0) break;  // none comes before a never-used one
    }
  }
  return best;
}

// The plain rule's order for the heard list as it is now. Stamps only grow,
// and each key has its own while no key repeats, so the one lent next is
// always the front, and once lent it comes after every other.
void make_lending_order(SimulatedTraffic& s) {
  LendingOrder& order = s.lending;
  // Remembering the version lets order_heard_aircraft skip this work until the heard list changes.
  order.version = s.heard.version();
  // Sorting views of the keys brings equal ones side by side without copying strings or disturbing
  // the heard list.
  std::vector<std::string_view> keys;
  keys.reserve(s.heard.size());
  for (const HeardAircraft& a : s.heard) keys.push_back(a.key);
  std::sort(keys.begin(), keys.end());
  order.repeated_keys = std::adjacent_find(keys.begin(), keys.end()) != keys.end();
  for (std::size_t kind = 0; kind < 2; ++kind) {
    // Sorting pairs orders by stamp first and by place in the list second. Stamps 5, 0, 3, 0 at
    // places 0 to 3 give the ring 1, 3, 2, 0: the never-used ones in list order, then the least
    // recently used, as plain_choice would pick them.
    std::vector<std::pair<std::uint64_t, std::size_t>> by_use;
    for (std::size_t i = 0; i < s.heard.size(); ++i) {
      if (s.heard[i].airborne == (kind == 1)) by_use.emplace_back(used_stamp(s, s.heard[i]), i);
    }
    std::sort(by_use.begin(), by_use.end());
    order.ring[kind].clear();
    for (const auto& [used, i] : by_use) order.ring[kind].push_back(i);
    order.front[kind] = 0;
  }
}

// Returns a pointer into the heard list, valid only while that list is unchanged, or null when no
// aircraft of the wanted kind is heard. The ring moves on at once, so the caller must also stamp
// the aircraft in last_used; otherwise the ring and a later rebuild from the stamps would
// disagree.
const HeardAircraft* lend_callsign(SimulatedTraffic& s, bool wanted) {
  order_heard_aircraft(s);
  LendingOrder& order = s.lending;
  // Aircraft with the same key share one stamp, so lending one also moves the other back. The ring
  // cannot express that, and the plain search takes over.
  if (order.repeated_keys) return plain_choice(s, wanted);
  const std::size_t kind = wanted ? 1 : 0;
  const auto& ring = order.ring[kind];
  if (ring.empty()) return nullptr;
  const HeardAircraft* best = &s.heard[ring[order.front[kind]]];
  // Stepping the front is enough to put the lent aircraft last: with three in the ring the front
  // goes 0, 1, 2 and back to 0.
  order.front[kind] = (order.front[kind] + 1) % ring.size();
  return best;
}

// Algorithms of the callsign: real traffic first for the first four kinds.
// The plan takes the callsign's draw and language; its words come later.
void rotation_callsign(SimulatedTraffic& s, RotationKind kind, ExchangePlan& p) {
  const std::size_t count = s.registrations.size();
  // The number is drawn even when a heard aircraft supplies the callsign, so the random sequence
  // does not depend on who is being heard. The maximum avoids a modulo by zero when there are no
  // registrations.
  const std::uint64_t z = s.rng.next() % std::max<std::size_t>(count, 1);
  s.exchange_count += 1;
  if (kind != RotationKind::VehicleCrossing) {
    const bool wanted = kind == RotationKind::DownwindCall || kind == RotationKind::FinalCall;
    if (const HeardAircraft* best = lend_callsign(s, wanted)) {
      // An aircraft without a registration counts as local, and so does every aircraft where no
      // local prefixes are set. Only a known registration with another prefix makes it foreign.
      const bool local = !best->registration || s.local_prefixes.empty() ||
                         std::any_of(s.local_prefixes.begin(), s.local_prefixes.end(),
                                     [&](const std::string& prefix) { return starts_with(*best->registration, prefix); });
      // Spanish needs both a Spanish-speaking state and a local aircraft; in all other cases the
      // exchange is in English.
      s.phrase_language = s.language == Language::Spanish && local ? Language::Spanish : Language::English;
      p.callsign_text = best->callsign_text;
      // Hashing the key gives an aircraft the same voice out of four each time it is lent.
      p.voice = best->key.empty() ? 1 : static_cast<std::uint8_t>(fnv1a32(best->key) % 4);
      p.spell = best->spell;
      // The other half of lending: this stamp is what puts the aircraft at the back when the order
      // is rebuilt.
      s.last_used.set(best->key, s.exchange_count);
      return;
    }
  }
  // Reached for vehicle crossings and when no heard aircraft fits. A made-up registration is used,
  // or a fixed text if there are none, in which case the plan's registration index stays unset.
  p.callsign_text = count == 0 ? std::string("LV-XXX") : s.registrations[z];
  if (count != 0) p.registration = z;
  // The list of foreign flags may be shorter than the registrations; those beyond its end count as
  // local.
  const bool foreign = count != 0 && z < s.registration_is_foreign.size() && s.registration_is_foreign[z];
  s.phrase_language = foreign ? Language::English : s.language;
  p.voice = static_cast<std::uint8_t>(z % 4);
}

bool runway_occupied(RunwayOccupancy o) noexcept {
  return o == RunwayOccupancy::OnRunway || o == RunwayOccupancy::Departing;
}

// The callsign comes before the picture because it sets phrase_language, which copy_picture uses
// to choose the language and the station names.
void plan_rotation(SimulatedTraffic& s, RotationKind kind, double now, ExchangePlan& p) {
  p.source = ExchangePlan::Source::Rotation;
  p.kind = static_cast<std::uint8_t>(kind);
  rotation_callsign(s, kind, p);
  copy_picture(p, s);
  switch (kind) {
    case RotationKind::FinalCall:
      // On an occupied runway the pilot is only told to continue. The open call is kept with its
      // language and voice, so that the later answer goes to the same speaker.
      if (runway_occupied(s.runway_occupancy)) {
        // The follow-on call needs the words now: the state keeps them.
        p.callsign_words = words::callsign(s.words, p);
        s.pending_final = PendingFinalCall{p.callsign_words, now, s.phrase_language, p.voice};
      }
      break;
    case RotationKind::VehicleCrossing:
      p.draw = s.rng.next();
      // Needs at least one taxiway, or the modulo would divide by zero. decide_exchange replaces
      // this kind when the list is empty.
      p.taxiway = s.rng.next() % s.taxiways.size();
      break;
    default: break;
  }
}

std::string spelled_list(const std::vector<std::string>& names, Language language) {
  std::string out;
  for (const std::string& n : names) {
    if (!out.empty()) out += ", ";
    out += phraseology::alphabet::spell(n, language);
  }
  return out;
}

// Turns a plan into its transmissions, in speaking order. It reads the plan and the word cache,
// not the traffic state, so the state may move on between the decision and the words.
std::vector<TrafficTransmission> rotation_words(const ExchangePlan& p, TrafficWordCache& cache) {
  using words::slots_of;
  const auto kind = static_cast<RotationKind>(p.kind);
  // Only a final call on an occupied runway already has its words in the plan; for the other plans
  // they are made here.
  const std::string spoken = p.callsign_words.empty() ? words::callsign(cache, p) : p.callsign_words;
  const std::string& tower = p.names->tower;
  const std::string& ground = p.names->ground;
  const std::string& runway = words::runway(cache, p);
  std::vector<TrafficTransmission> out;
  out.reserve(3);
  auto pilot = [&](std::string_view id, std::string_view station, TextMap slots) {
    out.push_back(pilot_transmission(p.language, p.voice, id, std::move(slots), station));
  };
  auto controller = [&](std::string_view id, std::string_view station, TextMap slots) {
    out.push_back(controller_transmission(p.language, id, std::move(slots), station));
  };
  switch (kind) {
    case RotationKind::DownwindCall: {
      const std::string& sequence =
          p.behind_own_aircraft ? num::digit_words("2", p.language) : words::sequence(cache, p);
      pilot("pilot-downwind-call", tower, slots_of({{"station", tower}, {"callsign", spoken}, {"runway", runway}}));
      controller("circuit-sequence", tower, slots_of({{"callsign", spoken}, {"sequence", sequence}}));
      pilot("pilot-readback-sequence", tower, slots_of({{"callsign", spoken}, {"sequence", sequence}}));
      break;
    }
    case RotationKind::FinalCall: {
      pilot("pilot-final-call", tower, slots_of({{"station", tower}, {"callsign", spoken}, {"runway", runway}}));
      // This branch ends without a clearance, which comes later from follow_up_words. AboutToUse
      // does not count as occupied, but decide_exchange does not let a final call through in that
      // state.
      if (runway_occupied(p.occupancy)) {
        // The reason is used as the name of a flag slot, so it has to match what the
        // continue-approach template looks for.
        const char* reason = p.occupancy == RunwayOccupancy::OnRunway ? "on_runway" : "departing";
        controller("continue-approach", tower,
                   slots_of({{"callsign", spoken}, {"runway", runway}, {reason, text::FLAG_TEXT}}));
        pilot("pilot-readback-continue-approach", tower, slots_of({{"callsign", spoken}}));
      } else {
        controller("landing-clearance", tower,
                   slots_of({{"callsign", spoken}, {"wind", words::wind(cache, p)}, {"runway", runway}}));
        pilot("pilot-readback-landing", tower, slots_of({{"callsign", spoken}, {"runway", runway}}));
      }
      break;
    }
    case RotationKind::TaxiRequest: {
      const std::string taxiways = spelled_list(p.names->taxiways, p.language);
      pilot("pilot-taxi-request", ground, slots_of({{"station", ground}, {"callsign", spoken}}));
      controller("taxi-clearance", ground,
                 slots_of({{"station", ground}, {"callsign", spoken}, {"runway", runway}, {"taxiways", taxiways}}));
      pilot("pilot-readback-taxi", ground, slots_of({{"callsign", spoken}, {"runway", runway}, {"taxiways", taxiways}}));
      break;
    }
    case RotationKind::StartupRequest: {
      // Made from the callsign text and kept in one string, so the controller's code and the
      // pilot's readback agree.
      const std::string squawk = num::squawk(squawk_for_callsign(p.callsign_text), p.language);
      pilot("pilot-startup-request", ground, slots_of({{"station", ground}, {"callsign", spoken}}));
      controller("startup-approved", ground,
                 slots_of({{"station", ground}, {"callsign", spoken}, {"wind", words::wind(cache, p)}, {"squawk", squawk}}));
      pilot("pilot-readback-startup", ground, slots_of({{"callsign", spoken}, {"squawk", squawk}}));
      break;
    }
    case RotationKind::VehicleCrossing: {
      const auto& vehicles = p.language == Language::Spanish ? kVehiclesSpanish : kVehiclesEnglish;
      const std::string_view vehicle = vehicles[p.draw % vehicles.size()];
      const std::string taxiway = phraseology::alphabet::spell(p.names->taxiways[p.taxiway], p.language);
      // The vehicle speaks through the pilot's path with a vehicle slot in place of a callsign,
      // and it gives no readback: this exchange has two transmissions where the others have three.
      pilot("vehicle-crossing-request", ground,
            slots_of({{"station", ground}, {"vehicle", vehicle}, {"taxiway", taxiway}}));
      controller("vehicle-crossing-approved", ground, slots_of({{"vehicle", vehicle}, {"taxiway", taxiway}}));
      break;
    }
  }
  return out;
}

// Closes a final call that was told to continue. It relies on callsign_words carried over from
// that call, since a follow-up plan has no callsign text of its own from which to make them.
std::vector<TrafficTransmission> follow_up_words(const ExchangePlan& p, TrafficWordCache& cache) {
  using words::slots_of;
  const std::string& tower = p.names->tower;
  const std::string& runway = words::runway(cache, p);
  const std::string& callsign = p.callsign_words;
  std::vector<TrafficTransmission> out;
  out.reserve(2);
  // Only a Clear runway earns the landing clearance. AboutToUse leads to a go-around here,
  // although runway_occupied does not count it as occupied.
  if (p.occupancy == RunwayOccupancy::Clear) {
    out.push_back(controller_transmission(
        p.language, "landing-clearance",
        slots_of({{"callsign", callsign}, {"wind", words::wind(cache, p)}, {"runway", runway}}), tower));
    out.push_back(pilot_transmission(p.language, p.voice, "pilot-readback-landing",
                                     slots_of({{"callsign", callsign}, {"runway", runway}}), tower));
  } else {
    out.push_back(controller_transmission(p.language, "go-around-instruction",
                                          slots_of({{"callsign", callsign},
                                                    {"altitude", num::feet(p.circuit_altitude_ft, p.language)},
                                                    {"report", words::downwind(cache, p)}}),
                                          tower));
    out.push_back(pilot_transmission(p.language, p.voice, "pilot-readback-go-around",
                                     slots_of({{"callsign", callsign}}), tower));
  }
  return out;
}

// Picks at most two different taxiway names, fewer if the aerodrome has fewer, and none at all is
// a valid result.
std::vector<std::string> taxiway_picks(const navdata::AptAirport& aerodrome, SplitMix64& rng) {
  std::vector<std::string> names;
  for (const navdata::AptTaxiEdge& e : aerodrome.taxi_edges) {
    if (e.name && !e.is_runway && !text::trim(*e.name).empty()) names.push_back(*e.name);
  }
  // Sorting and removing duplicates makes the picks depend on the set of names and the random
  // state, not on the order of the edges or on how many edges share a name.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::vector<std::string> picks;
  for (int k = 0; k < 2 && !names.empty(); ++k) {
    const std::size_t i = rng.next() % names.size();
    picks.push_back(std::move(names[i]));
    // The last name fills the gap so that no name is drawn twice. The test keeps a string from
    // being moved onto itself when the last one was picked.
    if (i + 1 != names.size()) names[i] = std::move(names.back());
    names.pop_back();
  }
  return picks;
}

// The scheduling functions all ask here, so that exchange_may_come, hold_due_exchange and
// decide_exchange agree on what is due.
bool due_reached(double now, double due) noexcept { return common::elapsed_s(now, due) < kDueWindowS; }

// Length is the distance between the two ends, and one runway of 1800 m or more is enough.
bool has_long_runway(const navdata::AptAirport& aerodrome) noexcept {
  return std::any_of(aerodrome.runways.begin(), aerodrome.runways.end(), [](const navdata::AptRunway& r) {
    return navdata::distance_m(r.ends[0].lat, r.ends[0].lon, r.ends[1].lat, r.ends[1].lon) >= 1800.0;
  });
}

}  // namespace

// Cheap when nothing changed: only a different version of the heard list leads to a new order.
void order_heard_aircraft(SimulatedTraffic& state) {
  if (state.lending.version != state.heard.version()) make_lending_order(state);
}

// Null for a key that was never stored. The pointer reaches into the table and is lost when set or
// reserve rebuilds it.
const std::uint64_t* LastUse::find(std::string_view key) const noexcept {
  // An empty table has to be caught here, because slot_of takes the size minus one as its mask.
  if (slots_.empty()) return nullptr;
  const Slot& slot = slots_[slot_of(key)];
  return slot.used ? &slot.count : nullptr;
}

void LastUse::set(std::string_view key, std::uint64_t count) {
  // Grows before the lookup so that the table stays at most half full: 16 slots take 8 keys, and
  // with the ninth 9 * 2 = 18 exceeds 16 and the table doubles to 32. Growing after the lookup
  // would leave the slot reference dangling.
  if ((used_ + 1) * 2 > slots_.size()) rebuild(std::max<std::size_t>(16, slots_.size() * 2));
  Slot& slot = slots_[slot_of(key)];
  if (!slot.used) {
    slot.used = true;
    slot.key.assign(key);
    ++used_;
  }
  slot.count = count;
}

// Rounds up to a power of two with room for twice the keys: 64 keys give 128 slots. A smaller
// request than the present size changes nothing.
void LastUse::reserve(std::size_t keys) {
  std::size_t slots = 16;
  while (slots < keys * 2) slots *= 2;
  if (slots > slots_.size()) rebuild(slots);
}

// Finds the key's slot, or the free slot where it would go, by stepping forward from its hash. The
// mask needs a power-of-two size, and the loop ends only because some slot is free, which the
// half-full rule of set ensures. With 16 slots, the step from 15 wraps to 0.
std::size_t LastUse::slot_of(std::string_view key) const noexcept {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = fnv1a32(key) & mask;
  while (slots_[i].used && slots_[i].key != key) i = (i + 1) & mask;
  return i;
}

void LastUse::rebuild(std::size_t slots) {
  // The new table must be in place before the keys are moved, because slot_of searches slots_. The
  // count of used slots stays as it is, since every key is carried over.
  std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slots));
  for (Slot& slot : old) {
    if (slot.used) slots_[slot_of(slot.key)] = std::move(slot);
  }
}

// One counter serves all lists in the process, so two different lists do not share a version by
// chance and an order made for one is not taken for the other's. Relaxed ordering is enough
// because only the uniqueness of the number matters. The first value given out is 1.
std::uint64_t HeardList::next_version() noexcept {
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Keeps the top 53 bits, as many as a double holds exactly, and scales them to the range from 0 up
// to but not including 1.
double uniform(SplitMix64& rng) noexcept { return static_cast<double>(rng.next() >> 11) * 0x1.0p-53; }

std::string foreign_registration(SplitMix64& rng) {
  const std::string_view prefix = kForeignPrefixes[rng.next() % kForeignPrefixes.size()];
  // This prefix has no hyphen and is followed by digits as well as letters, so it has its own
  // builder.
  if (prefix == "N") return us_registration(rng);
  return std::string(prefix) + "-" + random_letters(rng, 3);
}

// Outside the two special cases the prefix is the first two letters of the identifier, skipping
// digits: "EDDF" gives "ED-" and three random letters. Fewer than two letters give "XX".
std::string local_registration(SplitMix64& rng, std::string_view ident, std::string_view region) {
  const std::string upper = text::upper(ident);
  if (region == "ar" || starts_with(upper, "SA")) return "LV-" + random_letters(rng, 3);
  if (starts_with(upper, "K")) return us_registration(rng);
  std::string prefix;
  for (const char c : upper) {
    if (text::is_alpha(c) && prefix.size() < 2) prefix += c;
  }
  if (prefix.size() < 2) prefix = "XX";
  return prefix + "-" + random_letters(rng, 3);
}

TrafficTransmission pilot_transmission(Language language, std::uint8_t voice, std::string_view template_id,
                                       TextMap slots, std::string_view station) {
  return TrafficTransmission{std::string(template_id), std::string(station), std::move(slots), false,
                             static_cast<std::uint8_t>(voice % 4), language};
}

TrafficTransmission controller_transmission(Language language, std::string_view template_id, TextMap slots,
                                            std::string_view station) {
  // The station is added only when there are other slots, and try_emplace leaves one that the
  // caller has already set.
  if (!slots.empty()) slots.try_emplace("station", station);
  return TrafficTransmission{std::string(template_id), std::string(station), std::move(slots), true, 0, language};
}

// Takes a snapshot of what the words will need, so later changes to the state do not alter an
// exchange already decided. phrase_language must be set before the call.
void copy_picture(ExchangePlan& p, SimulatedTraffic& s) {
  p.language = s.phrase_language;
  const bool local = s.phrase_language == Language::Spanish;
  const std::string& tower = local ? s.tower_name_local : s.tower_name_english;
  const std::string& ground = local ? s.ground_name_local : s.ground_name_english;
  std::shared_ptr<const PlanNames>& names = s.plan_names[local ? 1 : 0];
  // The owner may change any of them between calls: compared, not trusted.
  if (!names || names->tower != tower || names->ground != ground || names->runway_in_use != s.runway_in_use ||
      names->region != s.region || names->taxiways != s.taxiways) {
    // A new object replaces the old one instead of being changed in place, because earlier plans
    // may still share the old names. There is one for each language, so alternating between them
    // does not rebuild them each time.
    names = std::make_shared<const PlanNames>(PlanNames{tower, ground, s.runway_in_use, s.region, s.taxiways});
  }
  p.names = names;
  p.occupancy = s.runway_occupancy;
  p.wind_direction_deg = s.wind_direction_deg;
  p.wind_speed_kt = s.wind_speed_kt;
  p.wind_kt = s.conditions.wind_kt;
  p.gust_kt = s.conditions.gust_kt;
  p.qnh_hpa = s.conditions.qnh_hpa;
  p.time_hhmm = s.conditions.time_hhmm;
  p.ground_frequency = s.ground_frequency;
  p.circuit_altitude_ft = s.circuit_altitude_ft;
  p.elevation_ft = s.elevation_ft;
  p.long_runway = s.long_runway;
}

// Everything random here comes from the seed, in a fixed order: the registrations, then the
// taxiways. Changing the order of the draws changes the traffic that a given seed produces.
SimulatedTraffic new_traffic_state(std::uint64_t seed, const navdata::AptAirport& aerodrome, Language language,
                                   std::string_view runway_in_use, std::string_view region) {
  SimulatedTraffic s;
  s.language = language;
  s.phrase_language = language;
  s.runway_in_use = std::string(runway_in_use);
  s.region = std::string(region);
  s.rng = SplitMix64(seed);
  // Room for the aircraft of a busy hour, so the table is not rebuilt on the
  // first exchanges' samples.
  s.last_used.reserve(kLentKeysReserved);
  const bool spanish = language == Language::Spanish;
  // Six registrations, the last two foreign only where the state's language is Spanish. The
  // position in this list must match the position in registrations.
  s.registration_is_foreign = {false, false, false, false, spanish, spanish};
  for (const bool foreign : s.registration_is_foreign) {
    s.registrations.push_back(foreign ? foreign_registration(s.rng) : local_registration(s.rng, aerodrome.ident, region));
  }
  s.taxiways = taxiway_picks(aerodrome, s.rng);
  s.tower_name_local = ground::aerodrome_station_name(aerodrome, AerodromeStation::Tower, language, region);
  s.tower_name_english = ground::aerodrome_station_name(aerodrome, AerodromeStation::Tower, Language::English, region);
  if (const navdata::AptFrequency* g = aerodrome.frequency_of_kind(navdata::FrequencyKind::ground)) {
    s.ground_name_local = ground::aerodrome_station_name(aerodrome, AerodromeStation::Ground, language, region);
    s.ground_name_english = ground::aerodrome_station_name(aerodrome, AerodromeStation::Ground, Language::English, region);
    s.ground_frequency = g->khz;
  } else {
    // Without a ground frequency the tower's names serve for ground calls too, so ground exchanges
    // are addressed to the tower.
    s.ground_name_local = s.tower_name_local;
    s.ground_name_english = s.tower_name_english;
  }
  // The same tests as in local_registration, so the made-up local aircraft carry one of these
  // prefixes. Elsewhere the list stays empty and rotation_callsign treats every heard aircraft as
  // local.
  const std::string ident = text::upper(aerodrome.ident);
  if (region == "ar" || starts_with(ident, "SA")) {
    s.local_prefixes = {"LV", "LQ"};
  } else if (starts_with(ident, "K")) {
    s.local_prefixes = {"N"};
  }
  s.long_runway = has_long_runway(aerodrome);
  // Fields below sea level count as 0, since a negative value would become a huge unsigned number.
  s.elevation_ft = static_cast<std::uint32_t>(std::max(aerodrome.elevation_ft, 0));
  // Rounds 1000 ft above the field up to a full hundred, as go_around_altitude does: 67 ft gives
  // 1166 / 100 * 100 = 1100.
  s.circuit_altitude_ft = (s.elevation_ft + 1000 + 99) / 100 * 100;
  return s;
}

// A quick check that changes nothing. True does not promise an exchange, since a pending final may
// still be waiting; it is false before the first due time is set, which decide_exchange does.
bool exchange_may_come(const SimulatedTraffic& state, double now) noexcept {
  return state.pending_final || (state.next_due && due_reached(now, *state.next_due));
}

std::optional<std::vector<TrafficTransmission>> next_exchange(SimulatedTraffic& state, double now) {
  auto plan = decide_exchange(state, now);
  if (!plan) return std::nullopt;
  return exchange_words(*plan, state.words);
}

void hold_due_exchange(SimulatedTraffic& state, double now) noexcept {
  // Only a due time already reached is pushed back, by 15 s from now; one still to come is left
  // alone.
  if (state.next_due && due_reached(now, *state.next_due)) state.next_due = now + 15.0;
}

// Decides what is said next without making most of the words. On false the plan is untouched,
// though the first call has set the schedule and a held exchange has been put off.
bool decide_exchange(SimulatedTraffic& state, double now, ExchangePlan& p) {
  // An open final call is settled first, whether or not anything is due, and it uses neither a
  // random number nor the schedule. It waits for a clear runway or for 75 s, whichever comes
  // first.
  if (state.pending_final && (state.runway_occupancy == RunwayOccupancy::Clear ||
                              common::elapsed_s(now, state.pending_final->called_at) >= kPendingFinalS)) {
    PendingFinalCall call = std::move(*state.pending_final);
    state.pending_final.reset();
    state.phrase_language = call.language;
    p.source = ExchangePlan::Source::FollowUp;
    p.voice = call.voice;
    p.callsign_words = std::move(call.callsign_words);
    copy_picture(p, state);
    return true;
  }
  const double w = mean_interval(state);
  if (!state.next_due) {
    // The first call only sets the clock. The minimum matters at the busiest level, where 45 s *
    // 0.6 would be 27 s; later gaps have no such minimum.
    state.next_due = now + std::max(45.0, w * (0.6 + 0.8 * uniform(state.rng)));
    return false;
  }
  if (!due_reached(now, *state.next_due)) return false;
  // Put off before any draw, so that a hold uses up neither random numbers nor a turn of the
  // rotation.
  if (state.conditions.situation == 3 || state.conditions.hold) {
    hold_due_exchange(state, now);
    return false;
  }
  // Counted from now and not from the old due time, so a late call does not lead to a burst of
  // exchanges catching up.
  state.next_due = now + w * (0.6 + 0.8 * uniform(state.rng));
  if (uniform(state.rng) < state.special_probability) {
    // When no special kind fits the situation, the exchange is not lost: the rotation below
    // supplies it.
    if (const auto kind = choose_special_kind(state)) {
      state.recent_special.push_back(static_cast<std::uint8_t>(*kind));
      while (state.recent_special.size() > 6) state.recent_special.pop_front();
      plan_special_exchange_into(state, *kind, p);
      return true;
    }
  }
  const std::uint64_t x = state.rotation;
  state.rotation = x + 1;
  auto kind = static_cast<RotationKind>(x % 5);
  // Only one final call can be pending, and a second would overwrite it, so a downwind call takes
  // its place.
  if (kind == RotationKind::FinalCall &&
      (state.runway_occupancy == RunwayOccupancy::AboutToUse || state.pending_final)) {
    kind = RotationKind::DownwindCall;
  } else if ((kind == RotationKind::TaxiRequest || kind == RotationKind::VehicleCrossing) && state.taxiways.empty()) {
    // Both replacements work without taxiways: a taxi request becomes a startup and a vehicle
    // crossing a downwind call. The counter skips two so the substitute is not repeated next: x =
    // 7 is a taxi request, becomes kind 3, and the next turn starts at 9.
    kind = static_cast<RotationKind>((x + 1) % 5);
    state.rotation = x + 2;
  }
  plan_rotation(state, kind, now, p);
  return true;
}

std::optional<ExchangePlan> decide_exchange(SimulatedTraffic& state, double now) {
  std::optional<ExchangePlan> plan(std::in_place);
  if (!decide_exchange(state, now, *plan)) plan.reset();
  return plan;
}

std::vector<TrafficTransmission> exchange_words(const ExchangePlan& plan, TrafficWordCache& words) {
  switch (plan.source) {
    case ExchangePlan::Source::FollowUp: return follow_up_words(plan, words);
    case ExchangePlan::Source::Rotation: return rotation_words(plan, words);
    case ExchangePlan::Source::Special: return special_exchange_words(plan, words);
  }
  // Reached only if the source holds a value outside the enumeration.
  return {};
}

// Turns raw traffic data into an aircraft whose callsign can be spoken, or nothing if there is no
// usable one. An airline callsign is preferred; otherwise the registration is spelled out.
std::optional<HeardAircraft> heard_aircraft(std::string_view key, std::optional<std::string_view> flight,
                                            std::optional<std::string_view> registration, bool airborne) {
  HeardAircraft out;
  out.key = text::lower(text::trim(key));
  out.airborne = airborne;
  if (registration) {
    const std::string_view r = text::trim(*registration);
    // The cast matters because char may be signed, and bytes of 0x80 and above would then be
    // negative and pass as ASCII.
    const bool ascii = std::all_of(r.begin(), r.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!r.empty() && ascii) out.registration = text::upper(r);
  }
  std::string callsign = flight ? text::upper(text::trim(*flight)) : std::string();
  if (!callsign.empty()) {
    if (const auto split = phraseology::operators::split_airline_callsign(callsign)) {
      // An airline whose spoken name is unknown drops the aircraft altogether, even when it has a
      // registration.
      if (!phraseology::operators::airline_telephony(split->designator)) return std::nullopt;
      out.spell = false;
      out.callsign_text = std::move(callsign);
      return out;
    }
  }
  // A flight text that is not an airline callsign is ignored, so without a registration nothing is
  // left to say.
  if (!out.registration) return std::nullopt;
  out.spell = true;
  out.callsign_text = *out.registration;
  return out;
}

// The source is tested first because the number in kind means a RotationKind only in a rotation
// plan.
bool sequences_in_circuit(const ExchangePlan& plan) noexcept {
  return plan.source == ExchangePlan::Source::Rotation && static_cast<RotationKind>(plan.kind) == RotationKind::DownwindCall;
}

}  // namespace avrel::atc::traffic
