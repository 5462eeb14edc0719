#include <avrel/navdata/apt.hpp>
#include <avrel/navdata/text.hpp>

#include <avrel/common/saturating_cast.hpp>

#include <cmath>
#include <utility>

#include "line_reader.hpp"

namespace avrel::navdata {

namespace {

using Tokens = std::span<const std::string_view>;

std::optional<LatLon> position_at(Tokens t, std::size_t first_index) {
  if (t.size() <= first_index + 1) {
    return std::nullopt;
  }
  const auto lat = text::parse_double(t[first_index]);
  const auto lon = text::parse_double(t[first_index + 1]);
  if (!lat || !lon) {
    return std::nullopt;
  }
  return checked_position(*lat, *lon);
}

std::string join_from(Tokens t, std::size_t first) {
  std::string out;
  for (std::size_t i = first; i < t.size(); ++i) {
    if (i != first) {
      out.push_back(' ');
    }
    out.append(t[i]);
  }
  return out;
}

std::size_t code_point_count(std::string_view s) noexcept {
  std::size_t n = 0;
  for (const char c : s) {
    if ((static_cast<unsigned char>(c) & 0xC0U) != 0x80U) {
      ++n;
    }
  }
  return n;
}

bool apply_tower(AptAirport& a, Tokens t) {
  if (t.size() < 3) {
    return false;
  }
  const auto pos = position_at(t, 1);
  if (!pos) {
    return false;
  }
  double height = 0.0;
  if (t.size() >= 4) {
    if (const auto h = text::parse_double(t[3]); h && std::isfinite(*h)) {
      height = *h;
    }
  }
  a.tower = AptTower{pos->lat, pos->lon, height};
  return true;
}

bool apply_frequency(AptAirport& a, Tokens t, std::uint16_t code) {
  if (t.size() < 2) {
    return false;
  }
  const auto raw = text::parse_u32(t[1]);
  if (!raw) {
    return false;
  }
  // In 64 bits: ten times a 32-bit value would wrap and let garbage through.
  std::uint64_t khz = *raw;
  FrequencyKind kind;
  if (code >= 1050) {
    kind = static_cast<FrequencyKind>(code - 1050);
  } else {
    kind = static_cast<FrequencyKind>(code - 50);
    const std::uint64_t last = khz % 10U;
    khz = khz * 10U + ((last == 2U || last == 7U) ? 5U : 0U);
  }
  if (khz < 100000U || khz > 400000U) {
    return false;
  }
  a.frequencies.push_back(AptFrequency{join_from(t, 2), static_cast<std::uint32_t>(khz), kind});
  return true;
}

bool apply_runway(AptAirport& a, Tokens t) {
  if (t.size() < 3) {
    return false;
  }
  const auto width = text::parse_double(t[1]);
  if (!width || !std::isfinite(*width) || *width <= 0.0 || *width >= 10000.0) {
    return false;
  }
  const auto surface = text::parse_u32(t[2]);
  if (!surface || *surface > 255U) {
    return false;
  }
  auto first = parse_runway_end(t, 9);
  auto second = parse_runway_end(t, 18);
  if (!first || !second) {
    return false;
  }
  if (!(distance_m(first->lat, first->lon, second->lat, second->lon) >= 1.0)) {
    return false;
  }
  AptRunway r;
  r.ends = {std::move(*first), std::move(*second)};
  r.width_m = *width;
  r.surface = static_cast<std::uint8_t>(*surface);
  a.runways.push_back(std::move(r));
  return true;
}

bool apply_taxi_node(AptAirport& a, Tokens t) {
  if (t.size() < 5) {
    return false;
  }
  const auto pos = position_at(t, 1);
  if (!pos) {
    return false;
  }
  TaxiNodeUsage usage;
  if (t[3] == "init") {
    usage = TaxiNodeUsage::init;
  } else if (t[3] == "dest") {
    usage = TaxiNodeUsage::dest;
  } else if (t[3] == "both") {
    usage = TaxiNodeUsage::both;
  } else if (t[3] == "junc") {
    usage = TaxiNodeUsage::junc;
  } else {
    return false;
  }
  const auto id = text::parse_u32(t[4]);
  if (!id) {
    return false;
  }
  AptTaxiNode n;
  if (t.size() >= 6) {
    n.name = std::string(t[5]);
  }
  n.lat = pos->lat;
  n.lon = pos->lon;
  n.id = *id;
  n.usage = usage;
  a.taxi_nodes.push_back(std::move(n));
  return true;
}

bool apply_taxi_edge(AptAirport& a, Tokens t) {
  if (t.size() < 5) {
    return false;
  }
  const auto from = text::parse_u32(t[1]);
  const auto to = text::parse_u32(t[2]);
  if (!from || !to || *from == *to) {
    return false;
  }
  AptTaxiEdge e;
  if (t[3] == "oneway") {
    e.one_way = true;
  } else if (t[3] != "twoway") {
    return false;
  }
  const std::string_view type = t[4];
  if (type == "runway") {
    e.is_runway = true;
    e.width_class = WIDTH_CLASS_NONE;
  } else if (type.size() >= 7 && type.starts_with("taxiway")) {
    e.width_class = type.starts_with("taxiway_") ? width_class(type.substr(8)) : WIDTH_CLASS_NONE;
  } else {
    return false;
  }
  e.from = *from;
  e.to = *to;
  if (std::string name = join_from(t, 5); !name.empty()) {
    e.name = std::move(name);
  }
  a.taxi_edges.push_back(std::move(e));
  return true;
}

bool apply_start_location(AptAirport& a, Tokens t) {
  const auto pos = position_at(t, 1);
  if (!pos || t.size() < 4) {
    return false;
  }
  double heading = 0.0;
  if (const auto h = text::parse_double(t[3]); h && std::isfinite(*h)) {
    heading = std::fmod(*h, 360.0);
    if (heading < 0.0) {
      heading += 360.0;
    }
    if (heading >= 360.0) {
      heading = 0.0;  // a tiny negative remainder rounds up to 360
    }
  }
  if (t.size() < 5) {
    return false;
  }
  StartLocationKind kind;
  const std::string_view type = t[4];
  if (type == "gate") {
    kind = StartLocationKind::gate;
  } else if (type == "hangar") {
    kind = StartLocationKind::hangar;
  } else if (type == "misc") {
    kind = StartLocationKind::misc;
  } else if (type == "tie-down" || type == "tie_down") {
    kind = StartLocationKind::tie_down;
  } else {
    return false;
  }
  AptStartLocation s;
  s.lat = pos->lat;
  s.lon = pos->lon;
  s.heading_deg = heading;
  s.kind = kind;
  if (t.size() >= 6) {
    std::string_view types = t[5];
    while (true) {
      const std::size_t bar = types.find('|');
      const std::string_view one_type = types.substr(0, bar);
      if (!one_type.empty()) {
        s.aircraft_types.emplace_back(one_type);
      }
      if (bar == std::string_view::npos) {
        break;
      }
      types.remove_prefix(bar + 1);
    }
  }
  if (std::string name = join_from(t, 6); !name.empty()) {
    s.name = std::move(name);
  }
  a.start_locations.push_back(std::move(s));
  return true;
}

void apply_start_details(AptAirport& a, Tokens t) {
  if (!a.after_start_location || a.start_locations.empty()) {
    return;
  }
  AptStartLocation& s = a.start_locations.back();
  s.width_class = t.size() >= 2 ? width_class(t[1]) : WIDTH_CLASS_NONE;
  s.operation_type = t.size() >= 3 ? std::optional<std::string>(std::string(t[2])) : std::nullopt;
  s.airlines.clear();
  for (std::size_t i = 3; i < t.size(); ++i) {
    s.airlines.push_back(text::to_upper_ascii(t[i]));
  }
}

void apply_metadata(AptAirport& a, Tokens t) {
  if (t.size() < 2) {
    return;
  }
  std::string value = join_from(t, 2);
  if (value.empty()) {
    return;
  }
  const std::string_view key = t[1];
  if (key == "city") {
    a.city = std::move(value);
  } else if (key == "country") {
    a.country = std::move(value);
  } else if (key == "faa_code") {
    a.faa_code = std::move(value);
  } else if (key == "icao_code") {
    a.icao_code = std::move(value);
  } else if (key == "iata_code") {
    a.iata_code = std::move(value);
  } else if (key == "transition_level") {
    a.transition_level = std::move(value);
  } else if (key == "transition_alt") {
    a.transition_alt = text::parse_i32(value);
  }
}

bool is_header_code(std::uint16_t code) noexcept { return code == 1 || code == 16 || code == 17; }

constexpr std::uint16_t END_CODE = 99;

// One line cut into tokens. ASCII lines need no decoding; other lines are
// checked and, when invalid, decoded with U+FFFD into `decoded`.
class RowCutter {
 public:
  // The row code, or NO_CODE, without tokenising the whole line when the
  // line's first token is plain ASCII; otherwise a full cut. A plain int: an
  // optional built byte by byte here costs a store-forwarding stall per line.
  static constexpr std::int32_t NO_CODE = -1;
  std::int32_t code(std::string_view line) {
    full_ = false;
    line_ = line;
    std::size_t i = 0;
    while (i < line.size() && is_ascii_space(line[i])) {
      ++i;
    }
    if (i == line.size()) {
      return NO_CODE;  // no tokens
    }
    const std::size_t start = i;
    while (i < line.size() && !is_ascii_space(line[i])) {
      if (static_cast<unsigned char>(line[i]) >= 0x80) {
        cut();
        return tokens_.empty() ? NO_CODE : general(tokens_.front());
      }
      ++i;
    }
    return parse_code(line.substr(start, i - start));
  }

