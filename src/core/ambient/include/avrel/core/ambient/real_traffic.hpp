#pragma once
// The picture of real aircraft around the simulated one, kept up to date by
// one fetch at a time from the ADS-B aggregator. The ambient tick asks for a
// fetch on every simulator sample; the fetch state's back-off decides whether
// one starts. Each fetch also refreshes the responder's real-traffic feed
// from the same list (one fetch, two readers: the chatter's picture and the
// controller's traffic types).

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <avrel/common/clock.hpp>
#include <avrel/core/responder/traffic_types.hpp>
#include <avrel/world/realtraffic.hpp>

namespace avrel::core::ambient::real_traffic {

using world::realtraffic::RealAircraft;
using world::realtraffic::RealTrafficClient;

inline constexpr std::string_view LOG_TARGET = "AvrelCore::real_traffic";

struct TrafficSnapshot {
  common::Instant fetched_at{};  // monotonic end of the fetch
  // In the answer's order; none before the first success and whenever the
  // setting is off.
  std::optional<std::vector<RealAircraft>> aircraft;
};

struct FetchState {
  std::optional<common::Instant> next_allowed;  // no fetch starts before it
  std::uint32_t failures = 0;                    // in a row, saturating
  bool running = false;
};

// Each half behind its own lock; tasks hold shared owners. The two locks are
// never held together.
struct SnapshotHalf {
  std::mutex lock;
  TrafficSnapshot value;
};
struct FetchHalf {
  std::mutex lock;
  FetchState value;
};

// Where the fetch task runs and what it reads time from.
struct FetchContext {
  asio::any_io_executor executor;
  const common::Clock* clock = nullptr;  // the real clock when none
  // The responder's feed, replaced and cleared with the picture; may be none.
  std::shared_ptr<responder::RealTrafficFeed> feed;
};

// The handle the ambient service keeps for the whole run.
class RealTraffic {
 public:
  // No client: no fetch ever starts and the picture stays none.
  RealTraffic(std::shared_ptr<const RealTrafficClient> client, FetchContext context);

  const std::shared_ptr<SnapshotHalf>& snapshot() const noexcept { return snapshot_; }
  const std::shared_ptr<FetchHalf>& fetch_state() const noexcept { return fetch_; }
  const std::shared_ptr<const RealTrafficClient>& client() const noexcept { return client_; }
  const FetchContext& context() const noexcept { return context_; }

  // Copies under the lock, for readers and tests.
  TrafficSnapshot copy_snapshot() const;
  FetchState copy_fetch_state() const;

 private:
  std::shared_ptr<SnapshotHalf> snapshot_ = std::make_shared<SnapshotHalf>();
  std::shared_ptr<FetchHalf> fetch_ = std::make_shared<FetchHalf>();
  std::shared_ptr<const RealTrafficClient> client_;
  FetchContext context_;
};

// Called on every simulator sample, on the sample worker: never waits for
// the network. With `on`, starts the fetch task for the position unless one
// is running or the back-off has not passed; without, drops the picture (and
// clears the feed) and leaves the fetch state alone.
// `now` is the tick's own monotonic reading (on the handle's clock), which
// the tick shares among its steps; the short form reads the clock itself.
void request_fetch(RealTraffic& traffic, bool on, double lat, double lon, common::Instant now);
void request_fetch(RealTraffic& traffic, bool on, double lat, double lon);

// One fetch: the request, then the fetch state (back-off, failures) and, on
// success, the picture and the feed. Spawned by `request_fetch`.
asio::awaitable<void> fetch_task(std::shared_ptr<const RealTrafficClient> client,
                                 std::shared_ptr<SnapshotHalf> snapshot, std::shared_ptr<FetchHalf> fetch,
                                 FetchContext context, double lat, double lon);

// The picture's aircraft as the responder's feed reports them.
std::vector<responder::RealTrafficReport> feed_reports(const std::vector<RealAircraft>& aircraft);

}  // namespace avrel::core::ambient::real_traffic
