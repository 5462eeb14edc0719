/*
 * Fetches the real aircraft around a point and converts them into checked records. fetch_point
 * builds the URL, awaits the JSON answer and passes it to parse_answer, which reads each element
 * into an Entry and lets convert decide whether it becomes an aircraft. An unreadable element is
 * dropped on its own, while a failed request is returned as an error. retry_after gives the caller
 * the wait that matches its count of failures; no state about that is kept here.
 */
#include "avrel/world/realtraffic.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "avrel/common/json/record.hpp"
#include "avrel/common/saturating_cast.hpp"
#include "avrel/world/addresses.hpp"
#include "world_request.hpp"
#include "world_text.hpp"

namespace avrel::world::realtraffic {
namespace {

namespace http = common::http;
namespace json = common::json;

// One element of the answer's "ac" array as sent; a key of another JSON type
// than its rule's makes the whole element unreadable.
struct Entry {
  std::optional<std::string> hex;
  std::optional<std::string> flight;
  std::optional<std::string> r;
  std::optional<std::string> t;
  std::optional<double> lat;
  std::optional<double> lon;
  json::Value alt_baro;  // a number, a text or null; checked on conversion
  std::optional<double> gs;
  std::optional<double> track;
  std::optional<double> baro_rate;
};

constexpr auto ENTRY_TABLE = json::record<Entry>(
    "struct Entry", json::field<&Entry::hex, json::OptText>("hex"),
    json::field<&Entry::flight, json::OptText>("flight"), json::field<&Entry::r, json::OptText>("r"),
    json::field<&Entry::t, json::OptText>("t"), json::field<&Entry::lat, json::OptNumber>("lat"),
    json::field<&Entry::lon, json::OptNumber>("lon"), json::field<&Entry::alt_baro, json::AnyValue>("alt_baro"),
    json::field<&Entry::gs, json::OptNumber>("gs"), json::field<&Entry::track, json::OptNumber>("track"),
    json::field<&Entry::baro_rate, json::OptNumber>("baro_rate"));

constexpr double ALTITUDE_LIMIT_FT = 100'000.0;

// Blank text becomes nullopt, so a present value holds at least one character that is not trimmed
// away.
std::optional<std::string> trimmed_text(const std::optional<std::string>& raw) {
  if (!raw) return std::nullopt;
  const std::string_view t = text::trim(*raw);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::optional<double> finite(std::optional<double> v) {
  if (v && std::isfinite(*v)) return v;
  return std::nullopt;
}

// Ignores ASCII case but does not trim, so "Ground" matches and "ground " does not.
bool is_ground_word(std::string_view s) noexcept {
  return s.size() == 6 && text::ascii_lower(s) == "ground";
}

// Splits the checks in two: a wrong altitude type, a position that is missing or out of range, or
// a blank hex rejects the aircraft, while a bad value in the remaining fields just leaves that
// field unset.
std::optional<RealAircraft> convert(const Entry& e) {
  if (!e.alt_baro.is_null() && !e.alt_baro.is_number() && !e.alt_baro.is_string()) return std::nullopt;
  const auto lat = finite(e.lat);
  const auto lon = finite(e.lon);
  if (!lat || !lon || std::fabs(*lat) > 90.0 || std::fabs(*lon) > 180.0) return std::nullopt;
  if (!e.hex) return std::nullopt;
  const std::string_view hex = text::trim(*e.hex);
  if (hex.empty()) return std::nullopt;

  RealAircraft a;
  // Lower case gives one spelling per identifier, so "4B1A2C" and "4b1a2c" compare equal.
  a.hex = text::ascii_lower(hex);
  a.lat = *lat;
  a.lon = *lon;
  if (e.alt_baro.is_number()) {
    const double ft = e.alt_baro.as_number().as_f64();
    // The limit is exclusive and works on both signs: 35012.4 is stored as 35012, while 100000
    // leaves the altitude unset and keeps the aircraft.
    if (std::isfinite(ft) && std::fabs(ft) < ALTITUDE_LIMIT_FT) {
      a.altitude_ft = common::saturating_cast<std::int32_t>(std::round(ft));
    }
  } else if (e.alt_baro.is_string()) {
    // A text other than the ground word leaves the aircraft airborne with no altitude.
    a.on_ground = is_ground_word(e.alt_baro.as_string());
  }
  a.flight = trimmed_text(e.flight);
  a.registration = trimmed_text(e.r);
  if (auto t = trimmed_text(e.t)) a.aircraft_type = text::ascii_upper(*t);
  // A negative speed is dropped; the vertical rate below keeps its sign, since a descent is
  // negative.
  if (auto gs = finite(e.gs); gs && *gs >= 0.0) a.ground_speed_kt = gs;
  a.track_deg = finite(e.track);
  a.baro_rate_fpm = finite(e.baro_rate);
  return a;
}

}  // namespace

// Fails only when the HTTP client cannot be built. The client is filled in while still mutable and
// then shared as const, so later users cannot alter it.
std::expected<std::shared_ptr<const RealTrafficClient>, WorldError> new_client(ClientOptions options) {
  auto built = http::Client::create(world_http_settings(options.allow_plain_http_to_loopback));
  if (!built) return std::unexpected(WorldError::client_build(built.error().message));
  auto client = std::make_shared<RealTrafficClient>();
  client->http = std::move(*built);
  client->base = trim_base(options.base.empty() ? ServiceAddresses::production().adsb : options.base);
  return std::shared_ptr<const RealTrafficClient>(std::move(client));
}

// The radius is rounded first and then held to 1 to 50: 0.4 gives 0 and so 1, 12.5 gives 13, 80
// gives 50. A radius that is not finite uses 1.
std::string point_url(std::string_view base, double lat, double lon, double radius_nm) {
  long r = 1;
  if (std::isfinite(radius_nm)) r = std::clamp(common::saturating_cast<long>(std::round(radius_nm)), 1L, 50L);
  return fmt::format("{}/v2/point/{:.3f}/{:.3f}/{}", base, lat, lon, r);
}

// An answer without an "ac" array gives an empty list, so the caller cannot tell it from an empty
// sky.
std::vector<RealAircraft> parse_answer(const json::Value& answer) {
  std::vector<RealAircraft> out;
  const json::Value* ac = answer.is_object() ? answer.find("ac") : nullptr;
  if (ac == nullptr || !ac->is_array()) return out;
  for (const json::Value& element : ac->as_array()) {
    // An aircraft is an object; the engine's positional array form is not one.
    if (!element.is_object()) continue;
    // Declared inside the loop so that no field of one element carries over to the next.
    Entry entry;
    if (!json::read_record_value(element, ENTRY_TABLE, entry)) continue;
    if (auto a = convert(entry)) out.push_back(std::move(*a));
  }
  return out;
}

// The client is held by reference across the await and must outlive it.
asio::awaitable<std::expected<std::vector<RealAircraft>, WorldError>> fetch_point(const RealTrafficClient& client,
                                                                                  double lat, double lon) {
  http::Request req;
  req.url = point_url(client.base, lat, lon, FETCH_RADIUS_NM);
  req.timeout = client.timeout;
  req.drain_when_dropped = true;
  auto answer = co_await exchange_json(*client.http, std::move(req), client.base);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return parse_answer(*answer);
}

// The wait grows with the failures, and from 3 on stays at 300 seconds.
std::chrono::seconds retry_after(std::uint32_t failures) noexcept {
  switch (failures) {
    case 0: return std::chrono::seconds(20);
    case 1: return std::chrono::seconds(30);
    case 2: return std::chrono::seconds(60);
    default: return std::chrono::seconds(300);
  }
}

}  // namespace avrel::world::realtraffic
