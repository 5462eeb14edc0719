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
#include <string>
#include <string_view>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <avrel/atc/simulated_traffic.hpp>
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
// The picture is written only through `store` and `drop`, each of which
// starts a new generation, so what was worked out from the old picture (the
// chatter's count, asked on every sample) is never taken for the new one.
// Every member is read and written under `lock`.
class SnapshotHalf {
 public:
  std::mutex lock;

  const TrafficSnapshot& value() const noexcept { return value_; }
  void store(TrafficSnapshot snapshot);
  void drop();  // no aircraft; the fetch instant kept
  std::uint64_t generation() const noexcept { return generation_; }

  // The last count worked out from this generation, for one reference
  // point and radius (compared bit for bit).
  struct CountMemo {
    std::uint64_t generation = 0;
    std::uint64_t lat_bits = 0, lon_bits = 0, radius_bits = 0;
    std::uint32_t count = 0;
  };
  std::optional<CountMemo> count_memo;

 private:
  TrafficSnapshot value_;
  std::uint64_t generation_ = 0;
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

// ---- What the chatter reads of the picture ------------------------------------------
// Each query takes the picture's lock for its scan only. A snapshot is fresh
// up to 90 s after its fetch ended (90.000 s still is), on the handle's
// monotonic clock; an older one, or none, reads as no picture.

inline constexpr std::chrono::milliseconds SNAPSHOT_FRESH_FOR{90'000};

// The fetch instant of a fresh snapshot.
std::optional<common::Instant> fresh_snapshot_time(const RealTraffic& traffic, common::Instant now);

struct CountWithin {
  bool fresh = false;
  std::uint32_t count = 0;
  friend bool operator==(const CountWithin&, const CountWithin&) = default;
};
// The aircraft with a valid position not farther than the radius (great
// circle); {false, 0} without a fresh snapshot.
CountWithin count_within_nm(const RealTraffic& traffic, double lat, double lon, double radius_nm, common::Instant now);

// One real aircraft heard near the aerodrome.
struct NearbyAircraft {
  std::string hex;
  double distance_nm = 0.0;
  atc::traffic::HeardAircraft heard;
};
// The aircraft the frequency can hear near the reference point, nearest
// first (distance in IEEE total order, then the identifier's bytes, then its
// length): airborne within 10 NM, under 4,000 ft above the field on the QNH
// and not climbing faster than 500 ft/min; on the ground within 1.5 NM; and
// only those whose callsign can be spoken. Empty without a fresh snapshot.
std::vector<NearbyAircraft> nearby_sorted(const RealTraffic& traffic, double ref_lat, double ref_lon,
                                          double elevation_ft, std::optional<double> qnh_hpa, common::Instant now);

// The handle's monotonic reading (its context's clock, else the real one).
common::Instant picture_now(const RealTraffic& traffic);

}  // namespace avrel::core::ambient::real_traffic
