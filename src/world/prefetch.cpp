/*
 * Keeps airport data and weather ready for the places a flight is at, near or heading for.
 * run_prefetch repeats prefetch_cycle with a pause between; a cycle takes a flight snapshot from
 * the host, lets plan_stations choose idents, reads aerodromes ahead and then refreshes the
 * weather store over the network. The host supplies the flight state and settings, while the store
 * holds the reports. A cycle without a snapshot does nothing.
 */
#include "avrel/world/prefetch.hpp"

#include <algorithm>
#include <cmath>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <fmt/format.h>

#include "avrel/common/log.hpp"
#include "avrel/navdata/geodesy.hpp"
#include "world_text.hpp"
#include "world_log.hpp"

namespace avrel::world {
namespace {

namespace logging = common::logging;

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out += ' ';
    out += items[i];
  }
  return out;
}

// Adds the ident's key unless it is empty or already planned; true when the
// key is (now or already) in the plan.
bool add(std::vector<std::string>& plan, std::string_view ident) {
  std::string key = text::key_of(ident);
  if (key.empty()) return false;
  if (std::find(plan.begin(), plan.end(), key) == plan.end()) plan.push_back(std::move(key));
  return true;
}

// Smallest angle between two bearings, from 0 to 180. For 10 and 350, fmod gives -340, adding 360
// gives 20; for 350 and 10 it gives 340, which folds to 20 as well.
double bearing_difference(double a, double b) {
  double d = std::fmod(a - b, 360.0);
  if (d < 0) d += 360.0;
  return d > 180.0 ? 360.0 - d : d;
}

std::uint64_t now_unix_s(common::Clock& clock) { return clock.unix_ms() / 1000; }

}  // namespace

// Plans the current station first, then the nearest ones, then those ahead along the track,
// without repeats. It depends on its arguments alone, so equal input gives an equal plan.
std::vector<std::string> plan_stations(std::optional<std::string_view> current, const std::vector<NearbyView>& nearby,
                                       bool moving, double track_true_deg, double groundspeed_kt) {
  std::vector<std::string> plan;
  std::string current_key;
  if (current) {
    add(plan, *current);
    current_key = text::key_of(*current);
  }
  std::vector<const NearbyView*> sorted;
  for (const auto& n : nearby) {
    // A NaN distance would break the ordering that the sort relies on, so such entries are left
    // out first. The pointers refer into nearby, which must not change while they are used.
    if (std::isfinite(n.distance_nm) && std::isfinite(n.bearing_deg)) sorted.push_back(&n);
  }
  // Stable, so that stations at equal distance keep the order of the input and the plan does not
  // flicker between cycles.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const NearbyView* a, const NearbyView* b) { return a->distance_nm < b->distance_nm; });

  std::size_t nearest = 0;
  for (const NearbyView* n : sorted) {
    if (nearest >= NEAREST_COUNT) break;
    if (n->distance_nm > NEAREST_RADIUS_NM) continue;
    const std::string key = text::key_of(n->ident);
    if (key.empty() || key == current_key) continue;
    // Has to be checked before add, which also returns true for a key that is already planned.
    const bool already = std::find(plan.begin(), plan.end(), key) != plan.end();
    add(plan, key);
    // A repeated ident in the list is not a sixth neighbour.
    if (!already) ++nearest;
  }

  if (moving && std::isfinite(track_true_deg) && std::isfinite(groundspeed_kt) && groundspeed_kt > MOVING_ABOVE_KT) {
    std::size_t ahead = 0;
    for (const NearbyView* n : sorted) {
      if (ahead >= AHEAD_COUNT) break;
      if (n->distance_nm > AHEAD_RADIUS_NM) continue;
      if (bearing_difference(n->bearing_deg, track_true_deg) > AHEAD_CONE_DEG) continue;
      // A station already planned as a neighbour still takes one of the AHEAD_COUNT places, so
      // this pass may lengthen the plan by less than that number.
      if (add(plan, n->ident)) ++ahead;
    }
  }
  return plan;
}

std::vector<NearbyView> nearby_view(const navdata::AirportIndex& index, double lat, double lon) {
  std::vector<NearbyView> out;
  for (const auto& close_by : index.nearest(lat, lon, NEARBY_SEARCH_NM, NEARBY_SEARCH_COUNT)) {
    // Without a reference point there is no bearing to compute, so the airport is skipped.
    if (close_by.entry == nullptr || !close_by.entry->reference) continue;
    const auto& ref = *close_by.entry->reference;
    out.push_back(
        {close_by.entry->ident, close_by.distance_nm, navdata::initial_bearing_deg(lat, lon, ref.lat, ref.lon)});
  }
  return out;
}

