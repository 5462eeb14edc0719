#include <avrel/navdata/apt.hpp>
#include <avrel/navdata/text.hpp>

#include <avrel/common/saturating_cast.hpp>

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(AVREL_NAVDATA_PORTABLE_WIDE)
// A test build (navdata_portable_test): the 64-byte forms below in SIMDe's
// portable C, so that they run on any processor, taken while the test says
// (testing::use_wide_registers) instead of when the processor has them.
#include <simde/x86/avx512.h>

#define AVREL_NAVDATA_WIDE_LINES 1
#define AVREL_WIDE_TARGET(features)
#define AVREL_WIDE_ON_THIS_PROCESSOR() (::avrel::navdata::testing::wide_registers_taken())
#define AVREL_WIDE_FORM_RAN() (::avrel::navdata::testing::count_wide_form())
// The names the kernels use, as SIMDe's own (its aliases, in 0.7.4, clash with
// clang 16's types and miscount one mask compare's arguments), and two it lacks.
#define __m512i simde__m512i
#define _mm512_set1_epi8 simde_mm512_set1_epi8
#define _mm512_sub_epi8 simde_mm512_sub_epi8
#define _mm512_loadu_si512 simde_mm512_loadu_si512
#define _mm512_cmpeq_epi8_mask simde_mm512_cmpeq_epi8_mask
#define _mm512_cmple_epu8_mask simde_mm512_cmple_epu8_mask
#define _mm512_mask_cmpeq_epi8_mask simde_mm512_mask_cmpeq_epi8_mask
#define _mm512_mask_cmple_epu8_mask simde_mm512_mask_cmple_epu8_mask
#define _mm512_movepi8_mask simde_mm512_movepi8_mask
#define _mm512_cmpneq_epi8_mask(a, b) (~simde_mm512_cmpeq_epi8_mask((a), (b)))
#define _mm512_maskz_loadu_epi8(k, p) (avrel_portable_maskz_loadu_epi8((k), (p)))
static inline simde__m512i avrel_portable_maskz_loadu_epi8(std::uint64_t k, const void* p) {
  alignas(64) unsigned char bytes[64] = {};
  for (int i = 0; i < 64; ++i) {
    if (((k >> i) & 1U) != 0) bytes[i] = static_cast<const unsigned char*>(p)[i];
  }
  return simde_mm512_load_si512(bytes);
}
#elif defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// The line pass also comes in a form for processors with 64-byte registers,
// chosen at run time.
#define AVREL_NAVDATA_WIDE_LINES 1
#define AVREL_WIDE_TARGET(features) __attribute__((target(features)))
#define AVREL_WIDE_ON_THIS_PROCESSOR() (__builtin_cpu_supports("avx512bw") != 0)
#define AVREL_WIDE_FORM_RAN() static_cast<void>(0)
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

// Eight ASCII digits (the first in the lowest byte) as their number, or none
// when a byte is not a digit: three multiply-and-fold steps instead of eight.
[[gnu::always_inline]] inline std::optional<std::uint32_t> eight_digits(const char* p) noexcept {
  std::uint64_t w = 0;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native != std::endian::little) {
    w = std::byteswap(w);
  }
  // Every byte 0x30..0x39: its high half is 3 and adding 6 keeps it so.
  if ((w & 0xF0F0F0F0F0F0F0F0ULL) != 0x3030303030303030ULL ||
      ((w + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) != 0x3030303030303030ULL) {
    return std::nullopt;
  }
  w -= 0x3030303030303030ULL;
  w = (w * 10U + (w >> 8)) & 0x00FF00FF00FF00FFULL;
  w = (w * 100U + (w >> 16)) & 0x0000FFFF0000FFFFULL;
  w = (w * 10000U + (w >> 32)) & 0xFFFFFFFFULL;
  return static_cast<std::uint32_t>(w);
}

