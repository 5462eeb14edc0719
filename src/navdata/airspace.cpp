/*
 * Turns OpenAir airspace text into polygon volumes and answers whether a position and altitude lie
 * inside one. Loading finds the data file, opens it and feeds it line by line to a small state
 * machine, which gathers class, name, limits and points until the next AC line or the end of input
 * closes the volume. The parsers return an empty optional on text they can't read, and the line
 * loop then picks a default limit or skips the point. Closed volumes carry a bounding box computed
 * once at construction, which the containment test consults before walking the polygon.
 */
#include <avrel/common/log.hpp>
#include <avrel/navdata/airspace.hpp>
#include <avrel/navdata/data_folders.hpp>
#include <avrel/navdata/text.hpp>

#include <cmath>
#include <limits>

#include "line_reader.hpp"

namespace avrel::navdata::airspace {

namespace {

std::optional<double> read_part(std::string_view s) {
  const auto v = text::parse_double(text::trim(s));
  return v;
}

// A limit in feet that can be compared with an altitude: flight level 95 gives 9500. A height
// above ground has no such value without terrain, so it gives none, which contains() reports as
// Unknown.
std::optional<std::int64_t> bound_feet(const VerticalLimit& l) noexcept {
  switch (l.kind) {
    case VerticalLimit::Kind::Ground: return 0;
    case VerticalLimit::Kind::Msl: return l.feet;
    case VerticalLimit::Kind::FlightLevel: return static_cast<std::int64_t>(l.level) * 100;
    // The largest 32-bit value, so no altitude passed to contains() can exceed it.
    case VerticalLimit::Kind::Unlimited: return std::numeric_limits<std::int32_t>::max();
    case VerticalLimit::Kind::Agl: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// Matching is case-sensitive and never fails: unlisted text, even empty, becomes Other with a copy
// of the trimmed text. Only the single letters A to G fill the letter field.
AirspaceClass parse_openair_class(std::string_view raw) {
  const std::string_view t = text::trim(raw);
  using K = AirspaceClass::Kind;
  if (t.size() == 1 && t[0] >= 'A' && t[0] <= 'G') {
    return {K::Class, t[0], {}};
  }
  if (t == "R") {
    return {K::Restricted, 0, {}};
  }
  if (t == "P" || t == "GP") {
    return {K::Prohibited, 0, {}};
  }
  if (t == "Q") {
    return {K::Danger, 0, {}};
  }
  if (t == "MOA" || t == "W") {
    return {K::Moa, 0, {}};
  }
  if (t == "CTR" || t == "CTA" || t == "TMA") {
    return {K::ControlZone, 0, {}};
  }
  if (t == "BRDR") {
    return {K::Border, 0, {}};
  }
  return {K::Other, 0, std::string(t)};
}

// Accepts ground and unlimited words, "FL" with or without a space before the number, or feet with
// an optional reference word. "FL 95" gives level 95, "1500 AGL" gives 1500 ft above ground, and
// "2500 MSL" or a bare "2500" is taken as above sea level.
std::optional<VerticalLimit> parse_vertical_limit(std::string_view raw) {
  const std::string t = text::to_upper_ascii(text::trim(raw));
  using K = VerticalLimit::Kind;
  if (t == "0" || t == "GND" || t == "SFC") {
    return VerticalLimit::ground();
  }
  if (t == "UNL" || t == "UNLIM" || t == "UNLIMITED") {
    return VerticalLimit::unlimited();
  }
  if (t.starts_with("FL")) {
    const auto level = text::parse_u16(text::trim(std::string_view(t).substr(2)));
    if (!level) {
      return std::nullopt;
    }
    return VerticalLimit{K::FlightLevel, 0, *level};
  }
  // These views point into t, so they must not outlive it.
  std::vector<std::string_view> words;
  text::split_tokens(t, words);
  if (words.empty()) {
    return std::nullopt;
  }
  const auto feet = text::parse_i32(words[0]);
  if (!feet) {
    return std::nullopt;
  }
  const bool agl = words.size() > 1 && (words[1] == "AGL" || words[1] == "AGND" || words[1] == "SFC");
  return VerticalLimit{agl ? K::Agl : K::Msl, *feet, 0};
}

// Reads up to three colon-separated parts and signs the sum by hemisphere: "52:18:30" with "S" is
// -(52 + 18/60 + 30/3600), about -52.3083. Only the degrees must be readable; minutes and seconds
// count as 0 when absent or unreadable.
std::optional<double> parse_dms(std::string_view number, std::string_view hemisphere) {
  std::string_view parts[3];
  std::size_t n = 0;
  std::string_view rest = number;
  while (n < 3) {
    const std::size_t colon = rest.find(':');
    // With no colon left, the count is npos and substr takes the whole remainder.
    parts[n++] = rest.substr(0, colon);
    if (colon == std::string_view::npos) {
      break;
    }
    rest = rest.substr(colon + 1);
  }
  const auto degrees = read_part(parts[0]);
  if (!degrees) {
    return std::nullopt;
  }
  const double minutes = n > 1 ? read_part(parts[1]).value_or(0.0) : 0.0;
  const double seconds = n > 2 ? read_part(parts[2]).value_or(0.0) : 0.0;
  // Written as negated ranges so that NaN is rejected too. Degrees may reach 180 because latitudes
  // and longitudes share this function; the tighter latitude bound is applied in
  // parse_openair_point.
  if (!(*degrees >= 0.0 && *degrees <= 180.0) || !(minutes >= 0.0 && minutes < 60.0)) {
    return std::nullopt;
  }
  const std::string h = text::to_upper_ascii(text::trim(hemisphere));
  double sign;
  if (h == "N" || h == "E") {
    sign = 1.0;
  } else if (h == "S" || h == "W") {
    sign = -1.0;
  } else {
    return std::nullopt;
  }
  return sign * (*degrees + minutes / 60.0 + seconds / 3600.0);
}

// The hemisphere letters must be separate words: "52:18:30 N 013:24:00 E" has the four words
// needed. Words after the fourth are ignored.
std::optional<LatLon> parse_openair_point(std::string_view raw) {
  std::vector<std::string_view> words;
  text::split_tokens(raw, words);
  if (words.size() < 4) {
    return std::nullopt;
  }
  const auto lat = parse_dms(words[0], words[1]);
  const auto lon = parse_dms(words[2], words[3]);
  if (!lat || !lon || !std::isfinite(*lat) || !std::isfinite(*lon) || std::fabs(*lat) > 90.0 ||
      std::fabs(*lon) > 180.0) {
    return std::nullopt;
  }
  return LatLon{*lat, *lon};
}

AirspaceVolume AirspaceVolume::make(std::string name, AirspaceClass airspace_class, std::vector<LatLon> points,
                                    VerticalLimit lower, VerticalLimit upper) {
  AirspaceVolume v;
  v.name = std::move(name);
  v.airspace_class = std::move(airspace_class);
  v.lower = lower;
  v.upper = upper;
  constexpr double big = std::numeric_limits<double>::max();
  // The box starts inverted, so the first real coordinate sets both its minimum and maximum.
  // Without points it stays inverted.
  v.min_latitude = big;
  v.min_longitude = big;
  v.max_latitude = -big;
  v.max_longitude = -big;
  for (const LatLon& p : points) {
    if (!std::isnan(p.lat)) {
      v.min_latitude = std::min(v.min_latitude, p.lat);
      v.max_latitude = std::max(v.max_latitude, p.lat);
    }
    if (!std::isnan(p.lon)) {
      v.min_longitude = std::min(v.min_longitude, p.lon);
      v.max_longitude = std::max(v.max_longitude, p.lon);
    }
  }
  v.points = std::move(points);
  return v;
}

// The horizontal test comes first, so Unknown is returned only for a position within the outline
// whose lower or upper limit is relative to the ground.
Containment AirspaceVolume::contains(double lat, double lon, std::int32_t altitude_ft) const noexcept {
  if (!box_holds(lat, lon)) {
    return Containment::Outside;
  }
  const std::size_t n = points.size();
  if (n < 3) {
    return Containment::Outside;
  }
  bool inside = false;
  // Even-odd test: each edge crossed to the east of the position flips the answer. j trails i and
  // starts at the last point, so the closing edge is tested even if the first point isn't
  // repeated.
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const LatLon& pi = points[i];
    const LatLon& pj = points[j];
    // The strict comparison on both ends counts a vertex shared by two edges once, not twice, and
    // skips edges of constant latitude, which keeps the division below from dividing by zero.
    if ((lat < pi.lat) != (lat < pj.lat)) {
      // Longitude where the edge meets this latitude. For pi (10, 20), pj (12, 24) and lat 11 it
      // is 1 * 4 / 2 + 20 = 22, so a position at longitude 21 flips and one at 23 does not.
      const double x = (lat - pi.lat) * (pj.lon - pi.lon) / (pj.lat - pi.lat) + pi.lon;
      if (x > lon) {
        inside = !inside;
      }
    }
  }
  if (!inside) {
    return Containment::Outside;
  }
  const auto low = bound_feet(lower);
  const auto high = bound_feet(upper);
  if (!low || !high) {
    return Containment::Unknown;
  }
  // Both limits are inclusive, so an altitude exactly on the boundary of two stacked volumes is
  // inside both.
  return *low <= altitude_ft && altitude_ft <= *high ? Containment::Inside : Containment::Outside;
}

namespace {
std::expected<void, IoError> read_openair_lines(detail::LineReader& lines, std::vector<AirspaceVolume>& volumes);
}  // namespace

std::expected<void, IoError> read_openair_file(ByteReader& reader, std::vector<AirspaceVolume>& volumes) {
  detail::LineReader lines(reader, std::size_t{1} << 20);
  return read_openair_lines(lines, volumes);
}

std::expected<void, IoError> read_openair_file(ByteReader& reader, std::vector<AirspaceVolume>& volumes,
                                               std::span<char> buffer) {
  // Too small a buffer is left unused, and the overload with its own 1 MiB reader does the work.
  if (buffer.size() < 64) {
    return read_openair_file(reader, volumes);
  }
  detail::LineReader lines(reader, buffer);
  return read_openair_lines(lines, volumes);
}

namespace {
std::expected<void, IoError> read_openair_lines(detail::LineReader& lines, std::vector<AirspaceVolume>& volumes) {
  // Doubles as the flag for an open volume: finish() does nothing while it is empty.
  std::optional<AirspaceClass> cls;
  std::string name;
  std::vector<LatLon> points;
  VerticalLimit lower = VerticalLimit::ground();
  VerticalLimit upper = VerticalLimit::unlimited();
  std::string decoded;

  auto finish = [&] {
    if (!cls) {
      return;
    }
    // Borders and outlines with fewer than three readable points are dropped, but the state below
    // is still cleared so that nothing leaks into the next volume.
    if (points.size() >= 3 && cls->kind != AirspaceClass::Kind::Border) {
      volumes.push_back(AirspaceVolume::make(name, *cls, points, lower, upper));
    }
    cls.reset();
    name.clear();
    points.clear();
  };

  while (true) {
    auto next = lines.next();
    if (!next) {
      // Volumes already closed stay in the caller's vector; the one still open is not added.
      return std::unexpected(std::move(next.error()));
    }
    if (!*next) {
      // No AC line follows the last volume, so the end of input has to close it.
      finish();
      return {};
    }
    std::string_view line = **next;
    if (!text::is_valid_utf8(line)) {
      // decoded is declared outside the loop because line, command and argument may all view it
      // for the rest of this pass.
      decoded = text::decode_utf8_lossy(line);
      line = decoded;
    }
    line = text::trim(line);
    if (line.empty() || line.front() == '*') {
      continue;
    }
    const std::size_t space = line.find(' ');
    const std::string_view command = line.substr(0, space);
    const std::string_view argument =
        space == std::string_view::npos ? std::string_view() : text::trim(line.substr(space + 1));
    if (command == "AC") {
      // Must run before cls and the limits are overwritten, as it stores the previous volume from
      // them.
      finish();
      cls = parse_openair_class(argument);
      lower = VerticalLimit::ground();
      upper = VerticalLimit::unlimited();
    } else if (command == "AN") {
      name = std::string(argument);
    } else if (command == "AL") {
      // An unreadable limit widens the volume, down to the ground here and up to unlimited for AH,
      // instead of discarding it.
      lower = parse_vertical_limit(argument).value_or(VerticalLimit::ground());
    } else if (command == "AH") {
      upper = parse_vertical_limit(argument).value_or(VerticalLimit::unlimited());
    } else if (command == "DP") {
      if (const auto p = parse_openair_point(argument)) {
        points.push_back(*p);
      }
    }
  }
}
}  // namespace

// A missing or unopenable file yields an empty list, not an error; only the missing one is logged
// here.
std::vector<AirspaceVolume> load_airspace(const std::filesystem::path& xplane_root) {
  std::vector<AirspaceVolume> volumes;
  const auto found = resolve_data_file(xplane_root, "airspaces/airspace.txt");
  if (!found) {
    common::logging::warn("avrel::navdata", "no airspaces/airspace.txt — the instructor cannot name airspace");
    return volumes;
  }
  if (auto reader = FileReader::open(found->path)) {
    (void)read_openair_file(*reader, volumes);
  }
  return volumes;
}

}  // namespace avrel::navdata::airspace
