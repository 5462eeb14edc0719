#pragma once
// Virtual-time helpers: an io_context driven by a ManualClock, a recording
// stand-in for the plug-in link, and a way to run one coroutine to its end.

#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <avrel/audio/clock.hpp>
#include <avrel/audio/link.hpp>

namespace avrel::audio::testing {

using namespace std::chrono_literals;

struct VirtualTime {
  asio::io_context io;
  ManualClock clock;

  void run_for(Duration d) { clock.run_for(io, d); }

  // Runs the coroutine until it ends (in steps of 1 ms of virtual time, at most `limit`).
  template <class T>
  std::optional<T> run(asio::awaitable<T> task, Duration limit = 600s) {
    auto result = std::make_shared<std::optional<T>>();
    auto done = std::make_shared<bool>(false);
    asio::co_spawn(io, std::move(task), [result, done](std::exception_ptr e, T value) {
      if (!e) {
        *result = std::move(value);
      }
      *done = true;
    });
    const Instant end = clock.now() + limit;
    while (!*done && clock.now() < end) {
      run_for(1ms);
    }
    return std::move(*result);
  }
};

// The plug-in's side of the outbound queue: records what it accepts. With a
// room limit it refuses (Full) once that many messages wait undrained.
struct FakeLink {
  std::vector<ipc::CoreToPlugin> received;
  std::optional<std::size_t> room;
  bool closed = false;
  std::size_t offered = 0;

  PluginSender sender() {
    return [this](ipc::CoreToPlugin& m) {
      ++offered;
      if (closed) {
        return SendOutcome::Closed;
      }
      if (room && *room == 0) {
        return SendOutcome::Full;
      }
      if (room) {
        --*room;
      }
      received.push_back(std::move(m));
      return SendOutcome::Sent;
    };
  }

  template <class M>
  std::vector<M> all() const {
    std::vector<M> out;
    for (const auto& m : received) {
      if (const M* p = std::get_if<M>(&m)) {
        out.push_back(*p);
      }
    }
    return out;
  }
};

}  // namespace avrel::audio::testing
