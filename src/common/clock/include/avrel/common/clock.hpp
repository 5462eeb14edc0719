#pragma once
// The one source of time: every pause, time limit and age
// is measured on a Clock, so that tests run whole timelines in virtual time.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

namespace avrel::common {

using Duration = std::chrono::nanoseconds;
using Instant = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time.
  virtual Instant now() const noexcept = 0;
  // Wall clock in Unix milliseconds, 0 before 1970.
  virtual std::uint64_t unix_ms() const noexcept = 0;
  // Suspends the calling coroutine for d; a cancelled wait ends early.
  virtual asio::awaitable<void> sleep_for(Duration d) = 0;
  // Blocks a plain thread (the capture thread) for d.
  virtual void sleep_blocking(Duration d) = 0;
};

// The process's real clock (steady time, system wall time, Asio timers).
Clock& system_clock() noexcept;

// Whole milliseconds of a duration, negative as 0, saturated to 32 or 64 bits.
std::uint32_t whole_ms32(Duration d) noexcept;
std::uint64_t whole_ms64(Duration d) noexcept;

// A clock that moves only when told to. Coroutines sleeping on it wake when
// run_for passes their deadline; blocked threads wake when advance passes it.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::uint64_t unix_ms_at_start = 1'700'000'000'000ULL) noexcept;

  Instant now() const noexcept override;
  std::uint64_t unix_ms() const noexcept override;
  asio::awaitable<void> sleep_for(Duration d) override;
  void sleep_blocking(Duration d) override;

  // Moves time forward, waking every sleeper whose deadline has come; the
  // woken coroutines run at the next poll of their io_context.
  void advance(Duration d);
  // Runs the io_context in virtual time for d: ready work runs, then time
  // jumps to the next deadline, until d has passed and nothing is ready.
  void run_for(asio::io_context& io, Duration d);
  // Number of coroutines currently sleeping.
  std::size_t sleepers() const;

 private:
  void advance_to_locked(Instant target, std::unique_lock<std::mutex>& lock);

  mutable std::mutex m_;
  std::condition_variable cv_;
  Instant now_;
  std::uint64_t unix_start_;
  Instant start_;
  std::uint64_t next_id_ = 1;
  struct Waiter {
    std::uint64_t id;
    std::shared_ptr<asio::steady_timer> timer;
  };
  std::multimap<Instant, Waiter> waiters_;
};

}  // namespace avrel::common
