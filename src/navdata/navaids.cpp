#include <avrel/common/log.hpp>
#include <avrel/navdata/data_folders.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/navdata/navaids.hpp>
#include <avrel/navdata/text.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "distance_cosines.hpp"
#include "line_reader.hpp"
#include "navdata_support.hpp"

namespace avrel::navdata {

namespace {

using Fields = std::span<const std::string_view>;

std::optional<double> finite_double(std::string_view s) noexcept {
  const auto v = text::parse_double(s);
  if (!v || !std::isfinite(*v)) {
    return std::nullopt;
  }
  return v;
}

bool is_ascii_alnum(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

using detail::all_ascii;

std::uint16_t capped_u16(std::string_view s, std::uint32_t cap) noexcept {
  const auto v = text::parse_u32(s);
  return v ? static_cast<std::uint16_t>(std::min(*v, cap)) : std::uint16_t{0};
}

// Runs every candidate row of a file through `row`; the common line rules.
template <typename Row>
std::expected<void, IoError> for_each_row(ByteReader& reader, std::span<char> buffer, Row&& row) {
  std::unique_ptr<char[]> owned;
  if (buffer.size() < 64) {
    owned = std::make_unique_for_overwrite<char[]>(NAV_READ_BUFFER_BYTES);
    buffer = std::span<char>(owned.get(), NAV_READ_BUFFER_BYTES);
  }
  detail::LineReader lines(reader, buffer);
  std::string decoded;
  std::vector<std::string_view> fields;
  while (true) {
    auto next = lines.next();
    if (!next) {
      return std::unexpected(std::move(next.error()));
    }
    if (!*next) {
      return {};
    }
    std::string_view line = **next;
    if (!all_ascii(line) && !text::is_valid_utf8(line)) {
      decoded = text::decode_utf8_lossy(line);
      line = decoded;
    }
    text::split_tokens(line, fields);
    if (!fields.empty() && fields[0] == "99") {
      return {};
    }
    if (fields.size() < 3) {
      continue;
    }
    if (!text::parse_double(fields[0]) && !is_ascii_alnum(fields[0].front())) {
      continue;
    }
    if (fields[1] == "Version") {
      continue;
    }
    row(Fields(fields));
  }
}

std::optional<std::pair<double, double>> checked_lat_lon(std::string_view lat_text, std::string_view lon_text) noexcept {
  const auto lat = finite_double(lat_text);
  const auto lon = finite_double(lon_text);
  if (!lat || !lon || std::fabs(*lat) > 90.0 || std::fabs(*lon) > 180.0) {
    return std::nullopt;
  }
  return std::pair{*lat, *lon};
}

double magnetic(double true_deg, double variation) noexcept {
  double r = remainder_of_turn(true_deg - variation);
  if (r < 0) {
    r += 360.0;
  }
  // A tiny negative remainder can round up to exactly 360.
  return r >= 360.0 ? 0.0 : r;
}

}  // namespace

std::optional<NavaidKind> navaid_kind_from_code(std::uint16_t code) noexcept {
  switch (code) {
    case 2: return NavaidKind::Ndb;
    case 3: return NavaidKind::Vor;
    case 4: return NavaidKind::Localiser;
    case 5: return NavaidKind::StandaloneLocaliser;
    case 6: return NavaidKind::Glideslope;
    case 7: return NavaidKind::OuterMarker;
    case 8: return NavaidKind::MiddleMarker;
    case 9: return NavaidKind::InnerMarker;
    case 12: return NavaidKind::Dme;
    case 13: return NavaidKind::StandaloneDme;
    case 14: return NavaidKind::Fpap;
    case 15: return NavaidKind::Gls;
    case 16: return NavaidKind::Ltp;
    default: return std::nullopt;
  }
}

std::optional<EarthNavaid> parse_earth_nav_row(NavaidKind kind, Fields f) {
  if (f.size() < 3) {
    return std::nullopt;
  }
  const auto pos = checked_lat_lon(f[1], f[2]);
  if (!pos || f.size() < 5) {
    return std::nullopt;
  }
  const auto written = text::parse_u32(f[4]);
  if (!written) {
    return std::nullopt;
  }
  std::uint64_t frequency = *written;
  if (kind != NavaidKind::Ndb) {
    frequency *= 10;
    if (frequency > std::numeric_limits<std::uint32_t>::max()) {
      return std::nullopt;
    }
  }
  if (f.size() < 7) {
    return std::nullopt;
  }
  const auto field6 = finite_double(f[6]);
  if (!field6) {
    return std::nullopt;
  }
  EarthNavaid n;
  n.kind = kind;
  n.latitude = pos->first;
  n.longitude = pos->second;
  n.frequency_khz = static_cast<std::uint32_t>(frequency);
  n.range_nm = capped_u16(f[5], 65535);
  if (kind == NavaidKind::Vor) {
    n.slaved_variation = *field6;
  } else if (kind == NavaidKind::Localiser || kind == NavaidKind::StandaloneLocaliser) {
    // The magnetic bearing in whole degrees times 360 plus the true bearing.
    const double v = *field6;
    if (v < 0) {
      return std::nullopt;
    }
    const double m = std::floor(v / 360.0);
    if (m > 360.0) {
      return std::nullopt;
    }
    const double t = v - m * 360.0;
    if (!(t >= 0.0 && t < 360.0)) {
      return std::nullopt;
    }
    n.localiser_true_bearing = t;
    n.localiser_magnetic_bearing = m == 360.0 ? std::uint16_t{0} : static_cast<std::uint16_t>(m);
  }
  n.elevation_ft = text::parse_i32(f[3]).value_or(0);
  if (f.size() < 8) {
    return std::nullopt;
  }
  n.ident = std::string(f[7]);
  n.terminal = f.size() == 8 ? std::string("ENRT") : std::string(f[8]);
  if (f.size() >= 10) {
    n.region = std::string(f[9]);
  }
  if (f.size() > 10) {
    for (std::size_t i = 10; i < f.size(); ++i) {
      if (i != 10) {
        n.name.push_back(' ');
      }
      n.name.append(f[i]);
    }
  }
  return n;
}

std::optional<EarthFix> parse_earth_fix_row(Fields f) {
  if (f.size() < 3) {
    return std::nullopt;
  }
  const auto pos = checked_lat_lon(f[0], f[1]);
  if (!pos) {
    return std::nullopt;
  }
  EarthFix x;
  x.latitude = pos->first;
  x.longitude = pos->second;
  x.ident = std::string(f[2]);
  x.terminal = f.size() == 3 ? std::string("ENRT") : std::string(f[3]);
  if (f.size() >= 5) {
    x.region = std::string(f[4]);
  }
  return x;
}

std::optional<EarthHold> parse_earth_hold_row(Fields f) {
  if (f.size() < 11) {
    return std::nullopt;
  }
  const auto inbound = finite_double(f[4]);
  const auto time = finite_double(f[5]);
  const auto distance = finite_double(f[6]);
  if (!inbound || !time || !distance) {
    return std::nullopt;
  }
  EarthHold h;
  h.fix_ident = std::string(f[0]);
  h.region = std::string(f[1]);
  h.terminal = std::string(f[2]);
  h.inbound_course_deg = *inbound;
  h.leg_time_min = *time;
  h.leg_distance_nm = *distance;
  h.turn_right = f[7] != "L";
  h.minimum_altitude_ft = text::parse_i32(f[8]).value_or(0);
  h.maximum_altitude_ft = text::parse_i32(f[9]).value_or(0);
  h.speed_limit_kt = capped_u16(f[10], 1000);
  return h;
}

std::expected<void, IoError> read_earth_nav(ByteReader& reader, std::vector<EarthNavaid>& navaids,
                                            std::vector<EarthNavaid>& localisers) {
  return read_earth_nav(reader, navaids, localisers, {});
}

std::expected<void, IoError> read_earth_nav(ByteReader& reader, std::vector<EarthNavaid>& navaids,
                                            std::vector<EarthNavaid>& localisers, std::span<char> buffer) {
  return for_each_row(reader, buffer, [&](Fields f) {
    const auto code = text::parse_u16(f[0]);
    if (!code) {
      return;
    }
    const auto kind = navaid_kind_from_code(*code);
    if (!kind) {
      return;
    }
    auto row = parse_earth_nav_row(*kind, f);
    if (!row) {
      return;
    }
    switch (*kind) {
      case NavaidKind::Ndb:
      case NavaidKind::Vor:
      case NavaidKind::Dme:
      case NavaidKind::StandaloneDme:
        navaids.push_back(std::move(*row));
        break;
      case NavaidKind::Localiser:
      case NavaidKind::StandaloneLocaliser:
        localisers.push_back(std::move(*row));
        break;
      default:
        break;  // read for its checks, then dropped
    }
  });
}

std::expected<void, IoError> read_earth_fix(ByteReader& reader, std::vector<EarthFix>& fixes) {
  return read_earth_fix(reader, fixes, {});
}

std::expected<void, IoError> read_earth_fix(ByteReader& reader, std::vector<EarthFix>& fixes, std::span<char> buffer) {
  return for_each_row(reader, buffer, [&](Fields f) {
    if (auto x = parse_earth_fix_row(f)) {
      fixes.push_back(std::move(*x));
    }
  });
}

std::expected<void, IoError> read_earth_hold(ByteReader& reader, std::vector<EarthHold>& holds) {
  return read_earth_hold(reader, holds, {});
}

std::expected<void, IoError> read_earth_hold(ByteReader& reader, std::vector<EarthHold>& holds,
                                             std::span<char> buffer) {
  return for_each_row(reader, buffer, [&](Fields f) {
    if (auto h = parse_earth_hold_row(f)) {
      holds.push_back(std::move(*h));
    }
  });
}

namespace {

// A DME row of the navaid's own ident less than 1 NM from it.
bool pairs_with(const EarthNavaid& other, const EarthNavaid& navaid) noexcept {
  // Below 1 NM is within 1/59 of a degree of latitude: checked before the ident and the trigonometry.
  return (other.kind == NavaidKind::Dme || other.kind == NavaidKind::StandaloneDme) &&
         std::fabs(other.latitude - navaid.latitude) <= 1.0 / 59.0 && other.ident == navaid.ident &&
         distance_nm(navaid.latitude, navaid.longitude, other.latitude, other.longitude) < 1.0;
}

bool has_dme_by_itself(const EarthNavaid& navaid) noexcept {
  return navaid.kind == NavaidKind::StandaloneDme || navaid.name.find("DME") != std::string::npos;
}

}  // namespace

bool navaid_has_dme(const EarthNavaid& navaid, std::span<const EarthNavaid> navaids) noexcept {
  return has_dme_by_itself(navaid) ||
         std::any_of(navaids.begin(), navaids.end(), [&](const EarthNavaid& other) { return pairs_with(other, navaid); });
}

bool is_plain_vor(const EarthNavaid& navaid) noexcept {
  if (navaid.kind != NavaidKind::Vor) {
    return false;
  }
  std::string_view name = navaid.name;
  while (!name.empty() && (name.back() == ' ' || (name.back() >= '\t' && name.back() <= '\r'))) {
    name.remove_suffix(1);
  }
  // Names come from split fields, so no other trailing white space remains.
  if (name.size() < 5) {
    return true;
  }
  return !text::iequals_ascii(name.substr(name.size() - 5), "TACAN");
}

namespace {

NearbyNavaid describe_with(const EarthNavaid& navaid, double distance, const BearingPoint& aircraft,
                           std::optional<double> variation, bool has_dme) {
  const double v = navaid.slaved_variation ? *navaid.slaved_variation : variation.value_or(0.0);
  const BearingPoint at = bearing_point(navaid.latitude, navaid.longitude);
  const auto [r, b] = bearings_both_ways(at, aircraft);
  NearbyNavaid out;
  out.has_dme = has_dme;
  out.radial_deg = magnetic(r, v);
  out.inbound_deg = magnetic(b, v);
  switch (navaid.kind) {
    case NavaidKind::Ndb: out.kind = "NDB"; break;
    case NavaidKind::StandaloneDme: out.kind = "DME"; break;
    default: out.kind = out.has_dme ? "VOR/DME" : "VOR"; break;
  }
  out.ident = navaid.ident;
  out.name = navaid.name;
  out.frequency_khz = navaid.frequency_khz;
  out.distance_nm = distance;
  return out;
}

}  // namespace

NearbyNavaid describe_nearby_navaid(const EarthNavaid& navaid, double distance, double aircraft_lat,
                                    double aircraft_lon, std::optional<double> variation,
                                    std::span<const EarthNavaid> navaids) {
  return describe_with(navaid, distance, bearing_point(aircraft_lat, aircraft_lon), variation,
                       navaid_has_dme(navaid, navaids));
}

std::vector<NearbyNavaid> nearby_navaids(std::span<const EarthNavaid> navaids, double aircraft_lat,
                                         double aircraft_lon, double limit_nm, std::size_t count,
                                         std::optional<double> variation) {
  return nearby_navaids(navaids, PositionGrid(), aircraft_lat, aircraft_lon, limit_nm, count, variation);
}

PositionGrid navaid_positions(std::span<const EarthNavaid> navaids) {
  return PositionGrid::make(navaids.data(), navaids.size(),
                            [&](std::size_t i) { return std::optional<LatLon>(LatLon{navaids[i].latitude, navaids[i].longitude}); });
}

namespace {

struct NavaidCandidate {
  double distance;
  std::size_t index;
};

// What the nearby list is made of: the navaids it may list, nearest first,
// and the DMEs they may pair with.
struct NavaidSelection {
  std::vector<NavaidCandidate> listable;
  std::vector<std::size_t> dmes_around;
};

double own_range_nm(const EarthNavaid& n) { return std::max(1.0, static_cast<double>(n.range_nm)); }

// The selection among the navaids `visit` hands over (to the function it is
// given); false from `visit` walks every navaid instead.
template <class Visit>
NavaidSelection select_nearby(std::span<const EarthNavaid> navaids, double aircraft_lat, double aircraft_lon,
                              double limit_nm, Visit&& visit) {
  NavaidSelection out;
  // A degree of latitude is more than 59 NM of great circle: a navaid farther
  // north or south than that is out of range without the trigonometry.
  const double lat_window_deg = limit_nm / 59.0;
  // Along the latitude band the floor settles the rest, worked out once for
  // the aircraft: most of the band is the far side of the world.
  const DistanceFloor floor(aircraft_lat, aircraft_lon);
  const double beyond_limit = DistanceFloor::term_beyond(limit_nm * METRES_PER_NM);
  const double beyond_pairing = DistanceFloor::term_beyond((limit_nm + 1.0) * METRES_PER_NM);
  // The DMEs a listed navaid may pair with lie within a mile of it, so within
  // the limit widened by a mile: only those are searched for the pairing.
  const auto consider = [&](std::size_t i) {
    const EarthNavaid& n = navaids[i];
    const double lat_off = std::fabs(n.latitude - aircraft_lat);
    const bool dme = n.kind == NavaidKind::Dme || n.kind == NavaidKind::StandaloneDme;
    if (!(lat_off <= lat_window_deg + 1.0 / 59.0)) {
      return;
    }
    const double term = floor.term(n.latitude, n.longitude);
    if (dme && !(term > beyond_pairing)) {
      out.dmes_around.push_back(i);
    }
    if (!(lat_off <= lat_window_deg) || term > beyond_limit) {
      return;
    }
    const bool kind_ok =
        n.kind == NavaidKind::Ndb || n.kind == NavaidKind::StandaloneDme || (n.kind == NavaidKind::Vor && is_plain_vor(n));
    if (!kind_ok || n.frequency_khz == 0) {
      return;
    }
    const double d = distance_nm(aircraft_lat, aircraft_lon, n.latitude, n.longitude);
    if (d <= std::min(limit_nm, own_range_nm(n))) {
      out.listable.push_back({d, i});
    }
  };
  if (!visit(consider)) {
    for (std::size_t i = 0; i < navaids.size(); ++i) {
      consider(i);
    }
  }
  // Equal distances in list order, whatever order the candidates came in.
  std::sort(out.listable.begin(), out.listable.end(), [](const NavaidCandidate& a, const NavaidCandidate& b) {
    return a.distance != b.distance ? a.distance < b.distance : a.index < b.index;
  });
  return out;
}

std::vector<NearbyNavaid> describe_selection(std::span<const EarthNavaid> navaids, const NavaidSelection& selection,
                                             double aircraft_lat, double aircraft_lon, std::size_t count,
                                             std::optional<double> variation) {
  std::vector<NearbyNavaid> out;
  const std::size_t n = std::min(count, selection.listable.size());
  out.reserve(n);
  const BearingPoint aircraft = bearing_point(aircraft_lat, aircraft_lon);
  for (std::size_t i = 0; i < n; ++i) {
    const EarthNavaid& navaid = navaids[selection.listable[i].index];
    const bool has_dme = has_dme_by_itself(navaid) ||
                         std::any_of(selection.dmes_around.begin(), selection.dmes_around.end(),
                                     [&](std::size_t k) { return pairs_with(navaids[k], navaid); });
    out.push_back(describe_with(navaid, selection.listable[i].distance, aircraft, variation, has_dme));
  }
  return out;
}

// The grid, where it fits the list, hands over only the navaids that can be
// within `radius_nm`; otherwise every one is looked at.
auto grid_visit(std::span<const EarthNavaid> navaids, const PositionGrid& positions, double lat, double lon,
                double radius_nm) {
  return [&positions, navaids, lat, lon, radius_nm](auto&& consider) {
    return positions.fits(navaids.data(), navaids.size()) &&
           positions.visit_candidates(lat, lon, radius_nm * METRES_PER_NM, consider);
  };
}

// Rounding in the distances is far below this (NM).
constexpr double KEPT_NAVAID_MARGIN_NM = 1e-6;

}  // namespace

std::vector<NearbyNavaid> nearby_navaids(std::span<const EarthNavaid> navaids, const PositionGrid& positions,
                                         double aircraft_lat, double aircraft_lon, double limit_nm, std::size_t count,
                                         std::optional<double> variation) {
  if (count == 0) {
    return {};
  }
  const auto selection = select_nearby(navaids, aircraft_lat, aircraft_lon, limit_nm,
                                       grid_visit(navaids, positions, aircraft_lat, aircraft_lon, limit_nm + 1.0));
  return describe_selection(navaids, selection, aircraft_lat, aircraft_lon, count, variation);
}

namespace {

std::string_view kind_word(const EarthNavaid& navaid, bool has_dme) noexcept {
  switch (navaid.kind) {
    case NavaidKind::Ndb: return "NDB";
    case NavaidKind::StandaloneDme: return "DME";
    default: return has_dme ? "VOR/DME" : "VOR";
  }
}

bool listable_kind(const EarthNavaid& n) noexcept {
  return (n.kind == NavaidKind::Ndb || n.kind == NavaidKind::StandaloneDme || (n.kind == NavaidKind::Vor && is_plain_vor(n))) &&
         n.frequency_khz != 0;
}

// `describe_with`'s numbers and words, the navaid's own fields left where they are.
ListedNavaid listed_with(const EarthNavaid& navaid, std::size_t index, double distance, const BearingPoint& at,
                         const BearingPoint& aircraft, std::optional<double> variation, bool has_dme) {
  const double v = navaid.slaved_variation ? *navaid.slaved_variation : variation.value_or(0.0);
  ListedNavaid out;
  out.index = index;
  out.kind = kind_word(navaid, has_dme);
  out.distance_nm = distance;
  const auto [radial, inbound] = bearings_both_ways(at, aircraft);
  out.radial_deg = magnetic(radial, v);
  out.inbound_deg = magnetic(inbound, v);
  out.has_dme = has_dme;
  return out;
}

}  // namespace

std::vector<NearbyNavaid> NearbyNavaids::around(std::span<const EarthNavaid> navaids, const PositionGrid& positions,
                                                double aircraft_lat, double aircraft_lon, double limit_nm,
                                                std::size_t count, std::optional<double> variation) {
  std::vector<NearbyNavaid> out;
  const auto listed = listing(navaids, positions, aircraft_lat, aircraft_lon, limit_nm, count, variation);
  out.reserve(listed.size());
  for (const ListedNavaid& l : listed) {
    const EarthNavaid& navaid = navaids[l.index];
    NearbyNavaid n;
    n.has_dme = l.has_dme;
    n.radial_deg = l.radial_deg;
    n.inbound_deg = l.inbound_deg;
    n.kind = l.kind;
    n.ident = navaid.ident;
    n.name = navaid.name;
    n.frequency_khz = navaid.frequency_khz;
    n.distance_nm = l.distance_nm;
    out.push_back(std::move(n));
  }
  return out;
}

std::span<const ListedNavaid> NearbyNavaids::listing(std::span<const EarthNavaid> navaids,
                                                     const PositionGrid& positions, double aircraft_lat,
                                                     double aircraft_lon, double limit_nm, std::size_t count,
                                                     std::optional<double> variation) {
  listed_.clear();
  if (count == 0) {
    return {};
  }
  if (kept_.serving(navaids.data(), navaids.size(), aircraft_lat, aircraft_lon, limit_nm, count) == nullptr) {
    gather(navaids, positions, aircraft_lat, aircraft_lon, limit_nm, count, variation);
    return listed_;
  }
  // The selection over the kept navaids that can be listed: the same window,
  // floor and exact rule, the words and the pairing worked out when kept.
  const double lat_window_deg = limit_nm / 59.0;
  const DistanceFloor floor(aircraft_lat, aircraft_lon);
  const double beyond_limit = DistanceFloor::term_beyond(limit_nm * METRES_PER_NM);
  candidates_.clear();
  const double cos_here = std::cos(aircraft_lat * DEG_TO_RAD);
  for (Kept& k : listable_) {
    if (!(std::fabs(k.latitude - aircraft_lat) <= lat_window_deg) || floor.term(k.latitude, k.longitude) > beyond_limit) {
      continue;
    }
    // `distance_nm`, the two cosines not worked out again.
    const double d = detail::distance_m_with_cosines(aircraft_lat, aircraft_lon, cos_here, k.latitude, k.longitude,
                                                     k.cos_lat) /
                     METRES_PER_NM;
    if (d <= std::min(limit_nm, k.range_nm)) {
      candidates_.push_back({d, k.index, &k});
    }
  }
  std::sort(candidates_.begin(), candidates_.end(), [](const Candidate& a, const Candidate& b) {
    return a.distance != b.distance ? a.distance < b.distance : a.index < b.index;
  });
  const std::size_t n = std::min(count, candidates_.size());
  const BearingPoint aircraft = bearing_point(aircraft_lat, aircraft_lon);
  for (std::size_t i = 0; i < n; ++i) {
    Kept& k = *candidates_[i].kept;
    if (!k.at_known) {
      k.at = bearing_point(k.latitude, k.longitude);
      k.at_known = true;
    }
    listed_.push_back(
        listed_with(navaids[k.index], k.index, candidates_[i].distance, k.at, aircraft, variation, k.has_dme));
  }
  return listed_;
}

void NearbyNavaids::gather(std::span<const EarthNavaid> navaids, const PositionGrid& positions, double aircraft_lat,
                           double aircraft_lon, double limit_nm, std::size_t count,
                           std::optional<double> variation) {
  listable_.clear();
  pool_.clear();
  // One look at the navaids around, each record read once: every navaid the
  // selection lists, pairs with a listed one or keeps lies within `widest`
  // (the farthest the kept bound below can be), with its exact distance.
  const double reach = kept_.reach_nm();
  const double widest = limit_nm + reach + 1.0 + KEPT_NAVAID_MARGIN_NM;
  const DistanceFloor floor(aircraft_lat, aircraft_lon);
  const double beyond_widest = DistanceFloor::term_beyond(widest * METRES_PER_NM);
  const auto take = [&](std::size_t i) {
    const EarthNavaid& n = navaids[i];
    if (floor.term(n.latitude, n.longitude) > beyond_widest) return;
    const double d = distance_nm(aircraft_lat, aircraft_lon, n.latitude, n.longitude);
    if (d <= widest) {
      pool_.push_back({d, i, listable_kind(n), n.kind == NavaidKind::Dme || n.kind == NavaidKind::StandaloneDme});
    }
  };
  if (!grid_visit(navaids, positions, aircraft_lat, aircraft_lon, widest)(take)) {
    for (std::size_t i = 0; i < navaids.size(); ++i) take(i);
  }
  // The selection's listable navaids among them, by its own rule, nearest first.
  const double lat_window_deg = limit_nm / 59.0;
  const double beyond_limit = DistanceFloor::term_beyond(limit_nm * METRES_PER_NM);
  candidates_.clear();
  for (const Pooled& p : pool_) {
    const EarthNavaid& n = navaids[p.index];
    if (p.listable && p.distance <= std::min(limit_nm, own_range_nm(n)) &&
        std::fabs(n.latitude - aircraft_lat) <= lat_window_deg && !(floor.term(n.latitude, n.longitude) > beyond_limit)) {
      candidates_.push_back({p.distance, p.index, nullptr});
    }
  }
  std::sort(candidates_.begin(), candidates_.end(), [](const Candidate& a, const Candidate& b) {
    return a.distance != b.distance ? a.distance < b.distance : a.index < b.index;
  });
  // A listed navaid's DMEs lie within a mile of it, so among those looked at.
  const auto paired = [&](const EarthNavaid& n) {
    return has_dme_by_itself(n) || std::any_of(pool_.begin(), pool_.end(), [&](const Pooled& p) {
             return p.dme && pairs_with(navaids[p.index], n);
           });
  };
  const BearingPoint aircraft = bearing_point(aircraft_lat, aircraft_lon);
  for (std::size_t i = 0; i < std::min(count, candidates_.size()); ++i) {
    const EarthNavaid& n = navaids[candidates_[i].index];
    listed_.push_back(listed_with(n, candidates_[i].index, candidates_[i].distance,
                                  bearing_point(n.latitude, n.longitude), aircraft, variation, paired(n)));
  }
  // The listed navaids that stay in their own range wherever the aircraft
  // is within the reach stay listable there, and no farther than the reach
  // past today; so a navaid listed anywhere within the reach is no farther
  // from it than the limit, nor than the reach past the `count`th of those,
  // and no farther from here than the reach beyond that. The DMEs they may
  // pair with lie within a mile of them.
  double farthest = std::numeric_limits<double>::infinity();
  std::size_t staying = 0;
  for (const Candidate& c : candidates_) {
    const EarthNavaid& n = navaids[c.index];
    if (c.distance + reach <= std::min(limit_nm, own_range_nm(n)) && ++staying == count) {
      farthest = c.distance + reach;
      break;
    }
  }
  const double bound = std::min(limit_nm, farthest) + reach + 1.0 + KEPT_NAVAID_MARGIN_NM;
  if (!std::isfinite(bound)) {
    kept_.drop();
    return;
  }
  std::vector<std::size_t> indices;
  for (const Pooled& p : pool_) {
    if (p.distance <= bound) indices.push_back(p.index);
  }
  // Each kept navaid pairs, wherever it is listed from, with the kept DMEs
  // within a mile of it: those the selection would gather around it.
  for (const Pooled& p : pool_) {
    if (!p.listable || !(p.distance <= bound)) continue;
    const EarthNavaid& n = navaids[p.index];
    Kept k;
    k.index = p.index;
    k.latitude = n.latitude;
    k.longitude = n.longitude;
    k.range_nm = own_range_nm(n);
    k.cos_lat = std::cos(n.latitude * DEG_TO_RAD);
    k.has_dme = has_dme_by_itself(n) || std::any_of(pool_.begin(), pool_.end(), [&](const Pooled& d) {
                  return d.dme && d.distance <= bound && pairs_with(navaids[d.index], n);
                });
    listable_.push_back(k);
  }
  kept_.keep(navaids.data(), navaids.size(), aircraft_lat, aircraft_lon, limit_nm, count, std::move(indices));
}

namespace {

using detail::LOG_TARGET;

template <typename Read>
void load_one(const std::filesystem::path& root, std::string_view file, std::string_view missing, Read&& read) {
  const auto found = resolve_data_file(root, file);
  if (!found) {
    common::logging::warn(LOG_TARGET, missing);
    return;
  }
  auto reader = FileReader::open(found->path);
  if (!reader) {
    return;
  }
  // A read error ends the file; what was read before it is kept.
  (void)read(*reader);
}

}  // namespace

NavigationLists load_navigation_lists(const std::filesystem::path& xplane_root) {
  NavigationLists out;
  load_one(xplane_root, "earth_nav.dat", "no earth_nav.dat — clearances will carry no departure radial",
           [&](ByteReader& r) { return read_earth_nav(r, out.navaids, out.localisers); });
  load_one(xplane_root, "earth_fix.dat", "no earth_fix.dat — position reports cannot be checked",
           [&](ByteReader& r) { return read_earth_fix(r, out.fixes); });
  load_one(xplane_root, "earth_hold.dat",
           "no earth_hold.dat — no published hold can be given while the controller is unable to answer",
           [&](ByteReader& r) { return read_earth_hold(r, out.holds); });
  return out;
}

}  // namespace avrel::navdata
