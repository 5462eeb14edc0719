/*
 * Turns line-based text about control units into AtcUnit records and answers lookups over them.
 * Both read_atc_dat overloads set up a line reader and hand it to read_atc_lines, which gathers
 * one unit at a time and appends it to the caller's vector when its closing line comes. The
 * lookups work on a finished span of units: by name and role first, then by position through an
 * even-odd polygon test. unit_place_name stands apart and only reshapes a name for display.
 */
#include <avrel/navdata/atc_units.hpp>
#include <avrel/navdata/text.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/core.h>

#include "line_reader.hpp"

namespace avrel::navdata {

namespace {

// Both bounds are inclusive and in kHz; FREQ values are tested against them after conversion, CHAN
// values as read.
constexpr std::uint32_t AIRBAND_LOW_KHZ = 118000;
constexpr std::uint32_t AIRBAND_HIGH_KHZ = 137000;

// The match is exact and in lower case. Other text gives no role, and a unit without a role is not
// kept.
std::optional<AtcRole> role_from_text(std::string_view s) noexcept {
  if (s == "ctr") {
    return AtcRole::Ctr;
  }
  if (s == "tracon") {
    return AtcRole::Tracon;
  }
  if (s == "twr") {
    return AtcRole::Twr;
  }
  return std::nullopt;
}

// What has been read of a unit since its CONTROLLER line. The polygon is held apart from the unit
// until its own end line, so a half-read one never reaches the result.
struct OpenUnit {
  AtcUnit unit;
  std::optional<AtcRole> role;
  std::vector<std::uint32_t> freqs;
  std::vector<std::uint32_t> channels;
  std::optional<UnitPolygon> polygon;
};

// Frequencies within 5 kHz of a channel give way to it; the rest are merged,
// sorted and made distinct.
std::vector<std::uint32_t> finish_frequencies(const std::vector<std::uint32_t>& freqs,
                                              const std::vector<std::uint32_t>& channels) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t f : freqs) {
    // Subtracts the smaller from the larger because the values are unsigned and would wrap. With
    // channel 118005, frequency 118010 differs by 5 and is dropped, while 118025 differs by 20 and
    // stays.
    const bool near_channel = std::any_of(channels.begin(), channels.end(), [&](std::uint32_t c) {
      return (f > c ? f - c : c - f) <= 5;
    });
    if (!near_channel) {
      out.push_back(f);
    }
  }
  out.insert(out.end(), channels.begin(), channels.end());
  // std::unique removes only neighbouring equals, so the sort has to come first.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::string join_from(const std::vector<std::string_view>& words, std::size_t first) {
  return text::join_tokens(words, first);
}

}  // namespace

// Counts how many edges a ray of constant latitude crosses towards greater longitude; an odd count
// means inside. An empty span gives false.
bool polygon_contains(std::span<const LatLon> p, LatLon pos) noexcept {
  bool inside = false;
  const std::size_t n = p.size();
  // j trails i by one and starts at the last point, so the closing edge is tested without
  // repeating the first point.
  for (std::size_t i = 0, j = n == 0 ? 0 : n - 1; i < n; j = i++) {
    // The first test needs the edge's ends on different sides of the latitude, which also keeps
    // the divisor from being zero. For an edge from (0, 0) to (10, 10) and latitude 4 the crossing
    // lies at longitude 4, so longitude 3 toggles and 5 does not.
    if ((p[i].lat > pos.lat) != (p[j].lat > pos.lat) &&
        pos.lon < p[i].lon + (pos.lat - p[i].lat) * (p[j].lon - p[i].lon) / (p[j].lat - p[i].lat)) {
      inside = !inside;
    }
  }
  return inside;
}

bool AtcUnit::contains(LatLon position) const noexcept {
  return std::any_of(polygons.begin(), polygons.end(),
                     [&](const UnitPolygon& p) { return polygon_contains(p.points, position); });
}

// Height and position must be met by the same polygon; floor and ceiling both count as inside.
bool AtcUnit::contains_at(LatLon position, double altitude_ft) const noexcept {
  return std::any_of(polygons.begin(), polygons.end(), [&](const UnitPolygon& p) {
    return static_cast<double>(p.floor_ft) <= altitude_ft && altitude_ft <= static_cast<double>(p.ceiling_ft) &&
           polygon_contains(p.points, position);
  });
}