// Holds host, store and clock by reference across a suspension; the caller must keep them alive
// until the cycle ends.
asio::awaitable<void> prefetch_cycle(PrefetchHost& host, WeatherStore& store, common::Clock& clock) {
  const auto snapshot = host.flight_snapshot();
  if (!snapshot) co_return;
  const std::optional<std::string> current = host.current_aerodrome();
  if (current) {
    if (auto report = host.simulator_report(*current)) {
      store.adopt_simulator_metar(*current, std::move(*report), now_unix_s(clock));
    }
  }
  const std::vector<NearbyView> nearby = host.nearby(*snapshot);
  const bool moving = snapshot->groundspeed_kt > MOVING_ABOVE_KT;
  // This view points into current, which therefore has to stay unchanged for the rest of the
  // cycle.
  std::optional<std::string_view> current_view;
  if (current) current_view = *current;

  const auto read_plan =
      plan_stations(current_view, nearby, moving, snapshot->track_true_deg, snapshot->groundspeed_kt);
  std::vector<std::string> read_now;
  for (const auto& ident : read_plan) {
    if (host.read_ahead_aerodrome(ident)) read_now.push_back(ident);
  }
  if (!read_now.empty()) {
    const std::string read = join(read_now);
    const std::string held = join(host.read_ahead_idents());
    logging::info(LOG_TARGET, "aerodromes read ahead", {{"channel", "nav"}, {"read", read}, {"held", held}});
  }

  // Reading aerodromes ahead comes before this gate, so it also happens with network weather off
  // or without a client.
  if (host.network_weather() != "on" || !store.has_client()) co_return;
  const auto plan = plan_stations(current_view, nearby, moving, snapshot->track_true_deg, snapshot->groundspeed_kt);
  if (plan.empty()) co_return;

  const std::string stations = join(plan);
  const std::string at = current ? *current : std::string("nowhere");
  const std::string groundspeed = fmt::format("{:.0f}", snapshot->groundspeed_kt);
  const std::string track = snapshot->groundspeed_kt > MOVING_ABOVE_KT
                                ? fmt::format("{:.0f}", snapshot->track_true_deg)
                                : std::string("-");
  logging::info(LOG_TARGET, "weather prefetch plan",
                {{"channel", "net"},
                 {"stations", stations},
                 {"at", at},
                 {"groundspeed_kt", groundspeed},
                 {"track_true_deg", track}});
  host.post_activity("net", "fetching weather for " + stations);
  // Seeding comes before the refresh, so cached reports are offered to the store even when the
  // network request then fails.
  store.seed_from_cache(plan);

  const std::uint64_t now = now_unix_s(clock);
  auto outcome = co_await store.refresh(plan, now);
  if (outcome) {
    if (outcome->metars + outcome->tafs > 0) {
      logging::info(LOG_TARGET, "weather prefetched",
                    {{"channel", "net"}, {"stations", plan.size()}, {"metars", outcome->metars}, {"tafs", outcome->tafs}});
    }
  } else {
    const std::string error = outcome.error().text();
    logging::debug(LOG_TARGET, "weather refresh skipped", {{"channel", "net"}, {"error", error}});
  }
}

// Never returns normally. The pause starts after a cycle has ended, so the time from start to
// start is the pause plus the cycle's own length. The shared pointers keep host and store alive,
// but the clock is a plain reference and must outlive the loop.
asio::awaitable<void> run_prefetch(std::shared_ptr<PrefetchHost> host, std::shared_ptr<WeatherStore> store,
                                   common::Clock& clock, std::chrono::seconds pause_between) {
  for (;;) {
    auto cycle = prefetch_cycle(*host, *store, clock);
    co_await std::move(cycle);
    auto pause = clock.sleep_for(pause_between);
    co_await std::move(pause);
  }
}

void spawn_prefetch(const asio::any_io_executor& executor, std::shared_ptr<PrefetchHost> host,
                    std::shared_ptr<WeatherStore> store, common::Clock& clock, std::chrono::seconds pause) {
  asio::co_spawn(executor, run_prefetch(std::move(host), std::move(store), clock, pause), asio::detached);
}

}  // namespace avrel::world
