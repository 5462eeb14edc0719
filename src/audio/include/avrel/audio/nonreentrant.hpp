#pragma once
// A mutex that refuses instead of hanging when the thread that holds it asks
// for it again, and that refuses for good once a holder left by an exception
// (the state may be half-changed). Both refusals are logged with the caller's
// source location; every caller carries on without the state.

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <source_location>
#include <utility>

namespace avrel::audio {

namespace nonreentrant {
// The calling thread's id: assigned on first use from a process-wide counter
// starting at 1, kept for the rest of the thread's life. 0 names no thread.
std::uint64_t current_thread_id() noexcept;

namespace detail {
void log_reentry(const std::source_location& at) noexcept;
void log_poisoned(const std::source_location& at) noexcept;
}  // namespace detail
}  // namespace nonreentrant

template <class T>
class NonReentrantMutex;

// Access to the value; dropping it on the thread that took it releases the
// mutex, poisoning it when an exception is unwinding past the guard.
template <class T>
class NonReentrantGuard {
 public:
  NonReentrantGuard(const NonReentrantGuard&) = delete;
  NonReentrantGuard& operator=(const NonReentrantGuard&) = delete;
  NonReentrantGuard(NonReentrantGuard&& other) noexcept
      : mutex_(std::exchange(other.mutex_, nullptr)), unwinding_at_take_(other.unwinding_at_take_) {}
  NonReentrantGuard& operator=(NonReentrantGuard&&) = delete;
  ~NonReentrantGuard() {
    if (mutex_ == nullptr) {
      return;
    }
    mutex_->holder_.store(0, std::memory_order_release);
    if (std::uncaught_exceptions() > unwinding_at_take_) {
      mutex_->poisoned_.store(true, std::memory_order_release);
    }
    mutex_->m_.unlock();
  }

  T& operator*() const noexcept { return mutex_->value_; }
  T* operator->() const noexcept { return &mutex_->value_; }

 private:
  friend class NonReentrantMutex<T>;
  NonReentrantGuard(NonReentrantMutex<T>* m, int unwinding) noexcept : mutex_(m), unwinding_at_take_(unwinding) {}

  NonReentrantMutex<T>* mutex_;
  int unwinding_at_take_;
};

template <class T>
class NonReentrantMutex {
 public:
  NonReentrantMutex() = default;
  explicit NonReentrantMutex(T value) : value_(std::move(value)) {}
  NonReentrantMutex(const NonReentrantMutex&) = delete;
  NonReentrantMutex& operator=(const NonReentrantMutex&) = delete;

  // nonreentrant::lock: a guard, or nothing when the caller already holds the
  // mutex or the state was poisoned.
  std::optional<NonReentrantGuard<T>> lock(const std::source_location& at = std::source_location::current()) {
    const std::uint64_t me = nonreentrant::current_thread_id();
    // Only the holder writes its own id here, so a stale value never equals ours.
    if (holder_.load(std::memory_order_acquire) == me) {
      nonreentrant::detail::log_reentry(at);
      return std::nullopt;
    }
    m_.lock();
    const int unwinding = std::uncaught_exceptions();
    if (poisoned_.load(std::memory_order_acquire)) {
      nonreentrant::detail::log_poisoned(at);
      m_.unlock();
      return std::nullopt;
    }
    holder_.store(me, std::memory_order_release);
    return NonReentrantGuard<T>(this, unwinding);
  }

  bool poisoned() const noexcept { return poisoned_.load(std::memory_order_acquire); }

 private:
  friend class NonReentrantGuard<T>;
  std::mutex m_;
  T value_{};
  std::atomic<std::uint64_t> holder_{0};
  std::atomic<bool> poisoned_{false};
};

namespace nonreentrant {

template <class T>
std::optional<NonReentrantGuard<T>> lock(NonReentrantMutex<T>& mutex,
                                         const std::source_location& at = std::source_location::current()) {
  return mutex.lock(at);
}

// The same operation for the responder's state; its own name keeps the call
// sites of that state easy to find.
template <class T>
std::optional<NonReentrantGuard<T>> lock_responder_state(
    NonReentrantMutex<T>& mutex, const std::source_location& at = std::source_location::current()) {
  return mutex.lock(at);
}

}  // namespace nonreentrant
}  // namespace avrel::audio
