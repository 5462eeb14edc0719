#include <avrel/core/link/runtime.hpp>

#include <algorithm>
#include <deque>

#include <asio/execution/context.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/query.hpp>
#include <asio/strand.hpp>

#include <avrel/common/log.hpp>
#include <avrel/platform/thread.hpp>

namespace avrel::core::runtime {

namespace logging = common::logging;

namespace {

constexpr std::string_view kTarget = "AvrelCore";

std::atomic<std::thread::id>& main_thread_id() {
  static std::atomic<std::thread::id> id{};
  return id;
}

std::string exception_text(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return s != nullptr ? std::string(s) : std::string("(no message)");
  } catch (...) {
    return "(no message)";
  }
}

std::terminate_handler& previous_terminate() {
  static std::terminate_handler h = nullptr;
  return h;
}

[[noreturn]] void terminate_hook() {
  if (auto e = std::current_exception()) {
    log_panic(e, std::source_location::current());
  } else {
    logging::error(kTarget, "panic: (no message)",
                   {{"channel", "session"}, {"location", "(unknown)"}, {"thread", thread_name()}});
  }
  if (auto prev = previous_terminate(); prev != nullptr) prev();
  std::abort();
}

}  // namespace

// ---- blocking pool --------------------------------------------------------------

struct BlockingPool::State {
  std::size_t max_threads;
  std::chrono::milliseconds keep_alive;
  mutable std::mutex mutex;
  std::condition_variable jobs_ready;
  std::condition_variable all_idle;
  std::deque<std::move_only_function<void()>> jobs;
  std::size_t threads = 0;
  std::size_t idle = 0;
  std::size_t busy = 0;
  bool stopping = false;
  // Every thread the pool started and nobody joined yet: a thread counted out
  // still has its exit to run (its thread-local objects, libcrypto's error
  // queue among them), so the pool joins it before it says it is done.
  std::vector<std::thread> running;
  std::vector<std::thread> ended;  // out of their loop, not yet joined

  ~State() {
    // Left only when a job outlived the pool's shutdown: its thread ends by itself.
    for (auto* list : {&running, &ended}) {
      for (auto& t : *list) {
        if (t.joinable()) t.detach();
      }
    }
  }
};

namespace {

// Joins the threads that have left their loop (never the calling one).
void join_ended(BlockingPool::State& st) {
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(st.mutex);
    ended.swap(st.ended);
  }
  for (auto& t : ended) {
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();
    } else {
      t.join();
    }
  }
}

void worker_loop(const std::shared_ptr<BlockingPool::State>& st) {
  platform::thread::set_thread_name("avrel-blocking");
  std::unique_lock lock(st->mutex);
  for (;;) {
    if (!st->jobs.empty()) {
      auto job = std::move(st->jobs.front());
      st->jobs.pop_front();
      ++st->busy;
      lock.unlock();
      try {
        job();
      } catch (...) {
        log_panic(std::current_exception(), std::source_location::current());
      }
      job = nullptr;
      lock.lock();
      --st->busy;
      if (st->busy == 0 && st->jobs.empty()) st->all_idle.notify_all();
      continue;
    }
    if (st->stopping) break;
    if (!st->ended.empty()) {
      // Threads that ended idle are joined by one free to wait, never in `post`.
      lock.unlock();
      join_ended(*st);
      lock.lock();
      continue;
    }
    ++st->idle;
    const bool woke = st->jobs_ready.wait_for(lock, st->keep_alive, [&] { return !st->jobs.empty() || st->stopping; });
    --st->idle;
    if (!woke) break;  // idle too long
  }
  --st->threads;
  const auto self = std::find_if(st->running.begin(), st->running.end(),
                                 [](const std::thread& t) { return t.get_id() == std::this_thread::get_id(); });
  if (self != st->running.end()) {
    st->ended.push_back(std::move(*self));
    st->running.erase(self);
  }
  st->all_idle.notify_all();
}

}  // namespace

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive)
    : state_(std::make_shared<State>()) {
  state_->max_threads = max_threads == 0 ? 1 : max_threads;
  state_->keep_alive = keep_alive;
}

BlockingPool::~BlockingPool() { shutdown(std::chrono::milliseconds(200)); }

bool BlockingPool::post(std::move_only_function<void()> job) {
  {
    std::unique_lock lock(state_->mutex);
    if (state_->stopping) return false;
    state_->jobs.push_back(std::move(job));
    // Every waiting job needs an idle thread of its own; start one otherwise.
    if (state_->idle >= state_->jobs.size()) {
      state_->jobs_ready.notify_one();
      return true;
    }
    if (state_->threads < state_->max_threads) {
      // Started under the lock, so that its handle is kept before its loop can end.
      try {
        state_->running.emplace_back([st = state_] { worker_loop(st); });
        ++state_->threads;
      } catch (const std::system_error&) {
        // The job stays queued for the next thread that comes free.
      }
    }
  }
  return true;
}

