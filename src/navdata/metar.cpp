#include <avrel/common/path_text.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/navdata/metar.hpp>
#include <avrel/navdata/text.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include "navdata_support.hpp"

namespace avrel::navdata {

namespace {

constexpr double MPS_TO_KT = 1.943844;
constexpr double INHG_TO_HPA = 33.863886666667;
constexpr double SM_TO_M = 1609.344;

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view s) noexcept {
  return !s.empty() && std::all_of(s.begin(), s.end(), is_digit);
}

// Value of a run of digits known to be short enough for 32 bits.
std::uint32_t digits_value(std::string_view s) noexcept {
  std::uint32_t v = 0;
  for (char c : s) {
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return v;
}

using detail::all_ascii;

bool is_ascii_space(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Trim and split that take the ASCII path for the (usual) pure-ASCII report and
// the Unicode rules otherwise; `storage` keeps the decoded text alive.
std::string_view trim_text(std::string_view s) {
  if (all_ascii(s)) {
    while (!s.empty() && is_ascii_space(s.front())) {
      s.remove_prefix(1);
    }
    while (!s.empty() && is_ascii_space(s.back())) {
      s.remove_suffix(1);
    }
    return s;
  }
  return text::trim(s);
}

void split_groups(std::string_view s, std::vector<std::string_view>& out) {
  if (!all_ascii(s)) {
    text::split_tokens(s, out);
    return;
  }
  out.clear();
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_ascii_space(s[i])) {
      ++i;
    }
    const std::size_t start = i;
    while (i < s.size() && !is_ascii_space(s[i])) {
      ++i;
    }
    if (i > start) {
      out.push_back(s.substr(start, i - start));
    }
  }
}

// A decimal number (digits with an optional point) or nothing.
std::optional<double> read_decimal(std::string_view s) noexcept {
  if (s.empty()) {
    return std::nullopt;
  }
  bool digit = false;
  bool point = false;
  for (char c : s) {
    if (is_digit(c)) {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digit) {
    return std::nullopt;
  }
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) {
    return std::nullopt;
  }
  return v;
}

// a/b of two decimal numbers; a zero denominator is unreadable.
std::optional<double> read_fraction(std::string_view s) noexcept {
  const std::size_t slash = s.find('/');
  if (slash == std::string_view::npos) {
    return std::nullopt;
  }
  const auto a = read_decimal(s.substr(0, slash));
  const auto b = read_decimal(s.substr(slash + 1));
  if (!a || !b || *b == 0.0) {
    return std::nullopt;
  }
  return *a / *b;
}

std::optional<std::uint16_t> read_u16_digits(std::string_view s) noexcept {
  if (!all_digits(s)) {
    return std::nullopt;
  }
  std::uint32_t v = 0;
  for (char c : s) {
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
    if (v > 0xFFFF) {
      return std::nullopt;
    }
  }
  return static_cast<std::uint16_t>(v);
}

std::uint16_t to_knots(std::uint16_t speed, double factor) noexcept {
  return common::saturating_cast<std::uint16_t>(std::round(static_cast<double>(speed) * factor));
}

bool take_wind(std::string_view g, DecodedMetar& m) {
  double factor = 1.0;
  std::string_view body;
  if (g.ends_with("KT")) {
    body = g.substr(0, g.size() - 2);
  } else if (g.ends_with("MPS")) {
    body = g.substr(0, g.size() - 3);
    factor = MPS_TO_KT;
  } else {
    return false;
  }
  if (body.size() < 5 || !all_ascii(body)) {
    return false;
  }
  MetarWind w;
  const std::string_view dir = body.substr(0, 3);
  std::optional<std::uint16_t> direction;
  if (dir == "VRB") {
    w.variable = true;
  } else if (all_digits(dir) && digits_value(dir) <= 360) {
    direction = static_cast<std::uint16_t>(digits_value(dir) % 360);
  } else {
    return false;
  }
  const std::string_view rest = body.substr(3);
  const std::size_t gpos = rest.find('G');
  if (gpos == 0) {
    return false;
  }
  const auto speed = read_u16_digits(rest.substr(0, gpos));
  if (!speed) {
    return false;
  }
  w.speed_kt = to_knots(*speed, factor);
  if (gpos != std::string_view::npos) {
    if (const auto gust = read_u16_digits(rest.substr(gpos + 1))) {
      w.gust_kt = to_knots(*gust, factor);
    }
  }
  if (!w.variable && *speed != 0) {
    w.direction_deg = direction;
  }
  m.wind = w;
  return true;
}

std::optional<std::int16_t> read_temperature(std::string_view s) noexcept {
  bool negative = false;
  if (!s.empty() && s.front() == 'M') {
    negative = true;
    s.remove_prefix(1);
  }
  if (s.size() != 2 || !all_digits(s)) {
    return std::nullopt;
  }
  const auto v = static_cast<std::int16_t>(digits_value(s));
  return negative ? static_cast<std::int16_t>(-v) : v;
}

bool take_cloud(std::string_view g, DecodedMetar& m) {
  if (g == "NSC" || g == "NCD" || g == "CLR" || g == "SKC") {
    m.clouds.push_back(MetarCloudLayer{});
    return true;
  }
  CloudCover cover;
  std::string_view rest;
  static constexpr std::array<std::pair<std::string_view, CloudCover>, 4> covers{{
      {"FEW", CloudCover::Few},
      {"SCT", CloudCover::Scattered},
      {"BKN", CloudCover::Broken},
      {"OVC", CloudCover::Overcast},
  }};
  const auto it = std::find_if(covers.begin(), covers.end(), [&](const auto& c) { return g.starts_with(c.first); });
  if (it != covers.end()) {
    cover = it->second;
    rest = g.substr(3);
  } else if (g.starts_with("VV")) {
    cover = CloudCover::VerticalVisibility;
    rest = g.substr(2);
  } else {
    return false;
  }
  MetarCloudLayer layer;
  layer.cover = cover;
  // Automatic stations write "///" for a cloud type they cannot tell; the
  // height before it is still known (BKN015/// is broken at 1500 ft).
  if (rest.size() > 3 && rest.ends_with("///")) {
    rest.remove_suffix(3);
  }
  if (rest.size() >= 2 && rest.ends_with("CB")) {
    layer.cloud_type = "CB";
    rest.remove_suffix(2);
  } else if (rest.size() > 2 && rest.ends_with("TCU")) {
    layer.cloud_type = "TCU";
    rest.remove_suffix(3);
  }
  if (all_digits(rest)) {
    // Saturates rather than wraps on absurdly long digit runs.
    double v = 0;
    for (char c : rest) {
      v = v * 10 + (c - '0');
    }
    layer.height_ft = common::saturating_cast<std::uint32_t>(v * 100.0);
  }
  m.clouds.push_back(std::move(layer));
  return true;
}

bool take_pressure(std::string_view g, DecodedMetar& m) {
  if (g.size() >= 2 && g.front() == 'Q' && all_digits(g.substr(1))) {
    const std::string_view d = g.substr(1);
    // Long digit runs are out of range anyway; keep the value bounded.
    if (d.size() <= 9) {
      const std::uint32_t v = digits_value(d);
      if (v >= 800 && v <= 1100) {
        m.qnh_hpa = static_cast<double>(v);
        m.pressure_from_altimeter = false;
        return true;
      }
    }
    return false;
  }
  if (g.size() == 5 && g.front() == 'A' && all_digits(g.substr(1))) {
    const double hpa = static_cast<double>(digits_value(g.substr(1))) / 100.0 * INHG_TO_HPA;
    if (hpa >= 800.0 && hpa <= 1100.0) {
      m.qnh_hpa = hpa;
      m.pressure_from_altimeter = true;
      return true;
    }
  }
  return false;
}

bool take_statute_miles(std::string_view g, DecodedMetar& m, bool& visibility_seen) {
  if (g.size() < 2 || !g.ends_with("SM") || all_digits(g)) {
    return false;
  }
  std::string_view v = g.substr(0, g.size() - 2);
  if (!v.empty() && v.front() == 'M') {
    v.remove_prefix(1);
  }
  const auto value = v.find('/') != std::string_view::npos ? read_fraction(v) : read_decimal(v);
  if (!value) {
    return false;
  }
  m.visibility_sm = *value;
  visibility_seen = true;
  return true;
}

bool is_weather_code(std::string_view c) noexcept {
  static constexpr std::array<std::string_view, 32> codes{
      "MI", "BC", "PR", "DR", "BL", "SH", "TS", "FZ", "DZ", "RA", "SN", "SG", "IC", "PL", "GR", "GS",
      "UP", "BR", "FG", "FU", "VA", "DU", "SA", "HZ", "PY", "PO", "SQ", "FC", "SS", "DS", "", ""};
  return !c.empty() && std::find(codes.begin(), codes.begin() + 30, c) != codes.begin() + 30;
}

bool take_weather(std::string_view g, DecodedMetar& m) {
  std::string_view rest = g;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    rest.remove_prefix(1);
  }
  if (rest.starts_with("VC")) {
    rest.remove_prefix(2);
  }
  if (rest.empty() || rest.size() > 8 || rest.size() % 2 != 0) {
    return false;
  }
  for (std::size_t i = 0; i < rest.size(); i += 2) {
    if (!is_weather_code(rest.substr(i, 2))) {
      return false;
    }
  }
  m.weather.emplace_back(g);
  return true;
}

}  // namespace

