// The caller driver: libcurl's socket interface (CURLMOPT_SOCKETFUNCTION,
// CURLMOPT_TIMERFUNCTION, curl_multi_socket_action) on the sender's Asio
// executor. A request goes out from the sending coroutine's own thread, and
// the answer is read by that context's reactor, so no other thread stands
// between the network and the coroutine.
//
// libcurl's multi handle is not thread-safe: every call into it, and every
// use of the I/O objects below, happens under the driver's lock. libcurl's
// callbacks run inside those calls and never take the lock themselves.

#include <algorithm>
#include <optional>

#include <asio/execution/context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/query.hpp>
#include <asio/steady_timer.hpp>

#include <avrel/platform/socket.hpp>

#include "driver.hpp"

namespace avrel::common::http {
namespace {

Error caller_driver_shut_down() { return Error{Error::Kind::Cancelled, "the HTTP client was shut down"}; }

class CallerDriver;

// The caller drivers that have driven transfers on one execution context.
// When the context is destroyed it shuts its services down, newest first; this
// one is made after the context's reactor, so its turn comes before the
// reactor's: a driver still bound to the context ends its transfers there and
// lets go of its I/O objects while the reactor still keeps its books.
class CallerDriverAnchor : public asio::execution_context::service {
 public:
  using key_type = CallerDriverAnchor;
  static inline asio::execution_context::id id;

  explicit CallerDriverAnchor(asio::execution_context& context)
      : asio::execution_context::service(context), context_(context) {}

  void attach(const std::weak_ptr<CallerDriver>& driver);
  void shutdown() override;

 private:
  asio::execution_context& context_;
  std::mutex m_;
  std::vector<std::weak_ptr<CallerDriver>> drivers_;
};

class CallerDriver final : public Driver {
 public:
  using Driver::Driver;
  ~CallerDriver() override { close(); }