  Tokens tokens() {
    if (!full_) {
      cut();
    }
    return tokens_;
  }

 private:
  static bool is_ascii_space(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

  // The row code of nearly every line: a few plain digits. Anything unusual
  // goes to the general parser, which gives the same answer.
  static std::int32_t general(std::string_view t) noexcept {
    const auto v = text::parse_u16(t);
    return v ? static_cast<std::int32_t>(*v) : NO_CODE;
  }
  static std::int32_t parse_code(std::string_view t) noexcept {
    if (t.empty() || t.size() > 4) {
      return general(t);
    }
    std::int32_t v = 0;
    for (const char c : t) {
      if (c < '0' || c > '9') {
        return general(t);
      }
      v = v * 10 + (c - '0');
    }
    return v;
  }

  void cut() {
    full_ = true;
    if (text::is_valid_utf8(line_)) {
      text::split_tokens(line_, tokens_);
    } else {
      decoded_ = text::decode_utf8_lossy(line_);
      text::split_tokens(decoded_, tokens_);
    }
  }

  std::string_view line_;
  std::string decoded_;
  std::vector<std::string_view> tokens_;
  bool full_ = false;
};

void count_bad(AptScanStats& stats, std::uint16_t code) {
  ++stats.bad_rows;
  if (stats.bad_row_samples.size() < AptScanStats::MAX_SAMPLES) {
    stats.bad_row_samples.push_back(BadRowSample{stats.lines, code});
  }
}

}  // namespace

const AptFrequency* AptAirport::frequency_of_kind(FrequencyKind k) const noexcept {
  for (const AptFrequency& f : frequencies) {
    if (f.kind == k) {
      return &f;
    }
  }
  return nullptr;
}

std::uint8_t width_class(std::string_view t) noexcept {
  t = text::trim(t);
  if (t.size() != 1) {
    return WIDTH_CLASS_NONE;
  }
  char c = t.front();
  if (c >= 'a' && c <= 'z') {
    c = static_cast<char>(c - 'a' + 'A');
  }
  if (c >= 'A' && c <= 'F') {
    return static_cast<std::uint8_t>(c - 'A');
  }
  return WIDTH_CLASS_NONE;
}

std::optional<AptRunwayEnd> parse_runway_end(Tokens t, std::size_t k) {
  if (k == 0 || t.size() < k + 2) {
    return std::nullopt;
  }
  const std::string_view designator = t[k - 1];
  const std::size_t chars = code_point_count(designator);
  if (chars < 1 || chars > 3) {
    return std::nullopt;
  }
  const auto pos = position_at(t, k);
  if (!pos) {
    return std::nullopt;
  }
  AptRunwayEnd end;
  end.designator = std::string(designator);
  end.lat = pos->lat;
  end.lon = pos->lon;
  if (t.size() >= k + 3) {
    if (const auto d = text::parse_double(t[k + 2]); d && std::isfinite(*d) && *d >= 0.0 && *d <= 10000.0) {
      end.displaced_threshold_m = *d;
    }
  }
  return end;
}

std::optional<AptAirport> start_apt_airport(std::optional<AptAirport>& open, Tokens t, std::uint16_t code) {
  std::optional<AptAirport> previous = std::move(open);
  open.emplace();
  AptAirport& a = *open;
  a.kind = code == 16 ? AirportKind::seaplane_base : code == 17 ? AirportKind::heliport : AirportKind::airport;
  if (t.size() >= 5) {
    a.ident = std::string(t[4]);
    a.name = join_from(t, 5);
  }
  if (t.size() >= 2) {
    if (const auto e = text::parse_double(t[1]); e && std::isfinite(*e) && std::fabs(*e) < 100000.0) {
      a.elevation_ft = common::saturating_cast<std::int32_t>(*e);
    }
  }
  return previous;
}

bool is_applied_row_code(std::uint16_t code) noexcept {
  return code == 14 || code == 100 || code == 1201 || code == 1202 || code == 1300 || code == 1301 || code == 1302 ||
         (code >= 50 && code <= 56) || (code >= 1050 && code <= 1056);
}

bool apply_apt_row(AptAirport* open, Tokens t, std::uint16_t code) {
  if (open == nullptr || !is_applied_row_code(code)) {
    return true;
  }
  AptAirport& a = *open;
  bool ok = true;
  if (code == 14) {
    ok = apply_tower(a, t);
  } else if (code == 100) {
    ok = apply_runway(a, t);
  } else if (code == 1201) {
    ok = apply_taxi_node(a, t);
  } else if (code == 1202) {
    ok = apply_taxi_edge(a, t);
  } else if (code == 1300) {
    ok = apply_start_location(a, t);
  } else if (code == 1301) {
    apply_start_details(a, t);
  } else if (code == 1302) {
    apply_metadata(a, t);
  } else {
    ok = apply_frequency(a, t, code);
  }
  a.after_start_location = code == 1300 && ok;
  return ok;
}

namespace {

std::expected<AptScanStats, IoError> scan_lines(detail::LineReader& lines, const AptSink& sink) {
  RowCutter cutter;
  AptScanStats stats;
  std::optional<AptAirport> open;
  std::uint64_t open_offset = 0;
  std::uint64_t offset = 0;
  while (true) {
    auto next = lines.next();
    if (!next) {
      return std::unexpected(std::move(next.error()));
    }
    if (!next->has_value()) {
      break;
    }
    const std::string_view line = **next;
    const std::uint64_t line_offset = offset;
    offset += line.size();
    ++stats.lines;
    const std::int32_t raw_code = cutter.code(line);
    if (raw_code == RowCutter::NO_CODE) {
      continue;
    }
    const auto code = static_cast<std::uint16_t>(raw_code);
    if (is_header_code(code)) {
      auto finished = start_apt_airport(open, cutter.tokens(), code);
      if (finished) {
        finished->after_start_location = false;
        ++stats.airports;
        sink(std::move(*finished), open_offset, line_offset - open_offset);
      }
      open_offset = line_offset;
    } else if (code == END_CODE) {
      break;
    } else if (is_applied_row_code(code)) {
      if (!apply_apt_row(open ? &*open : nullptr, cutter.tokens(), code)) {
        count_bad(stats, code);
      }
    } else {
      ++stats.ignored_rows;
    }
  }
  if (open) {
    open->after_start_location = false;
    ++stats.airports;
    sink(std::move(*open), open_offset, offset - open_offset);
  }
  return stats;
}

}  // namespace

std::expected<AptScanStats, IoError> scan_apt_file(ByteReader& reader, const AptSink& sink, std::size_t buffer_bytes) {
  detail::LineReader lines(reader, buffer_bytes);
  return scan_lines(lines, sink);
}

std::expected<AptScanStats, IoError> scan_apt_file(ByteReader& reader, const AptSink& sink, std::span<char> buffer) {
  if (buffer.size() < 64) {
    return scan_apt_file(reader, sink, std::size_t{64});
  }
  detail::LineReader lines(reader, buffer);
  return scan_lines(lines, sink);
}

std::expected<AptBlock, IoError> read_apt_block(ByteReader& reader, std::size_t buffer_bytes) {
  detail::LineReader lines(reader, buffer_bytes);
  RowCutter cutter;
  AptBlock block;
  while (true) {
    auto next = lines.next();
    if (!next) {
      return std::unexpected(std::move(next.error()));
    }
    if (!next->has_value()) {
      break;
    }
    ++block.stats.lines;
    const std::int32_t raw_code = cutter.code(**next);
    if (raw_code == RowCutter::NO_CODE) {
      continue;
    }
    const auto code = static_cast<std::uint16_t>(raw_code);
    if (is_header_code(code)) {
      if (block.airport) {
        break;
      }
      (void)start_apt_airport(block.airport, cutter.tokens(), code);
      ++block.stats.airports;
    } else if (code == END_CODE) {
      break;
    } else if (is_applied_row_code(code)) {
      if (!apply_apt_row(block.airport ? &*block.airport : nullptr, cutter.tokens(), code)) {
        count_bad(block.stats, code);
      }
    } else {
      ++block.stats.ignored_rows;
    }
  }
  if (block.airport) {
    block.airport->after_start_location = false;
  }
  return block;
}

std::optional<LatLon> airport_reference_point(const AptAirport& a) noexcept {
  if (a.tower) {
    return LatLon{a.tower->lat, a.tower->lon};
  }
  if (!a.runways.empty()) {
    const AptRunway& r = a.runways.front();
    return checked_position((r.ends[0].lat + r.ends[1].lat) / 2.0, (r.ends[0].lon + r.ends[1].lon) / 2.0);
  }
  if (!a.start_locations.empty()) {
    return LatLon{a.start_locations.front().lat, a.start_locations.front().lon};
  }
  if (!a.taxi_nodes.empty()) {
    return LatLon{a.taxi_nodes.front().lat, a.taxi_nodes.front().lon};
  }
  return std::nullopt;
}

double runway_true_heading(const AptRunway& r, bool reverse) noexcept {
  const AptRunwayEnd& from = reverse ? r.ends[1] : r.ends[0];
  const AptRunwayEnd& to = reverse ? r.ends[0] : r.ends[1];
  return initial_bearing_deg(from.lat, from.lon, to.lat, to.lon);
}

}  // namespace avrel::navdata
