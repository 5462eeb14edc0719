#include <avrel/navdata/apt.hpp>
#include <avrel/navdata/text.hpp>

#include <avrel/common/saturating_cast.hpp>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// The line pass also comes in a form for processors with 64-byte registers,
// chosen at run time.
#define AVREL_NAVDATA_WIDE_LINES 1
#endif

#include "bulk_text.hpp"
#include "line_reader.hpp"

namespace avrel::navdata {

namespace {

using Tokens = std::span<const std::string_view>;

// text::parse_u32, with plain digit runs that cannot overflow read directly.
[[gnu::always_inline]] inline std::optional<std::uint32_t> read_u32(std::string_view t) noexcept {
  if (!t.empty() && t.size() <= 9) {
    std::uint32_t v = 0;
    bool digits = true;
    for (const char c : t) {
      const auto d = static_cast<std::uint32_t>(static_cast<unsigned char>(c)) - static_cast<std::uint32_t>('0');
      digits &= d <= 9U;
      v = v * 10U + d;
    }
    if (digits) {
      return v;
    }
  }
  return text::parse_u32(t);
}

// Whether a coordinate text reads as a finite number of at most `limit`
// degrees either way, settled from its shape when it is a plain decimal
// ("-34.8222", "58"); none when only reading the number can tell.
[[gnu::always_inline]] inline std::optional<bool> coordinate_in_range_by_shape(std::string_view t, std::uint32_t limit) noexcept {
  std::size_t i = !t.empty() && t.front() == '-' ? 1 : 0;
  std::uint32_t whole = 0;
  const std::size_t digits_from = i;
  while (i < t.size() && i - digits_from < 4 && t[i] >= '0' && t[i] <= '9') {
    whole = whole * 10U + static_cast<std::uint32_t>(t[i] - '0');
    ++i;
  }
  if (i == digits_from || i - digits_from > 3) {
    return std::nullopt;
  }
  if (i < t.size()) {
    if (t[i] != '.' || i + 1 == t.size()) {
      return std::nullopt;
    }
    for (std::size_t k = i + 1; k < t.size(); ++k) {
      if (t[k] < '0' || t[k] > '9') {
        return std::nullopt;
      }
    }
  }
  if (whole == limit) {
    return std::nullopt;  // 90.000... and 90.5 differ only after the point
  }
  return whole < limit;
}

std::optional<LatLon> position_at(Tokens t, std::size_t first_index);

// position_at(...).has_value(), without reading the numbers when their shape settles it.
[[gnu::always_inline]] inline bool has_position_at(Tokens t, std::size_t first_index) {
  if (t.size() <= first_index + 1) {
    return false;
  }
  const auto lat = coordinate_in_range_by_shape(t[first_index], 90);
  const auto lon = coordinate_in_range_by_shape(t[first_index + 1], 180);
  if (lat && lon) {
    return *lat && *lon;
  }
  return position_at(t, first_index).has_value();
}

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

std::optional<AptTower> read_tower(Tokens t) {
  if (t.size() < 3) {
    return std::nullopt;
  }
  const auto pos = position_at(t, 1);
  if (!pos) {
    return std::nullopt;
  }
  double height = 0.0;
  if (t.size() >= 4) {
    if (const auto h = text::parse_double(t[3]); h && std::isfinite(*h)) {
      height = *h;
    }
  }
  return AptTower{pos->lat, pos->lon, height};
}

bool apply_tower(AptAirport& a, Tokens t) {
  auto tower = read_tower(t);
  if (!tower) {
    return false;
  }
  a.tower = *tower;
  return true;
}

struct FrequencyCheck {
  std::uint32_t khz;
  FrequencyKind kind;
};

// The checks of a frequency row without its name.
std::optional<FrequencyCheck> check_frequency(Tokens t, std::uint16_t code) {
  if (t.size() < 2) {
    return std::nullopt;
  }
  const auto raw = read_u32(t[1]);
  if (!raw) {
    return std::nullopt;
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
    return std::nullopt;
  }
  return FrequencyCheck{static_cast<std::uint32_t>(khz), kind};
}

bool apply_frequency(AptAirport& a, Tokens t, std::uint16_t code) {
  const auto f = check_frequency(t, code);
  if (!f) {
    return false;
  }
  a.frequencies.push_back(AptFrequency{join_from(t, 2), f->khz, f->kind});
  return true;
}

std::optional<AptRunway> read_runway(Tokens t) {
  if (t.size() < 3) {
    return std::nullopt;
  }
  const auto width = text::parse_double(t[1]);
  if (!width || !std::isfinite(*width) || *width <= 0.0 || *width >= 10000.0) {
    return std::nullopt;
  }
  const auto surface = read_u32(t[2]);
  if (!surface || *surface > 255U) {
    return std::nullopt;
  }
  auto first = parse_runway_end(t, 9);
  auto second = parse_runway_end(t, 18);
  if (!first || !second) {
    return std::nullopt;
  }
  if (!(distance_m(first->lat, first->lon, second->lat, second->lon) >= 1.0)) {
    return std::nullopt;
  }
  AptRunway r;
  r.ends = {std::move(*first), std::move(*second)};
  r.width_m = *width;
  r.surface = static_cast<std::uint8_t>(*surface);
  return r;
}

bool apply_runway(AptAirport& a, Tokens t) {
  auto r = read_runway(t);
  if (!r) {
    return false;
  }
  a.runways.push_back(std::move(*r));
  return true;
}

struct TaxiNodeCheck {
  std::uint32_t id;
  TaxiNodeUsage usage;
};

// The checks of a taxi node row without its name; when it passes,
// position_at(t, 1) has a value.
[[gnu::always_inline]] inline std::optional<TaxiNodeCheck> check_taxi_node(Tokens t) {
  if (t.size() < 5) {
    return std::nullopt;
  }
  if (!has_position_at(t, 1)) {
    return std::nullopt;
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
    return std::nullopt;
  }
  const auto id = read_u32(t[4]);
  if (!id) {
    return std::nullopt;
  }
  return TaxiNodeCheck{*id, usage};
}

bool apply_taxi_node(AptAirport& a, Tokens t) {
  const auto c = check_taxi_node(t);
  if (!c) {
    return false;
  }
  const LatLon pos = *position_at(t, 1);
  AptTaxiNode n;
  if (t.size() >= 6) {
    n.name = std::string(t[5]);
  }
  n.lat = pos.lat;
  n.lon = pos.lon;
  n.id = c->id;
  n.usage = c->usage;
  a.taxi_nodes.push_back(std::move(n));
  return true;
}

// The checks of a taxi edge row; its name is left empty.
[[gnu::always_inline]] inline std::optional<AptTaxiEdge> check_taxi_edge(Tokens t) {
  if (t.size() < 5) {
    return std::nullopt;
  }
  const auto from = read_u32(t[1]);
  const auto to = read_u32(t[2]);
  if (!from || !to || *from == *to) {
    return std::nullopt;
  }
  AptTaxiEdge e;
  if (t[3] == "oneway") {
    e.one_way = true;
  } else if (t[3] != "twoway") {
    return std::nullopt;
  }
  const std::string_view type = t[4];
  if (type == "runway") {
    e.is_runway = true;
    e.width_class = WIDTH_CLASS_NONE;
  } else if (type.size() >= 7 && type.starts_with("taxiway")) {
    e.width_class = type.starts_with("taxiway_") ? width_class(type.substr(8)) : WIDTH_CLASS_NONE;
  } else {
    return std::nullopt;
  }
  e.from = *from;
  e.to = *to;
  return e;
}

bool apply_taxi_edge(AptAirport& a, Tokens t) {
  auto checked = check_taxi_edge(t);
  if (!checked) {
    return false;
  }
  AptTaxiEdge& e = *checked;
  if (std::string name = join_from(t, 5); !name.empty()) {
    e.name = std::move(name);
  }
  a.taxi_edges.push_back(std::move(e));
  return true;
}

struct StartLocationCheck {
  LatLon pos;
  double heading_deg;
  StartLocationKind kind;
};

// The checks of a start location row without its texts.
std::optional<StartLocationCheck> check_start_location(Tokens t) {
  const auto pos = position_at(t, 1);
  if (!pos || t.size() < 4) {
    return std::nullopt;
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
    return std::nullopt;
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
    return std::nullopt;
  }
  return StartLocationCheck{*pos, heading, kind};
}

bool apply_start_location(AptAirport& a, Tokens t) {
  const auto c = check_start_location(t);
  if (!c) {
    return false;
  }
  AptStartLocation s;
  s.lat = c->pos.lat;
  s.lon = c->pos.lon;
  s.heading_deg = c->heading_deg;
  s.kind = c->kind;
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
  RowCutter() = default;
  explicit RowCutter(bool wide_registers) {
#if defined(AVREL_NAVDATA_WIDE_LINES)
    wide_ = wide_ && wide_registers;
#else
    (void)wide_registers;
#endif
  }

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

  // A line whose row code the caller has already read (a plain ASCII first token).
  void known(std::string_view line) noexcept {
    full_ = false;
    line_ = line;
  }

  // The first `limit` tokens (up to 8), or all when there are fewer: enough
  // for a check that looks no further, read only as far as they reach.
  Tokens first_tokens(int limit) {
    if (!full_) {
#if defined(AVREL_NAVDATA_WIDE_LINES)
      const int n = wide_ && line_.size() <= 64 ? first_ascii_tokens_wide(line_, prefix_.data(), limit)
                                                 : detail::first_ascii_tokens(line_, prefix_.data(), limit);
#else
      const int n = detail::first_ascii_tokens(line_, prefix_.data(), limit);
#endif
      if (n >= 0) {
        return Tokens(prefix_.data(), static_cast<std::size_t>(n));
      }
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
    if (detail::split_ascii_tokens(line_, tokens_)) {
      return;
    }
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
  std::array<std::string_view, 8> prefix_;
  bool full_ = false;
#if defined(AVREL_NAVDATA_WIDE_LINES)
  static int first_ascii_tokens_wide(std::string_view s, std::string_view* out, int limit);
  bool wide_ = __builtin_cpu_supports("avx512bw") != 0;
#endif
};

#if defined(AVREL_NAVDATA_WIDE_LINES)
// detail::first_ascii_tokens for a line of at most 64 bytes in one register.
// The masked load reads only the line's own bytes.
__attribute__((target("avx512f,avx512bw,bmi,bmi2"))) int RowCutter::first_ascii_tokens_wide(std::string_view s,
                                                                                          std::string_view* out,
                                                                                          int limit) {
  const std::size_t n = s.size();
  const std::uint64_t valid = n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
  const __m512i v = _mm512_maskz_loadu_epi8(valid, s.data());
  const std::uint64_t space =
      _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(' ')) |
      _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(0x09)), _mm512_set1_epi8(4));
  const std::uint64_t high = _mm512_movepi8_mask(v) & valid;
  const std::uint64_t token_bits = ~space & valid;
  std::uint64_t changes = (token_bits ^ (token_bits << 1)) & valid;
  // Changes before the first high byte are safe to take.
  const std::uint64_t safe = high == 0 ? valid : (high & (0 - high)) - 1;
  int count = 0;
  while ((changes & safe) != 0) {
    const auto start = static_cast<std::size_t>(std::countr_zero(changes));
    changes &= changes - 1;
    if ((changes & safe) == 0) {
      if (high != 0) {
        return -1;  // the token runs into a byte the Unicode-aware split must see
      }
      out[count++] = s.substr(start);  // runs to the end of the line
      return count;
    }
    const auto stop = static_cast<std::size_t>(std::countr_zero(changes));
    changes &= changes - 1;
    out[count++] = std::string_view(s.data() + start, stop - start);
    if (count == limit) {
      return count;
    }
  }
  return high != 0 ? -1 : count;
}
#endif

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

namespace {

// The aerodrome being summarised, with what its reference point needs.
struct SummaryState {
  AptSummary summary;
  std::optional<LatLon> tower;  // the last good row 14, as the record keeps it
  bool has_runway = false;
  std::optional<LatLon> runway_midpoint;  // of the first good runway
  std::optional<LatLon> first_stand;
  std::optional<LatLon> first_node;