// text::parse_double, with plain decimals ("-34.45302900", "45", "0.25") of at
// most 15 digits read directly: their digits make an integer that a double
// holds exactly, and one division by an exact power of ten then rounds once,
// correctly, which is the value from_chars gives. The whole part is read a
// digit a step (coordinates have at most three), the fraction eight digits a
// step where it has them (as X-Plane writes coordinates).
[[gnu::always_inline]] inline std::optional<double> read_double(std::string_view t) noexcept {
  static constexpr double POWERS_OF_TEN[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const bool negative = !t.empty() && t.front() == '-';
  const std::size_t from = negative ? 1 : 0;
  if (t.size() > from && t.size() - from <= 16) {
    std::uint64_t digits = 0;
    std::size_t i = from;
    while (i < t.size()) {
      const auto d = static_cast<std::uint32_t>(static_cast<unsigned char>(t[i])) - static_cast<std::uint32_t>('0');
      if (d > 9U) {
        break;
      }
      digits = digits * 10U + d;
      ++i;
    }
    const std::size_t point = i;
    bool plain = true;
    if (i < t.size()) {
      // Only one point, then digits alone.
      plain = t[i] == '.';
      ++i;
      while (plain && t.size() - i >= 8) {
        const auto eight = eight_digits(t.data() + i);
        plain = eight.has_value();
        digits = digits * 100000000U + eight.value_or(0);
        i += 8;
      }
      for (; plain && i < t.size(); ++i) {
        const auto d = static_cast<std::uint32_t>(static_cast<unsigned char>(t[i])) - static_cast<std::uint32_t>('0');
        plain = d <= 9U;
        digits = digits * 10U + d;
      }
    }
    const std::size_t count = t.size() - from - (point == t.size() ? 0 : 1);
    // A point needs digits on both sides, as from_chars reads none of "5." or
    // ".5" in full: those go to the general reader.
    if (plain && count >= 1 && count <= 15 && point != from && point + 1 != t.size()) {
      const std::size_t fraction = point == t.size() ? 0 : t.size() - point - 1;
      const double v = static_cast<double>(digits) / POWERS_OF_TEN[fraction];
      return negative ? -v : v;
    }
  }
  return text::parse_double(t);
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
  const auto lat = read_double(t[first_index]);
  const auto lon = read_double(t[first_index + 1]);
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

// join_from(tokens, k + 1), where `last` is token k of `line`, when every
// byte after it is ASCII: the words after it, one space apart. False, with
// `out` unspecified, at a byte of 0x80 or above (the Unicode-aware split
// decides those).
bool join_ascii_words(std::string_view line, std::string_view last, std::string& out) {
  const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t i = static_cast<std::size_t>(last.data() + last.size() - line.data());
  // Most names are their words one space apart already: then one copy.
  {
    std::size_t from = i;
    std::size_t to = line.size();
    while (from < to && space(line[from])) {
      ++from;
    }
    while (to > from && space(line[to - 1])) {
      --to;
    }
    bool one_space_apart = true;
    for (std::size_t k = from; k < to; ++k) {
      const char c = line[k];
      if (static_cast<unsigned char>(c) >= 0x80) {
        return false;
      }
      // line[to - 1] is no space, so a space here has a byte after it.
      if (space(c) && (c != ' ' || space(line[k + 1]))) {
        one_space_apart = false;
      }
    }
    if (one_space_apart) {
      out.assign(line.substr(from, to - from));
      return true;
    }
  }
  out.clear();
  out.reserve(line.size() - i);
  while (true) {
    while (i < line.size() && space(line[i])) {
      ++i;
    }
    if (i == line.size()) {
      return true;
    }
    const std::size_t word = i;
    while (i < line.size() && !space(line[i])) {
      if (static_cast<unsigned char>(line[i]) >= 0x80) {
        return false;
      }
      ++i;
    }
    if (!out.empty()) {
      out.push_back(' ');
    }
    out.append(line, word, i - word);
  }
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

// True only when distance_m(a, b) >= 1 surely holds, without its trigonometry:
// 1e-4 degrees of latitude are 11 m; away from the poles (cosines of both
// latitudes at least 0.17) 6e-4 degrees of longitude are at least 11 m too.
// The tenfold margin covers the great-circle formula's own rounding. False
// leaves it to distance_m.
[[gnu::always_inline]] inline bool surely_a_metre_apart(LatLon a, LatLon b) noexcept {
  const double dlat = std::fabs(a.lat - b.lat);
  const double dlon = std::fabs(a.lon - b.lon);
  return dlat >= 1e-4 ||
         (dlon >= 6e-4 && dlon <= 1.0 && std::fabs(a.lat) <= 80.0 && std::fabs(b.lat) <= 80.0);
}

// The checks of a runway row (width, surface, both ends' designators and
// thresholds, their distance): the two thresholds when it reads.
std::optional<std::array<LatLon, 2>> runway_thresholds(Tokens t) {
  if (t.size() < 3) {
    return std::nullopt;
  }
  const auto width = read_double(t[1]);
  if (!width || !std::isfinite(*width) || *width <= 0.0 || *width >= 10000.0) {
    return std::nullopt;
  }
  const auto surface = read_u32(t[2]);
  if (!surface || *surface > 255U) {
    return std::nullopt;
  }
  std::array<LatLon, 2> ends;
  for (std::size_t i = 0; i < 2; ++i) {
    const std::size_t k = i == 0 ? 9 : 18;
    if (t.size() < k + 2) {
      return std::nullopt;
    }
    const std::size_t chars = code_point_count(t[k - 1]);
    if (chars < 1 || chars > 3) {
      return std::nullopt;
    }
    const auto pos = position_at(t, k);
    if (!pos) {
      return std::nullopt;
    }
    ends[i] = *pos;
  }
  if (!(surely_a_metre_apart(ends[0], ends[1]) ||
        distance_m(ends[0].lat, ends[0].lon, ends[1].lat, ends[1].lon) >= 1.0)) {
    return std::nullopt;
  }
  return ends;
}

std::optional<AptRunway> read_runway(Tokens t) {
  if (!runway_thresholds(t)) {
    return std::nullopt;
  }
  // Both ends read: the checks above are theirs.
  auto first = parse_runway_end(t, 9);
  auto second = parse_runway_end(t, 18);
  AptRunway r;
  r.ends = {std::move(*first), std::move(*second)};
  r.width_m = *text::parse_double(t[1]);
  r.surface = static_cast<std::uint8_t>(*read_u32(t[2]));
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

std::optional<StartLocationKind> start_location_kind(std::string_view type) noexcept {
  if (type == "gate") {
    return StartLocationKind::gate;
  }
  if (type == "hangar") {
    return StartLocationKind::hangar;
  }
  if (type == "misc") {
    return StartLocationKind::misc;
  }
  if (type == "tie-down" || type == "tie_down") {
    return StartLocationKind::tie_down;
  }
  return std::nullopt;
}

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
  const auto kind = start_location_kind(t[4]);
  if (!kind) {
    return std::nullopt;
  }
  return StartLocationCheck{*pos, heading, *kind};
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

  // Whether the tokens handed out are the careful split's (views into the
  // decoded copy, when the line was not valid UTF-8) rather than the line's own ASCII ones.
  bool cut_in_full() const noexcept { return full_; }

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

  // The first `limit` tokens (up to 20), or all when there are fewer: enough
  // for a check that looks no further, read only as far as they reach.
  Tokens first_tokens(int limit) {
    if (!full_) {
#if defined(AVREL_NAVDATA_WIDE_LINES)
      const int n = wide_ ? first_ascii_tokens_wide(line_, prefix_.data(), limit)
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
  std::array<std::string_view, 20> prefix_;
  bool full_ = false;
#if defined(AVREL_NAVDATA_WIDE_LINES)
  static int first_ascii_tokens_wide(std::string_view s, std::string_view* out, int limit);
  bool wide_ = AVREL_WIDE_ON_THIS_PROCESSOR();
#endif
};

#if defined(AVREL_NAVDATA_WIDE_LINES)
// detail::first_ascii_tokens with 64-byte registers, a register a step (a
// runway row, most of the rows the summary cuts, is longer than one). The
// masked loads read only the line's own bytes.
AVREL_WIDE_TARGET("avx512f,avx512bw,bmi,bmi2") int RowCutter::first_ascii_tokens_wide(std::string_view s,
                                                                                          std::string_view* out,
                                                                                          int limit) {
  AVREL_WIDE_FORM_RAN();
  const char* const base = s.data();
  const std::size_t n = s.size();
  int count = 0;
  bool in_token = false;
  std::size_t token_start = 0;
  for (std::size_t i = 0; i < n; i += 64) {
    const std::size_t len = n - i < 64 ? n - i : 64;
    const std::uint64_t valid = len == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << len) - 1;
    const __m512i v = _mm512_maskz_loadu_epi8(valid, base + i);
    const std::uint64_t space = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(' ')) |
                                _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(0x09)), _mm512_set1_epi8(4));
    const std::uint64_t high = _mm512_movepi8_mask(v) & valid;
    const std::uint64_t token_bits = ~space & valid;
    const std::uint64_t before = (token_bits << 1) | (in_token ? 1U : 0U);
    // Where tokens start and where they end (the byte after each), up to the
    // first high byte; they alternate, an end first when a token runs on
    // from the last register. Two masks, so that each token is one step.
    const std::uint64_t safe = high == 0 ? valid : (high & (0 - high)) - 1;
    std::uint64_t starts = token_bits & ~before & safe;
    std::uint64_t ends = ~token_bits & before & valid & safe;
    if (in_token) {
      if (ends == 0) {
        if (high != 0) {
          return -1;
        }
        continue;  // the token runs on through this register
      }
      out[count++] =
          std::string_view(base + token_start, i + static_cast<std::size_t>(std::countr_zero(ends)) - token_start);
      ends &= ends - 1;
      in_token = false;
      if (count == limit) {
        return count;
      }
    }
    while (starts != 0) {
      const auto k = static_cast<std::size_t>(std::countr_zero(starts));
      starts &= starts - 1;
      if (ends == 0) {
        token_start = i + k;
        in_token = true;
        break;
      }
      const auto e = static_cast<std::size_t>(std::countr_zero(ends));
      ends &= ends - 1;
      out[count++] = std::string_view(base + i + k, e - k);
      if (count == limit) {
        return count;
      }
    }
    if (high != 0) {
      return -1;  // a token runs into a byte the Unicode-aware split must see
    }
  }
  if (in_token) {
    out[count++] = std::string_view(base + token_start, n - token_start);  // runs to the end of the line
  }
  return count;
}
#endif

void count_bad(AptScanStats& stats, std::uint16_t code) {
  ++stats.bad_rows;
  if (stats.bad_row_samples.size() < AptScanStats::MAX_SAMPLES) {
    stats.bad_row_samples.push_back(BadRowSample{stats.lines, code});
  }
}

}  // namespace

#if defined(AVREL_NAVDATA_PORTABLE_WIDE)
namespace testing {
namespace {
std::atomic<bool> wide_taken{true};
std::atomic<std::uint64_t> wide_runs{0};
}  // namespace
void use_wide_registers(bool taken) noexcept { wide_taken.store(taken); }
bool wide_registers_taken() noexcept { return wide_taken.load(); }
std::uint64_t wide_form_runs() noexcept { return wide_runs.load(); }
void count_wide_form() noexcept { wide_runs.fetch_add(1, std::memory_order_relaxed); }
}  // namespace testing
#endif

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
  // Each member by its own initialiser: an implicit constructor would have
  // the state's 224 bytes zeroed first at every header row.
  SummaryState() noexcept {}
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
      // The checks look at the first 20 tokens only.
      const auto ends = runway_thresholds(cutter.first_tokens(20));
      if (ends && !s.has_runway) {
        s.has_runway = true;
        s.runway_midpoint =
            checked_position(((*ends)[0].lat + (*ends)[1].lat) / 2.0, ((*ends)[0].lon + (*ends)[1].lon) / 2.0);
      }
      return ends.has_value();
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
      // check_start_location's verdict: the heading never makes the row bad,
      // and the summary keeps none.
      const Tokens t = cutter.first_tokens(5);
      const bool ok = t.size() >= 5 && start_location_kind(t[4]).has_value() && has_position_at(t, 1);
      if (ok && !s.first_stand) {
        s.first_stand = position_at(t, 1);
      }
      return ok;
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

