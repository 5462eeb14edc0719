// The runtime helpers: the blocking pool grows instead of making a job wait,
// an exception that escapes a task is logged as a panic line and the runtime
// goes on, the notice keeps exactly one permit, and a connection's lane keeps
// its work on one thread until the runtime stops.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <latch>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include <avrel/common/log.hpp>
#include <avrel/core/link/runtime.hpp>

#include "../../support/eventually.hpp"

namespace {

using namespace avrel;
namespace logging = common::logging;
using core::runtime::BlockingPool;

TEST(CoreRuntime, ALongBlockingJobNeverHoldsUpTheNext) {
  BlockingPool pool;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::latch long_jobs_started(3);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(pool.post([&long_jobs_started, released] {
      long_jobs_started.count_down();
      released.wait();
    }));
  }
  long_jobs_started.wait();
  std::promise<int> quick;
  ASSERT_TRUE(pool.post([&quick] { quick.set_value(7); }));
  auto answer = quick.get_future();
  EXPECT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(answer.get(), 7);
  EXPECT_GE(pool.threads(), 4u);
  release.set_value();
  pool.shutdown(std::chrono::seconds(2));
  EXPECT_FALSE(pool.post([] {}));
}

// A thread counted out of the pool still runs its exit (its thread-local
// objects; libcrypto's error queue is one): a shutdown that says every job
// ended must come after that, or the process's exit, and the leak check with
// it, finds the thread still ending.
TEST(CoreRuntime, AShutdownThatSettledComesAfterItsThreadsHaveEnded) {
  struct AtThreadExit {
    std::move_only_function<void()> run;
    ~AtThreadExit() {
      if (run) run();
    }
  };
  BlockingPool pool;
  std::promise<void> let_exit;
  auto exit_allowed = let_exit.get_future().share();
  std::atomic<int> step{0};
  std::atomic<int> thread_ended_at{0};
  std::latch job_ran(1);
  ASSERT_TRUE(pool.post([&, exit_allowed] {
    thread_local AtThreadExit at_exit;
    at_exit.run = [&, exit_allowed] {
      exit_allowed.wait();
      thread_ended_at = ++step;
    };
    job_ran.count_down();
  }));
  job_ran.wait();
  std::atomic<int> shutdown_returned_at{0};
  std::atomic<bool> settled{false};
  std::thread stopper([&] {
    settled = pool.shutdown(std::chrono::seconds(30));
    shutdown_returned_at = ++step;
  });
  // The worker has left its loop and is held in its exit.
  ASSERT_TRUE(avrel::test::eventually([&] { return pool.threads() == 0; }));
  let_exit.set_value();
  stopper.join();
  EXPECT_TRUE(settled);
  EXPECT_EQ(thread_ended_at, 1);
  EXPECT_EQ(shutdown_returned_at, 2);
}

TEST(CoreRuntime, RunBlockingResumesWithTheResultOrTheException) {
  BlockingPool pool;
  asio::io_context io;
  auto value = asio::co_spawn(io, core::runtime::run_blocking(pool, [] { return 41 + 1; }), asio::use_future);
  auto failure = asio::co_spawn(
      io, core::runtime::run_blocking(pool, []() -> int { throw std::runtime_error("disk gone"); }), asio::use_future);
  auto work = asio::make_work_guard(io);
  std::thread t([&] { io.run(); });
  EXPECT_EQ(value.get(), 42);
  EXPECT_THROW(failure.get(), std::runtime_error);
  work.reset();
  t.join();
}

TEST(CoreRuntime, AnEscapedExceptionIsAPanicLineNotTheEnd) {
  logging::Capture capture;
  asio::io_context io;
  core::runtime::spawn(io.get_executor(), []() -> asio::awaitable<void> {
    throw std::runtime_error("invariant broken");
    co_return;
  }());
  core::runtime::spawn(io.get_executor(), []() -> asio::awaitable<void> {
    throw 42;  // not a text
    co_return;
  }());
  std::atomic<bool> later_ran{false};
  // The flag goes in as a parameter: a capture would live in the closure, which
  // is gone before the coroutine first runs.
  core::runtime::spawn(io.get_executor(), [](std::atomic<bool>& ran) -> asio::awaitable<void> {
    ran = true;
    co_return;
  }(later_ran));
  io.run();
  EXPECT_TRUE(later_ran);
  EXPECT_EQ(capture.count(logging::Level::error, "panic: invariant broken"), 1u);
  EXPECT_EQ(capture.count(logging::Level::error, "panic: (no message)"), 1u);
  for (const auto& e : capture.events()) {
    if (e.message.rfind("panic: ", 0) != 0) continue;
    EXPECT_NE(e.fields.find("location="), std::string::npos) << e.fields;
    EXPECT_NE(e.fields.find("session_runtime_test.cpp:"), std::string::npos) << e.fields;
    EXPECT_NE(e.fields.find("thread="), std::string::npos);
  }
}

