/*
 * Loads the airspace volumes around a position from openAIP and hands them to a callback that
 * replaces the installed ones. fetch_airspace() drives it: a fresh cache entry is used as it is,
 * otherwise pages are requested one after another, parsed into Volume records and cached. Either
 * way the records then pass through to_airspace(), which turns numeric type, class and limit codes
 * into the program's own airspace types. A failed page ends the run without calling the callback,
 * while a malformed item inside a page is skipped.
 */
#include "avrel/world/airspace.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <fmt/format.h>

#include "avrel/common/json/reader.hpp"
#include "avrel/common/log.hpp"
#include "avrel/common/saturating_cast.hpp"
#include "avrel/world/addresses.hpp"
#include "avrel/world/world_cache.hpp"
#include "world_text.hpp"
#include "world_log.hpp"
#include "world_keyed.hpp"
#include "world_request.hpp"

namespace avrel::world::airspace {
namespace {

namespace http = common::http;
namespace json = common::json;
namespace logging = common::logging;
using Kind = AirspaceClass::Kind;

// A non-negative integer below the bound, as the value tree holds it.
std::optional<std::uint64_t> unsigned_below(const json::Value* v, std::uint64_t bound) {
  if (v == nullptr || !v->is_number()) return std::nullopt;
  const json::Number& n = v->as_number();
  if (n.form != json::Number::Form::u64 || n.u >= bound) return std::nullopt;
  return n.u;
}

std::optional<std::uint8_t> code_of(const json::Value* v) {
  // The bound makes the cast lossless: 255 passes, while 256 gives none instead of wrapping to 0.
  auto u = unsigned_below(v, 256);
  if (!u) return std::nullopt;
  return static_cast<std::uint8_t>(*u);
}

// An integer in the signed 64-bit range; a number with a fraction or an
// exponent does not count.
std::optional<std::int64_t> signed_integer(const json::Value* v) {
  if (v == nullptr || !v->is_number()) return std::nullopt;
  const json::Number& n = v->as_number();
  if (n.form == json::Number::Form::i64) return n.i;
  // Larger unsigned values would turn negative in the cast, so they count as unreadable.
  if (n.form == json::Number::Form::u64 && n.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(n.u);
  }
  return std::nullopt;
}

std::optional<Limit> limit_of(const json::Value* v) {
  if (v == nullptr || !v->is_object()) return std::nullopt;
  auto value = signed_integer(v->find("value"));
  auto unit = code_of(v->find("unit"));
  auto datum = code_of(v->find("referenceDatum"));
  // A limit is taken whole or not at all, since a value without its unit or datum cannot be
  // placed. The caller then substitutes a complete default.
  if (!value || !unit || !datum) return std::nullopt;
  return Limit{*value, *unit, *datum};
}

// The outer ring as (latitude, longitude); none when the geometry is missing.
std::optional<std::vector<Point>> ring_of(const json::Value* geometry) {
  if (geometry == nullptr || !geometry->is_object()) return std::nullopt;
  const json::Value* coordinates = geometry->find("coordinates");
  if (coordinates == nullptr || !coordinates->is_array() || coordinates->as_array().empty()) return std::nullopt;
  // Only the first ring is read; in a GeoJSON polygon the later ones are holes.
  const json::Value& ring = coordinates->as_array().front();
  if (!ring.is_array()) return std::nullopt;
  std::vector<Point> points;
  for (const json::Value& p : ring.as_array()) {
    if (!p.is_array() || p.as_array().size() < 2) continue;
    // GeoJSON puts longitude first, while Point takes latitude first, so the two change places
    // here.
    const json::Value& lon = p.as_array()[0];
    const json::Value& lat = p.as_array()[1];
    if (!lon.is_number() || !lat.is_number()) continue;
    points.push_back(Point{lat.as_number().as_f64(), lon.as_number().as_f64()});
  }
  return points;
}

// Name, type and a ring of at least three points are required, and an item lacking one of them is
// dropped. Class and limits may be missing.
std::optional<Volume> volume_of(const json::Value& item) {
  if (!item.is_object()) return std::nullopt;
  const json::Value* name = item.find("name");
  if (name == nullptr || !name->is_string()) return std::nullopt;
  const std::string_view trimmed = text::trim(name->as_string());
  if (trimmed.empty()) return std::nullopt;
  auto kind = code_of(item.find("type"));
  if (!kind) return std::nullopt;
  auto boundary = ring_of(item.find("geometry"));
  if (!boundary || boundary->size() < 3) return std::nullopt;
  Volume v;
  v.name = std::string(trimmed);
  v.kind = *kind;
  v.icao_class = code_of(item.find("icaoClass"));
  // The defaults are chosen to pass through to_limit() as the widest range: 0 ft with datum 0
  // becomes ground, and 100,000 ft with datum 1 lies above 99,999 and becomes unlimited.
  v.lower = limit_of(item.find("lowerLimit")).value_or(Limit{0, 1, 0});
  v.upper = limit_of(item.find("upperLimit")).value_or(Limit{100'000, 1, 1});
  v.boundary = std::move(*boundary);
  return v;
}

// Labels for the types that class_of() can map neither to a kind of its own nor to an ICAO class.
std::string_view other_text(std::uint8_t kind) {
  switch (kind) {
    case 5: return "TMZ";
    case 6: return "RMZ";
    case 8: return "TRA";
    case 9: return "TSA";
    case 10: return "FIR";
    case 11: return "UIR";
    case 12: return "ADIZ";
    case 13: return "ATZ";
    case 15: return "AWY";
    case 20: return "HTZ";
    case 22: return "TRP";
    case 23: return "TIZ";
    case 24: return "TIA";
    case 28: return "SPORT";
    case 29: return "LOR";
    case 30: return "MRT";
    case 31: return "TFR";
    case 32: return "VFR";
    case 33: return "FIS";
    case 34: return "LTA";
    case 35: return "UTA";
    default: return "OTHER";
  }
}

AirspaceClass simple(Kind kind) { return AirspaceClass{kind, 0, {}}; }

}  // namespace

std::shared_ptr<const AirspaceClient> new_client(std::optional<common::secret::SecretString> key,
                                                 ClientOptions options) {
  http::Settings settings = world_http_settings(options.allow_plain_http_to_loopback);
  // Replaces the read timeout that the shared settings leave at its default.
  settings.read_timeout = std::chrono::milliseconds(20'000);
  return keyed_client<AirspaceClient>(std::move(key), options, ServiceAddresses::production().openaip,
                                      std::move(settings));
}

std::expected<Page, WorldError> parse_page(const json::Value& answer) {
  // An answer that is not an object ends in the same error as one without items, so the lookup of
  // nextPage below runs on an object.
  const json::Value* items = answer.is_object() ? answer.find("items") : nullptr;
  if (items == nullptr || !items->is_array()) {
    return std::unexpected(WorldError::read_failed("no items in the answer"));
  }
  Page page;
  for (const json::Value& item : items->as_array()) {
    if (auto v = volume_of(item)) page.volumes.push_back(std::move(*v));
  }
  // The bound of 2^32 keeps the cast lossless. A missing, null or otherwise unusable nextPage
  // leaves next_page empty, which fetch_airspace() takes as the end.
  if (auto next = unsigned_below(answer.find("nextPage"), std::uint64_t{1} << 32)) {
    page.next_page = static_cast<std::uint32_t>(*next);
  }
  return page;
}

std::expected<Page, WorldError> parse_page_text(std::string_view body) {
  auto parsed = json::parse(body);
  if (!parsed) return std::unexpected(WorldError::read_failed(std::string(parsed.error().text())));
  return parse_page(*parsed);
}

asio::awaitable<std::expected<Page, WorldError>> fetch_page(const AirspaceClient& client, double lat, double lon,
                                                            std::uint32_t distance, std::uint32_t page) {
  http::Request req;
  req.method = http::Method::Get;
  req.url = fmt::format("{}/api/airspaces?pos={:.4f},{:.4f}&dist={}&page={}&limit={}", client.base, lat, lon,
                        distance, page, PAGE_LIMIT);
  // The key travels as a secret header and not in the URL. It is cloned because the client is
  // const and is used again for the next page.
  req.secret_headers.emplace_back("x-openaip-api-key", client.key.clone());
  req.timeout = client.timeout;
  req.drain_when_dropped = true;
  auto body = co_await exchange_body(*client.http, std::move(req), client.base);
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return parse_page_text(*body);
}

std::string cache_key(double lat, double lon, std::uint32_t distance) {
  return fmt::format("{:.2f}_{:.2f}_{}", lat, lon, distance);
}

VerticalLimit to_limit(const Limit& limit) {
  const std::int64_t v = limit.value;
  // With unit 6 the value is already a flight level and the datum is not consulted: 95 gives FL
  // 95, 700 gives unlimited.
  if (limit.unit == 6) {
    if (v >= 0 && v < 700) return VerticalLimit{VerticalLimit::Kind::FlightLevel, 0, static_cast<std::uint16_t>(v)};
    return VerticalLimit::unlimited();
  }
  const std::int64_t ft =
      limit.unit == 0 ? common::saturating_cast<std::int64_t>(std::round(static_cast<double>(v) * FEET_PER_METRE)) : v;
  if (limit.datum == 2) {
    // Datum 2 turns feet into a flight level by integer division, so 9,550 gives 95. From -99 to
    // -1 the division yields 0; at -100 it would yield -1, which the unsigned cast would wrap to
    // 65535.
    if (ft >= -99 && ft / 100 < 700) {
      return VerticalLimit{VerticalLimit::Kind::FlightLevel, 0, static_cast<std::uint16_t>(ft / 100)};
    }
    return VerticalLimit::unlimited();
  }
  // Past this test the height fits 32 bits from above, so the casts below have just the lower end
  // to mind.
  if (ft > 99'999) return VerticalLimit::unlimited();
  if (limit.datum == 0) {
    // Heights of zero or less above the surface count as the ground itself.
    if (ft > 0) return VerticalLimit{VerticalLimit::Kind::Agl, static_cast<std::int32_t>(ft), 0};
    return VerticalLimit::ground();
  }
  const std::int32_t msl = ft < std::numeric_limits<std::int32_t>::min() ? 0 : static_cast<std::int32_t>(ft);
  return VerticalLimit{VerticalLimit::Kind::Msl, msl, 0};
}

AirspaceClass class_of(std::uint8_t kind, std::optional<std::uint8_t> icao_class) {
  // These types outrank the ICAO class: a type 3 volume that also carries class 2 is still
  // Prohibited and not class C.
  switch (kind) {
    case 1: return simple(Kind::Restricted);
    case 3: return simple(Kind::Prohibited);
    case 2: case 17: case 18: case 19: return simple(Kind::Danger);
    case 14: case 16: case 25: return simple(Kind::Moa);
    default: break;
  }
  // Codes 0 to 6 stand for A to G, so 3 gives 'D'. A higher code is handled like a missing one and
  // the type decides below: type 4 with code 3 is class D, with code 8 a ControlZone.
  if (icao_class && *icao_class <= 6) return AirspaceClass{Kind::Class, static_cast<char>('A' + *icao_class), {}};
  switch (kind) {
    case 4: case 7: case 26: case 27: case 36: return simple(Kind::ControlZone);
    case 21: return simple(Kind::Moa);
    default: break;
  }
  return AirspaceClass{Kind::Other, 0, std::string(other_text(kind))};
}

std::vector<AirspaceVolume> to_airspace(const std::vector<Volume>& volumes) {
  std::vector<AirspaceVolume> out;
  out.reserve(volumes.size());
  for (const Volume& v : volumes) {
    std::vector<navdata::LatLon> points;
    points.reserve(v.boundary.size());
    for (const Point& p : v.boundary) {
      if (std::isfinite(p.lat) && std::isfinite(p.lon) && std::fabs(p.lat) <= 90.0 && std::fabs(p.lon) <= 180.0) {
        points.push_back(navdata::LatLon{p.lat, p.lon});
      }
    }
    // volume_of() counted the points before their range was tested, so the minimum of three has to
    // be tested again on those that remain.
    if (points.size() < 3) continue;
    out.push_back(AirspaceVolume::make(v.name, class_of(v.kind, v.icao_class), std::move(points), to_limit(v.lower),
                                       to_limit(v.upper)));
  }
  return out;
}

// The parameters are taken by value because the coroutine runs detached: its frame must own the
// client, cache and callback across each suspension. Without a client it ends at once, and a null
// cache just means that every call goes to the network.
asio::awaitable<void> fetch_airspace(std::shared_ptr<const AirspaceClient> client,
                                     std::shared_ptr<common::cache::WorldCache> cache, std::string ident, double lat,
                                     double lon, ReplaceAirspace replace, std::uint64_t now_unix_s) {
  if (!client) co_return;
  const std::string key = cache_key(lat, lon, SEARCH_DISTANCE_M);
  std::optional<std::vector<Volume>> volumes;
  if (cache) {
    // The entry counts as long as its age does not exceed the lifetime; an older one is fetched
    // anew and then overwritten.
    if (auto hit = world_cache::read_airspace(*cache, key);
        hit && common::cache::age_s(now_unix_s, hit->at_unix_s) <= CACHE_LIFETIME_S) {
      volumes = std::move(hit->value);
    }
  }
  if (!volumes) {
    std::vector<Volume> collected;
    std::uint32_t page = 1;
    while (page <= LAST_PAGE) {
      auto got = co_await fetch_page(*client, lat, lon, SEARCH_DISTANCE_M, page);
      if (!got) {
        // All or nothing: the pages already collected are dropped.
        const std::string error = got.error().text();
        logging::debug(LOG_TARGET, "openAIP unavailable; keeping the airspace from the installation",
                       {{"channel", "net"}, {"error", error}});
        co_return;
      }
      for (Volume& v : got->volumes) collected.push_back(std::move(v));
      // A next page that does not lie ahead ends the loop, so an answer to page 2 that names page
      // 2 again cannot keep it running. LAST_PAGE bounds it in any case.
      if (!got->next_page || *got->next_page <= page) break;
      page = *got->next_page;
    }
    // Written before the move below empties the list. The cache holds the records as parsed, so a
    // change to to_airspace() also applies to entries already stored.
    if (cache) world_cache::write_airspace(*cache, key, collected, now_unix_s);
    volumes = std::move(collected);
  }
  std::vector<AirspaceVolume> list = to_airspace(*volumes);
  logging::info(LOG_TARGET, "openAIP airspace", {{"channel", "net"}, {"airport", ident}, {"volumes", list.size()}});
  // An empty list would be ignored by the replacement; the installation's stays.
  if (!list.empty() && replace) replace(std::move(list), "openaip");
}

void spawn_fetch(const asio::any_io_executor& executor, std::shared_ptr<const AirspaceClient> client,
                 std::shared_ptr<common::cache::WorldCache> cache, std::string ident, double lat, double lon,
                 ReplaceAirspace replace) {
  // Nobody waits for the coroutine; its outcome shows in the log and in the call of replace. The
  // time is read here, at the start, and serves both the age test and the new entry.
  asio::co_spawn(executor,
                 fetch_airspace(std::move(client), std::move(cache), std::move(ident), lat, lon, std::move(replace),
                                common::cache::now_unix_s()),
                 asio::detached);
}

}  // namespace avrel::world::airspace