// Byte classes of the 64 bytes from a line's start, bit i for byte i.
struct LineMasks {
  std::uint64_t space;    // ' ' and 0x09..0x0D, the white space of the ASCII split
  std::uint64_t digit;    // '0'..'9'
  std::uint64_t high;     // 0x80 and above
  std::uint64_t newline;  // '\n'
};

// Needs 64 readable bytes at p.
[[gnu::always_inline]] inline LineMasks line_masks(const char* p) noexcept {
  std::uint64_t space = 0;
  std::uint64_t digit = 0;
  std::uint64_t high = 0;
  std::uint64_t newline = 0;
#if defined(__SSE2__)
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    // (b - '0' - 0x80) as a signed byte is below -128 + 10 exactly for the digits.
    const __m128i shifted = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>('0' + 0x80)));
    const __m128i digits = _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-128 + 10)));
    space |= static_cast<std::uint64_t>(detail::ascii_space_mask16(v)) << (16 * k);
    digit |= static_cast<std::uint64_t>(detail::movemask16(digits)) << (16 * k);
    high |= static_cast<std::uint64_t>(detail::movemask16(v)) << (16 * k);
    newline |= static_cast<std::uint64_t>(detail::movemask16(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')))) << (16 * k);
  }
#else
  for (int i = 0; i < 64; ++i) {
    const auto b = static_cast<unsigned char>(p[i]);
    space |= static_cast<std::uint64_t>(b == ' ' || (b >= 0x09 && b <= 0x0D)) << i;
    digit |= static_cast<std::uint64_t>(b >= '0' && b <= '9') << i;
    high |= static_cast<std::uint64_t>(b >= 0x80) << i;
    newline |= static_cast<std::uint64_t>(b == '\n') << i;
  }
#endif
  return LineMasks{space, digit, high, newline};
}

// Bits from..to, both included (to below 64).
[[gnu::always_inline]] inline std::uint64_t bit_span(unsigned from, unsigned to) noexcept {
  return (~std::uint64_t{0} << from) & (~std::uint64_t{0} >> (63 - to));
}

// First and last byte of each of a line's first five tokens.
struct FiveTokens {
  std::array<unsigned, 5> first;
  std::array<unsigned, 5> last;
};

// The first five tokens from a line's masks: true only when all five end
// before byte 63 and no byte of 0x80 or above comes before the fifth ends, so
// that they are the tokens the careful split gives too.
[[gnu::always_inline]] inline bool five_tokens(const LineMasks& m, FiveTokens& t) noexcept {
  const std::uint64_t token = ~m.space;
  std::uint64_t starts = token & ~(token << 1);
  std::uint64_t ends = token & ~(token >> 1);
  // With fewer than five tokens the fifth "ends" at 64 (no bit left).
#pragma GCC unroll 5
  for (std::size_t k = 0; k < 5; ++k) {
    t.first[k] = static_cast<unsigned>(std::countr_zero(starts));
    t.last[k] = static_cast<unsigned>(std::countr_zero(ends));
    starts &= starts - 1;
    ends &= ends - 1;
  }
  return t.last[4] < 63 && (m.high & bit_span(0, t.last[4])) == 0;
}

[[gnu::always_inline]] inline std::uint64_t load_bytes8(const char* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Tokens of plain digits, 1 to 8 of them without a leading zero (or just
// "0"): what read_u32 reads them as, and equal as numbers exactly when equal
// as bytes. The caller ensures 8 bytes from `first` are readable.
struct PlainNumber {
  bool ok;
  std::uint64_t bytes;  // the token's bytes, zero above them
};
[[gnu::always_inline]] inline PlainNumber plain_number(const char* p, const LineMasks& m, unsigned first,
                                                       unsigned last) noexcept {
  const unsigned length = last - first + 1;
  const std::uint64_t bytes = load_bytes8(p + first);
  const std::uint64_t keep = length >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * length)) - 1;
  const bool ok = (length <= 8) & ((bit_span(first, last) & ~m.digit) == 0) & ((p[first] != '0') | (length == 1));
  return PlainNumber{ok, bytes & keep};
}

// True only when coordinate_in_range_by_shape would answer true: an optional
// '-', 1 to 3 digits, optionally '.' and at least one digit, below `limit`.
// The caller ensures 4 bytes past the sign are readable.
[[gnu::always_inline]] inline bool plain_coordinate_in_range(const char* p, const LineMasks& m, unsigned first,
                                                             unsigned last, unsigned limit) noexcept {
  const unsigned digits_from = first + (p[first] == '-' ? 1U : 0U);
  if (digits_from > last) {
    return false;
  }
  const std::uint64_t other = bit_span(digits_from, last) & ~m.digit;
  // At most one byte that is not a digit: a '.' with digits on both sides.
  const unsigned point = static_cast<unsigned>(std::countr_zero(other));  // 64 when none
  const unsigned stop = other == 0 ? last + 1 : point;
  const bool shape = other == 0 || ((other & (other - 1)) == 0 && p[point] == '.' && point != digits_from &&
                                    point != last);
  const unsigned whole_digits = stop - digits_from;
  std::uint32_t w;
  std::memcpy(&w, p + digits_from, sizeof w);
  const unsigned d0 = (w & 0xFFU) - '0';
  const unsigned d1 = ((w >> 8) & 0xFFU) - '0';
  const unsigned d2 = ((w >> 16) & 0xFFU) - '0';
  const unsigned whole = whole_digits == 1 ? d0 : whole_digits == 2 ? d0 * 10 + d1 : d0 * 100 + d1 * 10 + d2;
  return shape & (whole_digits >= 1) & (whole_digits <= 3) & (whole < limit);
}

constexpr std::uint64_t word_bytes(std::string_view w) noexcept {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < w.size(); ++i) {
    v |= static_cast<std::uint64_t>(static_cast<unsigned char>(w[i])) << (8 * i);
  }
  return v;
}
constexpr std::uint32_t word32(std::string_view w) noexcept { return static_cast<std::uint32_t>(word_bytes(w)); }

// The rows settled from their bytes alone where they can be.
enum class ShapedRow : std::uint8_t { taxi_node, taxi_edge, start_location };

// Whether the line at p, which begins "1201", "1202" or "1300" (`row`), surely
// reads, settled from its byte classes `m` (line_masks(p)) without cutting it
// into tokens: true only where check_taxi_node, check_taxi_edge or
// check_start_location would pass it. False leaves the verdict to them (bad
// rows, unusual spellings, first tokens that reach past 62 bytes). 64 bytes
// from p, and 8 more past its fifth token, are `readable`.
// What row_reads_by_shape judged a row by: its first five tokens and its digits.
struct ShapeSeen {
  FiveTokens tokens;
  std::uint64_t digit;
};

