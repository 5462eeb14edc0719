/*
 * Keeps the picture of real aircraft current without blocking the sample worker. A request either
 * drops the picture and clears the feed, or claims the fetch state and spawns one coroutine. That
 * coroutine awaits the answer, settles the back-off for the next fetch, and on success fills the
 * responder's feed and then the picture. The claim is made before the spawn and released on both
 * outcomes, and no lock is held across the await.
 */
#include <avrel/core/ambient/real_traffic.hpp>

#include <string>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <avrel/common/log.hpp>

namespace avrel::core::ambient::real_traffic {

namespace logging = common::logging;
namespace rt = world::realtraffic;

namespace {

const common::Clock& clock_of(const FetchContext& context) noexcept {
  return context.clock != nullptr ? *context.clock : common::system_clock();
}

std::uint64_t whole_seconds(std::chrono::seconds s) noexcept { return static_cast<std::uint64_t>(s.count()); }

}  // namespace

RealTraffic::RealTraffic(std::shared_ptr<const RealTrafficClient> client, FetchContext context)
    : client_(std::move(client)), context_(std::move(context)) {}

// The caller holds the lock. The new generation makes a count worked out from the old list
// unusable.
void SnapshotHalf::store(TrafficSnapshot snapshot) {
  value_ = std::move(snapshot);
  ++generation_;
  count_memo.reset();
}

// The fetch instant alone does not make a picture fresh: readers also need the list, so this takes
// effect at once.
void SnapshotHalf::drop() {
  value_.aircraft.reset();
  ++generation_;
  count_memo.reset();
}

TrafficSnapshot RealTraffic::copy_snapshot() const {
  std::lock_guard hold(snapshot_->lock);
  return snapshot_->value();
}

FetchState RealTraffic::copy_fetch_state() const {
  std::lock_guard hold(fetch_->lock);
  return fetch_->value;
}

// One report for each aircraft, in the same order and without filtering; the list is copied from,
// so the caller can still move it afterwards.
std::vector<responder::RealTrafficReport> feed_reports(const std::vector<RealAircraft>& aircraft) {
  std::vector<responder::RealTrafficReport> out;
  out.reserve(aircraft.size());
  for (const auto& a : aircraft) {
    responder::RealTrafficReport r;
    r.groundspeed_kt = a.ground_speed_kt;
    r.track_deg = a.track_deg;
    r.type = a.aircraft_type;
    r.altitude_ft = a.altitude_ft;
    r.latitude_deg = a.lat;
    r.longitude_deg = a.lon;
    r.on_ground = a.on_ground;
    out.push_back(std::move(r));
  }
  return out;
}

void request_fetch(RealTraffic& traffic, bool on, double lat, double lon) {
  request_fetch(traffic, on, lat, lon, clock_of(traffic.context()).now());
}

void request_fetch(RealTraffic& traffic, bool on, double lat, double lon, common::Instant now) {
  if (!on) {
    {
      std::lock_guard hold(traffic.snapshot()->lock);
      traffic.snapshot()->drop();
    }
    if (traffic.context().feed) traffic.context().feed->clear();
    return;
  }
  if (!traffic.client()) return;
  {
    std::lock_guard hold(traffic.fetch_state()->lock);
    FetchState& state = traffic.fetch_state()->value;
    // Tested and claimed under one lock, so two requests cannot both start a fetch. The bound is
    // inclusive: with next_allowed at 100 s, a request at 99.9 s returns and one at 100 s starts.
    if (state.running || (state.next_allowed && now < *state.next_allowed)) return;
    state.running = true;
  }
  asio::co_spawn(traffic.context().executor,
                 fetch_task(traffic.client(), traffic.snapshot(), traffic.fetch_state(), traffic.context(), lat, lon),
                 asio::detached);
}

asio::awaitable<void> fetch_task(std::shared_ptr<const RealTrafficClient> client,
                                 std::shared_ptr<SnapshotHalf> snapshot, std::shared_ptr<FetchHalf> fetch,
                                 FetchContext context, double lat, double lon) {
  auto got = co_await rt::fetch_point(*client, lat, lon);
  const common::Clock& clock = clock_of(context);
  // Read after the await, so the back-off and the picture's age both count from the end of the
  // fetch, however long it took.
  const common::Instant now = clock.now();
  if (got) {
    std::uint32_t old_failures = 0;
    {
      std::lock_guard hold(fetch->lock);
      old_failures = fetch->value.failures;
      fetch->value.failures = 0;
      fetch->value.running = false;
      // A success also sets a wait, the one for zero failures; otherwise the next sample would
      // fetch again.
      fetch->value.next_allowed = now + rt::retry_after(0);
    }
    if (old_failures != 0) {
      logging::info(LOG_TARGET, "real traffic back", {{"channel", "net"}, {"source", rt::SOURCE}});
    }
    logging::debug(LOG_TARGET, "real traffic picture",
                   {{"channel", "net"}, {"source", rt::SOURCE}, {"aircraft", static_cast<std::uint64_t>(got->size())}});
    if (context.feed) {
      // The feed is stamped with wall time, the picture below with the monotonic instant. This
      // must come before the list is moved into the picture.
      context.feed->replace(responder::RealTrafficSnapshot{feed_reports(*got), responder::wall_time_of(clock)});
    }
    std::lock_guard hold(snapshot->lock);
    snapshot->store(TrafficSnapshot{now, std::move(*got)});
    co_return;
  }
  std::uint32_t failures = 0;
  std::chrono::seconds back_off{0};
  {
    std::lock_guard hold(fetch->lock);
    failures = rt::one_more_failure(fetch->value.failures);
    fetch->value.failures = failures;
    fetch->value.running = false;
    back_off = rt::retry_after(failures);
    fetch->value.next_allowed = now + back_off;
  }
  const std::string error = got.error().text();
  // Only the first failure in a row warns. Three failures and then a success log one warning, two
  // debug lines and one "back" line.
  if (failures == 1) {
    logging::warn(LOG_TARGET, "real traffic unavailable — the frequency keeps its phantoms",
                  {{"channel", "net"}, {"source", rt::SOURCE}, {"error", error}, {"retry_s", whole_seconds(back_off)}});
  } else {
    logging::debug(LOG_TARGET, "real traffic still unavailable",
                   {{"channel", "net"}, {"error", error}, {"retry_s", whole_seconds(back_off)}});
  }
}

}  // namespace avrel::core::ambient::real_traffic
