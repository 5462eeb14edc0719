// Entering controlled airspace and climbing through the transition altitude.

#include <avrel/atc/watcher.hpp>
#include <avrel/common/saturating_cast.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace avrel::atc::clearance {
namespace {

namespace as = navdata::airspace;

// A control zone counts whatever its letter. The letter is looked at only for the kind Class,
// where A to D count and E, F and G do not.
bool controlled_kind(const as::AirspaceClass& c) noexcept {
  if (c.kind == as::AirspaceClass::Kind::ControlZone) return true;
  return c.kind == as::AirspaceClass::Kind::Class && c.letter >= 'A' && c.letter <= 'D';
}

// A limit in feet above sea level over the given ground.
double limit_over_ground(const as::VerticalLimit& limit, double ground_ft) noexcept {
  // Over ground at 400 ft, an Agl limit of 1000 gives 1400, and flight level 65 gives 6500 with no
  // pressure correction. Unlimited gives the largest value the saturated altitude can take, so no
  // aircraft is above it.
  switch (limit.kind) {
    case as::VerticalLimit::Kind::Ground: return ground_ft;
    case as::VerticalLimit::Kind::Agl: return ground_ft + limit.feet;
    case as::VerticalLimit::Kind::FlightLevel: return 100.0 * limit.level;
    case as::VerticalLimit::Kind::Unlimited: return static_cast<double>(INT32_MAX);
    case as::VerticalLimit::Kind::Msl: break;
  }
  return limit.feet;
}

std::string airspace_class_word(const as::AirspaceClass& c) {
  switch (c.kind) {
    case as::AirspaceClass::Kind::Class: return std::string(1, c.letter);
    case as::AirspaceClass::Kind::ControlZone: return "CTR";
    case as::AirspaceClass::Kind::Restricted: return "Restricted";
    case as::AirspaceClass::Kind::Prohibited: return "Prohibited";
    case as::AirspaceClass::Kind::Danger: return "Danger";
    case as::AirspaceClass::Kind::Moa: return "Moa";
    case as::AirspaceClass::Kind::Border: return "Border";
    case as::AirspaceClass::Kind::Other: break;
  }
  // The text of an unlisted kind is written quoted and escaped.
  return fmt::format("Other({:?})", c.other);
}

}  // namespace

// Gives at most one trigger per sample and looks at airspace entry before the transition altitude.
// The watch carries the state between samples, so one watch must follow one aircraft, with its
// samples in time order.
std::optional<ProactiveTrigger> airspace_context(AirspaceWatch& watch, double lat, double lon, double altitude_ft,
                                                 std::span<const as::AirspaceVolume> volumes,
                                                 std::optional<std::int32_t> transition_altitude_ft) {
  // The volumes are tested with a whole number of feet, so 4999.6 counts as 5000. The transition
  // test below uses the unrounded altitude.
  const std::int32_t altitude = avrel::common::saturating_cast<std::int32_t>(std::round(altitude_ft));
  std::vector<const as::AirspaceVolume*> counted;
  for (const as::AirspaceVolume& v : volumes) {
    // Most volumes of a file lie away from the aircraft: their box turns them down before the class or the call.
    if (!v.box_holds(lat, lon) || !controlled_kind(v.airspace_class)) continue;
    const as::Containment inside = v.contains(lat, lon, altitude);
    bool counts = inside == as::Containment::Inside;
    // Unknown is settled here only with a ground elevation at hand, both limits included. Without
    // one the volume does not count.
    if (inside == as::Containment::Unknown && watch.ground_elevation) {
      const double ground = std::round(*watch.ground_elevation);
      counts = limit_over_ground(v.lower, ground) <= altitude && altitude <= limit_over_ground(v.upper, ground);
    }
    if (counts) counted.push_back(&v);
  }
  const auto names_of = [&] {
    std::set<std::string, std::less<>> now;
    for (const auto* v : counted) now.insert(v->name);
    return now;
  };
  // The old altitude is taken out before the new one replaces it, and this comes before every
  // return, so the next sample compares with this one.
  const std::optional<double> previous = watch.previous_altitude;
  watch.previous_altitude = altitude_ft;
  // The first sample only records where the aircraft is, so a flight that begins inside a zone is
  // not reported as entering it.
  if (!watch.started) {
    watch.started = true;
    watch.inside = names_of();
    return std::nullopt;
  }
  // The first name (in name order) not inside before is the one entered. On
  // most samples the aircraft is in the same volumes as before: then the kept
  // names stand and nothing is copied.
  const std::string* first_new = nullptr;
  // These point at the names held in watch.inside, so they are good only until that set is
  // replaced.
  std::vector<const std::string*> kept;
  for (const auto* v : counted) {
    const auto it = watch.inside.find(v->name);
    if (it == watch.inside.end()) {
      if (first_new == nullptr || v->name < *first_new) first_new = &v->name;
    } else {
      kept.push_back(&*it);
    }
  }
  // Volumes sharing a name give the same pointer, and sorting by address puts those together for
  // unique. With A, B and C inside before and volumes A, A and B now, three pointers shrink to two
  // distinct ones.
  std::sort(kept.begin(), kept.end(), std::less<const std::string*>());
  const auto distinct = static_cast<std::size_t>(std::unique(kept.begin(), kept.end()) - kept.begin());
  std::optional<std::string> entered;
  if (first_new != nullptr) entered = *first_new;
  // With no new name, the kept ones are a subset of the old set, so an equal count means the same
  // set. Two against three means one was left, and the set is rebuilt.
  if (first_new != nullptr || distinct != watch.inside.size()) watch.inside = names_of();
  if (entered) {
    std::string word;
    for (const as::AirspaceVolume& v : volumes) {
      if (v.name == *entered) {
        word = airspace_class_word(v.airspace_class);
        break;
      }
    }
    return trigger::EnteredControlled{std::move(*entered), std::move(word)};
  }
  // Fires when the last sample was strictly below and this one is at or above: with 6000, going
  // from 5990 to 6000 fires, from 6000 to 6010 does not. The flag then holds back repeats, as
  // nothing here clears it.
  if (transition_altitude_ft && previous && !watch.transition_announced &&
      *previous < static_cast<double>(*transition_altitude_ft) &&
      static_cast<double>(*transition_altitude_ft) <= altitude_ft) {
    watch.transition_announced = true;
    return trigger::CrossedTransitionAltitude{*transition_altitude_ft};
  }
  return std::nullopt;
}

}  // namespace avrel::atc::clearance
