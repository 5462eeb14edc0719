#include <avrel/core/link/outbound.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <avrel/common/log.hpp>
#include <avrel/core/link/runtime.hpp>
#include <avrel/ipc/codec.hpp>

namespace avrel::core::outbound {

namespace logging = common::logging;
using namespace asio::experimental::awaitable_operators;
using Channel = asio::experimental::concurrent_channel<void(asio::error_code, bool)>;

namespace {
constexpr std::string_view kTarget = "AvrelCore";
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

// Runs its function when the frame that holds it ends, however it ends.
template <class F>
struct AtExit {
  explicit AtExit(F fn) : f(std::move(fn)) {}
  F f;
  AtExit(const AtExit&) = delete;
  AtExit& operator=(const AtExit&) = delete;
  ~AtExit() { f(); }
};
template <class F>
AtExit(F) -> AtExit<F>;
}  // namespace

namespace detail {

struct Queues {
  explicit Queues(asio::any_io_executor executor) : ex(executor), bell(executor, 1), progress(executor, 1) {}

  asio::any_io_executor ex;
  std::mutex mutex;
  std::deque<ipc::CoreToPlugin> main;
  std::deque<ipc::CoreToPlugin> priority;
  std::size_t main_senders = 0;
  std::size_t priority_senders = 0;
  bool receiver_gone = false;
  bool stop = false;
  bool finished = false;
  std::uint64_t accepted_main = 0;
  std::uint64_t written_main = 0;
  // The socket is claimed by whoever writes: the writer task, or the session
  // writing a frame at once while the writer is idle.
  bool writing = false;
  // What an immediate write could not put on the wire; the writer sends it
  // before anything else.
  std::vector<std::uint8_t> carry;
  Channel bell;      // wakes the writer
  Channel progress;  // rung after each main-queue write and at the writer's end
  std::vector<std::shared_ptr<Channel>> room_waiters;
  std::weak_ptr<Socket> socket;
  // Whether a coroutine is still there to receive on a channel. When the
  // runtime is torn down its frames are destroyed in any order, and a channel
  // whose receiver went that way must not be sent to.
  bool writer_alive = true;
  std::size_t progress_waiters = 0;
  // Drops of the main queue not yet in the log, and when the last line was written.
  std::uint64_t unreported_drops = 0;
  std::chrono::steady_clock::time_point last_drop_line{};

  // With the lock held: the drops that the next line carries when one is due
  // (a second after the last, or `anyway`), then counted as logged; 0 when none.
  std::uint64_t take_unreported_drops(std::chrono::steady_clock::time_point now, bool anyway) {
    if (unreported_drops == 0) return 0;
    if (!anyway && now - last_drop_line < std::chrono::seconds(1)) return 0;
    last_drop_line = now;
    return std::exchange(unreported_drops, 0);
  }