[[gnu::always_inline]] inline bool row_reads_by_shape(const char* p, std::size_t readable, ShapedRow row, LineMasks m,
                                                      ShapeSeen& seen) noexcept {
  if (!(p[4] == ' ' || (p[4] >= '\t' && p[4] <= '\r'))) {
    return false;
  }
  // The line ends at its newline, if one comes within the 64 bytes; bytes
  // after it count as white space. Without one, five_tokens() still takes
  // only tokens that end, with white space after them, inside the 64.
  const std::uint64_t valid = m.newline == 0 ? ~std::uint64_t{0} : (m.newline ^ (m.newline - 1)) >> 1;
  m.space |= ~valid;
  m.digit &= valid;
  m.high &= valid;
  FiveTokens& t = seen.tokens;
  seen.digit = m.digit;
  // The loads below stay within the 64 readable bytes and an 8-byte margin.
  if (!five_tokens(m, t) || t.first[4] + 8 > readable) {
    return false;
  }
  constexpr std::uint64_t six = (std::uint64_t{1} << 48) - 1;
  constexpr std::uint64_t seven = (std::uint64_t{1} << 56) - 1;
  constexpr std::uint64_t four = (std::uint64_t{1} << 32) - 1;
  constexpr std::uint64_t oneway = word_bytes("oneway");
  constexpr std::uint64_t twoway = word_bytes("twoway");
  constexpr std::uint64_t runway = word_bytes("runway");
  constexpr std::uint64_t taxiway = word_bytes("taxiway");
  constexpr std::uint64_t init = word_bytes("init");
  constexpr std::uint64_t dest = word_bytes("dest");
  constexpr std::uint64_t both = word_bytes("both");
  constexpr std::uint64_t junc = word_bytes("junc");
  const std::uint64_t third = load_bytes8(p + t.first[3]);
  if (row == ShapedRow::start_location) {
    // The heading (token 4) never makes the row bad.
    constexpr std::uint64_t gate = word_bytes("gate");
    constexpr std::uint64_t misc = word_bytes("misc");
    constexpr std::uint64_t hangar = word_bytes("hangar");
    constexpr std::uint64_t tie_down = word_bytes("tie-down");
    constexpr std::uint64_t tie_underscore_down = word_bytes("tie_down");
    const std::uint64_t type = load_bytes8(p + t.first[4]);
    const unsigned type_length = t.last[4] - t.first[4] + 1;
    const bool type_ok = ((type_length == 4) & (((type & four) == gate) | ((type & four) == misc))) |
                         ((type_length == 6) & ((type & six) == hangar)) |
                         ((type_length == 8) & ((type == tie_down) | (type == tie_underscore_down)));
    const bool lat = plain_coordinate_in_range(p, m, t.first[1], t.last[1], 90);
    const bool lon = plain_coordinate_in_range(p, m, t.first[2], t.last[2], 180);
    return lat & lon & type_ok;
  }
  if (row == ShapedRow::taxi_edge) {
    const PlainNumber from = plain_number(p, m, t.first[1], t.last[1]);
    const PlainNumber to = plain_number(p, m, t.first[2], t.last[2]);
    const std::uint64_t direction = third & six;
    const std::uint64_t type = load_bytes8(p + t.first[4]);
    const unsigned type_length = t.last[4] - t.first[4] + 1;
    const bool type_ok = ((type_length == 6) & ((type & six) == runway)) |
                         ((type_length >= 7) & ((type & seven) == taxiway));
    return from.ok & to.ok & (from.bytes != to.bytes) & (t.last[3] - t.first[3] == 5) &
           ((direction == oneway) | (direction == twoway)) & type_ok;
  }
  const std::uint64_t usage = third & four;
  // Each check in full, joined without a branch apiece.
  const bool lat = plain_coordinate_in_range(p, m, t.first[1], t.last[1], 90);
  const bool lon = plain_coordinate_in_range(p, m, t.first[2], t.last[2], 180);
  const bool id = plain_number(p, m, t.first[4], t.last[4]).ok;
  return lat & lon & id & (t.last[3] - t.first[3] == 3) &
         ((usage == init) | (usage == dest) | (usage == both) | (usage == junc));
}

// The number that 1 to 3 digits at p make.
[[gnu::always_inline]] inline unsigned whole_degrees(const char* p, unsigned digits) noexcept {
  const unsigned d0 = static_cast<unsigned>(p[0] - '0');
  const unsigned d1 = static_cast<unsigned>(p[1] - '0');
  const unsigned d2 = static_cast<unsigned>(p[2] - '0');
  return digits == 1 ? d0 : digits == 2 ? d0 * 10 + d1 : d0 * 100 + d1 * 10 + d2;
}

// A taxi row that read by its shape, kept so that the rows after it, which
// mostly differ from it only in their digits, read by one compare: a row
// whose bytes up to the end of its fifth token and the byte after it are
// the kept row's, digits aside (a digit where it has a digit), has the same
// tokens, words, signs, points and lengths, so row_reads_by_shape's verdict
// on it hangs only on the values that kept_values_read() checks. The row
// code is no value: its digits must be the kept row's too.
struct KeptRow {
  std::array<char, 64> bytes{};
  std::uint64_t digit = 0;   // its digits within `prefix`, past the row code
  std::uint64_t prefix = 0;  // its bytes compared; none until a row is kept
  // A taxi edge: its two node numbers (first byte, length). A taxi node: the
  // whole degrees of its latitude and longitude (first digit, count), and
  // its node number.
  std::array<std::uint8_t, 3> from{};
  std::array<std::uint8_t, 3> length{};
};

// The last two taxi rows of a kind that read by their shape.
struct KeptRows {
  std::array<KeptRow, 2> rows;
  unsigned next = 0;
};

// The checks of row_reads_by_shape that look at digits' values, on a row
// that matches `k`: node numbers without a leading zero, an edge between two
// nodes, degrees in range. Needs 72 readable bytes at p.
[[gnu::always_inline]] inline bool kept_values_read(const char* p, ShapedRow row, const KeptRow& k) noexcept {
  // A leading zero: a number of two digits or more that starts with '0'.
  const auto zero_led = [&](std::size_t i) -> unsigned {
    return static_cast<unsigned>(k.length[i] > 1) & static_cast<unsigned>(p[k.from[i]] == '0');
  };
  if (row == ShapedRow::taxi_edge) {
    const std::uint64_t keep = k.length[0] >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * k.length[0])) - 1;
    const std::uint64_t apart = (load_bytes8(p + k.from[0]) ^ load_bytes8(p + k.from[1])) & keep;
    const unsigned differ = static_cast<unsigned>(k.length[0] != k.length[1]) | static_cast<unsigned>(apart != 0);
    return (differ & ~(zero_led(0) | zero_led(1))) != 0;
  }
  const unsigned in_range = static_cast<unsigned>(whole_degrees(p + k.from[0], k.length[0]) < 90) &
                            static_cast<unsigned>(whole_degrees(p + k.from[1], k.length[1]) < 180);
  return (in_range & ~zero_led(2)) != 0;
}

// The whole degrees of a coordinate token that plain_coordinate_in_range passed.
[[gnu::always_inline]] inline void keep_degrees(const char* p, const ShapeSeen& seen, std::size_t token, KeptRow& k,
                                                std::size_t i) noexcept {
  const unsigned first = seen.tokens.first[token];
  const unsigned last = seen.tokens.last[token];
  const unsigned digits_from = first + (p[first] == '-' ? 1U : 0U);
  const std::uint64_t other = bit_span(digits_from, last) & ~seen.digit;
  const unsigned stop = other == 0 ? last + 1 : static_cast<unsigned>(std::countr_zero(other));
  k.from[i] = static_cast<std::uint8_t>(digits_from);
  k.length[i] = static_cast<std::uint8_t>(stop - digits_from);
}

