#pragma once
// Waiting for what a test checks: the condition is looked at again every
// `every` until it holds, with a limit that only a hang reaches (a loaded
// two-core machine runs the sanitized programs several times slower).

#include <chrono>
#include <thread>

namespace avrel::test {

template <class F>
bool eventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(60),
                std::chrono::milliseconds every = std::chrono::milliseconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(every);
  }
  return done();
}

}  // namespace avrel::test
