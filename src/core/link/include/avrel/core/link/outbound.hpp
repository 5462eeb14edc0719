#pragma once
// Everything the core sends to the plug-in over one connection: a bounded main
// queue (512 messages; a message that does not fit is dropped, never waited
// for), an unbounded priority queue for simulator writes that is always served
// first, and one writer task that frames each message and writes it whole.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include <avrel/ipc/messages.hpp>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

namespace avrel::core::outbound {

inline constexpr std::size_t MAIN_QUEUE_CAPACITY = 512;
inline constexpr std::chrono::seconds FINAL_MESSAGE_LIMIT{2};

namespace detail {
struct Queues;
}

// A sender of the main queue; copies share the queue, which closes when the
// last copy is released.
class MainSender {
 public:
  MainSender() = default;  // holds no queue: every send is refused
  explicit MainSender(std::shared_ptr<detail::Queues> q);
  MainSender(const MainSender& other);
  MainSender(MainSender&& other) noexcept;
  MainSender& operator=(MainSender other) noexcept;
  ~MainSender();

  // Queues the message without waiting; false when the queue is full or closed.
  bool try_send(ipc::CoreToPlugin message) const;
  // Waits for room up to `limit` (only the radio player does this); false when
  // the time passed or the queue closed.
  asio::awaitable<bool> send_waiting(ipc::CoreToPlugin message, std::chrono::milliseconds limit) const;
  bool is_closed() const;
  // Messages waiting in the main queue now.
  std::size_t queued() const;
  bool same_queue(const MainSender& other) const noexcept { return q_ != nullptr && q_ == other.q_; }
  // Names the queue (null without one); stays valid as a name after release.
  const void* queue_id() const noexcept { return q_.get(); }
  void release() noexcept;
  explicit operator bool() const noexcept { return q_ != nullptr; }

  // The queue's count of accepted messages after this send; none when refused.
  std::optional<std::uint64_t> try_send_counted(ipc::CoreToPlugin message) const;

  // As try_send, but when the writer is idle and nothing waits in either
  // queue, the frame goes onto the socket at once from the calling task,
  // saving the writer's wake-up. Only for the connection's own executor (the
  // session), where no other operation on the socket object can run.
  bool try_send_now(ipc::CoreToPlugin message) const;

  // Logs a message this queue refused: the first at once, then at most one
  // line a second with the count since the last.
  void note_dropped() const;

 private:
  std::shared_ptr<detail::Queues> q_;
};

// A sender of the priority queue (SimWrite, SimRestore, TransitEnded).
class PrioritySender {
 public:
  PrioritySender() = default;
  explicit PrioritySender(std::shared_ptr<detail::Queues> q);
  PrioritySender(const PrioritySender& other);
  PrioritySender(PrioritySender&& other) noexcept;
  PrioritySender& operator=(PrioritySender other) noexcept;
  ~PrioritySender();

  bool try_send(ipc::CoreToPlugin message) const;
  bool same_queue(const PrioritySender& other) const noexcept { return q_ != nullptr && q_ == other.q_; }
  const void* queue_id() const noexcept { return q_.get(); }
  void release() noexcept;

 private:
  std::shared_ptr<detail::Queues> q_;
};

// The session's handle of its writer task.
class WriterHandle {
 public:
  WriterHandle() = default;
  explicit WriterHandle(std::shared_ptr<detail::Queues> q) : q_(std::move(q)) {}

  bool finished() const;
  // Stops the writer; messages still queued are lost. Call it on the
  // connection's executor (it cancels the write in progress).
  void stop();
  // Completes when the writer has ended, or when `count` main-queue messages
  // have been written, or after `limit`; true unless the time ran out.
  asio::awaitable<bool> wait_written(std::uint64_t count, std::chrono::milliseconds limit) const;

 private:
  std::shared_ptr<detail::Queues> q_;
};

struct Outbound {
  MainSender main;
  PrioritySender priority;
  WriterHandle writer;
};

using Socket = asio::ip::tcp::socket;

// Creates both queues and starts the writer on `ex`, which must be the
// executor the connection's session runs on (its lane or strand).
Outbound start(std::shared_ptr<Socket> socket, asio::any_io_executor ex);

// Queues a copy without waiting; a refused message is dropped with the warning
// "the plugin is not keeping up; dropping a message rather than blocking".
void send_to_plugin(const MainSender& sender, const ipc::CoreToPlugin& message);
// The same through try_send_now; for the session's own answers.
void send_to_plugin_now(const MainSender& sender, ipc::CoreToPlugin message);

// The session's last message: queued as send_to_plugin does, then the
// session's sender is released and the writer gets up to two seconds to put it
// on the wire before it is stopped.
asio::awaitable<void> send_final_and_close(MainSender& sender, WriterHandle& writer, ipc::CoreToPlugin message);

}  // namespace avrel::core::outbound
