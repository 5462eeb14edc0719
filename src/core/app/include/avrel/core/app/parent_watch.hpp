#pragma once
// The core ends itself in order when the process that started it (the
// simulator) is gone, so a crashed simulator never leaves a core behind: the
// watch logs the warning, runs the end of the flight and raises the shutdown
// notice that ends the accept loop.

#include <chrono>
#include <memory>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <avrel/common/clock.hpp>
#include <avrel/core/link/services.hpp>
#include <avrel/platform/process.hpp>

namespace avrel::core::parent_watch {

inline constexpr std::chrono::milliseconds kInterval{200};

// Looks every `interval` until the parent is gone, then ends the run.
asio::awaitable<void> watch(platform::process::ParentWatch parent, std::shared_ptr<ServicesSlot> slot,
                            CoreProcess& proc, common::Clock& clock, common::Duration interval);

// Takes the watch on the current parent and spawns the task above.
void start(asio::any_io_executor ex, std::shared_ptr<ServicesSlot> slot, CoreProcess& proc,
           common::Clock& clock = common::system_clock());

}  // namespace avrel::core::parent_watch
