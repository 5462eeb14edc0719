#pragma once
// A small queue between tasks: try-send from any thread (bounded or not),
// and one consumer task that waits on a doorbell it may share with other
// mailboxes, so that it can wait for "either queue" without losing an item.

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/use_awaitable.hpp>

#include <avrel/audio/link.hpp>

namespace avrel::audio {

class Doorbell {
 public:
  explicit Doorbell(asio::any_io_executor ex) : channel_(std::move(ex), 1) {}
  // Wakes the waiter (or the next wait); many rings before a wait count as one.
  void ring() noexcept {
    if (!runtime_ended().load(std::memory_order_acquire)) {
      (void)channel_.try_send(asio::error_code{}, true);
    }
  }
  // Set by the program once its runtime has stopped for good: the tasks its
  // shutdown destroys may close mailboxes, and a channel whose waiters the
  // shutdown has already let go must not be rung (nobody would wake anyway).
  static std::atomic<bool>& runtime_ended() noexcept {
    static std::atomic<bool> ended{false};
    return ended;
  }
  asio::awaitable<void> wait() {
    co_await channel_.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  }

 private:
  asio::experimental::concurrent_channel<void(asio::error_code, bool)> channel_;
};

template <class T>
class Mailbox {
 public:
  Mailbox(std::shared_ptr<Doorbell> bell, std::optional<std::size_t> capacity)
      : bell_(std::move(bell)), capacity_(capacity) {}

  // The item is moved in only when accepted.
  SendOutcome try_send(T& item) {
    {
      std::lock_guard lock(m_);
      if (closed_) {
        return SendOutcome::Closed;
      }
      if (capacity_ && items_.size() >= *capacity_) {
        return SendOutcome::Full;
      }
      items_.push_back(std::move(item));
    }
    bell_->ring();
    return SendOutcome::Sent;
  }
  std::optional<T> try_receive() {
    std::lock_guard lock(m_);
    if (items_.empty()) {
      return std::nullopt;
    }
    std::optional<T> out(std::move(items_.front()));
    items_.pop_front();
    return out;
  }
  // Only the first close rings: a later one may come from a destructor run
  // while the executor is shutting down, when its channel can no longer be used.
  void close() {
    {
      std::lock_guard lock(m_);
      if (closed_) {
        return;
      }
      closed_ = true;
    }
    bell_->ring();
  }
  bool closed() const {
    std::lock_guard lock(m_);
    return closed_;
  }
  // The next item, waiting for it; none once closed and empty.
  asio::awaitable<std::optional<T>> receive() {
    for (;;) {
      {
        std::lock_guard lock(m_);
        if (!items_.empty()) {
          std::optional<T> out(std::move(items_.front()));
          items_.pop_front();
          co_return out;
        }
        if (closed_) {
          co_return std::nullopt;
        }
      }
      co_await bell_->wait();
    }
  }

 private:
  std::shared_ptr<Doorbell> bell_;
  std::optional<std::size_t> capacity_;
  mutable std::mutex m_;
  std::deque<T> items_;
  bool closed_ = false;
};

// A sender that closes its mailbox when its last copy goes away.
template <class T>
class MailboxSender {
 public:
  MailboxSender() = default;
  explicit MailboxSender(std::shared_ptr<Mailbox<T>> box)
      : box_(box), closer_(std::make_shared<Closer>(std::move(box))) {}

  SendOutcome try_send(T& item) const { return box_ ? box_->try_send(item) : SendOutcome::Closed; }
  SendOutcome try_send(T&& item) const { return try_send(item); }
  explicit operator bool() const noexcept { return box_ != nullptr; }

 private:
  struct Closer {
    explicit Closer(std::shared_ptr<Mailbox<T>> b) : box(std::move(b)) {}
    Closer(const Closer&) = delete;
    Closer& operator=(const Closer&) = delete;
    std::shared_ptr<Mailbox<T>> box;
    ~Closer() {
      if (box) {
        box->close();
      }
    }
  };
  std::shared_ptr<Mailbox<T>> box_;
  std::shared_ptr<Closer> closer_;
};

}  // namespace avrel::audio
