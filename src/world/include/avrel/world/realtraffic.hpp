#pragma once
// Real aircraft around the simulated one from a public ADS-B aggregator's
// point query: the request address, the reading of its answer into
// `RealAircraft`, one request, and the back-off between requests. The core
// keeps the picture and decides when to ask (the fetch task lives there).

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "avrel/common/http/client.hpp"
#include "avrel/common/json/value.hpp"
#include "avrel/world/addresses.hpp"
#include "avrel/world/aviationweather.hpp"

namespace avrel::world::realtraffic {

// The aggregator's name, and the attribution its data asks for (its licence).
inline constexpr std::string_view AGGREGATOR_NAME = "adsb.lol";
inline constexpr std::string_view SOURCE = "adsb.lol (ODbL)";
// The radius the fetch asks with, nautical miles.
inline constexpr double FETCH_RADIUS_NM = 30.0;

struct RealAircraft {
  std::string hex;  // trimmed, ASCII lower case, never empty
  std::optional<std::string> flight;
  std::optional<std::string> registration;
  std::optional<std::string> aircraft_type;  // ASCII upper case
  double lat = 0.0;
  double lon = 0.0;
  std::optional<std::int32_t> altitude_ft;
  bool on_ground = false;
  std::optional<double> ground_speed_kt;
  std::optional<double> track_deg;
  std::optional<double> baro_rate_fpm;
  bool operator==(const RealAircraft&) const = default;
};

struct RealTrafficClient {
  std::shared_ptr<common::http::Client> http;
  std::string base;  // scheme and host, no trailing slash; also the errors' source
  std::chrono::milliseconds timeout{8'000};
};

using ClientOptions = world::ClientOptions;

// The client with the world-data User-Agent and 8 s for a whole request;
// `ClientBuild` with the HTTP library's text when it cannot be built.
std::expected<std::shared_ptr<const RealTrafficClient>, WorldError> new_client(ClientOptions options = {});

// base + "/v2/point/{lat}/{lon}/{r}", three decimals each; r is the radius
// rounded and clamped to 1..50 NM, 1 when it is not finite.
std::string point_url(std::string_view base, double lat, double lon, double radius_nm);

// The aircraft of the answer's "ac" array in its order; unreadable ones and
// those without a valid position or address are skipped. An answer without
// such an array is an empty list.
std::vector<RealAircraft> parse_answer(const common::json::Value& answer);

// One point query with the fetch's radius: the list, or `ReadFailed` (no
// answer, unreadable body), `RateLimited` (429) or `Rejected` (other non-2xx).
asio::awaitable<std::expected<std::vector<RealAircraft>, WorldError>> fetch_point(const RealTrafficClient& client,
                                                                                  double lat, double lon);

// How long no request starts after a fetch: 20 s after a success (no
// failures), 30, 60 and 300 s after the first, second and later failures
// in a row.
std::chrono::seconds retry_after(std::uint32_t failures) noexcept;

// One more failure, saturating.
constexpr std::uint32_t one_more_failure(std::uint32_t failures) noexcept {
  return failures == UINT32_MAX ? failures : failures + 1;
}

}  // namespace avrel::world::realtraffic
