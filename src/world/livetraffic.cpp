/*
 * Counts the aircraft a flight-position service reports around a field and reduces that number to
 * a chatter level. Control runs from spawn_fetch_density through fetch_density to request_count,
 * which builds the box and URL, sends the request and counts the answer. The result leaves through
 * a shared DensityCell, stamped with the caller's own time value. A failed request leaves the cell
 * as it was, so an earlier level stays in force.
 */
#include "avrel/world/livetraffic.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <fmt/format.h>

#include "avrel/common/log.hpp"
#include "avrel/world/addresses.hpp"
#include "world_log.hpp"
#include "world_keyed.hpp"
#include "world_request.hpp"

namespace avrel::world::livetraffic {
namespace {

namespace http = common::http;
namespace json = common::json;
namespace logging = common::logging;

constexpr double PI = 3.14159265358979323846;

// Caps instead of casting straight, since a plain cast would wrap a size above 32 bits to a small
// count.
std::uint32_t clamped_length(std::size_t n) noexcept {
  return n > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(n);
}

}  // namespace

std::shared_ptr<const LiveTrafficClient> new_client(std::optional<common::secret::SecretString> key,
                                                    ClientOptions options) {
  return keyed_client<LiveTrafficClient>(std::move(key), options, ServiceAddresses::production().flightradar24,
                                         world_http_settings(options.allow_plain_http_to_loopback));
}

Box box_around(double lat, double lon) noexcept {
  const double factor = std::max(std::fabs(std::cos(lat * PI / 180.0)), 0.01);
  const double d = 30.0 / (factor * 60.0);
  return Box{lat + 0.5, lat - 0.5, lon - d, lon + d};
}

std::string positions_url(std::string_view base, const Box& box) {
  return fmt::format("{}/api/live/flight-positions/light?bounds={:.3f},{:.3f},{:.3f},{:.3f}", base, box.north,
                     box.south, box.west, box.east);
}

// Accepts a bare array or an object with a "data" array. Another shape counts as 0, which class_of
// then reads as Quiet, not as an error.
std::uint32_t count_in_answer(const json::Value& answer) noexcept {
  if (answer.is_array()) return clamped_length(answer.as_array().size());
  const json::Value* data = answer.is_object() ? answer.find("data") : nullptr;
  if (data != nullptr && data->is_array()) return clamped_length(data->as_array().size());
  return 0;
}

// Upper bounds are exclusive: 9 is Normal, 10 is Busy.
ChatterLevel class_of(std::uint32_t count) noexcept {
  if (count < 3) return ChatterLevel::Quiet;
  if (count < 10) return ChatterLevel::Normal;
  if (count < 30) return ChatterLevel::Busy;
  return ChatterLevel::VeryBusy;
}

asio::awaitable<std::expected<std::uint32_t, WorldError>> request_count(const LiveTrafficClient& client, double lat,
                                                                        double lon) {
  http::Request req;
  req.url = positions_url(client.base, box_around(lat, lon));
  req.bearer = client.key.clone();
  req.headers.emplace_back("Accept-Version", "v1");
  req.timeout = client.timeout;
  req.drain_when_dropped = true;
  auto answer = co_await exchange_json(*client.http, std::move(req), client.base);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return count_in_answer(*answer);
}

// Takes its arguments by value, because the detached coroutine outlives the call that spawned it;
// request_count's client reference stays good through the shared_ptr held here.
asio::awaitable<void> fetch_density(std::shared_ptr<const LiveTrafficClient> client, std::string ident, double lat,
                                    double lon, double stamp, std::shared_ptr<DensityCell> cell) {
  if (!client) co_return;
  auto counted = co_await request_count(*client, lat, lon);
  if (!counted) {
    logging::debug(LOG_TARGET, "live traffic unavailable; the setting stands",
                   {{"channel", "net"}, {"error", counted.error().text()}});
    co_return;
  }
  const ChatterLevel level = class_of(*counted);
  logging::info(LOG_TARGET, "real traffic around the field — a count, never an aircraft",
                {{"channel", "net"},
                 {"airport", ident},
                 {"count", static_cast<std::uint64_t>(*counted)},
                 {"density", chatter_level_name(level)}});
  if (cell) (void)cell->write(Density{stamp, level});
}

void spawn_fetch_density(const asio::any_io_executor& executor, std::shared_ptr<const LiveTrafficClient> client,
                         std::string ident, double lat, double lon, double stamp, std::shared_ptr<DensityCell> cell) {
  asio::co_spawn(executor,
                 fetch_density(std::move(client), std::move(ident), lat, lon, stamp, std::move(cell)),
                 asio::detached);
}

}  // namespace avrel::world::livetraffic
