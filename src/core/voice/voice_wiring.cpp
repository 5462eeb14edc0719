// Where the OpenAI clients are reached, and the responder's view of one
// simulator sample.

#include <avrel/core/voice/voice_wiring.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include <avrel/common/log.hpp>
#include <avrel/core/link/config.hpp>
#include <avrel/core/link/samples.hpp>
#include <avrel/llm/catalog_models.hpp>

namespace avrel::core::voice {

namespace logging = common::logging;

namespace {

constexpr std::string_view kWiringTarget = "AvrelCore";

// Empty text is not a number here, so a bare ":" is refused as a port.
bool wiring_ascii_digits(std::string_view s) noexcept {
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

std::string wiring_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// 127.0.0.0/8 written as four decimal parts.
bool wiring_loopback_ipv4(std::string_view host) {
  int parts = 0;
  bool first_is_127 = false;
  while (!host.empty()) {
    const auto dot = host.find('.');
    const std::string_view part = host.substr(0, dot);
    // At most three digits reach stoi, so it can neither throw nor overflow.
    if (!wiring_ascii_digits(part) || part.size() > 3) return false;
    const int value = std::stoi(std::string(part));
    if (value > 255) return false;
    if (parts == 0) first_is_127 = value == 127;
    ++parts;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
    // A trailing dot, as in "127.0.0.1.", leaves nothing after it and is turned down here.
    if (host.empty()) return false;
  }
  return parts == 4 && first_is_127;
}

// Leaves base at its default with overridden unset, so a caller that uses base after a refusal
// gets the same result as with no variable set. The text names the variable, the reason and what
// is used instead.
OpenAiBaseCheck wiring_refused(const BaseOverrideWords& words, std::string why) {
  OpenAiBaseCheck c;
  c.refused = true;
  c.text = fmt::format("{} {} — {}", words.variable, why, words.fallback);
  return c;
}

constexpr std::string_view kOpenAiFallback = "the OpenAI services are reached at https://api.openai.com";
constexpr BaseOverrideWords kOpenAiWords{OPENAI_URL_VARIABLE, "recognition, synthesis and the OpenAI language models",
                                         kOpenAiFallback};
constexpr BaseOverrideWords kWorldWords{WORLD_URL_VARIABLE,
                                        "weather, winds aloft, airspace, terrain, traffic and the reference search",
                                        "the world-data services are reached at their own addresses"};

OpenAiBase read_base_override(const main::Environment& env, const BaseOverrideWords& words) {
  // An environment without a lookup function counts as one where the variable is not set.
  std::optional<std::string> raw = env.lookup ? env.text(words.variable) : std::nullopt;
  OpenAiBaseCheck check = check_base_override(raw ? std::optional<std::string_view>(*raw) : std::nullopt, words);
  // An accepted override is logged as a warning as well, so the log shows when traffic goes
  // somewhere other than usual. An unset or blank variable logs nothing.
  if (check.refused) {
    logging::warn(kWiringTarget, check.text, {{"channel", "net"}});
  } else if (check.base.overridden) {
    logging::warn(kWiringTarget, check.text, {{"channel", "net"}, {"url", check.base.url}});
  }
  return check.base;
}

}  // namespace

OpenAiBaseCheck check_openai_base(std::optional<std::string_view> value) {
  return check_base_override(value, kOpenAiWords);
}

// Checks run from the outside in: characters, scheme, query, user information, host, port, and
// last whether plain http stays on this machine. The first failure decides the message. An absent
// or blank value is not a refusal: it returns the default result with an empty text.
OpenAiBaseCheck check_base_override(std::optional<std::string_view> value, const BaseOverrideWords& words) {
  if (!value) return {};
  std::string_view v = *value;
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  if (v.empty()) return {};
  // Only printable ASCII reaches the HTTP layer.
  if (!std::ranges::all_of(v, [](char c) { return c > ' ' && c < '\x7f'; })) {
    return wiring_refused(words, "holds spaces, control characters or non-ASCII text");
  }
  std::string url(v);
  while (!url.empty() && url.back() == '/') url.pop_back();
  const auto sep = url.find("://");
  if (sep == std::string::npos) return wiring_refused(words, "is not an http or https address");
  const std::string scheme = wiring_lower(std::string_view(url).substr(0, sep));
  if (scheme != "http" && scheme != "https") return wiring_refused(words, "is not an http or https address");
  const std::string_view after = std::string_view(url).substr(sep + 3);
  if (after.find_first_of("?#") != std::string_view::npos) {
    return wiring_refused(words, "carries a query or a fragment");
  }
  // Ends at the first slash, so an @ further on in the path is not mistaken for user information.
  const std::string_view authority = after.substr(0, after.find('/'));
  if (authority.find('@') != std::string_view::npos) {
    return wiring_refused(words, "carries user information before an @, which hides the real host");
  }
  std::string_view host = authority;
  std::string_view port;
  // A bracketed IPv6 host contains colons, so it is cut at the bracket and not at the first colon:
  // "[::1]:8080" gives the host "[::1]" and the port ":8080". The brackets stay on the host for
  // the comparisons below.
  if (host.starts_with('[')) {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return wiring_refused(words, "has an unclosed bracket in its host");
    port = host.substr(close + 1);
    host = host.substr(0, close + 1);
  } else if (const auto colon = host.find(':'); colon != std::string_view::npos) {
    // The port keeps its leading colon, so an empty port means that none was written.
    port = host.substr(colon);
    host = host.substr(0, colon);
  }
  if (host.empty() || host == "[]") return wiring_refused(words, "names no host");
  // The size limit of 6 counts the colon, which leaves at most five digits. Text straight after a
  // closing bracket, such as "[::1]x", has no colon and fails as well.
  if (!port.empty() && !(port.starts_with(':') && wiring_ascii_digits(port.substr(1)) && port.size() <= 6)) {
    return wiring_refused(words, "has a port that is not a number");
  }
  const std::string lower_host = wiring_lower(host);
  // Only these spellings count as this machine. No name is resolved, so another host name that
  // leads to a loopback address is still refused over http.
  const bool loopback = lower_host == "localhost" || lower_host == "[::1]" || wiring_loopback_ipv4(lower_host);
  if (scheme == "http" && !loopback) {
    return wiring_refused(words, fmt::format("names {} over plain http, which is allowed only to this machine", lower_host));
  }
  OpenAiBaseCheck c;
  // Only the scheme is lower-cased. The host and path keep the case they were written in, because
  // a path can be case-sensitive.
  c.base.url = scheme + "://" + std::string(after);
  c.base.plain_loopback = scheme == "http";
  c.base.overridden = true;
  c.text = fmt::format("{} points {} at {}", words.variable, words.points, c.base.url);
  return c;
}

OpenAiBase openai_base(const main::Environment& env) { return read_base_override(env, kOpenAiWords); }

OpenAiBase world_base(const main::Environment& env) {
  OpenAiBase base = read_base_override(env, kWorldWords);
  // An empty url therefore tells the callers that there is no override, and this covers a refused
  // value too.
  if (!base.overridden) base.url.clear();  // the world clients keep their own addresses
  return base;
}

// Tells whether the language models end up at OpenAI. An unknown provider name counts as OpenAI,
// and so does a known provider that has no key. Ollama is answered first, before any key is looked
// up, so a missing key does not turn it into OpenAI.
bool models_use_openai(const settings::SettingsStore& store, const common::credentials::ProviderKeys& keys) {
  const std::string provider = store.value(ipc::settings::SettingKey::llm_provider);
  if (provider == "ollama") return false;
  const llm::ProviderIndex index = llm::provider_index(provider).value_or(llm::kOpenAi);
  if (index == llm::kOpenAi) return true;
  return !common::credentials::provider_key(keys, llm::provider_name(index)).has_value();
}

// Copies one sample into the responder's form. Values that could mislead it are left unset or
// replaced: an invalid position, wind before the first weather reading, the code of a switched-off
// transponder and a local time that is not finite.
responder::FlightSnapshot flight_snapshot_of(const samples::FlightPicture& p) {
  responder::FlightSnapshot s;
  if (p.position_valid) s.position = responder::SnapshotPosition{p.latitude_deg, p.longitude_deg};
  // The plug-in's first samples come before its first weather reading: calm,
  // no pressure and no visibility. That is no wind report, and the runway in
  // use must not be chosen on it.
  const bool weather_read = p.wind_speed_kt != 0.0 || p.wind_direction_deg != 0.0 || p.qnh_hpa || p.visibility_m;
  if (weather_read) s.wind = responder::SnapshotWind{p.wind_direction_deg, p.wind_speed_kt};
  s.magnetic_variation_deg = p.magnetic_variation_deg;
  static constexpr std::pair<std::string_view, std::string_view> kPhaseNames[] = {
      {"parked", "Parked"},   {"taxi", "Taxi"},         {"takeoff", "Takeoff"}, {"climb", "Climb"},
      {"cruise", "Cruise"},   {"descent", "Descent"},   {"approach", "Approach"}, {"landing", "Landing"},
      {"goaround", "GoAround"}};
  // Stays in place when the phase word matches no entry, and the comparison is exact, including
  // case.
  s.phase = "Unknown";
  for (const auto& [word, name] : kPhaseNames) {
    if (p.phase_word == word) s.phase = std::string(name);
  }
  s.traffic.reserve(p.traffic.size());
  for (const auto& t : p.traffic) {
    responder::TrafficTarget target;
    target.lat = t.latitude_deg;
    target.lon = t.longitude_deg;
    target.altitude_ft = t.altitude_ft;
    target.vertical_speed_fpm = t.vertical_speed_fpm;
    s.traffic.push_back(target);
  }
  s.callsign = p.tail_number;
  s.aircraft_type = p.icao_type;
  s.icao_type = p.icao_type_upper;
  s.max_takeoff_mass_kg = p.max_takeoff_mass_kg;
  s.metadata_flags = p.metadata_flags;
  s.visibility_m = p.visibility_m;
  s.qnh_hpa = p.qnh_hpa;
  s.altimeter_inhg_hundredths = p.qnh_inhg_hundredths;
  s.temperature_c = p.temperature_c;
  s.dewpoint_c = p.dew_point_c;
  s.ceiling_ft = p.ceiling_ft;
  s.ceiling_overcast = p.ceiling_overcast;
  s.zulu_time_s = p.zulu_time_sec;
  // A NaN or infinite time becomes 0.0, which reads the same as midnight.
  s.local_time_s = std::isfinite(p.local_time_sec) ? p.local_time_sec : 0.0;
  s.traffic_count = p.traffic.size();
  s.altitude_ft = p.altitude_ft;
  s.vertical_speed_fpm = p.vertical_speed_fpm;
  s.height_agl_ft = p.height_above_ground_ft;
  s.groundspeed_kt = p.groundspeed_kt;
  s.heading_deg = p.heading_true_deg;
  s.wind_gust_kt = p.gust_kt;
  if (p.transponder_on) s.transponder_code = p.transponder_code;
  // The source is unsigned and the target signed, so a value above the int32 maximum is held at
  // that maximum and does not turn negative.
  s.com1_khz = p.com1_khz > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())
                   ? std::numeric_limits<std::int32_t>::max()
                   : static_cast<std::int32_t>(p.com1_khz);
  s.runway_friction = p.runway_friction;
  s.on_ground = p.on_ground;
  s.altitude_reporting = p.transponder_alt_reporting;
  return s;
}

}  // namespace avrel::core::voice
