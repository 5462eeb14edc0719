#pragma once
// Inside the HTTP client: one exchange (`Transfer`), the coroutines parked on
// it, and the drivers that run transfers on a libcurl multi handle: the
// client's own thread, or the executor of the coroutine that sends.

#include <avrel/common/http/client.hpp>

#include <array>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/associated_cancellation_slot.hpp>
#include <asio/execution_context.hpp>
#include <asio/post.hpp>
#include <curl/curl.h>

namespace avrel::common::http {

using Clock = std::chrono::steady_clock;

// A coroutine suspended until its transfer moves on. It is only ever resumed
// by a post to its own executor, never run inside a driver.
struct Waiter {
  asio::any_io_executor work;  // keeps the caller's context running meanwhile
  asio::cancellation_slot slot;
  std::move_only_function<void(bool)> resume;

  void post(bool moved_on) && {
    asio::any_io_executor executor = std::move(work);
    asio::post(executor, [resume = std::move(resume), slot = slot, moved_on]() mutable {
      // The slot handler refers to the transfer: it goes before the coroutine runs on.
      if (slot.is_connected()) slot.clear();
      resume(moved_on);
    });
  }

  // Whether the coroutine may go on right here: its executor is a plain
  // io_context executor (no strand to keep) and this thread runs that context.
  bool runs_here() const;

  void run_now(bool moved_on) && {
    const asio::any_io_executor keep = std::move(work);
    if (slot.is_connected()) slot.clear();
    resume(moved_on);
  }
};

struct ParkedWait;

// The waiters parked by the coroutines of one execution context. A context
// may be destroyed while one of its coroutines still waits (a test's context
// going out of scope, a lane stopped at shutdown): it then shuts its services
// down first, and the shutdown below takes every waiter back under the lock,
// so that no driver ever posts to the freed context.
struct WaitRoom {
  std::mutex m;
  bool open = true;
  std::list<std::shared_ptr<ParkedWait>> parked;
};

// One parked waiter: in its transfer (to be woken) and in its context's room
// (to be let go with the context). Whoever takes `waiter` under the room's
// lock owns it.
struct ParkedWait {
  std::shared_ptr<WaitRoom> room;
  std::list<std::shared_ptr<ParkedWait>>::iterator place;  // under room->m, while `waiter` is set
  std::optional<Waiter> waiter;                            // under room->m

  // Resumes the coroutine unless its context has gone. The post happens under
  // the room's lock, so the context cannot finish its shutdown meanwhile; a
  // handler posted just before is then destroyed by the context itself.
  // With `here`, a coroutine whose context this very thread runs (which
  // therefore cannot be shutting down) goes on at once instead, outside the
  // lock: the caller driver's reactor handlers wake their senders so.
  void wake(bool moved_on, bool here = false) {
    std::optional<Waiter> w;
    std::shared_ptr<ParkedWait> keep;
    {
      std::lock_guard lock(room->m);
      if (!waiter) return;
      keep = std::move(*place);
      room->parked.erase(place);
      w = std::exchange(waiter, std::nullopt);
      if (!here || !w->runs_here()) {
        std::move(*w).post(moved_on);
        return;
      }
    }
    std::move(*w).run_now(moved_on);
  }
};

// The room of one execution context, found through asio::use_service.
class WaitRoomService : public asio::execution_context::service {
 public:
  using key_type = WaitRoomService;
  static inline asio::execution_context::id id;

  explicit WaitRoomService(asio::execution_context& context)
      : asio::execution_context::service(context), room(std::make_shared<WaitRoom>()) {}

  // Called while the context is destroyed, before its handlers go: the parked
  // handlers are destroyed here without running, outside the lock (their
  // coroutine frames drop their responses, which takes other locks).
  void shutdown() override {
    std::vector<Waiter> gone;
    {
      std::lock_guard lock(room->m);
      room->open = false;
      gone.reserve(room->parked.size());
      for (const auto& p : room->parked) {
        gone.push_back(std::move(*p->waiter));
        p->waiter.reset();
      }
      room->parked.clear();
    }
    gone.clear();
  }