namespace cifp {

namespace {
std::expected<AtcReadResult, IoError> read_atc_lines(detail::LineReader& lines, std::vector<AtcUnit>& units);
}  // namespace

std::expected<AtcReadResult, IoError> read_atc_dat(ByteReader& reader, std::vector<AtcUnit>& units) {
  detail::LineReader lines(reader, std::size_t{1} << 20);
  return read_atc_lines(lines, units);
}

std::expected<AtcReadResult, IoError> read_atc_dat(ByteReader& reader, std::vector<AtcUnit>& units,
                                                   std::span<char> buffer) {
  // A buffer under 64 bytes is left unused and the reader gets its own size instead.
  if (buffer.size() < 64) {
    return read_atc_dat(reader, units);
  }
  detail::LineReader lines(reader, buffer);
  return read_atc_lines(lines, units);
}

namespace {
// Units appended before an error stay in the caller's vector. A unit still open at the end of
// input is dropped and not counted as skipped.
std::expected<AtcReadResult, IoError> read_atc_lines(detail::LineReader& lines, std::vector<AtcUnit>& units) {
  AtcReadResult result;
  std::optional<OpenUnit> open;
  std::vector<std::string_view> words;
  while (true) {
    auto next = lines.next();
    if (!next) {
      return std::unexpected(std::move(next.error()));
    }
    if (!*next) {
      return result;
    }
    std::string_view line = **next;
    // Counted before any check, so blank lines count and the number in the error message starts at
    // 1.
    ++result.lines;
    // The line feed goes first; with a CRLF ending the carriage return is last only after that.
    if (line.ends_with('\n')) {
      line.remove_suffix(1);
    }
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    if (!text::is_valid_utf8(line)) {
      return std::unexpected(IoError{std::make_error_code(std::errc::illegal_byte_sequence),
                                     fmt::format("atc.dat line {} is not valid UTF-8.", result.lines)});
    }
    text::split_tokens(line, words);
    if (words.empty()) {
      continue;
    }
    const std::string_view key = words[0];
    const std::string_view arg = words.size() > 1 ? words[1] : std::string_view();
    const bool has_arg = words.size() > 1;
    // A new CONTROLLER line discards a unit that was not closed, without counting it.
    if (key == "CONTROLLER") {
      open.emplace();
      continue;
    }
    if (!open) {
      continue;
    }
    AtcUnit& u = open->unit;
    if (key == "CONTROLLER_END") {
      if (!u.name || !open->role) {
        ++result.skipped;
      } else {
        u.role = *open->role;
        u.frequencies_khz = finish_frequencies(open->freqs, open->channels);
        units.push_back(std::move(u));
        ++result.kept;
      }
      open.reset();
    } else if (key == "NAME") {
      // A NAME line with no words clears an earlier name, so the unit is then skipped unless
      // another follows.
      u.name = has_arg ? std::optional<std::string>(join_from(words, 1)) : std::nullopt;
    } else if (key == "ROLE") {
      open->role = role_from_text(arg);
    } else if (key == "ICAO") {
      u.icao = has_arg ? std::optional<std::string>(std::string(arg)) : std::nullopt;
    } else if (key == "FACILITY_ID") {
      u.facility_id = std::string(arg);
    } else if (key == "FREQ") {
      // The value is in steps of 10 kHz, and the upper limit keeps the product small. A last digit
      // of 2 or 7 stands for a cut-off 25 or 75 kHz ending: 12192 becomes 121920, then 121925,
      // while 12190 becomes 121900.
      if (const auto v = text::parse_u64(arg); v && *v <= 1000000) {
        std::uint64_t khz = *v * 10;
        const std::uint64_t last = *v % 10;
        if (last == 2 || last == 7) {
          khz += 5;
        }
        if (khz >= AIRBAND_LOW_KHZ && khz <= AIRBAND_HIGH_KHZ) {
          open->freqs.push_back(static_cast<std::uint32_t>(khz));
        }
      }
    } else if (key == "CHAN") {
      if (const auto v = text::parse_u32(arg); v && *v >= AIRBAND_LOW_KHZ && *v <= AIRBAND_HIGH_KHZ) {
        open->channels.push_back(*v);
      }
    } else if (key == "TRANSITION_ALT") {
      u.transition_altitude_ft = text::parse_i32(arg);
    } else if (key == "AIRSPACE_POLYGON_BEGIN") {
      // Missing or unreadable limits become 0 and 60000 ft. A second begin line replaces a polygon
      // that was not ended.
      UnitPolygon p;
      p.floor_ft = text::parse_i32(arg).value_or(0);
      p.ceiling_ft = words.size() > 2 ? text::parse_i32(words[2]).value_or(60000) : 60000;
      open->polygon = std::move(p);
    } else if (key == "POINT") {
      if (open->polygon && words.size() > 2) {
        const auto lat = text::parse_double(words[1]);
        const auto lon = text::parse_double(words[2]);
        if (lat && lon && std::isfinite(*lat) && std::isfinite(*lon) && std::fabs(*lat) <= 90 &&
            std::fabs(*lon) <= 180) {
          open->polygon->points.push_back(LatLon{*lat, *lon});
        }
      }
    } else if (key == "AIRSPACE_POLYGON_END") {
      if (open->polygon) {
        // Fewer than three points enclose no area, so such a polygon is dropped while its unit
        // goes on.
        if (open->polygon->points.size() >= 3) {
          u.polygons.push_back(std::move(*open->polygon));
        }
        open->polygon.reset();
      }
    }
  }
}
}  // namespace

}  // namespace cifp

