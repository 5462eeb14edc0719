#pragma once
// Ground elevation under the controller's aerodrome from a terrain-elevation
// API, in feet, so that airspace floors given above ground can be turned into
// altitudes. One background fetch per change of aerodrome fills a shared cell;
// a failed fetch leaves the cell as it was. Elevations are cached for good.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "avrel/common/cache.hpp"
#include "avrel/common/http/client.hpp"
#include "avrel/world/aviationweather.hpp"

namespace avrel::world::terrain {

inline constexpr double FEET_PER_METRE = 3.280839895;

// The field elevation in feet; empty until a fetch succeeds.
class TerrainCell {
 public:
  std::optional<double> feet() const;
  void set(double feet);

 private:
  mutable std::mutex lock_;
  std::optional<double> feet_;
};

struct TerrainService {
  std::shared_ptr<common::http::Client> http;
  std::string base;  // scheme and host, no trailing slash
  std::chrono::milliseconds timeout{10'000};
};

// The service with the world-data User-Agent and a 10 s limit per request;
// an empty base is the production address.
std::expected<TerrainService, WorldError> new_service(std::string base = {},
                                                      bool allow_plain_http_to_loopback = false);

// Latitude and longitude, three decimals each, joined by "_".
std::string cache_key(double lat, double lon);

// The first result's "elevation" (metres) of the service's answer, in feet.
std::expected<double, WorldError> parse_elevation(std::string_view answer);

// One request to the service (no cache).
asio::awaitable<std::expected<double, WorldError>> request_elevation(const TerrainService& service, double lat,
                                                                     double lon);

// The whole task: the cached elevation whatever its age, else one request
// whose answer is cached; on success the cell holds the feet.
asio::awaitable<void> fetch(std::shared_ptr<common::cache::WorldCache> cache, TerrainService service,
                            std::string ident, double lat, double lon, std::shared_ptr<TerrainCell> cell,
                            std::uint64_t now_unix_s);

// Starts `fetch` on the executor with the wall clock's current second.
void spawn_fetch(const asio::any_io_executor& executor, std::shared_ptr<common::cache::WorldCache> cache,
                 TerrainService service, std::string ident, double lat, double lon,
                 std::shared_ptr<TerrainCell> cell);

}  // namespace avrel::world::terrain