  AptSummary finish() {
    // The order of airport_reference_point.
    summary.reference = tower ? tower : has_runway ? runway_midpoint : first_stand ? first_stand : first_node;
    return std::move(summary);
  }
};

// What apply_apt_row would answer for this row, noting only what the summary
// keeps. Each check is handed as many tokens as it looks at.
[[gnu::always_inline]] inline bool summarise_row(SummaryState& s, RowCutter& cutter, std::uint16_t code) {
  switch (code) {
    case 14: {
      const auto tower = read_tower(cutter.first_tokens(4));
      if (tower) {
        s.tower = LatLon{tower->lat, tower->lon};
      }
      return tower.has_value();
    }
    case 100: {
      const auto r = read_runway(cutter.tokens());
      if (r && !s.has_runway) {
        s.has_runway = true;
        s.runway_midpoint =
            checked_position((r->ends[0].lat + r->ends[1].lat) / 2.0, (r->ends[0].lon + r->ends[1].lon) / 2.0);
      }
      return r.has_value();
    }
    case 1201: {
      const Tokens t = cutter.first_tokens(5);
      const bool ok = check_taxi_node(t).has_value();
      if (ok && s.summary.taxi_nodes++ == 0) {
        s.first_node = position_at(t, 1);
      }
      return ok;
    }
    case 1202: {
      const bool ok = check_taxi_edge(cutter.first_tokens(5)).has_value();
      s.summary.taxi_edges += ok ? 1U : 0U;
      return ok;
    }
    case 1300: {
      const auto c = check_start_location(cutter.first_tokens(5));
      if (c && !s.first_stand) {
        s.first_stand = c->pos;
      }
      return c.has_value();
    }
    case 1301:
    case 1302:
      return true;  // these rows never fail, and the summary keeps nothing of them
    default: {
      const auto f = check_frequency(cutter.first_tokens(2), code);
      if (f && f->kind == FrequencyKind::tower) {
        s.summary.has_tower_frequency = true;
      }
      return f.has_value();
    }
  }
}

// Whether a line whose first four bytes are b0..b3 (zero past the input)
// can be passed over: its first token can only be a row code that no summary
// reads. The codes a summary reads are 1, 14, 16, 17, 50-56, 99, 100,
// 1050-1056, 1201, 1202 and 1300; a first token that begins, say, "11" or
// "15" or "120" then a 4 can be none of them. Every other line goes through
// the careful row-code reading, so this test may let through more than it
// must, never less. It never looks past a line's "\n": once a byte fails to
// continue the pattern, the answer is settled.
[[gnu::always_inline]] inline bool passes_over(std::uint32_t w) noexcept {
  const std::uint32_t b0 = w & 0xFFU;
  const std::uint32_t b1 = (w >> 8) & 0xFFU;
  const std::uint32_t b2 = (w >> 16) & 0xFFU;
  const std::uint32_t b3 = w >> 24;
  auto in = [](std::uint32_t b, char lo, char hi) {
    return b - static_cast<std::uint32_t>(lo) <= static_cast<std::uint32_t>(hi - lo);
  };
  const bool one = b0 == '1';
  const bool a = in(b0, '2', '8') && b0 != '5';
  const bool b = one && (b1 == '1' || b1 == '5' || in(b1, '8', '9'));
  const bool c = one && b1 == '2' && !(b2 == '0' && (b3 == '1' || b3 == '2'));
  const bool d = one && b1 == '3' && !(b2 == '0' && b3 == '0');
  const bool e = one && b1 == '0' && !((b2 == '0' && !in(b3, '0', '9')) || (b2 == '5' && in(b3, '0', '6')));
  const bool f = one && (b1 == '4' || in(b1, '6', '7')) && in(b2, '0', '9');
  const bool g = b0 == '5' && in(b1, '0', '9') && (in(b1, '7', '9') || in(b2, '0', '9'));
  return a | b | c | d | e | f | g;
}

class SummaryScanner {
 public:
  SummaryScanner(const AptSummarySink& sink, bool wide_registers) : sink_(sink), cutter_(wide_registers) {
#if defined(AVREL_NAVDATA_WIDE_LINES)
    wide_ = wide_ && wide_registers;
#endif
  }

