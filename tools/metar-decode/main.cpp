// metar-decode: reads METAR/SPECI reports, one per line, on standard input and
// prints the decoded fields as one JSON object per line. A line that does not
// decode (no valid station) prints {"station":null,"raw":...} so output lines
// stay aligned with input lines.

#include <avrel/navdata/metar.hpp>
#include <avrel/navdata/text.hpp>

#include <fmt/core.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace avrel::navdata;

void append_json_string(std::string& out, std::string_view s) {
  out.push_back('"');
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20) {
          out += fmt::format("\\u{:04x}", u);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

template <typename T>
void append_optional(std::string& out, const std::optional<T>& v) {
  if (!v) {
    out += "null";
  } else if constexpr (std::is_same_v<T, std::string>) {
    append_json_string(out, *v);
  } else if constexpr (std::is_floating_point_v<T>) {
    out += fmt::format("{}", *v);
  } else {
    out += fmt::format("{}", static_cast<long long>(*v));
  }
}

constexpr std::string_view cover_name(CloudCover c) {
  switch (c) {
    case CloudCover::None: return "None";
    case CloudCover::Few: return "Few";
    case CloudCover::Scattered: return "Scattered";
    case CloudCover::Broken: return "Broken";
    case CloudCover::Overcast: return "Overcast";
    case CloudCover::VerticalVisibility: return "VerticalVisibility";
  }
  return "None";
}

std::string to_json(const DecodedMetar& m) {
  std::string o = "{\"station\":";
  append_json_string(o, m.station);
  o += ",\"observed\":";
  if (m.observed) {
    o += fmt::format("{{\"day\":{},\"hour\":{},\"minute\":{}}}", m.observed->day, m.observed->hour, m.observed->minute);
  } else {
    o += "null";
  }
  o += fmt::format(",\"automated\":{},\"wind\":", m.automated);
  if (m.wind) {
    o += "{\"direction_deg\":";
    append_optional(o, m.wind->direction_deg);
    o += fmt::format(",\"variable\":{},\"speed_kt\":{},\"gust_kt\":", m.wind->variable, m.wind->speed_kt);
    append_optional(o, m.wind->gust_kt);
    o += ",\"variable_from_deg\":";
    append_optional(o, m.wind->variable_from_deg);
    o += ",\"variable_to_deg\":";
    append_optional(o, m.wind->variable_to_deg);
    o += "}";
  } else {
    o += "null";
  }
  o += ",\"visibility_m\":";
  append_optional(o, m.visibility_m);
  o += ",\"visibility_sm\":";
  append_optional(o, m.visibility_sm);
  o += ",\"weather\":[";
  for (std::size_t i = 0; i < m.weather.size(); ++i) {
    if (i != 0) {
      o += ",";
    }
    append_json_string(o, m.weather[i]);
  }
  o += "],\"clouds\":[";
  for (std::size_t i = 0; i < m.clouds.size(); ++i) {
    if (i != 0) {
      o += ",";
    }
    o += "{\"cover\":";
    append_json_string(o, cover_name(m.clouds[i].cover));
    o += ",\"height_ft\":";
    append_optional(o, m.clouds[i].height_ft);
    o += ",\"cloud_type\":";
    append_optional(o, m.clouds[i].cloud_type);
    o += "}";
  }
  o += "],\"temperature_c\":";
  append_optional(o, m.temperature_c);
  o += ",\"dew_point_c\":";
  append_optional(o, m.dew_point_c);
  o += ",\"qnh_hpa\":";
  append_optional(o, m.qnh_hpa);
  o += fmt::format(",\"pressure_from_altimeter\":{},\"ceiling_ft\":", m.pressure_from_altimeter);
  append_optional(o, m.ceiling_ft());
  o += ",\"trend\":";
  append_optional(o, m.trend);
  o += ",\"remarks\":";
  append_optional(o, m.remarks);
  o += ",\"raw\":";
  append_json_string(o, m.raw);
  o += "}";
  return o;
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  std::string out;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (const auto m = decode_metar(line)) {
      out = to_json(*m);
    } else {
      out = "{\"station\":null,\"raw\":";
      append_json_string(out, text::decode_utf8_lossy(line));
      out += "}";
    }
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  return 0;
}
