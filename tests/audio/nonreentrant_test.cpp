/*
 * Exercises a mutex that hands out its guard as an optional, empty when the calling thread already
 * holds the lock or when the lock has been poisoned. Each test creates its logging::Capture before
 * touching the mutex, so a refusal is checked twice: by the empty optional and by the error event
 * it logs. The last test lets four threads contend, where waiting for another thread must succeed
 * and log nothing.
 */
#include <avrel/audio/nonreentrant.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <avrel/common/log.hpp>

#include <set>
#include <stdexcept>
#include <thread>

namespace avrel::audio {
namespace {

namespace logging = common::logging;
using ::testing::HasSubstr;

constexpr std::string_view REENTRY =
    "a thread asked for a lock it is already holding — the helper must take the data as a parameter instead of "
    "reaching back through &self";
constexpr std::string_view POISONED = "a lock was poisoned by an earlier panic";

struct ProactiveState {
  int leg = 0;
};

// A helper that reaches back for the state its caller already holds.
int helper_that_locks_again(NonReentrantMutex<ProactiveState>& m, int& line) {
  // The lock call has to stay directly below this line, because the test searches the logged
  // location for this number.
  line = __LINE__ + 1;
  auto g = nonreentrant::lock(m);
  return g ? (*g)->leg : -1;
}

TEST(NonReentrantTest, NestedLockIsRefusedAndNamesTheHelper) {
  logging::Capture capture;
  NonReentrantMutex<ProactiveState> m(ProactiveState{3});
  auto outer = nonreentrant::lock(m);
  ASSERT_TRUE(outer.has_value());
  int line = 0;
  EXPECT_EQ(helper_that_locks_again(m, line), -1);
  EXPECT_EQ((*outer)->leg, 3) << "the caller keeps its guard";
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].level, logging::Level::error);
  EXPECT_EQ(events[0].target, "AvrelCore::nonreentrant");
  EXPECT_EQ(events[0].message, REENTRY);
  EXPECT_THAT(events[0].fields, HasSubstr("nonreentrant_test.cpp:" + std::to_string(line) + ":"));
  outer.reset();
  EXPECT_TRUE(nonreentrant::lock(m).has_value()) << "released normally, the lock is usable again";
}

TEST(NonReentrantTest, AnExceptionWhileHeldPoisonsForGood) {
  logging::Capture capture;
  NonReentrantMutex<ProactiveState> m;
  try {
    auto g = nonreentrant::lock_responder_state(m);
    ASSERT_TRUE(g.has_value());
    (*g)->leg = 1;
    // Unwinding destroys g while the exception is in flight, and that is what poisons the mutex;
    // the ordinary reset in the test above leaves it usable.
    throw std::runtime_error("responder failed half-way");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(m.poisoned());
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(nonreentrant::lock(m).has_value());
  }
  // One error per refused attempt, three so far; the attempt from the other thread comes after
  // this count.
  EXPECT_EQ(capture.count(logging::Level::error, POISONED), 3U);
  // Refused locks leave the mutex unlocked: another thread is refused too, without hanging.
  bool other_refused = false;
  std::thread([&] { other_refused = !nonreentrant::lock(m).has_value(); }).join();
  EXPECT_TRUE(other_refused);
}

TEST(NonReentrantTest, ThreadsWaitForEachOtherWithoutErrors) {
  logging::Capture capture;
  NonReentrantMutex<int> m(0);
  std::vector<std::thread> threads;
  std::mutex ids_m;
  std::set<std::uint64_t> ids;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      {
        // ids_m guards only the set and is released before the loop, so the threads then contend
        // for m alone.
        std::lock_guard lock(ids_m);
        ids.insert(nonreentrant::current_thread_id());
      }
      for (int i = 0; i < 2000; ++i) {
        auto g = nonreentrant::lock(m);
        ASSERT_TRUE(g.has_value());
        ++**g;
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  // 4 threads × 2,000 increments; a lost update would leave less than 8,000.
  EXPECT_EQ(*nonreentrant::lock(m).value(), 8000);
  EXPECT_EQ(ids.size(), 4U) << "every thread has its own id";
  EXPECT_EQ(ids.count(0), 0U);
  EXPECT_EQ(nonreentrant::current_thread_id(), nonreentrant::current_thread_id());
  EXPECT_EQ(capture.count(logging::Level::error, ""), 0U);
}

}  // namespace
}  // namespace avrel::audio