bool BlockingPool::shutdown(std::chrono::milliseconds grace) {
  bool settled = false;
  {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->jobs_ready.notify_all();
    state_->all_idle.wait_for(lock, grace, [&] { return state_->threads == 0; });
    settled = state_->busy == 0;
  }
  join_ended(*state_);
  return settled;
}

std::size_t BlockingPool::threads() const {
  std::lock_guard lock(state_->mutex);
  return state_->threads;
}

// ---- notice -----------------------------------------------------------------------

void Notice::raise() {
  std::lock_guard lock(mutex_);
  permit_ = true;
  if (waiter_) (void)waiter_->try_send(asio::error_code{}, true);
}

bool Notice::raised() const {
  std::lock_guard lock(mutex_);
  return permit_;
}

asio::awaitable<void> Notice::wait() {
  auto ex = co_await asio::this_coro::executor;
  for (;;) {
    std::shared_ptr<Channel> ch;
    {
      std::lock_guard lock(mutex_);
      if (permit_) {
        permit_ = false;
        waiter_.reset();
        co_return;
      }
      waiter_ = std::make_shared<Channel>(ex, 1);
      ch = waiter_;
    }
    // However this wait ends (also when the runtime destroys the frame), the
    // channel is no longer raised into.
    struct Forget {
      Notice* n;
      std::shared_ptr<Channel> ch;
      ~Forget() {
        std::lock_guard lock(n->mutex_);
        if (n->waiter_ == ch) n->waiter_.reset();
      }
    } forget{this, ch};
    // A cancelled wait throws from here, leaving the permit for the next one.
    co_await ch->async_receive(asio::use_awaitable);
  }
}

// ---- panics -------------------------------------------------------------------------

void mark_main_thread() noexcept { main_thread_id().store(std::this_thread::get_id()); }

std::string thread_name() {
  // A thread that never set its name carries the program's name on Linux;
  // only our own names count.
  std::string own = platform::thread::thread_name();
  if (own.starts_with("avrel")) return own;
  return std::this_thread::get_id() == main_thread_id().load() ? "main" : "unnamed";
}

void log_panic(std::exception_ptr e, const std::source_location& where) noexcept {
  try {
    const std::string message = "panic: " + exception_text(e);
    const std::string location = std::string(where.file_name()) + ":" + std::to_string(where.line());
    const std::string thread = thread_name();
    logging::error(kTarget, message, {{"channel", "session"}, {"location", location}, {"thread", thread}});
  } catch (...) {
    // Logging the panic must not raise another.
  }
}

void install_panic_hook() {
  static std::once_flag once;
  std::call_once(once, [] { previous_terminate() = std::set_terminate(terminate_hook); });
}

// ---- connection lanes ---------------------------------------------------------------

struct LinkBook {
  struct Link {
    std::uint64_t serial;
    const void* lane;  // the lane's context
  };
  std::mutex mutex;
  std::deque<Link> links;  // oldest first
  std::uint64_t next = 1;
};

namespace {

// On each lane's own context: the book its links are written in.
class LaneLinks final : public asio::execution_context::service {
 public:
  inline static asio::execution_context::id id;
  explicit LaneLinks(asio::execution_context& ctx, std::shared_ptr<LinkBook> links = nullptr)
      : asio::execution_context::service(ctx), book(std::move(links)) {}
  // Shared with the holds, which may outlive the lane's context at shutdown.
  const std::shared_ptr<LinkBook> book;

 private:
  void shutdown() override {}
};

// The lanes of one execution context. Stopped at the context's shutdown (or
// the runtime's); destroyed only with the context's services, after every
// task of the context itself is gone, since those tasks may still hold a
// connection's queues, whose channels belong to the lane.
class ConnectionLanes final : public asio::execution_context::service {
 public:
  inline static asio::execution_context::id id;

  explicit ConnectionLanes(asio::execution_context& ctx) : asio::execution_context::service(ctx) {}
  ~ConnectionLanes() override {
    stop();
    lanes_.clear();
  }

  // The next lane in turn; a new one while fewer than CONNECTION_LANES run.
  std::optional<asio::any_io_executor> next() {
    std::lock_guard lock(mutex_);
    if (stopped_) return std::nullopt;
    if (lanes_.size() < CONNECTION_LANES) {
      auto lane = std::make_unique<Lane>(book_);
      try {
        lane->thread = std::thread([io = &lane->io] { run_lane(*io); });
      } catch (const std::system_error&) {
        if (lanes_.empty()) return std::nullopt;
        lane.reset();
      }
      if (lane) lanes_.push_back(std::move(lane));
    }
    const void* kept = nullptr;
    {
      std::lock_guard book_lock(book_->mutex);
      if (!book_->links.empty()) kept = book_->links.front().lane;
    }
    std::size_t index = turn_++ % lanes_.size();
    if (lanes_.size() > 1 && &lanes_[index]->io == kept) index = turn_++ % lanes_.size();
    return asio::any_io_executor(lanes_[index]->io.get_executor());
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
      for (auto& lane : lanes_) {
        lane->work.reset();
        lane->io.stop();
      }
    }
    // No lane is added once stopped, so the list is read without the lock.
    for (auto& lane : lanes_) {
      if (!lane->thread.joinable()) continue;
      // A lane's own task may be the one stopping the runtime.
      if (lane->thread.get_id() == std::this_thread::get_id()) {
        lane->thread.detach();
      } else {
        lane->thread.join();
      }
    }
  }

