/*
 * Finds the ground elevation at a point and hands it to a shared TerrainCell. spawn_fetch starts
 * fetch in the background; fetch takes the value from the disk cache or asks the elevation
 * service, then sets the cell. Readers poll TerrainCell::feet, which stays empty until a value
 * arrives and also after a failure.
 */
#include "avrel/world/terrain.hpp"

#include <cmath>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <fmt/format.h>

#include "avrel/common/json/reader.hpp"
#include "avrel/common/log.hpp"
#include "avrel/common/saturating_cast.hpp"
#include "avrel/world/addresses.hpp"
#include "avrel/world/world_cache.hpp"
#include "world_log.hpp"
#include "world_request.hpp"

namespace avrel::world::terrain {
namespace {

namespace http = common::http;
namespace json = common::json;
namespace logging = common::logging;

constexpr std::string_view NO_ELEVATION = "no elevation in the answer";

}  // namespace

// Returns a copy under the lock, since the fetch may set the value from another thread.
std::optional<double> TerrainCell::feet() const {
  const std::lock_guard hold(lock_);
  return feet_;
}

void TerrainCell::set(double feet) {
  const std::lock_guard hold(lock_);
  feet_ = feet;
}

// An empty base selects the production address. The only failure is an HTTP client that cannot be
// built.
std::expected<TerrainService, WorldError> new_service(std::string base, bool allow_plain_http_to_loopback) {
  auto client = http::Client::create(world_http_settings(allow_plain_http_to_loopback));
  if (!client) return std::unexpected(WorldError::client_build(client.error().message));
  if (base.empty()) base = ServiceAddresses::production().elevation;
  return TerrainService{std::move(*client), trim_base(base), std::chrono::milliseconds(10'000)};
}

// Three decimals, the same rounding as in the request, so a cached value belongs to the very point
// that was asked for: 10.12345 and 20.5 give "10.123_20.500".
std::string cache_key(double lat, double lon) { return fmt::format("{:.3f}_{:.3f}", lat, lon); }

// Only the first result is read, as request_elevation asks for a single location. A null or
// non-numeric elevation is an error, not zero feet, which would pass for sea level.
std::expected<double, WorldError> parse_elevation(std::string_view answer) {
  auto parsed = json::parse(answer);
  if (!parsed || !parsed->is_object()) return std::unexpected(WorldError::read_failed(std::string(NO_ELEVATION)));
  const json::Value* results = parsed->find("results");
  if (results == nullptr || !results->is_array() || results->as_array().empty()) {
    return std::unexpected(WorldError::read_failed(std::string(NO_ELEVATION)));
  }
  const json::Value& first = results->as_array().front();
  const json::Value* elevation = first.is_object() ? first.find("elevation") : nullptr;
  if (elevation == nullptr || !elevation->is_number()) {
    return std::unexpected(WorldError::read_failed(std::string(NO_ELEVATION)));
  }
  // A number too large for feet (1e308 m) is no elevation either.
  const double feet = elevation->as_number().as_f64() * FEET_PER_METRE;
  if (!std::isfinite(feet)) return std::unexpected(WorldError::read_failed(std::string(NO_ELEVATION)));
  return feet;
}

// service is held by reference across the wait; fetch keeps its own copy alive in its coroutine
// frame.
asio::awaitable<std::expected<double, WorldError>> request_elevation(const TerrainService& service, double lat,
                                                                     double lon) {
  http::Request req;
  req.url = fmt::format("{}/v1/mapzen?locations={:.3f},{:.3f}", service.base, lat, lon);
  req.timeout = service.timeout;
  req.drain_when_dropped = true;
  auto body = co_await exchange_body(*service.http, std::move(req), service.base);
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return parse_elevation(*body);
}

// Everything is taken by value because spawn_fetch detaches the coroutine and its caller may be
// gone before it ends. cache and cell may both be null; now_unix_s only stamps a new cache entry.
asio::awaitable<void> fetch(std::shared_ptr<common::cache::WorldCache> cache, TerrainService service,
                            std::string ident, double lat, double lon, std::shared_ptr<TerrainCell> cell,
                            std::uint64_t now_unix_s) {
  const std::string key = cache_key(lat, lon);
  std::optional<double> feet;
  if (cache) {
    // An elevation does not go stale: a cached one is used whatever its age.
    if (auto hit = world_cache::read_elevation(*cache, key)) feet = hit->value.feet;
  }
  if (!feet) {
    auto fetched = co_await request_elevation(service, lat, lon);
    if (!fetched) {
      const std::string error = fetched.error().text();
      logging::debug(LOG_TARGET, "terrain unavailable; AGL airspace floors stay undecidable",
                     {{"channel", "net"}, {"error", error}});
      // Nothing is cached and the cell is not touched, so a later fetch asks the service again.
      co_return;
    }
    feet = *fetched;
    if (cache) world_cache::write_elevation(*cache, key, Elevation{*feet}, now_unix_s);
  }
  // Rounded for the log only; the cell and the cache get the full value.
  const auto ground_ft = common::saturating_cast<std::int64_t>(std::round(*feet));
  logging::info(LOG_TARGET, "terrain elevation — resolves airspace floors given above ground",
                {{"channel", "net"}, {"airport", ident}, {"ground_ft", ground_ft}});
  if (cell) cell->set(*feet);
}

// Returns at once, and errors do not come back to the caller: the outcome shows only in the cell,
// the cache and the log.
void spawn_fetch(const asio::any_io_executor& executor, std::shared_ptr<common::cache::WorldCache> cache,
                 TerrainService service, std::string ident, double lat, double lon,
                 std::shared_ptr<TerrainCell> cell) {
  asio::co_spawn(executor,
                 fetch(std::move(cache), std::move(service), std::move(ident), lat, lon, std::move(cell),
                       common::cache::now_unix_s()),
                 asio::detached);
}

}  // namespace avrel::world::terrain
