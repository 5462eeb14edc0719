/*
 * Keeps a shared copy of the pilot's aircraft list up to date for the instructor. The start
 * function creates the list, launches the polling coroutine on it and puts both list and link in
 * the instructor's slots. Each pass checks the data-source setting, reads every aircraft through
 * the client or the cache, and swaps the result in under the list's mutex. Readers take a copy
 * under that same mutex.
 */
#include "avrel/core/efb/takeoff.hpp"

#include <algorithm>
#include <utility>

#include "avrel/common/log.hpp"
#include "avrel/core/link/runtime.hpp"
#include "avrel/efb/efb_cache.hpp"

namespace avrel::core::takeoff {

namespace logging = avrel::common::logging;
namespace client = avrel::efb::client;

namespace {
constexpr std::string_view FLEET_TARGET = "AvrelCore::takeoff";
}  // namespace

std::vector<avrel::efb::Aircraft> FleetList::copy() const {
  std::lock_guard lock(mutex);
  return aircraft;
}

SharedFleet start_fleet_read(BriefingSlots& instructor, const efb::SharedLink& link,
                             const asio::any_io_executor& executor) {
  auto fleet = std::make_shared<FleetList>();
  // The clock goes in as a plain pointer, so it must outlive the task; the list is shared and
  // survives the caller dropping it.
  runtime::spawn(executor, fetch_fleet(link->client, link->settings, fleet, &link->clock()));
  instructor.fleet.set(fleet);
  instructor.link.set(link);
  return fleet;
}

asio::awaitable<void> fetch_fleet(client::SharedClient efb_client, std::shared_ptr<settings::SettingsStore> settings,
                                  SharedFleet fleet, common::Clock* clock) {
  common::Clock& time = clock != nullptr ? *clock : common::system_clock();
  auto next = time.now();
  for (;;) {
    const auto now = time.now();
    if (now < next) {
      auto wait = time.sleep_for(next - now);
      // With a tick at 0 s and a read ending at 700 s, the next read starts at 700 s and the one
      // after is due at max(700, 1200) = 1200 s.
      co_await std::move(wait);
    }
    // A read that overran its tick is followed by the next one at once, not
    // by a burst of missed ones.
    next = std::max(time.now(), next + fleet_period);
    // Read again on each pass, so a changed setting takes effect at the next tick; the list itself
    // is left as it was.
    if (!efb::efb_data_enabled(*settings)) {
      fleet->efb_data_allowed.store(false, std::memory_order_relaxed);
      continue;
    }
    fleet->efb_data_allowed.store(true, std::memory_order_relaxed);
    const std::uint64_t now_s = time.unix_ms() / 1000;
    auto read = client::list_all<avrel::efb::Aircraft>(
        *efb_client, "/v1/aircraft",
        [](avrel::common::json::Value&& v) { return avrel::efb::aircraft_from_taken(std::move(v)); });
    auto listed = co_await std::move(read);
    auto served = avrel::efb::with_cache_fallback<avrel::efb::AircraftListRule>(
        efb_client->cache(), avrel::efb::cache::AIRCRAFT_KEY, std::move(listed), now_s);
    if (!served) {
      logging::info(FLEET_TARGET, "no fleet from the Orvane EFB",
                    {{"channel", "net"}, {"error", avrel::efb::describe_error(served.error())}});
      continue;
    }
    logging::info(FLEET_TARGET, "the pilot's fleet read from the Orvane EFB",
                  {{"channel", "net"}, {"aircraft", served->value.size()}});
    {
      // Taken only for the move, never across a wait, so readers are not held up by the network.
      std::lock_guard lock(fleet->mutex);
      fleet->aircraft = std::move(served->value);
    }
  }
}

}  // namespace avrel::core::takeoff
