#pragma once
// Airspace from openAIP around the aircraft: the client asks the service page
// by page, turns each item into a `Volume`, and the fetch task keeps the raw
// volumes in the world cache for a week, converts them into the controller's
// airspace volumes and hands those to whoever replaces the controller's
// airspace (the responder). When openAIP cannot be used nothing is replaced.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "avrel/common/cache.hpp"
#include "avrel/common/http/client.hpp"
#include "avrel/common/json/value.hpp"
#include "avrel/common/secret.hpp"
#include "avrel/navdata/airspace.hpp"
#include "avrel/world/addresses.hpp"
#include "avrel/world/aviationweather.hpp"
#include "avrel/world/records.hpp"

namespace avrel::world::airspace {

using navdata::airspace::AirspaceClass;
using navdata::airspace::AirspaceVolume;
using navdata::airspace::VerticalLimit;

inline constexpr std::uint32_t SEARCH_DISTANCE_M = 150'000;
inline constexpr std::uint32_t LAST_PAGE = 10;
inline constexpr std::uint32_t PAGE_LIMIT = 1000;
inline constexpr std::uint64_t CACHE_LIFETIME_S = 604'800;
inline constexpr double FEET_PER_METRE = 3.280839895;

struct AirspaceClient {
  std::shared_ptr<common::http::Client> http;
  common::secret::SecretString key;  // as given (untrimmed)
  std::string base;                  // scheme and host; also the errors' source
  std::chrono::milliseconds timeout{20'000};
};

using ClientOptions = world::ClientOptions;

// None without a usable key (absent, blank, or holding control characters
// that would break the header) or when the HTTP client cannot be built; the
// key is wiped whenever it is not kept.
std::shared_ptr<const AirspaceClient> new_client(std::optional<common::secret::SecretString> key,
                                                 ClientOptions options = {});

struct Page {
  std::vector<Volume> volumes;
  std::optional<std::uint32_t> next_page;
  bool operator==(const Page&) const = default;
};

// One page of the service's answer; items that do not convert are skipped.
std::expected<Page, WorldError> parse_page(const common::json::Value& answer);
// The same from the answer's body text.
std::expected<Page, WorldError> parse_page_text(std::string_view body);

asio::awaitable<std::expected<Page, WorldError>> fetch_page(const AirspaceClient& client, double lat, double lon,
                                                            std::uint32_t distance, std::uint32_t page);

// "<lat, 2 decimals>_<lon, 2 decimals>_<distance>"
std::string cache_key(double lat, double lon, std::uint32_t distance);

// The controller's view of one openAIP limit and kind.
VerticalLimit to_limit(const Limit& limit);
AirspaceClass class_of(std::uint8_t kind, std::optional<std::uint8_t> icao_class);
// Volumes with fewer than three usable boundary points are left out.
std::vector<AirspaceVolume> to_airspace(const std::vector<Volume>& volumes);

// Replaces the controller's airspace with these volumes (from `source`); the
// responder ignores an empty list, so the installation's airspace then stays.
using ReplaceAirspace = std::function<void(std::vector<AirspaceVolume> volumes, std::string_view source)>;

// The fetch task for one change of aerodrome: a cached list younger than a
// week, else up to ten pages from the service (all or nothing), then the
// replacement. `now_unix_s` is taken once by the caller.
asio::awaitable<void> fetch_airspace(std::shared_ptr<const AirspaceClient> client,
                                     std::shared_ptr<common::cache::WorldCache> cache, std::string ident, double lat,
                                     double lon, ReplaceAirspace replace, std::uint64_t now_unix_s);

// Starts `fetch_airspace` on the executor with the wall clock's current second.
void spawn_fetch(const asio::any_io_executor& executor, std::shared_ptr<const AirspaceClient> client,
                 std::shared_ptr<common::cache::WorldCache> cache, std::string ident, double lat, double lon,
                 ReplaceAirspace replace);

}  // namespace avrel::world::airspace