// Keeps a taxi row that row_reads_by_shape passed, in place of the older one.
[[gnu::always_inline]] inline void keep_row(const char* p, ShapedRow row, const ShapeSeen& seen,
                                            KeptRows& kept) noexcept {
  KeptRow& k = kept.rows[kept.next];
  kept.next ^= 1U;
  const FiveTokens& t = seen.tokens;
  std::memcpy(k.bytes.data(), p, 64);
  k.prefix = bit_span(0, t.last[4] + 1);
  // The row code's four bytes must be the kept row's: "3201" or "1202" in a
  // taxi node's shape is no taxi node.
  k.digit = seen.digit & k.prefix & ~std::uint64_t{0xF};
  const auto number = [&](std::size_t token, std::size_t i) {
    k.from[i] = static_cast<std::uint8_t>(t.first[token]);
    k.length[i] = static_cast<std::uint8_t>(t.last[token] - t.first[token] + 1);
  };
  if (row == ShapedRow::taxi_edge) {
    number(1, 0);
    number(2, 1);
  } else {
    keep_degrees(p, seen, 1, k, 0);
    keep_degrees(p, seen, 2, k, 1);
    number(4, 2);
  }
}

// Whether a taxi row (node or edge) matches one of the kept rows and so
// surely reads. `digit`: its digits in the 64 bytes from p; `same[i]`: the
// bytes of p equal to those of kept row i.
[[gnu::always_inline]] inline bool matches_kept_row(const char* p, std::size_t readable, ShapedRow row,
                                                    std::uint64_t digit, const std::array<std::uint64_t, 2>& same,
                                                    const KeptRows& kept) noexcept {
  if (readable < 72) {
    return false;
  }
  for (std::size_t i = 0; i < 2; ++i) {
    const KeptRow& k = kept.rows[i];
    if (k.prefix != 0 && (k.prefix & ~(same[i] | (digit & k.digit))) == 0 && kept_values_read(p, row, k)) {
      return true;
    }
  }
  return false;
}

// Else row_reads_by_shape, keeping the row when it reads. `m`: line_masks(p).
[[gnu::always_inline]] inline bool taxi_row_reads_by_shape(const char* p, std::size_t readable, ShapedRow row,
                                                           const LineMasks& m, KeptRows& kept) noexcept {
  ShapeSeen seen;
  if (!row_reads_by_shape(p, readable, row, m, seen)) {
    return false;
  }
  keep_row(p, row, seen, kept);
  return true;
}

[[gnu::always_inline]] inline std::uint64_t same_bytes_narrow(const char* p, const char* q) noexcept {
#if defined(__SSE2__)
  std::uint64_t same = 0;
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * k));
    same |= static_cast<std::uint64_t>(detail::movemask16(_mm_cmpeq_epi8(a, b))) << (16 * k);
  }
  return same;
#else
  std::uint64_t same = 0;
  for (int i = 0; i < 64; ++i) {
    same |= static_cast<std::uint64_t>(p[i] == q[i]) << i;
  }
  return same;
#endif
}

// What a run of taxi rows took: the rows that read and every line passed.
struct RunTaken {
  std::uint64_t rows = 0;
  std::uint64_t lines = 0;
};

// One line of a run at p: a row that matches a kept row reads; a line that
// passes_over() lets go (the runway hold rows, "1204", that come between
// the edges) is passed; anything else ends the run.
[[gnu::always_inline]] inline bool run_takes(const char* p, std::size_t readable, ShapedRow row, std::uint64_t digit,
                                             const std::array<std::uint64_t, 2>& same, const KeptRows& kept,
                                             RunTaken& taken) noexcept {
  if (matches_kept_row(p, readable, row, digit, same, kept)) {
    ++taken.rows;
  } else {
    std::uint32_t w;
    std::memcpy(&w, p, sizeof w);
    if (!passes_over(w)) {
      return false;
    }
  }
  ++taken.lines;
  return true;
}

// The taxi rows from buf[q] on that match one of the kept rows of their
// kind (a run of them, as the taxi network's rows come), and the lines
// between them that no summary reads, while their lines end before `limit`
// and inside their 64 bytes: each counted in `taken`, with no step of the
// line pass apiece. The start of the first line not taken.
// The newlines of the 64 bytes from a line's start give the starts of the
// lines after it inside them, so that finding the next line never waits for
// the last one's own bytes to be classed.
[[gnu::always_inline]] inline std::size_t taxi_run_narrow(const char* buf, std::size_t q, std::size_t limit,
                                                          std::size_t end, ShapedRow row, const KeptRows& kept,
                                                          RunTaken& taken) noexcept {
  while (q < limit && end - q >= 72) {
    std::uint64_t ends = line_masks(buf + q).newline;
    if (ends == 0) {
      break;
    }
    std::size_t s = q;
    do {
      if (s >= limit || end - s < 72) {
        return s;
      }
      const char* p = buf + s;
      const std::array<std::uint64_t, 2> same = {same_bytes_narrow(p, kept.rows[0].bytes.data()),
                                                 same_bytes_narrow(p, kept.rows[1].bytes.data())};
      if (!run_takes(p, end - s, row, line_masks(p).digit, same, kept, taken)) {
        return s;
      }
      s = q + static_cast<std::size_t>(std::countr_zero(ends)) + 1;
      ends &= ends - 1;
    } while (ends != 0);
    q = s;
  }
  return q;
}

[[gnu::always_inline]] inline bool row_reads_by_shape_narrow(const char* p, std::size_t readable,
                                                             ShapedRow row) noexcept {
  ShapeSeen seen;
  return readable >= 64 && row_reads_by_shape(p, readable, row, line_masks(p), seen);
}

// Whether a taxi row surely reads: by a kept row, else by its shape.
[[gnu::always_inline]] inline bool taxi_row_reads_narrow(const char* p, std::size_t readable, ShapedRow row,
                                                         KeptRows& kept) noexcept {
  if (readable < 64) {
    return false;
  }
  const std::array<std::uint64_t, 2> same = {same_bytes_narrow(p, kept.rows[0].bytes.data()),
                                             same_bytes_narrow(p, kept.rows[1].bytes.data())};
  const LineMasks m = line_masks(p);
  return matches_kept_row(p, readable, row, m.digit, same, kept) || taxi_row_reads_by_shape(p, readable, row, m, kept);
}

#if defined(AVREL_NAVDATA_WIDE_LINES)
AVREL_WIDE_TARGET("avx512f,avx512bw") __attribute__((always_inline)) inline LineMasks line_masks_wide(__m512i v) noexcept {
  const std::uint64_t space = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(' ')) |
                              _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(0x09)), _mm512_set1_epi8(4));
  const std::uint64_t digit = _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8('0')), _mm512_set1_epi8(9));
  return LineMasks{space, digit, _mm512_movepi8_mask(v), _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\n'))};
}

// row_reads_by_shape with line_masks in one 64-byte register.
AVREL_WIDE_TARGET("avx512f,avx512bw,bmi,bmi2") __attribute__((noinline)) bool row_reads_by_shape_wide(const char* p,
                                                                                            std::size_t readable,
                                                                                            ShapedRow row) noexcept {
  if (readable < 64) {
    return false;
  }
  ShapeSeen seen;
  return row_reads_by_shape(p, readable, row, line_masks_wide(_mm512_loadu_si512(p)), seen);
}

// taxi_row_reads_narrow in 64-byte registers.
AVREL_WIDE_TARGET("avx512f,avx512bw,bmi,bmi2") __attribute__((noinline)) bool taxi_row_reads_wide(const char* p,
                                                                                        std::size_t readable,
                                                                                        ShapedRow row,
                                                                                        KeptRows& kept) noexcept {
  if (readable < 64) {
    return false;
  }
  const __m512i v = _mm512_loadu_si512(p);
  const std::array<std::uint64_t, 2> same = {_mm512_cmpeq_epi8_mask(v, _mm512_loadu_si512(kept.rows[0].bytes.data())),
                                             _mm512_cmpeq_epi8_mask(v, _mm512_loadu_si512(kept.rows[1].bytes.data()))};
  const std::uint64_t digit = _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8('0')), _mm512_set1_epi8(9));
  return matches_kept_row(p, readable, row, digit, same, kept) ||
         taxi_row_reads_by_shape(p, readable, row, line_masks_wide(v), kept);
}