  // One line (its "\n" included when it has one), the file offset of its
  // first byte and its number from 1. False at the end marker.
  bool line(std::string_view line, std::uint64_t offset, std::uint64_t number) {
    stats_.lines = number;
    // Taxi rows are most of the lines read: "1201 " and "1202 " settle the code.
    if (line.size() > 5 && open_ && line[0] == '1' && line[1] == '2' && line[2] == '0' &&
        (line[3] == '1' || line[3] == '2') && (line[4] == ' ' || (line[4] >= '\t' && line[4] <= '\r'))) {
      const auto code = static_cast<std::uint16_t>(line[3] == '1' ? 1201 : 1202);
      cutter_.known(line);
      if (!summarise_row(*open_, cutter_, code)) {
        count_bad(stats_, code);
      }
      return true;
    }
    const std::int32_t raw_code = cutter_.code(line);
    if (raw_code == RowCutter::NO_CODE) {
      return true;
    }
    const auto code = static_cast<std::uint16_t>(raw_code);
    if (is_header_code(code)) {
      close(offset);
      open_.emplace();
      open_offset_ = offset;
      const Tokens t = cutter_.tokens();
      AptSummary& a = open_->summary;
      a.kind = code == 16 ? AirportKind::seaplane_base : code == 17 ? AirportKind::heliport : AirportKind::airport;
      if (t.size() >= 5) {
        a.ident = std::string(t[4]);
        a.name = join_from(t, 5);
      }
    } else if (code == END_CODE) {
      return false;
    } else if (open_ && is_applied_row_code(code)) {
      if (!summarise_row(*open_, cutter_, code)) {
        count_bad(stats_, code);
      }
    }
    return true;
  }

