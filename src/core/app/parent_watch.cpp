/*
 * Ends the core once its parent process is gone: start takes hold of the parent and spawns watch,
 * which polls at a fixed interval.
 */
#include <avrel/core/app/parent_watch.hpp>

#include <avrel/common/log.hpp>
#include <avrel/core/link/runtime.hpp>
#include <avrel/core/link/session.hpp>

namespace avrel::core::parent_watch {

namespace logging = common::logging;

asio::awaitable<void> watch(platform::process::ParentWatch parent, std::shared_ptr<ServicesSlot> slot,
                            CoreProcess& proc, common::Clock& clock, common::Duration interval) {
  while (!parent.gone()) {
    co_await clock.sleep_for(interval);
  }
  logging::warn("AvrelCore", "the simulator that started AvrelCore is gone; shutting down", {{"channel", "session"}});
  // The flight is closed before the notice is raised, because the notice makes the accept loop
  // leave and lets async_main return.
  co_await session::end_of_flight(*slot, proc);
  proc.shutdown_notice.raise();
}

void start(asio::any_io_executor ex, std::shared_ptr<ServicesSlot> slot, CoreProcess& proc, common::Clock& clock) {
  auto parent = platform::process::ParentWatch::of_parent();
  runtime::spawn(ex, watch(std::move(parent), std::move(slot), proc, clock, kInterval));
}

}  // namespace avrel::core::parent_watch