  void ring() {
    {
      std::lock_guard lock(mutex);
      if (!writer_alive) return;
    }
    (void)bell.try_send(asio::error_code{}, true);
  }
  void ring_progress() {
    {
      std::lock_guard lock(mutex);
      if (progress_waiters == 0) return;
    }
    (void)progress.try_send(asio::error_code{}, true);
  }
  // With the lock held.
  void wake_room_waiters() {
    for (auto& w : room_waiters) (void)w->try_send(asio::error_code{}, true);
    room_waiters.clear();
  }
};

}  // namespace detail

using detail::Queues;

// ---- senders ----------------------------------------------------------------------

MainSender::MainSender(std::shared_ptr<Queues> q) : q_(std::move(q)) {
  if (q_) {
    std::lock_guard lock(q_->mutex);
    ++q_->main_senders;
  }
}
MainSender::MainSender(const MainSender& other) : MainSender(other.q_) {}
MainSender::MainSender(MainSender&& other) noexcept : q_(std::exchange(other.q_, nullptr)) {}
MainSender& MainSender::operator=(MainSender other) noexcept {
  release();
  q_ = std::exchange(other.q_, nullptr);
  return *this;
}
MainSender::~MainSender() { release(); }

void MainSender::release() noexcept {
  if (!q_) return;
  {
    std::lock_guard lock(q_->mutex);
    --q_->main_senders;
  }
  q_->ring();  // the writer may end now
  q_.reset();
}

std::optional<std::uint64_t> MainSender::try_send_counted(ipc::CoreToPlugin message) const {
  if (!q_) return std::nullopt;
  std::uint64_t n = 0;
  {
    std::lock_guard lock(q_->mutex);
    if (q_->receiver_gone || q_->main.size() >= MAIN_QUEUE_CAPACITY) return std::nullopt;
    q_->main.push_back(std::move(message));
    n = ++q_->accepted_main;
  }
  q_->ring();
  return n;
}

bool MainSender::try_send(ipc::CoreToPlugin message) const { return try_send_counted(std::move(message)).has_value(); }

bool MainSender::try_send_now(ipc::CoreToPlugin message) const {
  if (!q_) return false;
  std::shared_ptr<Socket> socket;
  {
    std::lock_guard lock(q_->mutex);
    if (q_->receiver_gone || q_->main.size() >= MAIN_QUEUE_CAPACITY) return false;
    const bool idle = !q_->writing && !q_->stop && q_->writer_alive && q_->main.empty() && q_->priority.empty() &&
                      q_->carry.empty();
    if (idle) socket = q_->socket.lock();
    if (!socket) {
      q_->main.push_back(std::move(message));
      ++q_->accepted_main;
    } else {
      q_->writing = true;
    }
  }
  if (!socket) {
    q_->ring();
    return true;
  }
  auto frame = ipc::codec::encode_frame(message);
  std::size_t done = 0;
  if (frame) {
    asio::error_code ec;
    // Setting the mode is a system call; it stays set once made.
    if (!socket->non_blocking()) socket->non_blocking(true, ec);
    if (!ec) done = socket->write_some(asio::buffer(*frame), ec);
    if (ec) done = 0;  // would block, or a fault the writer reports on its own try
  }
  {
    std::lock_guard lock(q_->mutex);
    q_->writing = false;
    ++q_->accepted_main;
    if (!frame) {
      // The writer meets the same encoding fault and reports it.
      q_->main.push_back(std::move(message));
    } else if (done < frame->size()) {
      q_->carry.assign(frame->begin() + static_cast<std::ptrdiff_t>(done), frame->end());
    } else {
      ++q_->written_main;
      return true;
    }
  }
  q_->ring();
  return true;
}

bool MainSender::is_closed() const {
  if (!q_) return true;
  std::lock_guard lock(q_->mutex);
  return q_->receiver_gone;
}

// A peer that stops reading can make every message a drop: the first drop is
// logged at once, then at most one line a second carries the count since the
// last line, so a flood never pushes the rest of the log out by rotation.
namespace {

// The writer carries the count of drops that stopped within a second of the
// last line: on its next write a second later, and at its end.
void log_drops(std::uint64_t count) {
  if (count == 0) return;
  logging::warn(kTarget, "the plugin is not keeping up; dropping a message rather than blocking",
                {{"channel", "ipc"}, {"dropped", count}});
}

}  // namespace

void MainSender::note_dropped() const {
  std::uint64_t count = 1;
  if (q_) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(q_->mutex);
    ++q_->unreported_drops;
    count = q_->take_unreported_drops(now, q_->last_drop_line == std::chrono::steady_clock::time_point{});
  }
  log_drops(count);
}

std::size_t MainSender::queued() const {
  if (!q_) return 0;
  std::lock_guard lock(q_->mutex);
  return q_->main.size();
}

asio::awaitable<bool> MainSender::send_waiting(ipc::CoreToPlugin message, std::chrono::milliseconds limit) const {
  if (!q_) co_return false;
  auto ex = co_await asio::this_coro::executor;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::shared_ptr<Channel> room;
    {
      std::lock_guard lock(q_->mutex);
      if (q_->receiver_gone) co_return false;
      if (q_->main.size() < MAIN_QUEUE_CAPACITY) {
        q_->main.push_back(std::move(message));
        ++q_->accepted_main;
        break;
      }
      room = std::make_shared<Channel>(ex, 1);
      q_->room_waiters.push_back(room);
    }
    AtExit forget{[q = q_, room] {
      std::lock_guard lock(q->mutex);
      std::erase(q->room_waiters, room);
    }};
    if (std::chrono::steady_clock::now() >= deadline) co_return false;
    asio::steady_timer timer(ex, deadline);
    auto roomy = room->async_receive(kTuple);
    auto expiry = timer.async_wait(kTuple);
    auto woke = co_await (std::move(roomy) || std::move(expiry));
    if (woke.index() == 1) {
      // One last look: room may have come with the deadline.
      std::lock_guard lock(q_->mutex);
      if (q_->receiver_gone || q_->main.size() >= MAIN_QUEUE_CAPACITY) co_return false;
      q_->main.push_back(std::move(message));
      ++q_->accepted_main;
      break;
    }
  }
  q_->ring();
  co_return true;
}