  // Every complete line in buf[from, end), numbered on from `lines`; the
  // position after the last "\n", or none when the end marker was met (then
  // `stop` is the file offset just past it).
  std::optional<std::size_t> lines_in(const char* buf, std::size_t from, std::size_t end, std::uint64_t base,
                                      std::uint64_t& lines, std::uint64_t& stop) {
#if defined(AVREL_NAVDATA_WIDE_LINES)
    if (wide_) {
      // Only complete lines: up to the last newline (found from the end, so
      // only the partial last line is looked at).
      std::size_t limit = end;
      while (limit > from && buf[limit - 1] != '\n') {
        --limit;
      }
      if (limit == from) {
        return from;
      }
      WideCall call{this, buf, base, &lines, &stop};
      return wide_line_pass(call, from, limit, end) ? std::optional<std::size_t>(limit) : std::nullopt;
    }
#endif
    return lines_in_batches(buf, from, end, base, lines, stop);
  }

#if defined(AVREL_NAVDATA_WIDE_LINES)
  // What the wide pass calls back into.
  struct WideCall {
    SummaryScanner* scanner;
    const char* buf;
    std::uint64_t base;
    std::uint64_t* lines;
    std::uint64_t* stop;
    bool line(std::size_t first, std::size_t newline, std::uint64_t number) {
      if (!scanner->line(std::string_view(buf + first, newline + 1 - first), base + first, number)) {
        *lines = number;
        *stop = base + newline + 1;
        return false;
      }
      return true;
    }
  };
  static bool wide_line_pass(WideCall& call, std::size_t from, std::size_t limit, std::size_t end);
  bool wide_ = __builtin_cpu_supports("avx512bw") != 0;
#endif

