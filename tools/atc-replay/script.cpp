#include "script.hpp"

#include <avrel/atc/elapsed.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/navdata/geodesy.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <optional>

namespace avrel::tools::replay {
namespace {

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) {
      ++i;
    }
    const std::size_t b = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
      ++i;
    }
    if (i > b) {
      out.push_back(line.substr(b, i - b));
    }
  }
  return out;
}

std::optional<double> number(std::string_view text) {
  double v = 0.0;
  const auto* end = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || p != end || !std::isfinite(v)) {
    return std::nullopt;
  }
  return v;
}

std::optional<double> zulu(std::string_view text) {
  if (text.find(':') == std::string_view::npos) {
    return number(text);
  }
  double total = 0.0;
  int parts = 0;
  while (!text.empty()) {
    const auto colon = text.find(':');
    const auto part = number(text.substr(0, colon));
    if (!part || *part < 0.0) {
      return std::nullopt;
    }
    total = total * 60.0 + *part;
    ++parts;
    text = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  }
  if (parts > 3) {
    return std::nullopt;
  }
  return total;
}

template <class Int>
std::optional<Int> whole(std::optional<double> v, double lo, double hi) {
  if (!v || *v < lo || *v > hi) {
    return std::nullopt;
  }
  return common::saturating_cast<Int>(std::round(*v));
}

std::string bad(std::string_view key, std::string_view value) {
  return "the state value " + std::string(key) + "=" + std::string(value) + " is not understood.";
}

// "lat,lon,alt,vs;lat,lon,alt,vs..." (altitude in feet above sea level, vertical
// speed in feet per minute); "none" is the empty list.
std::optional<std::vector<core::responder::TrafficTarget>> traffic_list(std::string_view text) {
  std::vector<core::responder::TrafficTarget> out;
  if (text == "none") {
    return out;
  }
  while (!text.empty()) {
    const auto semi = text.find(';');
    const std::string_view one = text.substr(0, semi);
    text = semi == std::string_view::npos ? std::string_view() : text.substr(semi + 1);
    std::array<double, 4> f{};
    std::string_view rest = one;
    for (std::size_t i = 0; i < f.size(); ++i) {
      const auto comma = rest.find(',');
      if ((comma == std::string_view::npos) != (i + 1 == f.size())) {
        return std::nullopt;
      }
      const auto n = number(rest.substr(0, comma));
      if (!n) {
        return std::nullopt;
      }
      f[i] = *n;
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    if (!navdata::checked_position(f[0], f[1])) {
      return std::nullopt;
    }
    core::responder::TrafficTarget t;
    t.lat = f[0];
    t.lon = f[1];
    t.altitude_ft = f[2];
    t.vertical_speed_fpm = f[3];
    out.push_back(t);
  }
  return out;
}

}  // namespace

std::expected<std::optional<Command>, std::string> parse_line(std::string_view line) {
  const auto w = words(line);
  if (w.empty() || w.front().starts_with('#')) {
    return std::optional<Command>();
  }
  Command c;
  const std::string_view verb = w.front();
  if (verb == "say" || verb == "where") {
    c.kind = verb == "say" ? Command::Kind::Say : Command::Kind::Where;
    const auto at = line.find(verb) + verb.size();
    std::string_view rest = line.substr(at);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) {
      rest.remove_prefix(1);
    }
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == ' ')) {
      rest.remove_suffix(1);
    }
    c.text = std::string(rest);
    return c;
  }
  if (verb == "hold") {
    c.kind = Command::Kind::Hold;
    if (w.size() < 2 || w.size() > 3) {
      return std::unexpected("hold takes the seconds and, optionally, the step.");
    }
    const auto seconds = number(w[1]);
    const auto step = w.size() == 3 ? number(w[2]) : std::optional<double>(0.2);
    if (!seconds || *seconds < 0.0 || !step || *step <= 0.0) {
      return std::unexpected("hold takes a number of seconds and a positive step.");
    }
    c.seconds = *seconds;
    c.step = *step;
    return c;
  }
  if (verb != "state" && verb != "fly") {
    return std::unexpected("the command " + std::string(verb) + " is not known.");
  }
  c.kind = verb == "state" ? Command::Kind::State : Command::Kind::Fly;
  bool have_seconds = false;
  for (std::size_t i = 1; i < w.size(); ++i) {
    const auto eq = w[i].find('=');
    if (eq == std::string_view::npos || eq == 0) {
      return std::unexpected("the word " + std::string(w[i]) + " is not a key=value pair.");
    }
    const auto key = w[i].substr(0, eq);
    const auto value = w[i].substr(eq + 1);
    if (c.kind == Command::Kind::Fly && (key == "seconds" || key == "step")) {
      const auto v = number(value);
      if (!v || *v <= 0.0) {
        return std::unexpected(bad(key, value));
      }
      (key == "seconds" ? c.seconds : c.step) = *v;
      have_seconds = have_seconds || key == "seconds";
      continue;
    }
    c.values.emplace_back(std::string(key), std::string(value));
  }
  if (c.kind == Command::Kind::Fly && !have_seconds) {
    return std::unexpected("fly needs seconds=<n>.");
  }
  return c;
}

