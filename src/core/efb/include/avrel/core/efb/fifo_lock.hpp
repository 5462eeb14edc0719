#pragma once
// An asynchronous lock taken in the order it was asked for: a waiter gets a
// one-place channel of its own, so that a release before its wait began is
// not lost. Held across waits and network calls by one task at a time.

#include <deque>
#include <memory>
#include <mutex>

#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace avrel::core::efb {

class FifoLock {
 public:
  asio::awaitable<void> lock() {
    auto ex = co_await asio::this_coro::executor;
    std::shared_ptr<Channel> mine;
    {
      std::lock_guard guard(m_);
      if (!held_) {
        held_ = true;
        co_return;
      }
      mine = std::make_shared<Channel>(ex, 1);
      waiters_.push_back(mine);
    }
    co_await mine->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  }
  // Hands the lock to the first waiter, or frees it.
  void unlock() {
    std::lock_guard guard(m_);
    if (waiters_.empty()) {
      held_ = false;
      return;
    }
    auto next = std::move(waiters_.front());
    waiters_.pop_front();
    (void)next->try_send(asio::error_code{}, true);
  }
  bool held() const {
    std::lock_guard guard(m_);
    return held_;
  }

 private:
  using Channel = asio::experimental::concurrent_channel<void(asio::error_code, bool)>;
  mutable std::mutex m_;
  bool held_ = false;
  std::deque<std::shared_ptr<Channel>> waiters_;
};

}  // namespace avrel::core::efb