// taxi_run_narrow in 64-byte registers.
AVREL_WIDE_TARGET("avx512f,avx512bw,bmi,bmi2")
__attribute__((noinline)) std::size_t taxi_run_wide(const char* buf, std::size_t q, std::size_t limit, std::size_t end,
                                                    ShapedRow row, const KeptRows& kept, RunTaken& taken) noexcept {
  const __m512i kept0 = _mm512_loadu_si512(kept.rows[0].bytes.data());
  const __m512i kept1 = _mm512_loadu_si512(kept.rows[1].bytes.data());
  while (q < limit && end - q >= 72) {
    std::uint64_t ends = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(buf + q), _mm512_set1_epi8('\n'));
    if (ends == 0) {
      break;
    }
    std::size_t s = q;
    do {
      if (s >= limit || end - s < 72) {
        return s;
      }
      const char* p = buf + s;
      const __m512i v = _mm512_loadu_si512(p);
      const std::uint64_t digit =
          _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8('0')), _mm512_set1_epi8(9));
      const std::array<std::uint64_t, 2> same = {_mm512_cmpeq_epi8_mask(v, kept0), _mm512_cmpeq_epi8_mask(v, kept1)};
      if (!run_takes(p, end - s, row, digit, same, kept, taken)) {
        return s;
      }
      s = q + static_cast<std::size_t>(std::countr_zero(ends)) + 1;
      ends &= ends - 1;
    } while (ends != 0);
    q = s;
  }
  return q;
}
#endif

class SummaryScanner {
 public:
  SummaryScanner(const AptSummarySink& sink, bool wide_registers) : sink_(sink), cutter_(wide_registers) {
#if defined(AVREL_NAVDATA_WIDE_LINES)
    wide_ = wide_ && wide_registers;
#endif
  }

  // A line at p that begins "1201", "1202" or "1300" (`row`): true when it
  // surely reads and is now counted; false leaves it to line().
  bool row_by_shape(const char* p, std::size_t readable, ShapedRow row) {
    // The first node and the first stand also give positions, which the
    // careful checks read.
    if (!open_ || (row == ShapedRow::taxi_node && open_->summary.taxi_nodes == 0) ||
        (row == ShapedRow::start_location && !open_->first_stand)) {
      return false;
    }
    if (row == ShapedRow::start_location) {
#if defined(AVREL_NAVDATA_WIDE_LINES)
      return wide_ ? row_reads_by_shape_wide(p, readable, row) : row_reads_by_shape_narrow(p, readable, row);
#else
      return row_reads_by_shape_narrow(p, readable, row);
#endif
    }
    const bool edge = row == ShapedRow::taxi_edge;
    KeptRows& kept = kept_[edge ? 1 : 0];
#if defined(AVREL_NAVDATA_WIDE_LINES)
    const bool reads =
        wide_ ? taxi_row_reads_wide(p, readable, row, kept) : taxi_row_reads_narrow(p, readable, row, kept);
#else
    const bool reads = taxi_row_reads_narrow(p, readable, row, kept);
#endif
    if (reads) {
      ++(edge ? open_->summary.taxi_edges : open_->summary.taxi_nodes);
    }
    return reads;
  }

  // After a taxi row of `row` that read: the run of rows like it from
  // buf[q] on (taxi_run_narrow), counted; the start of the first line not
  // taken, and what was taken in `taken`.
  std::size_t taxi_run(const char* buf, std::size_t q, std::size_t limit, std::size_t end, ShapedRow row,
                       RunTaken& taken) {
    const bool edge = row == ShapedRow::taxi_edge;
    const KeptRows& kept = kept_[edge ? 1 : 0];
    taken = RunTaken{};
#if defined(AVREL_NAVDATA_WIDE_LINES)
    const std::size_t after = wide_ ? taxi_run_wide(buf, q, limit, end, row, kept, taken)
                                    : taxi_run_narrow(buf, q, limit, end, row, kept, taken);
#else
    const std::size_t after = taxi_run_narrow(buf, q, limit, end, row, kept, taken);
#endif
    (edge ? open_->summary.taxi_edges : open_->summary.taxi_nodes) += taken.rows;
    return after;
  }