  const std::shared_ptr<WaitRoom> room;
};

class Driver;

// One exchange, shared between the awaiting side and the driver running it.
class Transfer {
 public:
  explicit Transfer(Request req) : request(std::move(req)) {}
  ~Transfer() {
    // Only a transfer that never reached a driver still has its handle.
    if (easy != nullptr) curl_easy_cleanup(easy);
    free_request_state();
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // What libcurl read from the request; called once the handle has let go of it.
  void free_request_state() noexcept;

  // Resumes the waiting coroutine, if there is one. Called without `m` held.
  void wake(bool moved_on = true) {
    std::shared_ptr<ParkedWait> w;
    {
      std::lock_guard lock(m);
      w = std::move(waiter);
    }
    if (w) w->wake(moved_on);
  }

  // Whether the current head carries a Location header.
  bool has_location();

  // Set up before the transfer is handed to its driver.
  std::weak_ptr<Driver> owner;
  Driver* driver = nullptr;  // used only by the driver itself, which outlives its transfers' callbacks
  bool follows_redirects = false;
  std::size_t buffer_limit = 0;
  Request request;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  curl_slist* connect_to = nullptr;
  curl_mime* mime = nullptr;
  CURLU* url = nullptr;  // the address already taken apart, when the client could do so
  bool set_up = false;   // the handle came with the client's options set
  bool url_kept = false;  // `url` is the address the handle carried last time, still set on it

  std::array<char, CURL_ERROR_SIZE> error_buffer{};

  // Shared state, under `m`.
  std::mutex m;
  std::deque<std::string> pieces;
  // Buffers the reader has handed back (empty, with their storage), reused for
  // the next pieces: a long body then costs no allocation per piece, and the
  // memory the driver allocated is not freed (and taken back by the
  // allocator) only to be asked for again a moment later.
  std::vector<std::string> spares;
  std::size_t spare_bytes = 0;
  std::size_t buffered = 0;
  bool paused = false;        // held back until the reader drains `pieces`
  bool resume_asked = false;  // the reader has asked the driver to go on
  bool head = false;
  std::uint16_t status = 0;
  std::vector<std::pair<std::string, std::string>> response_headers;
  bool done = false;
  std::optional<Error> error;
  bool dropped = false;
  std::uint64_t events = 0;  // counts every change a waiter may be waiting for
  std::shared_ptr<ParkedWait> waiter;

  // The driver only.
  Clock::time_point started{};
  Clock::time_point last_activity{};
  std::size_t discarded = 0;
  std::optional<Error> abort_reason;
  bool touched = false;  // moved on during this round: its waiter is woken at the round's end
};

// Easy handles of finished exchanges, ready for the next request; shared by
// the drivers of one client. A handle that carried a GET keeps the client's
// own options (they are the same for every request of the client): setting
// them again after a reset cost about a tenth of a small keep-alive
// exchange. Its options that pointed at the finished exchange are cleared.
// Any other goes back to libcurl's defaults.
//
// A kept handle given its address as parts keeps them too: libcurl keeps the
// text of the address it made from them, and makes it afresh (about a
// fourteenth of a small exchange) whenever the address is set again. A
// caller that asks for the same address again, as the clients' polls do,
// sends it with neither.
struct HandlePool {
  static constexpr std::size_t KEPT = 16;
  // The parts a kept handle carries as its CURLOPT_CURLU (owned here), and
  // the request address and path rule they were made from.
  struct Address {
    CURLU* parts = nullptr;
    std::string url;
    bool path_as_is = false;
  };
  struct Taken {
    CURL* easy = nullptr;
    bool set_up = false;  // the client's options are already set
    Address address;      // with set_up: the one the handle still carries, if any
  };
  std::mutex m;
  std::vector<CURL*> idle;                        // reset
  std::vector<std::pair<CURL*, Address>> set_up;  // the client's options kept