PrioritySender::PrioritySender(std::shared_ptr<Queues> q) : q_(std::move(q)) {
  if (q_) {
    std::lock_guard lock(q_->mutex);
    ++q_->priority_senders;
  }
}
PrioritySender::PrioritySender(const PrioritySender& other) : PrioritySender(other.q_) {}
PrioritySender::PrioritySender(PrioritySender&& other) noexcept : q_(std::exchange(other.q_, nullptr)) {}
PrioritySender& PrioritySender::operator=(PrioritySender other) noexcept {
  release();
  q_ = std::exchange(other.q_, nullptr);
  return *this;
}
PrioritySender::~PrioritySender() { release(); }

void PrioritySender::release() noexcept {
  if (!q_) return;
  {
    std::lock_guard lock(q_->mutex);
    --q_->priority_senders;
  }
  q_->ring();
  q_.reset();
}

bool PrioritySender::try_send(ipc::CoreToPlugin message) const {
  if (!q_) return false;
  {
    std::lock_guard lock(q_->mutex);
    if (q_->receiver_gone) return false;
    q_->priority.push_back(std::move(message));
  }
  q_->ring();
  return true;
}

// ---- writer -----------------------------------------------------------------------

namespace {

asio::awaitable<void> write_to_plugin(std::shared_ptr<Queues> q, std::shared_ptr<Socket> socket) {
  AtExit gone{[q] {
    std::lock_guard lock(q->mutex);
    q->writer_alive = false;
    q->receiver_gone = true;
    q->finished = true;
  }};
  for (;;) {
    std::optional<ipc::CoreToPlugin> next;
    std::vector<std::uint8_t> carried;
    bool from_main = false;
    {
      std::lock_guard lock(q->mutex);
      if (q->stop) break;
      // The rest of a frame written at once comes first: frames never interleave.
      if (!q->carry.empty()) {
        carried = std::exchange(q->carry, {});
        q->writing = true;
      } else if (!q->priority.empty()) {
        next.emplace(std::move(q->priority.front()));
        q->priority.pop_front();
      } else if (!q->main.empty()) {
        next.emplace(std::move(q->main.front()));
        q->main.pop_front();
        from_main = true;
        q->wake_room_waiters();
      } else if (q->main_senders == 0 && q->priority_senders == 0) {
        break;  // both queues closed and empty
      }
    }
    if (!carried.empty()) {
      auto rest = co_await asio::async_write(*socket, asio::buffer(carried), kTuple);
      const asio::error_code ec = std::get<0>(rest);
      {
        std::lock_guard lock(q->mutex);
        q->writing = false;
        if (!ec) ++q->written_main;
      }
      if (ec) {
        logging::warn(kTarget, "writing to the plugin failed; closing the write side",
                      {{"channel", "ipc"}, {"error", ec.message()}});
        break;
      }
      q->ring_progress();
      continue;
    }
    if (!next) {
      co_await q->bell.async_receive(kTuple);
      continue;
    }
    {
      std::lock_guard lock(q->mutex);
      q->writing = true;
    }
    auto frame = ipc::codec::encode_frame(*next);
    next.reset();
    if (!frame) {
      logging::warn(kTarget, "writing to the plugin failed; closing the write side",
                    {{"channel", "ipc"}, {"error", ipc::codec::describe_codec_error(frame.error())}});
      break;
    }
    // async_write keeps writing what the previous write did not take, and
    // reports a write that takes nothing as an error.
    auto written = co_await asio::async_write(*socket, asio::buffer(*frame), kTuple);
    const asio::error_code ec = std::get<0>(written);
    {
      std::lock_guard lock(q->mutex);
      q->writing = false;
    }
    if (ec) {
      bool stopped = false;
      {
        std::lock_guard lock(q->mutex);
        stopped = q->stop;
      }
      if (!stopped) {
        logging::warn(kTarget, "writing to the plugin failed; closing the write side",
                      {{"channel", "ipc"}, {"error", ec.message()}});
      }
      break;
    }
    if (from_main) {
      std::uint64_t drops = 0;
      {
        std::lock_guard lock(q->mutex);
        ++q->written_main;
        drops = q->take_unreported_drops(std::chrono::steady_clock::now(), false);
      }
      log_drops(drops);
      q->ring_progress();
    }
  }
  // The held-back count is in the log before the writer says it has finished;
  // only a drop noted in between is written after.
  std::uint64_t drops = 0;
  {
    std::lock_guard lock(q->mutex);
    drops = q->take_unreported_drops(std::chrono::steady_clock::now(), true);
  }
  log_drops(drops);
  {
    std::lock_guard lock(q->mutex);
    drops = q->take_unreported_drops(std::chrono::steady_clock::now(), true);
    q->receiver_gone = true;
    q->finished = true;
    q->main.clear();
    q->priority.clear();
    q->wake_room_waiters();
    q->writer_alive = false;
  }
  log_drops(drops);
  q->ring_progress();
}

}  // namespace

