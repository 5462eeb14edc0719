#pragma once
// The live-traffic count around the controller's aerodrome from the
// Flightradar24 API: only how many aircraft fly in a box around it, classed
// into a chatter level for the density cell. No aircraft of this feed is
// ever reported or spoken.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "avrel/common/http/client.hpp"
#include "avrel/common/json/value.hpp"
#include "avrel/common/secret.hpp"
#include "avrel/world/addresses.hpp"
#include "avrel/world/aviationweather.hpp"
#include "avrel/world/density.hpp"

namespace avrel::world::livetraffic {

// The provider key the client is built from.
inline constexpr std::string_view PROVIDER = "flightradar24";

struct LiveTrafficClient {
  std::shared_ptr<common::http::Client> http;
  common::secret::SecretString key;  // as given
  std::string base;                  // scheme and host; also the errors' source
  std::chrono::milliseconds timeout{10'000};
};

using ClientOptions = world::ClientOptions;

// None when the key is absent, blank after trimming, holds control
// characters that would break its header, or the HTTP client cannot be
// built; the key is wiped whenever it is not kept.
std::shared_ptr<const LiveTrafficClient> new_client(std::optional<common::secret::SecretString> key,
                                                    ClientOptions options = {});

// One degree of latitude high, 60 NM wide around the point.
struct Box {
  double north = 0.0;
  double south = 0.0;
  double west = 0.0;
  double east = 0.0;
};
Box box_around(double lat, double lon) noexcept;

// base + "/api/live/flight-positions/light?bounds={n},{s},{w},{e}", three
// decimals each.
std::string positions_url(std::string_view base, const Box& box);

// The length of the answer's "data" array, or of the answer when it is an
// array; 0 otherwise; clamped to 32 bits.
std::uint32_t count_in_answer(const common::json::Value& answer) noexcept;

// 0-2 Quiet, 3-9 Normal, 10-29 Busy, 30 or more VeryBusy.
ChatterLevel class_of(std::uint32_t count) noexcept;

// One request for the box around the point: the count or the failure.
asio::awaitable<std::expected<std::uint32_t, WorldError>> request_count(const LiveTrafficClient& client, double lat,
                                                                        double lon);

// The background task: one request; on success the cell holds (stamp, class)
// and an info line says so; a failure is logged at debug level and leaves the
// cell as it was.
asio::awaitable<void> fetch_density(std::shared_ptr<const LiveTrafficClient> client, std::string ident, double lat,
                                    double lon, double stamp, std::shared_ptr<DensityCell> cell);

// Starts `fetch_density` on the executor.
void spawn_fetch_density(const asio::any_io_executor& executor, std::shared_ptr<const LiveTrafficClient> client,
                         std::string ident, double lat, double lon, double stamp, std::shared_ptr<DensityCell> cell);

}  // namespace avrel::world::livetraffic