  std::expected<void, Error> begin(const std::shared_ptr<CallerDriver>& self) {
    self_ = self;
    defer_wakes_ = true;
    retire_later_ = true;
    multi = curl_multi_init();
    if (multi == nullptr) {
      return std::unexpected(Error{Error::Kind::Transport, "the HTTP library could not create its transfer set"});
    }
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 16L);
    curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &CallerDriver::on_socket);
    curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &CallerDriver::on_timer);
    curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
    return {};
  }

  bool submit(const asio::any_io_executor& executor, std::shared_ptr<Transfer> t) override {
    asio::execution_context& context = asio::query(executor, asio::execution::context);
    Woken woken;
    {
      std::lock_guard lock(m_);
      if (closed_) return false;
      if (bound_ != &context) {
        // Transfers in flight stay with the context that drives them.
        if (!active.empty()) return false;
        bind(executor, context);
      }
      t->owner = self_;
      t->driver = this;
      curl_easy_setopt(t->easy, CURLOPT_CLOSESOCKETFUNCTION, &CallerDriver::on_close_socket);
      curl_easy_setopt(t->easy, CURLOPT_CLOSESOCKETDATA, this);
      starting_ = true;
      start(t, Clock::now());
      starting_ = false;
      if (!active.empty()) arm_idle_check();
      // The request goes out now, from the sender's own thread; the handles
      // of earlier exchanges are let go after it.
      act(CURL_SOCKET_TIMEOUT, 0);
      retire();
      woken.swap(deferred_);
    }
    wake_all(woken, false);
    return true;
  }

  void drop(std::shared_ptr<Transfer> t) override {
    Woken woken;
    {
      std::lock_guard lock(m_);
      if (closed_) return;
      if (Transfer* r = running(t)) {
        abandon_running(*r);
        end_round();
      }
      retire();
      woken.swap(deferred_);
    }
    wake_all(woken, false);
  }

  void resume(std::shared_ptr<Transfer> t) override {
    Woken woken;
    {
      std::lock_guard lock(m_);
      if (closed_) return;
      if (Transfer* r = running(t)) {
        unpause(*r);
        end_round();
      }
      retire();
      woken.swap(deferred_);
    }
    wake_all(woken, false);
  }

  void close() override {
    Woken woken;
    {
      std::lock_guard lock(m_);
      if (closed_) return;
      closed_ = true;
      // The I/O objects let go of libcurl's sockets before libcurl closes them.
      unbind();
      end_all(caller_driver_shut_down());
      curl_multi_cleanup(multi);
      multi = nullptr;
      woken.swap(deferred_);
    }
    wake_all(woken, false);
  }

  // The context is going: what it still drives ends here.
  void let_go(asio::execution_context& context) {
    Woken woken;
    {
      std::lock_guard lock(m_);
      if (closed_ || bound_ != &context) return;
      unbind();
      end_all(Error{Error::Kind::Cancelled, "the execution context of the request was shut down"});
      woken.swap(deferred_);
    }
    wake_all(woken, false);
  }

 private:
  // One socket libcurl asked us to watch.
  // It stays registered with the reactor while libcurl keeps the connection
  // (an idle pooled one included), so that a request on a reused connection
  // costs no registration; it goes when libcurl closes the socket.
  // A TCP socket object serves on both systems: on Linux it waits through the
  // same reactor as a plain descriptor would, on Windows through the
  // socket-aware one (libcurl's sockets are all TCP here).
  struct Watch {
    asio::ip::tcp::socket descriptor;
    int what = 0;  // CURL_POLL_IN, _OUT or _INOUT: what libcurl waits for; 0 for none
    std::uint64_t id = 0;
    // The pending wait for readability (writability): its number, 0 for none.
    std::uint64_t reading = 0;
    std::uint64_t writing = 0;
    // The reactor's registration has taken write interest (a wait to write,
    // mostly the connect's); it keeps it for as long as it lives.
    bool wrote = false;
  };

  // The I/O objects of the context the driver is bound to.
  struct Io {
    explicit Io(const asio::any_io_executor& ex) : executor(ex), curl_timer(ex), idle_timer(ex) {}
    asio::any_io_executor executor;
    asio::steady_timer curl_timer;
    asio::steady_timer idle_timer;  // the read limit's check while transfers run
    std::map<curl_socket_t, Watch> watches;
  };

  static constexpr std::chrono::milliseconds IDLE_CHECK_EVERY{50};

  using Woken = std::vector<std::shared_ptr<ParkedWait>>;

  // Wakes the waiters a round touched, once the lock is released. From this
  // driver's own reactor handlers (`here`) a coroutine of the same context
  // goes on at once, so an answer costs no further trip through the
  // scheduler; anywhere else it is posted.
  static void wake_all(Woken& woken, bool here) {
    for (auto& w : woken) w->wake(true, here);
  }

  void bind(const asio::any_io_executor& executor, asio::execution_context& context) {
    unbind();
    // The I/O objects first: they bring the context's reactor into being, so
    // that the anchor is newer and shuts down before it. The other way round
    // the reactor shut down first, freeing its descriptor states without a
    // lock while another thread could still be letting go of this context's
    // sockets from here (a driver moving on to its next context), and a
    // state was freed twice.
    io_.emplace(executor);
    asio::use_service<CallerDriverAnchor>(context).attach(self_);
    bound_ = &context;
    // A timeout libcurl asked for before the move now runs here.
    long ms = -1;
    if (curl_multi_timeout(multi, &ms) == CURLM_OK && ms >= 0) set_timer(ms);
  }

  // Releases the sockets (libcurl owns them) and the timers; pending waits end
  // as aborted, and their handlers find nothing to do.
  void unbind() {
    if (!io_) return;
    for (auto& [fd, watch] : io_->watches) {
      asio::error_code ignored;
      watch.descriptor.release(ignored);
    }
    io_.reset();
    bound_ = nullptr;
    ++generation_;
    ++timer_generation_;
    ++curl_wait_;
    ++idle_generation_;
    idle_armed_ = false;
    curl_timer_armed_ = false;
    curl_due_.reset();
  }

  // One round: libcurl acts on a socket or a timeout; then finished transfers
  // end and touched waiters wake.
  void act(curl_socket_t fd, int mask, bool in_handler = false) {
    int still_running = 0;
    curl_multi_socket_action(multi, fd, mask, &still_running);
    end_round(in_handler);
  }

  // `in_handler`: the round ran in one of this driver's own handlers, whose
  // woken coroutines go on at once and may send again before it returns; the
  // timers are then let go only once they have had that chance (`settle_timers`),
  // so that a client kept busy re-arms nothing per request.
  void end_round(bool in_handler = false) {
    settle();
    if (!in_handler) settle_timers();
  }

  void settle_timers() {
    if (!active.empty() || !io_) return;
    // Nothing left to time, so the context may run out of work and return.
    // libcurl 7.88 leaves the timeouts of a removed transfer standing (the
    // connect limit, seconds away) without telling the timer callback.
    if (idle_armed_) {
      idle_armed_ = false;
      ++idle_generation_;
      io_->idle_timer.cancel();
    }
    if (curl_timer_armed_) {
      curl_timer_armed_ = false;
      ++curl_wait_;
      io_->curl_timer.cancel();
    }
    curl_due_.reset();
  }

  static int on_socket(CURL*, curl_socket_t fd, int what, void* user, void*) {
    return static_cast<CallerDriver*>(user)->watch(fd, what);
  }

  static int on_timer(CURLM*, long timeout_ms, void* user) {
    static_cast<CallerDriver*>(user)->set_timer(timeout_ms);
    return 0;
  }

  int watch(curl_socket_t fd, int what) {
    if (!io_) return 0;
    auto it = io_->watches.find(fd);
    if (what == CURL_POLL_REMOVE) {
      if (it != io_->watches.end()) {
        Watch& w = it->second;
        w.what = 0;
        // A wait left pending would keep the context from running out of work.
        if (w.reading != 0 || w.writing != 0) {
          asio::error_code ignored;
          w.descriptor.cancel(ignored);
          w.reading = 0;
          w.writing = 0;
        }
      }
      return 0;
    }
    if (it == io_->watches.end()) {
      Watch w{asio::ip::tcp::socket(io_->executor)};
      asio::error_code ec;
      w.descriptor.assign(asio::ip::tcp::v4(), fd, ec);
      if (ec) return -1;  // libcurl fails the transfer
      w.id = ++generation_;
      it = io_->watches.emplace(fd, std::move(w)).first;
    } else if (it->second.wrote && (what & CURL_POLL_OUT) == 0 && it->second.writing == 0) {
      // Registered afresh, without write interest, once libcurl no longer
      // waits to write: the re-arm of every wait to read would otherwise
      // carry it, and a writable socket (nearly always) would wake the
      // reactor once more for nothing on each request of a kept connection.
      if (!register_afresh(fd, it->second)) return -1;
    }
    it->second.what = what;
    if ((what & CURL_POLL_IN) != 0 && it->second.reading == 0) arm(fd, it->second, true);
    if ((what & CURL_POLL_OUT) != 0 && it->second.writing == 0) arm(fd, it->second, false);
    return 0;
  }

  // A new registration of the socket: a wait pending on the old one ends
  // aborted, and its handler finds the watch's new number.
  bool register_afresh(curl_socket_t fd, Watch& w) {
    asio::error_code ignored;
    w.descriptor.release(ignored);
    asio::ip::tcp::socket fresh(io_->executor);
    asio::error_code ec;
    fresh.assign(asio::ip::tcp::v4(), fd, ec);
    if (ec) return false;
    w.descriptor = std::move(fresh);
    w.id = ++generation_;
    w.reading = 0;
    w.wrote = false;
    return true;
  }

  // libcurl closes one of its sockets: the reactor lets go of it first.
  static int on_close_socket(void* user, curl_socket_t fd) {
    static_cast<CallerDriver*>(user)->forget(fd);
    return platform::socket::close_socket(static_cast<std::uintptr_t>(fd)) ? -1 : 0;
  }

  void forget(curl_socket_t fd) {
    if (!io_) return;
    const auto it = io_->watches.find(fd);
    if (it == io_->watches.end()) return;
    asio::error_code ignored;
    it->second.descriptor.release(ignored);
    io_->watches.erase(it);
  }

  // Waits for the socket to be readable (or writable). The reactor's
  // registration is edge-triggered; Asio re-arms it (EPOLL_CTL_MOD) as each
  // wait is queued, so readiness that came while no wait was queued, even one
  // another thread of the context saw, is reported again.
  void arm(curl_socket_t fd, Watch& w, bool in) {
    const std::uint64_t wait = ++generation_;
    (in ? w.reading : w.writing) = wait;
    if (!in) w.wrote = true;
    w.descriptor.async_wait(in ? asio::ip::tcp::socket::wait_read : asio::ip::tcp::socket::wait_write,
                            [self = self_, fd, id = w.id, wait, in](const asio::error_code& ec) {
                              if (auto driver = self.lock()) driver->ready(fd, id, wait, in, ec);
                            });
  }

  void ready(curl_socket_t fd, std::uint64_t id, std::uint64_t wait, bool in, const asio::error_code& ec) {
    Woken woken;
    {
      std::lock_guard lock(m_);
      ready_locked(fd, id, wait, in, ec);
      woken.swap(deferred_);
    }
    wake_all(woken, true);
    after_handler();
  }

  void after_handler() {
    std::lock_guard lock(m_);
    if (closed_) return;
    retire();
    settle_timers();
  }

  void ready_locked(curl_socket_t fd, std::uint64_t id, std::uint64_t wait, bool in, const asio::error_code& ec) {
    if (!io_) return;
    auto it = io_->watches.find(fd);
    if (it == io_->watches.end() || it->second.id != id) return;
    std::uint64_t& pending = in ? it->second.reading : it->second.writing;
    if (pending != wait) return;  // a wait cancelled since, or replaced
    pending = 0;
    if (ec == asio::error::operation_aborted) return;
    const int wanted = in ? CURL_POLL_IN : CURL_POLL_OUT;
    if ((it->second.what & wanted) == 0) return;
    act(fd, ec ? CURL_CSELECT_ERR : (in ? CURL_CSELECT_IN : CURL_CSELECT_OUT), true);
    // libcurl tells only changes of its wish: a socket still wanted is watched again.
    if (!io_) return;
    it = io_->watches.find(fd);
    if (it == io_->watches.end() || it->second.id != id || (it->second.what & wanted) == 0) return;
    if ((in ? it->second.reading : it->second.writing) == 0) arm(fd, it->second, in);
  }

  // libcurl moves its deadline at every request (the overall limit counts
  // from the start), almost always later. A later deadline leaves the armed
  // wait alone: it fires early, finds the deadline still ahead and waits
  // again, once per limit's length instead of a cancel and a new wait per
  // request. Only an earlier deadline re-arms it.
  void set_timer(long timeout_ms) {
    if (!io_) return;
    ++timer_generation_;  // a run posted for an earlier wish is not wanted any more
    if (timeout_ms < 0) {
      curl_due_.reset();
      return;
    }
    if (timeout_ms == 0) {
      curl_due_.reset();
      // A transfer being started asks to run now; `submit` runs it right after.
      if (starting_) return;
      asio::post(io_->executor, [self = self_, generation = timer_generation_] {
        if (auto driver = self.lock()) driver->timer_run(generation);
      });
      return;
    }
    const Clock::time_point due = Clock::now() + std::chrono::milliseconds(timeout_ms);
    curl_due_ = due;
    if (curl_timer_armed_ && armed_at_ <= due) return;
    arm_curl_timer(due);
  }

  void arm_curl_timer(Clock::time_point at) {
    const std::uint64_t wait = ++curl_wait_;
    curl_timer_armed_ = true;
    armed_at_ = at;
    io_->curl_timer.expires_at(at);
    io_->curl_timer.async_wait([self = self_, wait](const asio::error_code& ec) {
      if (auto driver = self.lock()) driver->timer_fired(wait, ec);
    });
  }

  void timer_run(std::uint64_t generation) {
    Woken woken;
    {
      std::lock_guard lock(m_);
      if (!io_ || generation != timer_generation_) return;
      act(CURL_SOCKET_TIMEOUT, 0, true);
      woken.swap(deferred_);
    }
    wake_all(woken, true);
    after_handler();
  }

  void timer_fired(std::uint64_t wait, const asio::error_code& ec) {
    Woken woken;
    {
      std::lock_guard lock(m_);
      if (!io_ || wait != curl_wait_ || ec == asio::error::operation_aborted) return;
      curl_timer_armed_ = false;
      if (!curl_due_) return;  // libcurl took its wish back since
      if (*curl_due_ > Clock::now()) {
        arm_curl_timer(*curl_due_);
        return;
      }
      curl_due_.reset();
      act(CURL_SOCKET_TIMEOUT, 0, true);
      woken.swap(deferred_);
    }
    wake_all(woken, true);
    after_handler();
  }

  void arm_idle_check() {
    if (!io_ || idle_armed_) return;
    idle_armed_ = true;
    const std::uint64_t generation = ++idle_generation_;
    io_->idle_timer.expires_after(std::min<std::chrono::milliseconds>(IDLE_CHECK_EVERY, read_timeout_));
    io_->idle_timer.async_wait([self = self_, generation](const asio::error_code& ec) {
      if (auto driver = self.lock()) driver->idle_check(generation, ec);
    });
  }

  void idle_check(std::uint64_t generation, const asio::error_code& ec) {
    Woken woken;
    {
      std::lock_guard lock(m_);
      if (!io_ || generation != idle_generation_ || ec == asio::error::operation_aborted) return;
      idle_armed_ = false;
      check_idle(Clock::now());
      end_round(true);
      if (!active.empty()) arm_idle_check();
      woken.swap(deferred_);
    }
    wake_all(woken, true);
    after_handler();
  }

  std::weak_ptr<CallerDriver> self_;
  std::mutex m_;
  bool closed_ = false;
  asio::execution_context* bound_ = nullptr;  // the context whose executor drives the transfers
  std::optional<Io> io_;                      // while bound
  std::uint64_t generation_ = 0;              // watch ids; moves on at every unbind
  std::uint64_t timer_generation_ = 0;
  std::uint64_t idle_generation_ = 0;
  bool idle_armed_ = false;
  bool curl_timer_armed_ = false;
  std::uint64_t curl_wait_ = 0;          // the armed wait of `curl_timer`
  Clock::time_point armed_at_{};         // when that wait ends
  std::optional<Clock::time_point> curl_due_;  // when libcurl wants its timeout run, if it does
  bool starting_ = false;  // inside `start` in `submit`, which acts on libcurl's timeout itself
};

void CallerDriverAnchor::attach(const std::weak_ptr<CallerDriver>& driver) {
  std::lock_guard lock(m_);
  std::erase_if(drivers_, [](const std::weak_ptr<CallerDriver>& d) { return d.expired(); });
  for (const auto& d : drivers_) {
    if (!d.owner_before(driver) && !driver.owner_before(d)) return;
  }
  drivers_.push_back(driver);
}

void CallerDriverAnchor::shutdown() {
  std::vector<std::weak_ptr<CallerDriver>> drivers;
  {
    std::lock_guard lock(m_);
    drivers.swap(drivers_);
  }
  for (const auto& d : drivers) {
    if (auto driver = d.lock()) driver->let_go(context_);
  }
}

}  // namespace

std::expected<std::shared_ptr<Driver>, Error> make_caller_driver(std::shared_ptr<HandlePool> pool,
                                                                  std::chrono::milliseconds read_timeout) {
  auto driver = std::make_shared<CallerDriver>(std::move(pool), read_timeout);
  if (auto began = driver->begin(driver); !began) return std::unexpected(std::move(began.error()));
  return driver;
}

}  // namespace avrel::common::http