std::optional<std::uint32_t> DecodedMetar::ceiling_ft() const noexcept {
  std::optional<std::uint32_t> lowest;
  for (const MetarCloudLayer& c : clouds) {
    if (c.cover >= CloudCover::Broken && c.height_ft && (!lowest || *c.height_ft < *lowest)) {
      lowest = c.height_ft;
    }
  }
  return lowest;
}

std::optional<double> DecodedMetar::visibility_in_metres() const noexcept {
  if (visibility_m) {
    return static_cast<double>(*visibility_m);
  }
  if (visibility_sm) {
    return *visibility_sm * SM_TO_M;
  }
  return std::nullopt;
}

std::optional<DecodedMetar> decode_metar(std::string_view report) {
  std::string decoded;
  if (!all_ascii(report) && !text::is_valid_utf8(report)) {
    decoded = text::decode_utf8_lossy(report);
    report = decoded;
  }
  const std::string_view whole = trim_text(report);
  if (whole.empty()) {
    return std::nullopt;
  }
  // Bulletins end a report with "="; it belongs to no group (Q1013= is QNH 1013).
  std::string_view text = whole;
  while (!text.empty() && text.back() == '=') {
    text.remove_suffix(1);
  }
  text = trim_text(text);
  std::string_view body = text;
  std::optional<std::string> remarks;
  if (const std::size_t rmk = text.find(" RMK "); rmk != std::string_view::npos) {
    body = text.substr(0, rmk);
    remarks = std::string(trim_text(text.substr(rmk + 5)));
  }
  thread_local std::vector<std::string_view> groups;
  split_groups(body, groups);

  std::size_t i = 0;
  while (i < groups.size() && (groups[i] == "METAR" || groups[i] == "SPECI" || groups[i] == "COR")) {
    ++i;
  }
  if (i == groups.size()) {
    return std::nullopt;
  }
  const std::string_view station = groups[i];
  if (station.size() != 4 ||
      !std::all_of(station.begin(), station.end(), [](char c) { return is_digit(c) || (c >= 'A' && c <= 'Z'); })) {
    return std::nullopt;
  }
  DecodedMetar m;
  m.station = std::string(station);
  m.raw = std::string(whole);
  m.remarks = std::move(remarks);
  bool visibility_seen = false;

  for (++i; i < groups.size(); ++i) {
    const std::string_view g = groups[i];
    if (g == "NOSIG" || g == "TEMPO" || g == "BECMG") {
      m.trend = text::join_tokens(groups, i);
      break;
    }
    if (g == "CAVOK") {
      m.visibility_m = 9999;
      visibility_seen = true;
      m.clouds.push_back(MetarCloudLayer{});
      continue;
    }
    if (g == "COR" || g == "CCA" || g == "CCB" || g == "CCC") {
      continue;
    }
    if (g == "AUTO") {
      m.automated = true;
      continue;
    }
    if (g.size() == 7 && g.back() == 'Z' && all_digits(g.substr(0, 6))) {
      const std::uint32_t dd = digits_value(g.substr(0, 2));
      const std::uint32_t hh = digits_value(g.substr(2, 2));
      const std::uint32_t mm = digits_value(g.substr(4, 2));
      if (dd <= 31 && hh <= 23 && mm <= 59) {
        m.observed = MetarTime{static_cast<std::uint8_t>(dd), static_cast<std::uint8_t>(hh),
                               static_cast<std::uint8_t>(mm)};
        continue;
      }
    }
    if (g.size() > 1 && take_wind(g, m)) {
      continue;
    }
    if (g.size() == 7 && g.find('V') == 3 && all_digits(g.substr(0, 3)) && all_digits(g.substr(4))) {
      if (m.wind) {
        m.wind->variable_from_deg = static_cast<std::uint16_t>(digits_value(g.substr(0, 3)));
        m.wind->variable_to_deg = static_cast<std::uint16_t>(digits_value(g.substr(4)));
      }
      continue;
    }
    if (take_cloud(g, m)) {
      continue;
    }
    if (const std::size_t slash = g.find('/'); slash != std::string_view::npos) {
      if (const auto t = read_temperature(g.substr(0, slash))) {
        m.temperature_c = t;
        m.dew_point_c = read_temperature(g.substr(slash + 1));
        continue;
      }
    }
    if (take_pressure(g, m)) {
      continue;
    }
    if (take_statute_miles(g, m, visibility_seen)) {
      continue;
    }
    if (all_digits(g) && i + 1 < groups.size()) {
      const std::string_view next = groups[i + 1];
      if (next.size() >= 2 && next.ends_with("SM") && next.find('/') != std::string_view::npos) {
        const auto whole_miles = read_decimal(g);
        const auto fraction = read_fraction(next.substr(0, next.size() - 2));
        if (whole_miles && fraction) {
          m.visibility_sm = *whole_miles + *fraction;
          visibility_seen = true;
          ++i;
          continue;
        }
      }
    }
    if ((g.size() == 4 && all_digits(g)) || (g.size() == 7 && all_digits(g.substr(0, 4)) && g.ends_with("NDV"))) {
      // The first visibility group is the prevailing one; a later four-digit
      // group is the minimum visibility (9000 2300) and must not replace it.
      if (!visibility_seen) {
        m.visibility_m = digits_value(g.substr(0, 4));
        visibility_seen = true;
      }
      continue;
    }
    take_weather(g, m);
  }
  return m;
}