  // lines_in for any processor, in batches: first the newline positions, then
  // which lines need reading, then those lines, each step without a branch
  // per line that the processor would guess wrong.
  std::optional<std::size_t> lines_in_batches(const char* buf, std::size_t from, std::size_t end,
                                              std::uint64_t base, std::uint64_t& lines, std::uint64_t& stop) {
    std::size_t start = from;
    for (std::size_t batch = from; batch < end; batch += BATCH_BYTES) {
      const std::size_t batch_end = end - batch < BATCH_BYTES ? end : batch + BATCH_BYTES;
      std::uint32_t* nl = newlines_.data();
      std::size_t count = 0;
      for (std::size_t group = batch; group < batch_end; group += 64) {
        std::uint64_t mask;
        if (batch_end - group >= 64) {
          mask = detail::newline_mask64(buf + group);
        } else {
          char tail[64] = {};
          std::memcpy(tail, buf + group, batch_end - group);
          mask = detail::newline_mask64(tail);
        }
        const auto in_group = static_cast<std::size_t>(detail::count_bits(mask));
        const auto offset = static_cast<std::uint32_t>(group);
        // Four positions written whatever the count: most groups hold fewer.
        for (std::size_t k = 0; k < 4; ++k) {
          nl[count + k] = offset + static_cast<std::uint32_t>(std::countr_zero(mask));
          mask &= mask - 1;
        }
        for (std::size_t k = 4; k < in_group; ++k) {
          nl[count + k] = offset + static_cast<std::uint32_t>(std::countr_zero(mask));
          mask &= mask - 1;
        }
        count += in_group;
      }
      // Which of these lines need reading.
      std::uint32_t* picked = picked_.data();
      std::size_t picks = 0;
      std::size_t line_start = start;
      for (std::size_t k = 0; k < count; ++k) {
        std::uint32_t w = 0;
        if (end - line_start >= 4) [[likely]] {
          std::memcpy(&w, buf + line_start, 4);
        } else {
          for (std::size_t b = 0; b < end - line_start; ++b) {
            w |= static_cast<std::uint32_t>(static_cast<unsigned char>(buf[line_start + b])) << (8 * b);
          }
        }
        picked[picks] = static_cast<std::uint32_t>(k);
        picks += passes_over(w) ? 0U : 1U;
        line_start = nl[k] + std::size_t{1};
      }
      for (std::size_t p = 0; p < picks; ++p) {
        const std::size_t k = picked[p];
        const std::size_t first = k == 0 ? start : nl[k - 1] + std::size_t{1};
        const std::string_view text(buf + first, nl[k] + std::size_t{1} - first);
        if (!line(text, base + first, lines + k + 1)) {
          lines += k + 1;
          stop = base + nl[k] + 1;
          return std::nullopt;
        }
      }
      lines += count;
      if (count != 0) {
        start = nl[count - 1] + std::size_t{1};
      }
    }
    return start;
  }

