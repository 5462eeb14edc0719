// Runway geometry, circuit legs, radial sources and fixes, the per-flight
// choice, North-American phraseology and approach kinds.

#include <avrel/atc/common.hpp>
#include <avrel/atc/hash.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/phraseology/number.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "text.hpp"

namespace avrel::atc {

// Relates an aircraft to a runway or a VOR and chooses names, radials and wording from that.
// runway_geometry turns a designator into a threshold, true heading and length, and circuit_leg
// uses these to test the position against a zone for each leg. places_near_point lists usable VORs
// nearest first; arrival_radial_fix and radial_between take the front one and express a projected
// point as a magnetic radial from it. Their per-flight choices come from flight_choice_hash, so
// the same seed and tag repeat the same choice. The remaining functions are text lookups.
std::string_view circuit_leg_name(CircuitLeg leg) noexcept {
  switch (leg) {
    case CircuitLeg::Upwind: return "Upwind";
    case CircuitLeg::Crosswind: return "Crosswind";
    case CircuitLeg::Downwind: return "Downwind";
    case CircuitLeg::Base: return "Base";
    case CircuitLeg::Final: return "Final";
    case CircuitLeg::NotInCircuit: break;
  }
  return "NotInCircuit";
}

// Lower-case counterpart of circuit_leg_name, except that outside the circuit the key is "none".
std::string_view circuit_leg_key(CircuitLeg leg) noexcept {
  switch (leg) {
    case CircuitLeg::Upwind: return "upwind";
    case CircuitLeg::Crosswind: return "crosswind";
    case CircuitLeg::Downwind: return "downwind";
    case CircuitLeg::Base: return "base";
    case CircuitLeg::Final: return "final";
    case CircuitLeg::NotInCircuit: break;
  }
  return "none";
}

// CourseReversal breaks out to the final return, which also catches a value outside the
// enumeration.
std::string_view radial_fix_template(RadialFixKind kind) noexcept {
  switch (kind) {
    case RadialFixKind::DepartureRadial: return "departure-radial";
    case RadialFixKind::ArrivalRadial: return "arrival-radial";
    case RadialFixKind::DmeArc: return "dme-arc-clearance";
    case RadialFixKind::CourseReversal: break;
  }
  return "course-reversal-clearance";
}

std::string_view radial_reason_word(RadialReason reason) noexcept {
  switch (reason) {
    case RadialReason::Traffic: return "traffic";
    case RadialReason::Weather: return "weather";
    case RadialReason::Airway: return "airway";
    case RadialReason::Sequencing: break;
  }
  return "sequencing";
}

namespace common {
namespace {

constexpr double R = navdata::EARTH_MEAN_RADIUS_M;

// A tiny negative angle can come out as exactly 360. angle_difference still gets 0 from that, and
// magnetic_radial folds it with its modulo.
double normalised(double a) noexcept {
  double m = std::fmod(a, 360.0);
  if (m < 0.0) {
    m += 360.0;
  }
  return m;
}

// The point at `metres` along `bearing` from the reference, or none off the globe.
std::optional<navdata::LatLon> fix_point(double lat0, double lon0, double bearing, double metres) noexcept {
  // Distance as an angle at the earth's centre, which the great-circle formulas below need.
  const double d = metres / R;
  const double p0 = lat0 * navdata::DEG_TO_RAD;
  const double l0 = lon0 * navdata::DEG_TO_RAD;
  const double b = bearing * navdata::DEG_TO_RAD;
  const double pp = std::asin(std::sin(p0) * std::cos(d) + std::cos(p0) * std::sin(d) * std::cos(b));
  const double lp = l0 + std::atan2(std::sin(b) * std::sin(d) * std::cos(p0), std::cos(d) - std::sin(p0) * std::sin(pp));
  const double lat = pp * navdata::RAD_TO_DEG;
  // Wraps the longitude into -180 to 180: 181 becomes 721, then 1, then -179.
  const double lon = std::fmod(lp * navdata::RAD_TO_DEG + 540.0, 360.0) - 180.0;
  // Non-finite input, or an asin argument pushed just past 1 by rounding, ends as NaN and is
  // rejected here.
  if (!std::isfinite(lat) || !std::isfinite(lon) || std::fabs(lat) > 90.0 || std::fabs(lon) > 180.0) {
    return std::nullopt;
  }
  return navdata::LatLon{lat, lon};
}

std::uint16_t magnetic_radial(double true_bearing, double variation) noexcept {
  // Rounding comes before the modulo, so 359.6 becomes 360, folds to 0 and is returned as 360; a
  // radial is never 0.
  const auto r = avrel::common::saturating_cast<std::uint16_t>(
      std::clamp(round_half_away(normalised(true_bearing - variation)), 0.0, 65535.0));
  const auto m = static_cast<std::uint16_t>(r % 360U);
  return m == 0 ? std::uint16_t{360} : m;
}

// Negative figures become 0 and those above 65535 stop there, so the narrowing cannot wrap.
std::uint16_t rounded_u16(double v) noexcept {
  return avrel::common::saturating_cast<std::uint16_t>(std::clamp(round_half_away(v), 0.0, 65535.0));
}

}  // namespace

double round_half_away(double value) noexcept { return std::round(value); }

double into_circle(double deg) noexcept {
  double r = std::fmod(deg, 360.0);
  if (r < 0.0) {
    r += 360.0;
  }
  // fmod of a tiny negative angle can round up to a whole turn.
  return r >= 360.0 ? 0.0 : r;
}

// The smaller way round, from 0 to 180: for 350 and 10 the raw difference is 340, and 360 - 340 =
// 20 is returned.
double angle_difference(double a, double b) noexcept {
  const double d = normalised(a - b);
  return std::min(d, 360.0 - d);
}

namespace {

// The last runway's bearing and length on this thread, by the exact ends it
// was worked out from: the runway in use is asked for on every sample, and
// its ends do not move between samples.
struct KeptRunway {
  // False until the first calculation, so that a runway whose coordinates are all zero bits cannot
  // match the empty record.
  bool kept = false;
  // Index of the end asked for. Both directions of a runway share the same ends, so without it the
  // opposite designator would get the wrong heading.
  std::size_t from = 0;
  std::array<std::uint64_t, 4> ends{};  // the two ends' latitude and longitude, as bits
  double heading_true = 0.0;
  double length_m = 0.0;
};

// Bits compare exactly: a NaN coordinate matches itself, which it would not do as a double, and
// any change of position forces a fresh calculation.
std::array<std::uint64_t, 4> end_bits(const navdata::AptRunway& runway) noexcept {
  return {std::bit_cast<std::uint64_t>(runway.ends[0].lat), std::bit_cast<std::uint64_t>(runway.ends[0].lon),
          std::bit_cast<std::uint64_t>(runway.ends[1].lat), std::bit_cast<std::uint64_t>(runway.ends[1].lon)};
}

}  // namespace

std::optional<RunwayGeometry> runway_geometry(const navdata::AptAirport& aerodrome, std::string_view designator) {
  // Each thread keeps its own single record, so no lock is needed. Asking for two runways in turn
  // recalculates every time but stays correct.
  thread_local KeptRunway kept;
  for (const auto& runway : aerodrome.runways) {
    for (std::size_t e = 0; e < 2; ++e) {
      // The match is exact text and the first one found wins; an unknown designator falls through
      // to none.
      if (runway.ends[e].designator != designator) {
        continue;
      }
      const auto& here = runway.ends[e];
      const auto& there = runway.ends[1 - e];
      RunwayGeometry g;
      g.threshold_lat = here.lat;
      g.threshold_lon = here.lon;
      // The same ends, bit for bit, give the same figures.
      const auto bits = end_bits(runway);
      if (!kept.kept || kept.from != e || kept.ends != bits) {
        // The heading runs from the end asked for to the other one, while the length is measured
        // from end 0 to end 1, so both directions report the same length.
        kept = KeptRunway{
            true, e, bits, navdata::initial_bearing_deg(here.lat, here.lon, there.lat, there.lon),
            navdata::distance_m(runway.ends[0].lat, runway.ends[0].lon, runway.ends[1].lat, runway.ends[1].lon)};
      }
      g.heading_true = kept.heading_true;
      g.length_m = kept.length_m;
      return g;
    }
  }
  return std::nullopt;
}

CircuitLeg circuit_leg(const RunwayGeometry& g, double lat, double lon, double track, double height_ft, bool on_ground,
                       double vs_fpm, bool right_hand) noexcept {
  // A NaN track or height would fail the comparisons below anyway; here it is turned away along
  // with aircraft on the ground or above 2500 ft.
  if (on_ground || !std::isfinite(track) || !std::isfinite(height_ft) || height_ft > 2500.0) {
    return CircuitLeg::NotInCircuit;
  }
  // Treats the surface near the threshold as flat, shrinking longitude by the cosine of the
  // latitude. That is adequate within the short range accepted below.
  const double north = (lat - g.threshold_lat) * std::numbers::pi / 180.0 * R;
  const double east = std::cos(g.threshold_lat * std::numbers::pi / 180.0) * (lon - g.threshold_lon) *
                      std::numbers::pi / 180.0 * R;
  const double h = g.heading_true * std::numbers::pi / 180.0;
  // Turns north and east into runway axes: along grows from the threshold towards the far end,
  // left grows to the left of the landing direction. For heading 090, a point 1000 m north has
  // along 0 and left 1000.
  const double along = north * std::cos(h) + east * std::sin(h);
  const double left = north * std::sin(h) - east * std::cos(h);
  // 11112 m is 6 nautical miles. The negated test also rejects a NaN distance, which a plain
  // greater-than would let through.
  if (!(std::sqrt(along * along + left * left) <= 11112.0)) {
    return CircuitLeg::NotInCircuit;
  }
  const double along_nm = along / 1852.0;
  // Positive on the side where the circuit is flown, so the leg tests below serve left-hand and
  // right-hand circuits alike.
  const double side_nm = right_hand ? -left / 1852.0 : left / 1852.0;
  const double l_nm = g.length_m / 1852.0;
  const double down = normalised(g.heading_true + 180.0);
  // On runway 36 with a left-hand circuit, downwind is flown on 180, base on 090 and crosswind on
  // 270; a right-hand circuit swaps the last two.
  const double base = normalised(right_hand ? g.heading_true - 90.0 : g.heading_true + 90.0);
  const double cross = normalised(base + 180.0);
  // Final and upwind share a track and are split at 0.2 miles past the threshold. An unknown
  // vertical speed is accepted, but a climb above 300 ft/min is not final.
  if ((vs_fpm <= 300.0 || std::isnan(vs_fpm)) && angle_difference(track, g.heading_true) <= 20.0 &&
      std::fabs(side_nm) <= 0.3 && along_nm >= -5.0 && along_nm <= 0.2) {
    return CircuitLeg::Final;
  }
  // The length of the runway is added to the far limit, so a long runway has a correspondingly
  // longer downwind.
  if (angle_difference(track, down) <= 30.0 && side_nm >= 0.3 && side_nm <= 2.0 && along_nm >= -2.0 &&
      along_nm <= 2.0 + l_nm) {
    return CircuitLeg::Downwind;
  }
  if (angle_difference(track, base) <= 35.0 && side_nm >= 0.0 && side_nm <= 2.0 && along_nm >= -4.0 &&
      along_nm <= 0.0) {
    return CircuitLeg::Base;
  }
  // No sideways limit applies here; the leg is recognised by its track and by lying near or beyond
  // the far end.
  if (angle_difference(track, cross) <= 35.0 && along_nm >= l_nm - 0.3 && along_nm <= l_nm + 3.0) {
    return CircuitLeg::Crosswind;
  }
  if (angle_difference(track, g.heading_true) <= 20.0 && along_nm > 0.2) {
    return CircuitLeg::Upwind;
  }
  return CircuitLeg::NotInCircuit;
}

std::vector<RadialSource> places_near_point(std::span<const navdata::EarthNavaid> navaids, double lat, double lon) {
  std::vector<RadialSource> out;
  for (const auto& n : navaids) {
    // A radial is counted from the station's own alignment, so a VOR without a slaved variation
    // cannot be used.
    if (!navdata::is_plain_vor(n) || n.frequency_khz == 0 || !n.slaved_variation) {
      continue;
    }
    const double d = navdata::distance_nm(lat, lon, n.latitude, n.longitude);
    // The smaller of 25 miles and the station's range decides, and the negated form drops a NaN
    // distance before it can reach the sort.
    if (!(d <= 25.0) || !(d <= static_cast<double>(n.range_nm))) {
      continue;
    }
    out.push_back(RadialSource{n.ident, n.name, n.latitude, n.longitude, *n.slaved_variation, d, n.frequency_khz,
                               navdata::navaid_has_dme(n, navaids)});
  }
  // Callers use the front element as the nearest station; equal distances keep the order of the
  // input.
  std::stable_sort(out.begin(), out.end(), [](const RadialSource& a, const RadialSource& b) {
    return std::strong_order(a.distance_nm, b.distance_nm) < 0;
  });
  return out;
}

std::uint64_t flight_choice_hash(std::uint64_t seed, std::string_view tag) noexcept {
  std::uint64_t h = seed;
  for (const char c : tag) {
    // Unsigned overflow wraps by definition, and the cast to an unsigned byte gives the same
    // result whether or not char is signed. Altering any step changes the choices made for
    // existing seeds.
    h = (h + static_cast<std::uint8_t>(c)) * 0x9e3779b97f4a7c15ULL;
    h ^= h >> 27;
  }
  return SplitMix64::finalise(h);
}

std::optional<RadialFix> arrival_radial_fix(std::span<const RadialSource> sources, double ref_lat, double ref_lon,
                                            double course, double aircraft_lat, double aircraft_lon,
                                            const RadialReasonInputs& inputs, std::uint64_t seed, bool forced) {
  const std::uint64_t h = flight_choice_hash(seed, "arrival");
  // About one seed in three gets an arrival radial unless it is forced.
  if (!forced && h % 3 != 0) {
    return std::nullopt;
  }
  if (sources.empty()) {
    return std::nullopt;
  }
  const RadialSource& s = sources.front();
  const double rc = normalised(course + 180.0);
  if (!std::isfinite(rc)) {
    return std::nullopt;
  }
  // 14816 m is 8 nautical miles, laid off against the course: for course 090 the point lies west
  // of the reference.
  const auto p = fix_point(ref_lat, ref_lon, rc, 14816.0);
  if (!p) {
    return std::nullopt;
  }
  RadialFix fix;
  fix.source = s;
  const double b1 = navdata::initial_bearing_deg(s.lat, s.lon, p->lat, p->lon);
  fix.radial_deg = magnetic_radial(b1, s.variation);
  // Without DME the distance stays unset; with it, a point almost overhead the station still reads
  // as 1 mile.
  if (s.has_dme) {
    fix.dme_nm = std::max<std::uint16_t>(rounded_u16(navdata::distance_nm(s.lat, s.lon, p->lat, p->lon)), 1);
  }
  const double x = angle_difference(course, b1);
  // If the course points roughly the way the radial leaves the station, the aircraft flies
  // outbound. With course 090 and a bearing of 270 to the point the difference is 180, so it is
  // inbound.
  fix.direction = x < 90.0 ? RadialDirection::Outbound : RadialDirection::Inbound;
  const std::uint16_t own = magnetic_radial(navdata::initial_bearing_deg(s.lat, s.lon, aircraft_lat, aircraft_lon),
                                            s.variation);
  const double d = angle_difference(static_cast<double>(own), static_cast<double>(fix.radial_deg));
  const double da = round_half_away(navdata::distance_nm(s.lat, s.lon, aircraft_lat, aircraft_lon));
  // The arc is tested before the reversal: an aircraft 150 degrees off the radial gets an arc at
  // 10 miles from a DME station, but a course reversal at 20.
  if (d >= 45.0 && s.has_dme && da >= 6.0 && da <= 15.0) {
    fix.kind = RadialFixKind::DmeArc;
    fix.arc_dme_nm = rounded_u16(da);
  } else if (d >= 135.0) {
    fix.kind = RadialFixKind::CourseReversal;
  } else {
    fix.kind = RadialFixKind::ArrivalRadial;
  }
  // Real traffic comes first, then visibility below 8000 m. With neither, the parity of the hash
  // chooses, so the reason is stable for the flight.
  if (inputs.traffic_count != 0) {
    fix.reason = RadialReason::Sequencing;
  } else if (inputs.visibility_m && *inputs.visibility_m < 8000U) {
    fix.reason = RadialReason::Weather;
  } else {
    fix.reason = (h % 2 == 0) ? RadialReason::Sequencing : RadialReason::Traffic;
  }
  return fix;
}

std::optional<RadialFix> radial_between(std::span<const RadialSource> sources, double ref_lat, double ref_lon,
                                        double course, const RadialReasonInputs& inputs, std::uint64_t seed,
                                        bool forced) {
  // The separate tag makes this choice independent of the arrival one for the same seed.
  if (!forced && flight_choice_hash(seed, "departure") % 3 != 0) {
    return std::nullopt;
  }
  if (sources.empty() || !std::isfinite(course)) {
    return std::nullopt;
  }
  const RadialSource& s = sources.front();
  // 18520 m is 10 nautical miles, laid off along the departure course itself.
  const auto p = fix_point(ref_lat, ref_lon, course, 18520.0);
  if (!p) {
    return std::nullopt;
  }
  RadialFix fix;
  fix.source = s;
  fix.radial_deg = magnetic_radial(navdata::initial_bearing_deg(s.lat, s.lon, p->lat, p->lon), s.variation);
  if (s.has_dme) {
    fix.dme_nm = rounded_u16(navdata::distance_nm(s.lat, s.lon, p->lat, p->lon));
  }
  fix.kind = RadialFixKind::DepartureRadial;
  if (inputs.traffic_count != 0) {
    fix.reason = RadialReason::Traffic;
  } else if (inputs.visibility_m && *inputs.visibility_m < 8000U) {
    fix.reason = RadialReason::Weather;
  } else {
    fix.reason = RadialReason::Airway;
  }
  return fix;
}

// None means the text is not a four-character identifier and decides nothing, while false is a
// definite no; north_american_phraseology relies on the difference.
std::optional<bool> north_american_ident(std::string_view ident) {
  const std::string id = text::upper(text::trim(ident));
  if (id.size() != 4 || !std::all_of(id.begin(), id.end(), [](char c) { return text::is_alnum(c); })) {
    return std::nullopt;
  }
  if (id[0] == 'C' || id[0] == 'K') {
    return true;
  }
  if (id[0] == 'P' && std::string_view("AFGHOP").find(id[1]) != std::string_view::npos) {
    return true;
  }
  if (id[0] == 'T' && (id[1] == 'I' || id[1] == 'J')) {
    return true;
  }
  return false;
}

bool north_american_phraseology(const navdata::AptAirport& a) {
  // The first source that decides ends the search: a well-formed ident such as EGLL returns false
  // here even if an FAA code is filled in.
  if (const auto v = north_american_ident(a.ident)) {
    return *v;
  }
  if (a.icao_code) {
    if (const auto v = north_american_ident(*a.icao_code)) {
      return *v;
    }
  }
  if (a.faa_code && !text::trim(*a.faa_code).empty()) {
    return true;
  }
  if (a.country) {
    const std::string_view c = text::trim(*a.country);
    for (const std::string_view name : {"united states", "usa", "us", "canada"}) {
      if (text::iequals(c, name)) {
        return true;
      }
    }
  }
  return false;
}

std::string approach_kind_display(std::string_view word) {
  if (word == "ils") return "ILS";
  if (word == "loc") return "LOC";
  if (word == "vor") return "VOR";
  if (word == "ndb") return "NDB";
  if (word == "rnav") return "RNAV";
  if (word == "visual") return "visual";
  return std::string(word);
}

// Goes by the first character alone, so R27L is an RNAV approach; empty or unlisted identifiers
// count as ILS.
std::string_view approach_kind_of_ident(std::string_view ident) noexcept {
  if (ident.empty()) {
    return "ils";
  }
  switch (ident.front()) {
    case 'D': return "vor";
    case 'H': return "rnav";
    case 'L': return "loc";
    case 'N': return "ndb";
    case 'P': return "rnav";
    case 'Q': return "ndb";
    case 'R': return "rnav";
    case 'S': return "vor";
    case 'V': return "vor";
    default: return "ils";
  }
}

// Skips the kind letter and anything from a dash on: R27L gives 27L and D09-Z gives 09. With no
// digits after the letter, or more than two, there is no runway.
std::optional<std::string> runway_of_approach_ident(std::string_view ident) {
  if (ident.empty()) {
    return std::nullopt;
  }
  std::string_view rest = ident.substr(1);
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    rest = rest.substr(0, dash);
  }
  const std::size_t n = text::leading_digits(rest);
  if (n == 0 || n > 2) {
    return std::nullopt;
  }
  std::string out(rest.substr(0, n));
  if (n < rest.size() && (rest[n] == 'L' || rest[n] == 'R' || rest[n] == 'C')) {
    out.push_back(rest[n]);
  }
  return out;
}

std::string temperature_text(std::int16_t celsius, Language language) {
  // Widened to int before the sign is flipped, so even -32768 has a valid magnitude.
  const int magnitude = celsius < 0 ? -static_cast<int>(celsius) : static_cast<int>(celsius);
  const std::string words = phraseology::number::digit_words(std::to_string(magnitude), language);
  if (celsius < 0) {
    return (language == Language::Spanish ? "menos " : "minus ") + words;
  }
  return words;
}

}  // namespace common
}  // namespace avrel::atc