  // One line (its "\n" included when it has one), the file offset of its
  // first byte and its number from 1. False at the end marker.
  bool line(std::string_view line, std::uint64_t offset, std::uint64_t number) {
    stats_.lines = number;
    // "1201 " and "1202 " settle the code.
    if (line.size() > 5 && open_ && line[0] == '1' && line[1] == '2' && line[2] == '0' &&
        (line[3] == '1' || line[3] == '2') && (line[4] == ' ' || (line[4] >= '\t' && line[4] <= '\r'))) {
      const auto code = static_cast<std::uint16_t>(line[3] == '2' ? 1202 : 1201);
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
      AptSummary& a = open_->summary;
      a.kind = code == 16 ? AirportKind::seaplane_base : code == 17 ? AirportKind::heliport : AirportKind::airport;
      // The name's words are joined straight from the line when it is plain
      // ASCII; otherwise from the careful split.
      const Tokens first = cutter_.first_tokens(5);
      if (cutter_.cut_in_full() || first.size() < 5 || !join_ascii_words(line, first[4], a.name)) {
        const Tokens t = cutter_.tokens();
        if (t.size() >= 5) {
          a.ident = std::string(t[4]);
          a.name = join_from(t, 5);
        }
      } else {
        a.ident = std::string(first[4]);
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
    // Only complete lines: up to the last newline (found from the end, so
    // only the partial last line is looked at).
    std::size_t limit = end;
    while (limit > from && buf[limit - 1] != '\n') {
      --limit;
    }
    if (limit == from) {
      return from;
    }
    LinePass pass{this, buf, end, limit, base, lines, 0};
#if defined(AVREL_NAVDATA_WIDE_LINES)
    const bool more = wide_ ? wide_line_pass(pass, from) : narrow_line_pass(pass, from);
#else
    const bool more = narrow_line_pass(pass, from);
#endif
    lines = pass.lines;
    if (!more) {
      stop = pass.stop;
      return std::nullopt;
    }
    return limit;
  }

  // One pass over buf[from, limit) (`from` starts a line, `limit` follows a
  // newline) in groups of 64 bytes: per group the newline mask and the line
  // starts that a first-byte test lets go, without a step per line; only
  // the line starts left go to picked().
  struct LinePass {
    SummaryScanner* scanner;
    const char* buf;
    std::size_t end;    // bytes held in buf
    std::size_t limit;  // just past the last complete line
    std::uint64_t base;
    std::uint64_t lines;  // lines before the pass; after it, or up to the end marker's
    std::uint64_t stop;   // at the end marker: the file offset just past its line
    // Set by picked() when a run of taxi rows took lines past its group: the
    // line start the pass goes on from and the lines before it; else 0.
    std::size_t resume = 0;
    std::uint64_t resume_lines = 0;

    // The line starts of `pick` in the group at g, whose newlines are `nl`:
    // those passes_over() does not let go are read. False at the end marker.
    // `before`: the lines before the group.
    [[gnu::noinline]] bool picked(std::size_t g, std::uint64_t pick, std::uint64_t nl, std::uint64_t before) {
      do {
        const auto bit = static_cast<unsigned>(std::countr_zero(pick));
        pick &= pick - 1;
        const std::size_t first = g + bit;
        std::uint32_t w = 0;
        if (end - first >= 4) [[likely]] {
          std::memcpy(&w, buf + first, 4);
        } else {
          for (std::size_t k = 0; k < end - first; ++k) {
            w |= static_cast<std::uint32_t>(static_cast<unsigned char>(buf[first + k])) << (8 * k);
          }
        }
        // Taxi rows, most of those read, and stands, settled here when their
        // bytes do it (none of them is passed over).
        if (w == word32("1201") || w == word32("1202") || w == word32("1300")) {
          const ShapedRow row = w == word32("1201")   ? ShapedRow::taxi_node
                                : w == word32("1202") ? ShapedRow::taxi_edge
                                                      : ShapedRow::start_location;
          if (scanner->row_by_shape(buf + first, end - first, row)) {
            // The rows after it, when they match it, without a pick apiece.
            const std::uint64_t after = nl & (~std::uint64_t{0} << bit);
            if (row == ShapedRow::start_location || after == 0) {
              continue;
            }
            RunTaken taken;
            const std::size_t next = scanner->taxi_run(buf, g + static_cast<std::size_t>(std::countr_zero(after)) + 1,
                                                       limit, end, row, taken);
            if (taken.lines == 0) {
              continue;
            }
            if (next >= g + 64) {
              resume = next;
              resume_lines = before + detail::count_bits(nl & ((std::uint64_t{1} << bit) - 1)) + 1 + taken.lines;
              return true;
            }
            pick &= ~std::uint64_t{0} << (next - g);
            continue;
          }
        } else if (passes_over(w)) {
          continue;
        }
        const std::uint64_t after = nl & (~std::uint64_t{0} << bit);
        // A line that runs past the group ends before `limit`.
        const std::size_t newline =
            after != 0 ? g + static_cast<std::size_t>(std::countr_zero(after))
                       : static_cast<std::size_t>(detail::find_newline(buf + g + 64, limit - g - 64) - buf);
        const std::string_view text(buf + first, newline + 1 - first);
        const std::uint64_t number = before + detail::count_bits(nl & ((std::uint64_t{1} << bit) - 1)) + 1;
        if (!scanner->line(text, base + first, number)) {
          lines = number;
          stop = base + newline + 1;
          return false;
        }
      } while (pick != 0);
      return true;
    }
  };

  // Newlines and the line starts a first-byte test lets go (codes that begin
  // with 2, 3, 4, 6, 7, 8 or "11": most pavement and line-marking rows) in the
  // 64 bytes at p; p[64] must be readable too.
  struct GroupMasks {
    std::uint64_t newline;
    std::uint64_t skip;
  };
  [[gnu::always_inline]] static GroupMasks narrow_group(const char* p) noexcept {
    std::uint64_t nl = 0;
    std::uint64_t skip = 0;
    std::uint64_t one = 0;
#if defined(__SSE2__)
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      // (b - '2' - 0x80) as a signed byte is below -128 + 7 exactly for '2'..'8'.
      const __m128i shifted = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>('2' + 0x80)));
      const __m128i two_to_eight = _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-128 + 7)));
      const __m128i five = _mm_cmpeq_epi8(v, _mm_set1_epi8('5'));
      nl |= static_cast<std::uint64_t>(detail::movemask16(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')))) << (16 * k);
      skip |= static_cast<std::uint64_t>(detail::movemask16(_mm_andnot_si128(five, two_to_eight))) << (16 * k);
      one |= static_cast<std::uint64_t>(detail::movemask16(_mm_cmpeq_epi8(v, _mm_set1_epi8('1')))) << (16 * k);
    }
#else
    for (int i = 0; i < 64; ++i) {
      const char c = p[i];
      nl |= static_cast<std::uint64_t>(c == '\n') << i;
      skip |= static_cast<std::uint64_t>(c >= '2' && c <= '8' && c != '5') << i;
      one |= static_cast<std::uint64_t>(c == '1') << i;
    }
#endif
    const std::uint64_t next_is_one = (one >> 1) | (static_cast<std::uint64_t>(p[64] == '1') << 63);
    return GroupMasks{nl, skip | (one & next_is_one)};
  }

  bool narrow_line_pass(LinePass& pass, std::size_t from) {
    const char* const buf = pass.buf;
    const std::size_t limit = pass.limit;
    const std::size_t end = pass.end;
    std::uint64_t lines = pass.lines;
    std::uint64_t carry = 1;  // `from` starts a line
    alignas(16) char tail[80];
    for (std::size_t g = from; g < limit;) {
      const char* p = buf + g;
      std::uint64_t valid = ~std::uint64_t{0};
      if (end - g < 65 || limit - g < 64) [[unlikely]] {
        if (end - g < 65) {
          // The last bytes and zeros after them, so no load leaves the data.
          std::memset(tail, 0, sizeof tail);
          std::memcpy(tail, p, end - g);
          p = tail;
        }
        if (limit - g < 64) {
          valid = (std::uint64_t{1} << (limit - g)) - 1;
        }
      }
      const GroupMasks m = narrow_group(p);
      const std::uint64_t nl = m.newline & valid;
      // A line that starts with its newline is empty: nothing to read.
      const std::uint64_t pick = ((nl << 1) | carry) & valid & ~(m.skip | nl);
      carry = nl >> 63;
      if (pick != 0) {
        pass.resume = 0;
        if (!pass.picked(g, pick, nl, lines)) {
          return false;
        }
        if (pass.resume != 0) {
          // A run of taxi rows went past the group: on from its end.
          g = pass.resume;
          lines = pass.resume_lines;
          carry = 1;
          continue;
        }
      }
      lines += detail::count_bits(nl);
      g += 64;
    }
    pass.lines = lines;
    return true;
  }

#if defined(AVREL_NAVDATA_WIDE_LINES)
  static bool wide_line_pass(LinePass& pass, std::size_t from);
  bool wide_ = AVREL_WIDE_ON_THIS_PROCESSOR();
#else
  bool wide_ = false;
#endif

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

  const AptSummarySink& sink_;
  RowCutter cutter_;
  AptScanStats stats_;
  std::optional<SummaryState> open_;
  std::uint64_t open_offset_ = 0;
  std::array<KeptRows, 2> kept_;  // taxi nodes, taxi edges
};

}  // namespace

#if defined(AVREL_NAVDATA_WIDE_LINES)
// The other first tokens that passes_over() lets go and that many lines
// have: "15", "18" and "19" (start locations of the old form, beacons,
// windsocks), "12" but for "1201" and "1202" (line markings, the taxi
// network's other rows), and "10" then a space (old runway rows). c0..c3: the
// 64 bytes from a group's start and from the three bytes after it.
AVREL_WIDE_TARGET("avx512f,avx512bw") __attribute__((always_inline)) inline std::uint64_t more_passed_over(__m512i c0, __m512i c1,
                                                                                                __m512i c2,
                                                                                                __m512i c3) {
  const std::uint64_t lead_one = _mm512_cmpeq_epi8_mask(c0, _mm512_set1_epi8('1'));
  const std::uint64_t fifteen_eighteen_nineteen =
      _mm512_mask_cmpeq_epi8_mask(lead_one, c1, _mm512_set1_epi8('5')) |
      _mm512_mask_cmple_epu8_mask(lead_one, _mm512_sub_epi8(c1, _mm512_set1_epi8('8')), _mm512_set1_epi8(1));
  const std::uint64_t twelve = _mm512_mask_cmpeq_epi8_mask(lead_one, c1, _mm512_set1_epi8('2'));
  const std::uint64_t taxi_rows =
      _mm512_mask_cmple_epu8_mask(_mm512_mask_cmpeq_epi8_mask(twelve, c2, _mm512_set1_epi8('0')),
                                  _mm512_sub_epi8(c3, _mm512_set1_epi8('1')), _mm512_set1_epi8(1));
  const std::uint64_t ten_space = _mm512_mask_cmpeq_epi8_mask(
      _mm512_mask_cmpeq_epi8_mask(lead_one, c1, _mm512_set1_epi8('0')), c2, _mm512_set1_epi8(' '));
  return fifteen_eighteen_nineteen | (twelve & ~taxi_rows) | ten_space;
}