// A connection's lane is one thread of its own: a completion comes back on the
// thread that started the wait, never on a shared worker, and the lanes end
// with the runtime, dropping what still waits on them.
TEST(CoreRuntime, ConnectionLanesKeepOneThreadAndStopWithTheRuntime) {
  auto rt = std::move(*core::runtime::Runtime::build(2));
  std::vector<asio::any_io_executor> lanes;
  for (std::size_t i = 0; i <= core::runtime::CONNECTION_LANES; ++i) {
    lanes.push_back(core::runtime::connection_executor(rt->executor()));
  }
  EXPECT_NE(lanes[0], lanes[1]);
  EXPECT_EQ(lanes[core::runtime::CONNECTION_LANES], lanes[0]);  // shared in turn beyond the limit
  {
    // The lane of the oldest established link is passed over, however many
    // links come after it on the others; once it ends, the next oldest's lane is.
    const auto next = [&] { return core::runtime::connection_executor(rt->executor()); };
    std::optional<core::runtime::LinkOnLane> oldest(std::in_place, lanes[0]);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(next(), lanes[1]);
    core::runtime::LinkOnLane later(lanes[1]);
    core::runtime::LinkOnLane latest(lanes[0]);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(next(), lanes[1]);
    oldest.reset();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(next(), lanes[0]);
    // An executor that is no lane holds nothing.
    core::runtime::LinkOnLane none(rt->executor());
    EXPECT_EQ(next(), lanes[0]);
  }

  struct Seen {
    std::thread::id before, after;
  };
  auto seen = asio::co_spawn(lanes[0], []() -> asio::awaitable<Seen> {
    Seen s;
    s.before = std::this_thread::get_id();
    auto ex = co_await asio::this_coro::executor;
    for (int i = 0; i < 20; ++i) {
      asio::steady_timer t(ex, std::chrono::milliseconds(1));
      auto tick = t.async_wait(asio::use_awaitable);
      co_await std::move(tick);
      if (std::this_thread::get_id() != s.before) co_return s;
    }
    s.after = std::this_thread::get_id();
    co_return s;
  }(), asio::use_future);
  ASSERT_EQ(seen.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const Seen s = seen.get();
  EXPECT_EQ(s.before, s.after);
  EXPECT_NE(s.before, std::this_thread::get_id());

  // A task that never ends on its own holds the token until the runtime
  // drops it.
  auto token = std::make_shared<int>(1);
  std::weak_ptr<int> watch = token;
  std::promise<void> waiting;
  core::runtime::spawn(lanes[1], [](std::shared_ptr<int> held, std::promise<void>& started) -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    asio::steady_timer t(ex, asio::steady_timer::time_point::max());
    started.set_value();
    auto never = t.async_wait(asio::use_awaitable);
    co_await std::move(never);
    (void)held;
  }(std::move(token), waiting));
  ASSERT_EQ(waiting.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  rt->shutdown(std::chrono::milliseconds(100));
  EXPECT_FALSE(watch.expired());  // stopped, not yet destroyed
  rt.reset();
  EXPECT_TRUE(watch.expired());
}

// A shutdown tells whether a blocking job outlived its grace; a runtime kept
// for such a job still takes what the job hands it afterwards.
TEST(CoreRuntime, AShutdownSaysWhetherABlockingJobOutlivedItsGrace) {
  for (const bool job_outlives : {false, true}) {
    SCOPED_TRACE(job_outlives ? "the job outlives the grace" : "the job ends in time");
    auto rt = std::move(*core::runtime::Runtime::build(2));
    std::promise<void> release;
    auto released = release.get_future().share();
    std::latch started(1);
    std::promise<void> handed_over;
    auto ex = rt->executor();
    ASSERT_TRUE(rt->blocking().post([&started, released, ex, &handed_over] {
      started.count_down();
      released.wait();
      // What a finished job does: hand its result back to the runtime's context.
      asio::post(ex, [] {});
      handed_over.set_value();
    }));
    started.wait();
    if (!job_outlives) release.set_value();
    const bool settled = rt->shutdown(job_outlives ? std::chrono::milliseconds(50) : std::chrono::seconds(30));
    EXPECT_EQ(settled, !job_outlives);
    if (!settled) {
      core::runtime::outlive_jobs(std::move(rt));
      release.set_value();
    }
    EXPECT_EQ(handed_over.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  }
}

TEST(CoreRuntime, TheNoticeKeepsOnePermit) {
  core::runtime::Notice notice;
  notice.raise();
  notice.raise();  // a second raise before the wait changes nothing
  asio::io_context io;
  int woke = 0;
  auto first = asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    co_await notice.wait();
    ++woke;
  }, asio::use_future);
  io.run();
  first.get();
  EXPECT_EQ(woke, 1);
  EXPECT_FALSE(notice.raised());
  // A wait that starts before the raise completes with it.
  io.restart();
  auto second = asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    co_await notice.wait();
    ++woke;
  }, asio::use_future);
  io.poll();
  EXPECT_EQ(woke, 1);
  notice.raise();
  io.run();
  second.get();
  EXPECT_EQ(woke, 2);
}

}  // namespace
