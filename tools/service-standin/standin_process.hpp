#pragma once
// Test support: tools/service-standin/service_standin.py on a free port of
// 127.0.0.1 for the life of the object, and a runner for one coroutine.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "standin_base.hpp"

namespace avrel::test {

class StandIn : public PythonStandIn {
 public:
  explicit StandIn(std::vector<std::string> extra_args = {})
      : PythonStandIn("tools/service-standin/service_standin.py", std::move(extra_args), "the stand-in") {}
};

// One stand-in for a whole test program (starting Python is the slow part);
// each test resets it first.
inline StandIn& shared_standin() {
  static StandIn standin;
  standin.reset();
  return standin;
}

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