// narrow_line_pass with 64-byte registers: two loads and a few compares per group.
AVREL_WIDE_TARGET("avx512f,avx512bw,popcnt,bmi,bmi2") bool SummaryScanner::wide_line_pass(LinePass& pass,
                                                                                              std::size_t from) {
  AVREL_WIDE_FORM_RAN();
  const char* const buf = pass.buf;
  const std::size_t limit = pass.limit;
  const std::size_t end = pass.end;
  std::uint64_t carry = 1;  // `from` starts a line
  std::uint64_t lines = pass.lines;
  const __m512i newline = _mm512_set1_epi8('\n');
  const __m512i five = _mm512_set1_epi8('5');
  const __m512i two = _mm512_set1_epi8('2');
  const __m512i six = _mm512_set1_epi8(6);
  const __m512i one = _mm512_set1_epi8('1');
  std::size_t g = from;
  // Two groups a step while both lie well inside the data, so the loop's own
  // steps are shared; then one at a time.
  while (limit - g >= 128 && end - g >= 131) {
    const char* const p = buf + g;
    const __m512i a0 = _mm512_loadu_si512(p);
    const __m512i b0 = _mm512_loadu_si512(p + 64);
    const std::uint64_t nla = _mm512_cmpeq_epi8_mask(a0, newline);
    const std::uint64_t nlb = _mm512_cmpeq_epi8_mask(b0, newline);
    // The first-byte and "11" tests settle most groups (pavement runs); the
    // other passed-over codes are looked for only where a line is left. The
    // second bytes' '1's are the first bytes' shifted by one.
    const std::uint64_t onea = _mm512_cmpeq_epi8_mask(a0, one);
    const std::uint64_t oneb = _mm512_cmpeq_epi8_mask(b0, one);
    const std::uint64_t one_after = p[128] == '1' ? std::uint64_t{1} << 63 : 0;
    const std::uint64_t skipa =
        _mm512_mask_cmple_epu8_mask(_mm512_cmpneq_epi8_mask(a0, five), _mm512_sub_epi8(a0, two), six) |
        (onea & ((onea >> 1) | (oneb << 63)));
    const std::uint64_t skipb =
        _mm512_mask_cmple_epu8_mask(_mm512_cmpneq_epi8_mask(b0, five), _mm512_sub_epi8(b0, two), six) |
        (oneb & ((oneb >> 1) | one_after));
    // A line that starts with its newline is empty: nothing to read.
    std::uint64_t picka = ((nla << 1) | carry) & ~(skipa | nla);
    std::uint64_t pickb = ((nlb << 1) | (nla >> 63)) & ~(skipb | nlb);
    carry = nlb >> 63;
    if ((picka | pickb) != 0) [[unlikely]] {
      if (picka != 0) {
        picka &= ~more_passed_over(a0, _mm512_loadu_si512(p + 1), _mm512_loadu_si512(p + 2), _mm512_loadu_si512(p + 3));
      }
      if (pickb != 0) {
        pickb &= ~more_passed_over(b0, _mm512_loadu_si512(p + 65), _mm512_loadu_si512(p + 66),
                                   _mm512_loadu_si512(p + 67));
      }
      pass.resume = 0;
      if (picka != 0 && !pass.picked(g, picka, nla, lines)) {
        return false;
      }
      const std::uint64_t before_b = lines + static_cast<std::uint64_t>(__builtin_popcountll(nla));
      if (pass.resume == 0 && pickb != 0 && !pass.picked(g + 64, pickb, nlb, before_b)) {
        return false;
      }
      if (pass.resume != 0) {
        // A run of taxi rows went past the group: on from its end.
        g = pass.resume;
        lines = pass.resume_lines;
        carry = 1;
        continue;
      }
    }
    lines += static_cast<std::uint64_t>(__builtin_popcountll(nla) + __builtin_popcountll(nlb));
    g += 128;
  }
  alignas(64) char tail[128];
  while (g < limit) {
    const char* p = buf + g;
    std::uint64_t valid = ~std::uint64_t{0};
    if (end - g < 65 || limit - g < 64) [[unlikely]] {
      if (end - g < 65) {
        // The last bytes and zeros after them, so no load leaves the data.
        std::memset(tail, 0, sizeof tail);
        std::memcpy(tail, p, end - g);
        p = tail;
      }
      if (limit - g < 64) {
        valid = (std::uint64_t{1} << (limit - g)) - 1;
      }
    }
    const __m512i v0 = _mm512_loadu_si512(p);
    const __m512i v1 = _mm512_loadu_si512(p + 1);
    const std::uint64_t nl = _mm512_cmpeq_epi8_mask(v0, _mm512_set1_epi8('\n')) & valid;
    // As narrow_group.
    const std::uint64_t two_to_eight =
        _mm512_mask_cmple_epu8_mask(_mm512_cmpneq_epi8_mask(v0, _mm512_set1_epi8('5')),
                                    _mm512_sub_epi8(v0, _mm512_set1_epi8('2')), _mm512_set1_epi8(6));
    const std::uint64_t eleven = _mm512_mask_cmpeq_epi8_mask(_mm512_cmpeq_epi8_mask(v0, _mm512_set1_epi8('1')), v1,
                                                             _mm512_set1_epi8('1'));
    const std::uint64_t pick = ((nl << 1) | carry) & valid & ~(two_to_eight | eleven | nl);
    carry = nl >> 63;
    if (pick != 0) {
      pass.resume = 0;
      if (!pass.picked(g, pick, nl, lines)) {
        return false;
      }
      if (pass.resume != 0) {
        g = pass.resume;
        lines = pass.resume_lines;
        carry = 1;
        continue;
      }
    }
    lines += static_cast<std::uint64_t>(__builtin_popcountll(nl));
    g += 64;
  }
  pass.lines = lines;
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
  // In a large buffer the bytes held are placed so that each byte's index
  // and its file offset agree in their last six bits: every read then lands
  // where the copy out of the page cache runs at its full speed (into a
  // destination aligned unlike its source, it runs a fifth slower).
  const bool aligned_reads = capacity >= (std::size_t{1} << 16);
  std::size_t begin = 0;      // the first byte held in buf
  std::size_t end = 0;        // just past the bytes held in buf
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
    std::size_t pos = begin;
    if (spilling) {
      const char* nl = detail::find_newline(buf, end);
      const std::size_t len = nl != nullptr ? static_cast<std::size_t>(nl - buf) + 1 : end;
      if (long_line.size() + len > MAX_LINE_BYTES) return std::unexpected(line_too_long());
      if (nl == nullptr && !eof) {
        long_line.append(buf, end);
        base += end;
        end = 0;
        continue;
      }
      long_line.append(buf, len);
      spilling = false;
      pos = len;
      ++lines;
      if (!scanner.line(long_line, long_offset, lines)) {
        AptScanStats ended = scanner.finish(long_offset + long_line.size(), lines);
        ended.closed = true;
        return ended;
      }
    }
    const auto after = scanner.lines_in(buf, pos, end, base, lines, stop);
    if (!after) {
      AptScanStats ended = scanner.finish(stop, lines);
      ended.closed = true;
      return ended;
    }
    pos = *after;
    if (eof) {
      bool closed = false;
      if (pos < end) {
        ++lines;
        closed = !scanner.line(std::string_view(buf + pos, end - pos), base + pos, lines);
      }
      AptScanStats ended = scanner.finish(base + end, lines);
      ended.closed = closed;
      return ended;
    }
    if (pos == 0 && end == capacity) {
      long_line.assign(buf, end);
      long_offset = base;
      spilling = true;
      base += end;
      begin = 0;
      end = 0;
    } else {
      const std::size_t held = end - pos;
      // A line that would not fit after the tail's place goes to the front.
      std::size_t to = aligned_reads ? static_cast<std::size_t>((base + pos) % 64) : 0;
      if (to + held >= capacity) {
        to = 0;
      }
      std::memmove(buf + to, buf + pos, held);
      base += pos - to;
      begin = to;
      end = to + held;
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