Outbound start(std::shared_ptr<Socket> socket, asio::any_io_executor ex) {
  auto q = std::make_shared<Queues>(ex);
  q->socket = socket;
  Outbound out{MainSender(q), PrioritySender(q), WriterHandle(q)};
  runtime::spawn(ex, write_to_plugin(q, std::move(socket)));
  return out;
}

bool WriterHandle::finished() const {
  if (!q_) return true;
  std::lock_guard lock(q_->mutex);
  return q_->finished;
}

void WriterHandle::stop() {
  if (!q_) return;
  bool running = false;
  {
    std::lock_guard lock(q_->mutex);
    running = !q_->finished;
    q_->stop = true;
  }
  if (!running) return;
  q_->ring();
  bool alive = false;
  {
    std::lock_guard lock(q_->mutex);
    alive = q_->writer_alive;
  }
  if (!alive) return;
  if (auto s = q_->socket.lock()) {
    asio::error_code ignored;
    s->cancel(ignored);
  }
}

asio::awaitable<bool> WriterHandle::wait_written(std::uint64_t count, std::chrono::milliseconds limit) const {
  if (!q_) co_return true;
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer timer(ex, std::chrono::steady_clock::now() + limit);
  {
    std::lock_guard lock(q_->mutex);
    ++q_->progress_waiters;
  }
  AtExit forget{[q = q_] {
    std::lock_guard lock(q->mutex);
    --q->progress_waiters;
  }};
  for (;;) {
    {
      std::lock_guard lock(q_->mutex);
      if (q_->finished || q_->written_main >= count) co_return true;
    }
    auto progress = q_->progress.async_receive(kTuple);
    auto expiry = timer.async_wait(kTuple);
    auto woke = co_await (std::move(progress) || std::move(expiry));
    if (woke.index() == 1) {
      std::lock_guard lock(q_->mutex);
      co_return q_->finished || q_->written_main >= count;
    }
  }
}

// ---- the session's two ways of sending ----------------------------------------------


void send_to_plugin_now(const MainSender& sender, ipc::CoreToPlugin message) {
  if (!sender.try_send_now(std::move(message))) {
    sender.note_dropped();
  }
}

void send_to_plugin(const MainSender& sender, const ipc::CoreToPlugin& message) {
  if (!sender.try_send(message)) {
    sender.note_dropped();
  }
}

asio::awaitable<void> send_final_and_close(MainSender& sender, WriterHandle& writer, ipc::CoreToPlugin message) {
  const auto position = sender.try_send_counted(std::move(message));
  if (!position) {
    sender.note_dropped();
  }
  sender.release();
  // Services may still hold senders of this queue, so the writer need not end
  // by itself: waiting for the final message to be written is enough.
  if (position) {
    const std::uint64_t count = *position;
    const std::chrono::milliseconds limit = FINAL_MESSAGE_LIMIT;
    (void)co_await writer.wait_written(count, limit);
  }
  writer.stop();
}

}  // namespace avrel::core::outbound