// Returns the first positive altitude among units that match; a match without one is passed over
// and the search continues. Letter case is ignored for ASCII only.
std::optional<std::int32_t> unit_transition_altitude(std::span<const AtcUnit> units, std::string_view name,
                                                     AtcRole role) {
  const std::string_view wanted = text::trim(text::is_valid_utf8(name) ? name : std::string_view());
  for (const AtcUnit& u : units) {
    if (u.role == role && u.name && u.name->size() == wanted.size() && text::iequals_ascii(*u.name, wanted) &&
        u.transition_altitude_ft && *u.transition_altitude_ft > 0) {
      return u.transition_altitude_ft;
    }
  }
  return std::nullopt;
}

// Gives a transition altitude, not a unit. A Tracon name match wins over a Twr one, and position
// is tried only when both fail.
std::optional<std::int32_t> find_atc_unit(std::span<const AtcUnit> units, std::string_view name,
                                          std::optional<LatLon> position) {
  if (auto t = unit_transition_altitude(units, name, AtcRole::Tracon)) {
    return t;
  }
  if (auto t = unit_transition_altitude(units, name, AtcRole::Twr)) {
    return t;
  }
  if (!position) {
    return std::nullopt;
  }
  for (const AtcUnit& u : units) {
    if (u.role != AtcRole::Tracon) {
      continue;
    }
    // Only the outline is tested; floor and ceiling play no part, as the caller gives no altitude.
    const bool inside = std::any_of(u.polygons.begin(), u.polygons.end(), [&](const UnitPolygon& p) {
      return p.points.size() >= 3 && polygon_contains(p.points, *position);
    });
    if (inside && u.transition_altitude_ft && *u.transition_altitude_ft > 0) {
      return u.transition_altitude_ft;
    }
  }
  return std::nullopt;
}

// Drops facility words and capitalises the rest, so "LOS ANGELES TOWER" gives "Los Angeles". Only
// whole words are dropped: "APPLETON" stays although it starts with "APP".
std::string unit_place_name(std::string_view name) {
  static constexpr std::array<std::string_view, 11> FACILITY_WORDS{
      "CONTROL", "CENTER", "CENTRE", "APPROACH", "APP", "TRACON", "RADAR", "TOWER", "TWR", "ACC", "FIR"};
  // Declared at this level because name, and the words split from it, may point into it until the
  // end.
  std::string decoded;
  if (!text::is_valid_utf8(name)) {
    decoded = text::decode_utf8_lossy(name);
    name = decoded;
  }
  std::vector<std::string_view> words;
  text::split_tokens(name, words);
  std::string out;
  for (std::string_view w : words) {
    const std::string upper = text::to_upper_ascii(w);
    if (std::find(FACILITY_WORDS.begin(), FACILITY_WORDS.end(), upper) != FACILITY_WORDS.end()) {
      continue;
    }
    const std::string lower = text::to_lower_per_char(w);
    // After the call pos is the byte length of the first character, so a multi-byte letter is not
    // cut: "ÖREBRO" becomes "örebro", pos is 2, and the result is "Örebro".
    std::size_t pos = 0;
    (void)text::next_code_point(lower, pos);
    if (!out.empty()) {
      out.push_back(' ');
    }
    out += text::to_upper_full(std::string_view(lower).substr(0, pos));
    out.append(lower, pos);
  }
  return out;
}

}  // namespace avrel::navdata