std::expected<void, std::string> apply_values(core::responder::FlightSnapshot& s,
                                              const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [key, value] : values) {
    const auto v = number(value);
    auto pos = s.position.value_or(core::responder::SnapshotPosition{});
    if (key == "lat" || key == "lon") {
      if (!v) {
        return std::unexpected(bad(key, value));
      }
      (key == "lat" ? pos.latitude_deg : pos.longitude_deg) = *v;
      s.position = pos;
    } else if (key == "alt" || key == "agl" || key == "gs" || key == "hdg" || key == "vs") {
      if (!v) {
        return std::unexpected(bad(key, value));
      }
      double& field = key == "alt" ? s.altitude_ft
                      : key == "agl" ? s.height_agl_ft
                      : key == "gs"  ? s.groundspeed_kt
                      : key == "hdg" ? s.heading_deg
                                     : s.vertical_speed_fpm;
      field = *v;
    } else if (key == "com1") {
      if (!v || *v < 0.0) {
        return std::unexpected(bad(key, value));
      }
      const double khz = value.find('.') != std::string::npos ? *v * 1000.0 : *v;
      s.com1_khz = common::saturating_cast<std::int32_t>(std::round(khz));
    } else if (key == "wind") {
      if (value == "none") {
        s.wind.reset();
        continue;
      }
      const auto slash = value.find('/');
      const auto dir = slash == std::string::npos ? std::nullopt : number(std::string_view(value).substr(0, slash));
      const auto spd = slash == std::string::npos ? std::nullopt : number(std::string_view(value).substr(slash + 1));
      if (!dir || !spd || *dir < 0.0 || *dir > 360.0 || *spd < 0.0) {
        return std::unexpected(bad(key, value));
      }
      s.wind = core::responder::SnapshotWind{std::fmod(*dir, 360.0), *spd};
    } else if (key == "qnh") {
      const auto q = whole<std::uint16_t>(v, 850.0, 1100.0);
      if (!q) {
        return std::unexpected(bad(key, value));
      }
      s.qnh_hpa = q;
      s.altimeter_inhg_hundredths = common::saturating_cast<std::uint16_t>(std::floor(*q / 33.86389 * 100.0 + 0.001));
    } else if (key == "zulu") {
      const auto z = zulu(value);
      if (!z) {
        return std::unexpected(bad(key, value));
      }
      s.zulu_time_s = std::fmod(*z, atc::common::SECONDS_PER_DAY);
    } else if (key == "tail") {
      s.callsign = value;
    } else if (key == "phase") {
      s.phase = value;
    } else if (key == "type") {
      s.aircraft_type = value;
      s.icao_type = value;
    } else if (key == "ground") {
      if (value != "0" && value != "1") {
        return std::unexpected(bad(key, value));
      }
      s.on_ground = value == "1";
    } else if (key == "vis") {
      s.visibility_m = whole<std::uint32_t>(v, 1.0, 1e7);
    } else if (key == "ceiling") {
      s.ceiling_ft = whole<std::uint32_t>(v, 1.0, 1e6);
    } else if (key == "temp" || key == "dew") {
      const auto t = whole<std::int16_t>(v, -100.0, 100.0);
      if (!t) {
        return std::unexpected(bad(key, value));
      }
      (key == "temp" ? s.temperature_c : s.dewpoint_c) = t;
    } else if (key == "magvar") {
      if (value == "none") {
        s.magnetic_variation_deg.reset();
        continue;
      }
      if (!v || *v < -180.0 || *v > 180.0) {
        return std::unexpected(bad(key, value));
      }
      s.magnetic_variation_deg = *v;
    } else if (key == "traffic") {
      auto traffic = traffic_list(value);
      if (!traffic) {
        return std::unexpected(bad(key, value));
      }
      s.traffic = std::move(*traffic);
      s.traffic_count = s.traffic.size();
    } else {
      return std::unexpected("the state key " + key + " is not known.");
    }
  }
  return {};
}

}  // namespace avrel::tools::replay