  AptScanStats finish(std::uint64_t end_offset, std::uint64_t lines) {
    stats_.lines = lines;
    close(end_offset);
    return std::move(stats_);
  }

 private:
  void close(std::uint64_t offset) {
    if (open_) {
      ++stats_.airports;
      sink_(open_->finish(), open_offset_, offset - open_offset_);
      open_.reset();
    }
  }

  static constexpr std::size_t BATCH_BYTES = 4096;

  const AptSummarySink& sink_;
  RowCutter cutter_;
  // Newline positions of one batch (3 spare for the four written per group)
  // and the lines of it that need reading.
  std::vector<std::uint32_t> newlines_ = std::vector<std::uint32_t>(BATCH_BYTES + 4);
  std::vector<std::uint32_t> picked_ = std::vector<std::uint32_t>(BATCH_BYTES);
  AptScanStats stats_;
  std::optional<SummaryState> open_;
  std::uint64_t open_offset_ = 0;
};

}  // namespace

#if defined(AVREL_NAVDATA_WIDE_LINES)
// The line pass with 64-byte registers: per group of 64 bytes, the newline
// mask and which line starts passes_over() lets go, both without a step per
// line; only the lines left are visited. Same answers as lines_in_batches.
__attribute__((target("avx512f,avx512bw,popcnt,bmi,bmi2"))) bool SummaryScanner::wide_line_pass(
    WideCall& call, std::size_t from, std::size_t limit, std::size_t end) {
  const char* const buf = call.buf;
  std::uint64_t lines = *call.lines;
  std::uint64_t carry = 1;  // `from` starts a line
  bool pending = false;
  std::size_t pending_start = 0;
  std::uint64_t pending_number = 0;
  alignas(64) char tail[192];
  for (std::size_t g = from; g < limit; g += 64) {
    const char* p = buf + g;
    if (end - g < 67) {
      // The last group: its bytes and zeros after them, so no load leaves the data.
      std::memset(tail, 0, sizeof tail);
      std::memcpy(tail, p, end - g);
      p = tail;
    }
    const __m512i v0 = _mm512_loadu_si512(p);
    const __m512i v1 = _mm512_loadu_si512(p + 1);
    const std::uint64_t valid = limit - g >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << (limit - g)) - 1;
    const std::uint64_t nl = _mm512_cmpeq_epi8_mask(v0, _mm512_set1_epi8('\n')) & valid;
    // The bulk of passes_over() in few steps: lines whose code begins with
    // 2, 3, 4, 6, 7, 8 or "11" (most pavement and line-marking rows). The
    // rest of the line starts get passes_over() itself.
    const std::uint64_t first_digit_2_to_8 =
        _mm512_cmple_epu8_mask(_mm512_sub_epi8(v0, _mm512_set1_epi8('2')), _mm512_set1_epi8(6));
    const std::uint64_t five = _mm512_cmpeq_epi8_mask(v0, _mm512_set1_epi8('5'));
    const std::uint64_t eleven =
        _mm512_cmpeq_epi8_mask(v0, _mm512_set1_epi8('1')) & _mm512_cmpeq_epi8_mask(v1, _mm512_set1_epi8('1'));
    const std::uint64_t skip = (first_digit_2_to_8 & ~five) | eleven;
    const std::uint64_t starts = ((nl << 1) | carry) & valid;
    carry = nl >> 63;
    // A line picked in an earlier group ends at this group's first newline.
    if (pending && nl != 0) {
      pending = false;
      if (!call.line(pending_start, g + static_cast<std::size_t>(std::countr_zero(nl)), pending_number)) {
        return false;
      }
    }
    std::uint64_t pick = starts & ~skip;
    while (pick != 0) {
      const auto bit = static_cast<unsigned>(std::countr_zero(pick));
      pick &= pick - 1;
      std::uint32_t w;
      std::memcpy(&w, p + bit, 4);  // p has at least 67 readable bytes
      if (passes_over(w)) {
        continue;
      }
      const std::uint64_t after = nl & (~std::uint64_t{0} << bit);
      const std::uint64_t number =
          lines + static_cast<std::uint64_t>(__builtin_popcountll(nl & ((std::uint64_t{1} << bit) - 1))) + 1;
      if (after == 0) {
        // The group's last line runs on; `limit` ends on a newline, so one comes.
        pending = true;
        pending_start = g + bit;
        pending_number = number;
        break;
      }
      if (!call.line(g + bit, g + static_cast<std::size_t>(std::countr_zero(after)), number)) {
        return false;
      }
    }
    lines += static_cast<std::uint64_t>(__builtin_popcountll(nl));
  }
  *call.lines = lines;
  return true;
}
#endif

