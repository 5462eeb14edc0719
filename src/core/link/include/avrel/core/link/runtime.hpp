#pragma once
// The core's asynchronous runtime: worker threads running one io_context, a
// pool for blocking work that grows instead of queueing (a job that blocks for
// minutes must not hold up the next one), a one-permit notice, and the task
// wrapper that logs an escaped exception as a "panic" line instead of ending
// the process.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <source_location>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

// After a standard header on purpose: Asio picks its handler allocator from
// libstdc++'s configuration macros, and every file must see the same choice.
#include <asio/any_io_executor.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace avrel::core::runtime {

// Threads for jobs that block (file and credential access, the service
// assembly). A job never waits for a free thread: when none is idle a new one
// starts, up to `max_threads`; idle threads end after `keep_alive`.
class BlockingPool {
 public:
  explicit BlockingPool(std::size_t max_threads = 512, std::chrono::milliseconds keep_alive = std::chrono::seconds(10));
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Never blocks. False when the pool is shut down (the job is dropped).
  bool post(std::move_only_function<void()> job);

  // Stops taking jobs and waits up to `grace` for the running ones; threads
  // still busy after that are abandoned (they end with their job). True when
  // no job is left running: every thread of the pool has then ended, its
  // exit run to the end.
  bool shutdown(std::chrono::milliseconds grace);

  std::size_t threads() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Runs `f` on the blocking pool and resumes the awaiting coroutine on its own
// executor with the result (an exception `f` threw is rethrown there).
template <class F>
asio::awaitable<std::invoke_result_t<F>> run_blocking(BlockingPool& pool, F f) {
  using R = std::invoke_result_t<F>;
  auto ex = co_await asio::this_coro::executor;
  // Every awaited operand is a named local: this compiler's coroutines free
  // temporaries of a co_await expression too early.
  if constexpr (std::is_void_v<R>) {
    auto op = asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr)>(
        [&pool, ex, f = std::move(f)](auto handler) mutable {
          auto work = asio::make_work_guard(ex);
          auto shared_handler = std::make_shared<decltype(handler)>(std::move(handler));
          const bool posted = pool.post([shared_handler, work, f = std::move(f)]() mutable {
            std::exception_ptr e;
            try {
              f();
            } catch (...) {
              e = std::current_exception();
            }
            auto hex = asio::get_associated_executor(*shared_handler, work.get_executor());
            asio::post(hex, [shared_handler, e]() mutable { std::move (*shared_handler)(e); });
          });
          if (!posted) {
            auto hex = asio::get_associated_executor(*shared_handler, ex);
            asio::post(hex, [shared_handler]() mutable {
              std::move (*shared_handler)(std::make_exception_ptr(std::runtime_error("the blocking pool is shut down")));
            });
          }
        },
        asio::use_awaitable);
    co_await std::move(op);
  } else {
    auto result = std::make_shared<std::optional<R>>();
    auto job = [result, f = std::move(f)]() mutable { result->emplace(f()); };
    auto inner = run_blocking(pool, std::move(job));
    co_await std::move(inner);
    R value = std::move(**result);
    co_return value;
  }
}

// A notice with one stored permit: raising it while nobody waits keeps the
// permit and the next wait completes at once; raising it again before the
// permit is used changes nothing. One waiter at a time.
class Notice {
 public:
  void raise();
  // Completes when a permit is there, taking it. May be cancelled.
  asio::awaitable<void> wait();
  bool raised() const;

 private:
  using Channel = asio::experimental::concurrent_channel<void(asio::error_code, bool)>;
  mutable std::mutex mutex_;
  bool permit_ = false;
  std::shared_ptr<Channel> waiter_;
};

// Logs one escaped exception as the panic line: "panic: " and its text
// ("(no message)" when it carries none), with the spawning place and the
// thread's name.
void log_panic(std::exception_ptr e, const std::source_location& where) noexcept;

// The current thread's name: its own, else "main" on the process's main
// thread, else "unnamed".
std::string thread_name();
// Remembers the calling thread as the process's main thread.
void mark_main_thread() noexcept;

// Installs the process-wide hook for failures nothing caught: it logs the panic
// line, then runs the handler that was installed before.
void install_panic_hook();

// Starts a detached task whose escaped exception becomes a panic line; the
// process goes on. Each task runs on a strand of its own: a task that races
// two operations (`a || b`) cancels the loser through a cancellation slot,
// which is not safe against that operation completing on another worker.
template <class Executor>
void spawn(const Executor& ex, asio::awaitable<void> task,
           std::source_location where = std::source_location::current()) {
  asio::co_spawn(asio::make_strand(ex), std::move(task), [where](std::exception_ptr e) {
    if (e) log_panic(e, where);
  });
}

// The executor for one plug-in connection: an io_context of its own run by a
// single thread ("avrel-link"), so that a read's completion, the session's
// handling and its answer stay on the thread the kernel woke for the read; a
// strand over the shared workers hands each completion to another thread.
// Everything on it runs one at a time, as on a strand. Lanes belong to the
// execution context of `ex`, at most CONNECTION_LANES of them, shared in turn
// by the connections; they stop with Runtime::shutdown or with that context.
// The lane that carries the oldest established link (the plug-in's, as a
// rule) is passed over while there is another, so connections still before
// their Hello (a local flood among them) do not share that link's thread.
inline constexpr std::size_t CONNECTION_LANES = 2;
asio::any_io_executor connection_executor(const asio::any_io_executor& ex);

struct LinkBook;  // the established links on the lanes, oldest first

// Held by a session for as long as its link is established on `lane`; holds
// nothing when `lane` is no connection lane.
class LinkOnLane {
 public:
  LinkOnLane() = default;
  explicit LinkOnLane(const asio::any_io_executor& lane);
  ~LinkOnLane();
  LinkOnLane(LinkOnLane&& other) noexcept
      : book_(std::move(other.book_)), serial_(std::exchange(other.serial_, 0)) {}
  LinkOnLane& operator=(LinkOnLane&& other) noexcept;
  LinkOnLane(const LinkOnLane&) = delete;
  LinkOnLane& operator=(const LinkOnLane&) = delete;

 private:
  void release() noexcept;
  std::shared_ptr<LinkBook> book_;
  std::uint64_t serial_ = 0;
};

// The worker threads and the blocking pool of one core process.
class Runtime {
 public:
  // Builds the runtime with `workers` threads (0: one per hardware thread, at least 2).
  static std::expected<std::unique_ptr<Runtime>, std::string> build(std::size_t workers = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::any_io_executor executor() { return io_.get_executor(); }
  asio::io_context& context() { return io_; }
  BlockingPool& blocking() { return blocking_; }

  // Stops the workers and the connection lanes (tasks still waiting are
  // dropped) and gives blocking jobs `grace` to end before they are abandoned.
  // False when a blocking job is still running: it may yet hand work to this
  // runtime's context, so the runtime must then outlive it (see `outlive_jobs`).
  bool shutdown(std::chrono::milliseconds grace);

 private:
  Runtime() = default;
  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::vector<std::thread> workers_;
  BlockingPool blocking_;
  bool stopped_ = false;
  bool settled_ = true;
};

// Keeps `rt` until the process ends, for a runtime whose shutdown left a
// blocking job running: destroying its context under that job would be a use
// after free, and on Windows waits forever for the job's I/O. The job ends
// with the process.
void outlive_jobs(std::unique_ptr<Runtime> rt);

}  // namespace avrel::core::runtime
