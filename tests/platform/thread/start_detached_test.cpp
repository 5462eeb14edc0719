// Threads nobody joins: each body runs once, however many start at once.

#include <avrel/platform/thread.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace avrel::platform::thread {
namespace {

// Several threads starting short detached threads at once, as the setup
// window's jobs and the core's worker pool do: with MinGW's detached
// std::thread some bodies never ran (or the start failed with "No such
// process") once threads ended while others were being detached.
TEST(StartDetached, EveryBodyRunsOnceWhileManyStartAndEndAtOnce) {
  constexpr int starters = 4;
  constexpr int each = 250;
  struct Tally {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> runs = std::vector<int>(starters * each, 0);
    int ended = 0;
  };
  const auto tally = std::make_shared<Tally>();
  std::vector<int> refused;
  std::mutex refused_mutex;
  std::vector<std::thread> starting;
  for (int s = 0; s < starters; ++s) {
    starting.emplace_back([&, s] {
      for (int i = 0; i < each; ++i) {
        const int index = s * each + i;
        const auto started = start_detached([tally, index] {
          {
            std::lock_guard lock(tally->mutex);
            ++tally->runs[index];
            ++tally->ended;
          }
          tally->changed.notify_all();
        });
        if (!started) {
          std::lock_guard lock(refused_mutex);
          refused.push_back(index);
        }
      }
    });
  }
  for (auto& t : starting) t.join();
  EXPECT_TRUE(refused.empty()) << refused.size() << " threads could not start";

  std::unique_lock lock(tally->mutex);
  const int expected = starters * each - static_cast<int>(refused.size());
  EXPECT_TRUE(tally->changed.wait_for(lock, std::chrono::seconds(60), [&] { return tally->ended >= expected; }))
      << tally->ended << " of " << expected << " bodies ran";
  int twice = 0;
  for (const int runs : tally->runs) twice += runs > 1 ? 1 : 0;
  EXPECT_EQ(twice, 0);
}

}  // namespace
}  // namespace avrel::platform::thread
