/*
 * Supplies time from two interchangeable clocks, one reading the system and one moved by hand,
 * plus conversions from durations to whole milliseconds. On the manual clock a sleeper records its
 * deadline in a shared ordered map and parks on a timer that does not run out by itself. Moving
 * time forward cancels the timers that are due, and that cancellation is the wake-up. One mutex
 * guards the time and the map, and is released before coroutines run because they take it again.
 */
#include <avrel/common/clock.hpp>

#include <limits>
#include <thread>

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

namespace avrel::common {
namespace {

// Hands a wait's error code back as a value, so a cancelled timer resumes the coroutine normally
// instead of throwing.
constexpr auto tuple_awaitable = asio::experimental::as_tuple(asio::use_awaitable);

class SystemClock final : public Clock {
 public:
  Instant now() const noexcept override { return std::chrono::steady_clock::now(); }
  std::uint64_t unix_ms() const noexcept override {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
  }
  asio::awaitable<void> sleep_for(Duration d) override {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(d);
    co_await timer.async_wait(tuple_awaitable);
  }
  void sleep_blocking(Duration d) override { std::this_thread::sleep_for(d); }
};

}  // namespace

Clock& system_clock() noexcept {
  static SystemClock clock;
  return clock;
}

// The cast cuts toward zero, so 1,999,999 ns gives 1.
std::uint64_t whole_ms64(Duration d) noexcept {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::uint32_t whole_ms32(Duration d) noexcept {
  const std::uint64_t ms = whole_ms64(d);
  return ms > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                        : static_cast<std::uint32_t>(ms);
}

// start_ copies now_, which works because now_ is declared first and so initialised first.
ManualClock::ManualClock(std::uint64_t unix_ms_at_start) noexcept
    : now_(Instant{} + std::chrono::hours(1)), unix_start_(unix_ms_at_start), start_(now_) {}

Instant ManualClock::now() const noexcept {
  std::lock_guard lock(m_);
  return now_;
}

std::uint64_t ManualClock::unix_ms() const noexcept {
  std::lock_guard lock(m_);
  return unix_start_ + whole_ms64(now_ - start_);
}

asio::awaitable<void> ManualClock::sleep_for(Duration d) {
  auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor,
                                                    asio::steady_timer::time_point::max());
  std::uint64_t id = 0;
  {
    // A negative pause is filed as due now, yet like a zero one it still waits for the next
    // advance to cancel its timer.
    std::lock_guard lock(m_);
    id = next_id_++;
    waiters_.emplace(now_ + (d < Duration::zero() ? Duration::zero() : d), Waiter{id, timer});
  }
  co_await timer->async_wait(tuple_awaitable);
  // An advance has already erased the entry; this search removes it when the wait was cancelled
  // some other way. It goes by id because several sleepers may share a deadline.
  std::lock_guard lock(m_);
  for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
    if (it->second.id == id) {
      waiters_.erase(it);
      break;
    }
  }
}

void ManualClock::sleep_blocking(Duration d) {
  std::unique_lock lock(m_);
  const Instant deadline = now_ + d;
  cv_.wait(lock, [&] { return now_ >= deadline; });
}

void ManualClock::advance_to_locked(Instant target, std::unique_lock<std::mutex>&) {
  if (target > now_) {
    now_ = target;
  }
  // The map is sorted by deadline, so the first future entry ends the loop. cancel() only queues
  // the completion, so no coroutine runs while the lock is held.
  for (auto it = waiters_.begin(); it != waiters_.end() && it->first <= now_;) {
    it->second.timer->cancel();
    it = waiters_.erase(it);
  }
  cv_.notify_all();
}

void ManualClock::advance(Duration d) {
  std::unique_lock lock(m_);
  advance_to_locked(now_ + d, lock);
}

// With sleepers due at 2 s and 5 s, running for 3 s polls, jumps to 2 s, polls the woken one, then
// moves to 3 s and leaves the other asleep.
void ManualClock::run_for(asio::io_context& io, Duration d) {
  Instant target;
  {
    std::lock_guard lock(m_);
    target = now_ + d;
  }
  for (;;) {
    // A poll that runs out of work leaves the context stopped, and later polls would return at
    // once without this.
    io.restart();
    io.poll();
    std::unique_lock lock(m_);
    if (waiters_.empty() || waiters_.begin()->first > target) {
      advance_to_locked(target, lock);
      lock.unlock();
      io.restart();
      io.poll();
      // Work run by the last poll may have gone to sleep again with a deadline not past the
      // target, which needs another round.
      std::lock_guard relock(m_);
      if (waiters_.empty() || waiters_.begin()->first > target) {
        return;
      }
      continue;
    }
    advance_to_locked(waiters_.begin()->first, lock);
  }
}

std::size_t ManualClock::sleepers() const {
  std::lock_guard lock(m_);
  return waiters_.size();
}

}  // namespace avrel::common
