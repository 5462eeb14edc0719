#pragma once
// Test support: one coroutine run to its end on an event loop of its own.

#include <optional>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

namespace avrel::test {

// Runs one coroutine to its end on a fresh io_context and returns its value.
template <class T>
T run_coroutine(asio::awaitable<T> task) {
  asio::io_context io;
  std::optional<T> out;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { out.emplace(co_await std::move(task)); }, asio::detached);
  io.run();
  return std::move(*out);
}

}  // namespace avrel::test
