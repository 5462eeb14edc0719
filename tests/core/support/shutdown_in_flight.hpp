#pragma once
// A runtime shut down while a job of the test's runs on its blocking pool,
// the job held at a gate the test opens only once the shutdown is waiting for
// it: the job is in flight across the shutdown however slowly the machine
// runs, with no timed engine.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include <avrel/core/link/runtime.hpp>

#include "../../support/eventually.hpp"

namespace avrel::core::test {

// Where a job waits until the test lets it go on. The wait has a limit only
// a test that never opens the gate reaches, so that such a test fails
// rather than hangs.
class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void pass() {
    std::unique_lock lock(mutex_);
    opened_.wait_for(lock, std::chrono::seconds(60), [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// `rt.shutdown(grace)` on a thread of its own; `at_return` runs on that
// thread the moment the shutdown returns (to note what had ended by then).
class ShutdownInFlight {
 public:
  ShutdownInFlight(runtime::Runtime& rt, std::chrono::milliseconds grace, std::function<void()> at_return)
      : rt_(rt), thread_([this, grace, at_return = std::move(at_return)] {
          settled_ = rt_.shutdown(grace);
          at_return();
        }) {}
  ~ShutdownInFlight() {
    if (thread_.joinable()) thread_.join();
  }
  ShutdownInFlight(const ShutdownInFlight&) = delete;
  ShutdownInFlight& operator=(const ShutdownInFlight&) = delete;

  // Returns once the blocking pool has stopped taking jobs: the shutdown has
  // then stopped the workers and waits for the pool's running jobs. False
  // when that did not come within the limit.
  bool waiting_for_jobs(std::chrono::seconds limit = std::chrono::seconds(60)) {
    return avrel::test::eventually([this] { return !rt_.blocking().post([] {}); }, limit,
                                   std::chrono::milliseconds(1));
  }
  // Whether the shutdown found no job left running, once it returned.
  bool settled() {
    if (thread_.joinable()) thread_.join();
    return settled_;
  }

 private:
  runtime::Runtime& rt_;
  bool settled_ = false;
  std::thread thread_;
};

}  // namespace avrel::core::test
