/*
 * Opens the two outside traffic sources at start and logs what became of them. Each function asks
 * its factory for a client once and hands the result to the caller, who must be ready for a null
 * pointer: here a missing feed is an ordinary outcome, not a startup error.
 */
#include <avrel/core/ambient/start.hpp>

#include <utility>

#include <avrel/common/log.hpp>

namespace avrel::core::ambient {

namespace logging = common::logging;

namespace {
// The start's lines about outside traffic sit with the other world feeds'.
constexpr std::string_view kStartWorldTarget = "AvrelCore::weather";
constexpr std::string_view kStartAmbientTarget = "AvrelCore::ambient";
}  // namespace

std::shared_ptr<const world::realtraffic::RealTrafficClient> open_real_traffic(const world::ClientOptions& options) {
  auto client = world::realtraffic::new_client(options);
  if (!client) {
    logging::warn(kStartWorldTarget, "real traffic unavailable", {{"channel", "net"}, {"error", client.error().text()}});
    return nullptr;
  }
  logging::info(kStartWorldTarget,
                "real traffic available — heard on frequency and listed to the instructor, never reported as traffic "
                "the simulator does not show",
                {{"channel", "net"}, {"source", world::realtraffic::SOURCE}});
  // The client is held inside the result object, so a plain return of *client would copy the
  // shared pointer; the move hands over the reference already held.
  return std::move(*client);
}

std::shared_ptr<const world::livetraffic::LiveTrafficClient> open_live_traffic(
    std::optional<common::secret::SecretString> key, const world::ClientOptions& options) {
  auto client = world::livetraffic::new_client(std::move(key), options);
  // A null client passes through without a log line, unlike the real traffic above, which warns
  // with its error text.
  if (client) {
    logging::info(kStartAmbientTarget, "live traffic density available (Flightradar24) — a count only, never an aircraft",
                  {{"channel", "net"}});
  }
  return client;
}

}  // namespace avrel::core::ambient
