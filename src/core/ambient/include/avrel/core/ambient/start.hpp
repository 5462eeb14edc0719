#pragma once
// The traffic feeds' clients as the core's start builds them, each with the
// line that tells the pilot's log what the run will and will not have.

#include <memory>
#include <optional>

#include <avrel/common/secret.hpp>
#include <avrel/world/addresses.hpp>
#include <avrel/world/livetraffic.hpp>
#include <avrel/world/realtraffic.hpp>

namespace avrel::core::ambient {

// The ADS-B client; logs that real traffic is available (with its
// attribution) or, when the client cannot be built, a warning with the error
// and gives none.
std::shared_ptr<const world::realtraffic::RealTrafficClient> open_real_traffic(const world::ClientOptions& options);

// The live-traffic client from the "flightradar24" key; logs when one is
// built. Without a usable key none is built and the key is wiped.
std::shared_ptr<const world::livetraffic::LiveTrafficClient> open_live_traffic(
    std::optional<common::secret::SecretString> key, const world::ClientOptions& options);

}  // namespace avrel::core::ambient