  HandlePool() = default;
  HandlePool(const HandlePool&) = delete;
  HandlePool& operator=(const HandlePool&) = delete;
  ~HandlePool() {
    for (CURL* e : idle) curl_easy_cleanup(e);
    for (auto& [e, address] : set_up) {
      curl_easy_cleanup(e);
      curl_url_cleanup(address.parts);
    }
  }
  Taken take();
  void recycle(CURL* e, bool keep_options, Address address);
};

// A libcurl multi handle and the transfers it runs. Everything below is used
// by one party at a time: the client's thread, or whoever holds the caller
// driver's lock.
class Driver : public std::enable_shared_from_this<Driver> {
 public:
  Driver(std::shared_ptr<HandlePool> pool, std::chrono::milliseconds read_timeout)
      : pool_(std::move(pool)), read_timeout_(read_timeout) {}
  virtual ~Driver() {
    if (multi != nullptr) curl_multi_cleanup(multi);
  }
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // Takes on a request sent from `executor`, unless this driver cannot run
  // it now (false: the transfer is left untouched).
  virtual bool submit(const asio::any_io_executor& executor, std::shared_ptr<Transfer> t) = 0;
  virtual void drop(std::shared_ptr<Transfer> t) = 0;
  virtual void resume(std::shared_ptr<Transfer> t) = 0;
  // Ends every transfer with "the HTTP client was shut down"; nothing runs afterwards.
  virtual void close() = 0;

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user);
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user);

 protected:
  void finish(Transfer& t, std::optional<Error> error);
  // Wakes the transfer's waiter now, or, for a driver that defers its wakes,
  // once its lock is released (into `deferred_`).
  void wake(Transfer& t);
  static void mark_touched(Transfer& t);
  void wake_touched();
  // The transfer behind a queued drop or resume, if it is still running.
  Transfer* running(const std::shared_ptr<Transfer>& t);
  // Adds a transfer to the multi handle, or ends it if libcurl refuses.
  void start(const std::shared_ptr<Transfer>& t, Clock::time_point now);
  // Ends a running transfer: its handle goes back to the pool, then its waiter learns why.
  void remove(CURL* easy, std::optional<Error> error);
  // Takes a transfer out of `active` (and `touched`); its handle stays with libcurl.
  std::shared_ptr<Transfer> detach(CURL* easy);
  // Takes the transfer's handle out of the multi handle and back to the pool.
  void release(Transfer& t);
  // Releases the handles of the transfers `settle` finished but left in place.
  void retire();
  Error error_of(Transfer& t, CURLcode code) const;
  // Lets a paused transfer go on; the bytes libcurl held back arrive at once.
  void unpause(Transfer& t);
  // A dropped transfer stops, or drains when it asked to.
  void abandon_running(Transfer& t);
  // The read limit: from the moment the request went out (once the
  // connection stood) to the head, then between two pieces of the body.
  void check_idle(Clock::time_point now);
  // Ends the transfers libcurl has finished, then wakes every touched waiter
  // once, with all that the round brought: a small answer's head, body and
  // end come in one wake.
  void settle();
  void end_all(const Error& why);

  CURLM* multi = nullptr;
  std::map<CURL*, std::shared_ptr<Transfer>> active;
  std::vector<Transfer*> touched;  // all in `active` until the round's end
  bool defer_wakes_ = false;
  std::vector<std::shared_ptr<ParkedWait>> deferred_;
  // With `retire_later_`, a transfer libcurl reports done is finished at once and its
  // handle released by `retire()`: a waiter woken in the same thread then sends
  // its next request first, and the clean-up runs while the server works on it.
  bool retire_later_ = false;
  std::vector<std::shared_ptr<Transfer>> retiring_;  // finished, their handles still in `multi`
  std::shared_ptr<HandlePool> pool_;
  std::chrono::milliseconds read_timeout_;
};

// A driver run on the executor of the coroutine that sends: libcurl's socket
// interface mapped onto Asio, so an answer goes from the network straight to
// the waiting coroutine's thread. It holds one execution context at a time;
// while idle it moves to the context of the next sender.
std::expected<std::shared_ptr<Driver>, Error> make_caller_driver(std::shared_ptr<HandlePool> pool,
                                                                  std::chrono::milliseconds read_timeout);

}  // namespace avrel::common::http