 private:
  void shutdown() override { stop(); }

  struct Lane {
    explicit Lane(const std::shared_ptr<LinkBook>& book) { asio::make_service<LaneLinks>(io, book); }
    // One thread only: the scheduler then runs a read's completion on the
    // thread that waited for it instead of waking another.
    asio::io_context io{1};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{io.get_executor()};
    std::thread thread;
  };

  static void run_lane(asio::io_context& io) {
    platform::thread::set_thread_name("avrel-link");
    for (;;) {
      try {
        io.run();
        return;
      } catch (...) {
        log_panic(std::current_exception(), std::source_location::current());
      }
    }
  }

  std::mutex mutex_;
  const std::shared_ptr<LinkBook> book_ = std::make_shared<LinkBook>();
  std::vector<std::unique_ptr<Lane>> lanes_;
  std::size_t turn_ = 0;
  bool stopped_ = false;
};

}  // namespace

asio::any_io_executor connection_executor(const asio::any_io_executor& ex) {
  auto& ctx = asio::query(ex, asio::execution::context);
  if (auto lane = asio::use_service<ConnectionLanes>(ctx).next()) return *lane;
  // No lane thread could start (or the context is stopping): the shared
  // workers behind a strand serve the connection instead.
  return asio::make_strand(ex);
}

LinkOnLane::LinkOnLane(const asio::any_io_executor& lane) {
  auto& ctx = asio::query(lane, asio::execution::context);
  if (!asio::has_service<LaneLinks>(ctx)) return;
  book_ = asio::use_service<LaneLinks>(ctx).book;
  if (!book_) return;
  std::lock_guard lock(book_->mutex);
  serial_ = book_->next++;
  book_->links.push_back({serial_, &ctx});
}

LinkOnLane::~LinkOnLane() { release(); }

LinkOnLane& LinkOnLane::operator=(LinkOnLane&& other) noexcept {
  if (this != &other) {
    release();
    book_ = std::move(other.book_);
    serial_ = std::exchange(other.serial_, 0);
  }
  return *this;
}

void LinkOnLane::release() noexcept {
  if (!book_) return;
  std::lock_guard lock(book_->mutex);
  std::erase_if(book_->links, [this](const LinkBook::Link& l) { return l.serial == serial_; });
  book_.reset();
}

// ---- runtime ------------------------------------------------------------------------

std::expected<std::unique_ptr<Runtime>, std::string> Runtime::build(std::size_t workers) {
  if (workers == 0) workers = std::max<std::size_t>(2, std::thread::hardware_concurrency());
  std::unique_ptr<Runtime> rt(new Runtime());
  rt->work_.emplace(rt->io_.get_executor());
  try {
    for (std::size_t i = 0; i < workers; ++i) {
      rt->workers_.emplace_back([io = &rt->io_] {
        platform::thread::set_thread_name("avrel-worker");
        for (;;) {
          try {
            io->run();
            return;
          } catch (...) {
            // A handler that threw: report it and keep the worker serving.
            log_panic(std::current_exception(), std::source_location::current());
          }
        }
      });
    }
  } catch (const std::system_error& e) {
    rt->shutdown(std::chrono::milliseconds(0));
    return std::unexpected(std::string(e.what()));
  }
  return rt;
}

bool Runtime::shutdown(std::chrono::milliseconds grace) {
  if (stopped_) return settled_;
  stopped_ = true;
  work_.reset();
  io_.stop();
  for (auto& t : workers_) {
    if (t.joinable()) t.join();
  }
  if (asio::has_service<ConnectionLanes>(io_)) asio::use_service<ConnectionLanes>(io_).stop();
  settled_ = blocking_.shutdown(grace);
  return settled_;
}

Runtime::~Runtime() { shutdown(std::chrono::milliseconds(200)); }

void outlive_jobs(std::unique_ptr<Runtime> rt) {
  // Never destroyed, not even by the exit's static destructors, and reachable
  // to the end, so not reported as a leak either.
  static auto* const kept = new std::vector<std::unique_ptr<Runtime>>();
  static std::mutex kept_mutex;
  std::lock_guard lock(kept_mutex);
  kept->push_back(std::move(rt));
}

}  // namespace avrel::core::runtime