std::unordered_map<std::string, DecodedMetar> decode_metar_text(std::string_view text) {
  std::unordered_map<std::string, DecodedMetar> out;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    std::string decoded;
    if (!all_ascii(line) && !text::is_valid_utf8(line)) {
      decoded = text::decode_utf8_lossy(line);
      line = decoded;
    }
    line = trim_text(line);
    if (line.empty() || (is_digit(line.front()) && line.find('/') != std::string_view::npos)) {
      continue;
    }
    if (auto m = decode_metar(line)) {
      std::string key = m->station;
      out.insert_or_assign(std::move(key), std::move(*m));
    }
  }
  return out;
}

std::expected<std::optional<std::filesystem::path>, IoError> newest_real_weather_file(
    const std::filesystem::path& xplane_root) {
  namespace fs = std::filesystem;
  const fs::path folder = xplane_root / "Output" / "real weather";
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) {
      return std::optional<fs::path>();
    }
    return std::unexpected(
        IoError{ec, "could not list " + common::text::path_text(folder) + ": " + ec.message() + "."});
  }
  std::optional<fs::path> best;
  std::string best_name;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) {
      break;
    }
    const std::string name = common::text::path_text(it->path().filename());
    if (!text::is_valid_utf8(name) || name.size() < 6 || !name.starts_with("metar-") || !name.ends_with(".txt")) {
      continue;
    }
    if (!best || name > best_name) {
      best_name = name;
      best = it->path();
    }
  }
  return best;
}

}  // namespace avrel::navdata
