#pragma once
// The pilot's fleet as the take-off briefing reads it: a copy of every
// aircraft profile at the Orvane EFB, read at once when the services start
// and again every ten minutes, kept through failures and served from the
// answer cache when the service cannot answer.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "avrel/common/clock.hpp"
#include "avrel/core/link/config.hpp"
#include "avrel/core/efb/efb_link.hpp"
#include "avrel/core/link/set_once.hpp"
#include "avrel/efb/client.hpp"
#include "avrel/efb/records_aircraft.hpp"

namespace avrel::core::takeoff {

inline constexpr std::chrono::seconds fleet_period{600};

struct FleetList {
  mutable std::mutex mutex;
  std::vector<avrel::efb::Aircraft> aircraft;  // the last good read, in the service's order
  // Whether the briefing may use EFB data ("sim" as data source: no).
  std::atomic<bool> efb_data_allowed{false};

  std::vector<avrel::efb::Aircraft> copy() const;
};

using SharedFleet = std::shared_ptr<FleetList>;

// The instructor's two slots for take-off briefings.
struct BriefingSlots {
  SetOnce<FleetList> fleet;
  SetOnce<efb::EfbLink> link;
};

// Creates the list, starts the read on the executor and fills the slots.
// The list is returned for callers that hold it themselves.
SharedFleet start_fleet_read(BriefingSlots& instructor, const efb::SharedLink& link,
                             const asio::any_io_executor& executor);

// The read every 600 s, the first at once; runs until the runtime stops.
asio::awaitable<void> fetch_fleet(avrel::efb::client::SharedClient client,
                                  std::shared_ptr<settings::SettingsStore> settings, SharedFleet fleet,
                                  common::Clock* clock = nullptr);

}  // namespace avrel::core::takeoff