AptSummary summarise_apt_airport(const AptAirport& a) {
  AptSummary s;
  s.ident = a.ident;
  s.name = a.name;
  s.kind = a.kind;
  s.reference = airport_reference_point(a);
  s.taxi_nodes = a.taxi_nodes.size();
  s.taxi_edges = a.taxi_edges.size();
  s.has_tower_frequency = a.frequency_of_kind(FrequencyKind::tower) != nullptr;
  return s;
}

std::expected<AptScanStats, IoError> scan_apt_summaries(ByteReader& reader, const AptSummarySink& sink,
                                                        std::span<char> buffer, bool wide_registers) {
  char small[64];
  if (buffer.size() < 64) {
    buffer = std::span<char>(small, sizeof small);
  }
  char* const buf = buffer.data();
  // Positions inside the buffer are kept in 32 bits.
  const std::size_t capacity = buffer.size() < (std::size_t{1} << 31) ? buffer.size() : std::size_t{1} << 31;
  SummaryScanner scanner(sink, wide_registers);
  std::size_t end = 0;        // bytes held in buf
  std::uint64_t base = 0;     // file offset of buf[0]
  std::uint64_t lines = 0;
  std::uint64_t stop = 0;
  // A line longer than the buffer is gathered here.
  std::string long_line;
  std::uint64_t long_offset = 0;
  bool spilling = false;
  while (true) {
    auto n = reader.read(std::span<char>(buf + end, capacity - end));
    if (!n) {
      return std::unexpected(std::move(n.error()));
    }
    const bool eof = *n == 0;
    end += *n;
    std::size_t pos = 0;
    if (spilling) {
      const char* nl = detail::find_newline(buf, end);
      if (nl == nullptr && !eof) {
        long_line.append(buf, end);
        base += end;
        end = 0;
        continue;
      }
      const std::size_t len = nl != nullptr ? static_cast<std::size_t>(nl - buf) + 1 : end;
      long_line.append(buf, len);
      spilling = false;
      pos = len;
      ++lines;
      if (!scanner.line(long_line, long_offset, lines)) {
        return scanner.finish(long_offset + long_line.size(), lines);
      }
    }
    const auto after = scanner.lines_in(buf, pos, end, base, lines, stop);
    if (!after) {
      return scanner.finish(stop, lines);
    }
    pos = *after;
    if (eof) {
      if (pos < end) {
        ++lines;
        (void)scanner.line(std::string_view(buf + pos, end - pos), base + pos, lines);
      }
      return scanner.finish(base + end, lines);
    }
    if (pos == 0 && end == capacity) {
      long_line.assign(buf, end);
      long_offset = base;
      spilling = true;
      base += end;
      end = 0;
    } else {
      std::memmove(buf, buf + pos, end - pos);
      base += pos;
      end -= pos;
    }
  }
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
