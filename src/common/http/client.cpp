#include <avrel/common/http/client.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>
#include <typeinfo>
#include <utility>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/execution/context.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/io_context.hpp>
#include <asio/prefer.hpp>
#include <asio/query.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "driver.hpp"

namespace avrel::common::http {

// ---- Transfer ----

void Transfer::free_request_state() noexcept {
  if (mime != nullptr) {
    curl_mime_free(mime);
    mime = nullptr;
  }
  // The list holds the composed Authorization line: wipe every entry.
  for (curl_slist* h = headers; h != nullptr; h = h->next) {
    if (h->data != nullptr) secret::wipe(h->data, std::strlen(h->data));
  }
  curl_slist_free_all(headers);
  headers = nullptr;
  curl_slist_free_all(connect_to);
  connect_to = nullptr;
  curl_url_cleanup(url);
  url = nullptr;
  // The exchange is over: the request's own copies of its secrets go too.
  request.bearer.reset();
  request.secret_headers.clear();
}

bool Transfer::has_location() {
  std::lock_guard lock(m);
  return std::any_of(response_headers.begin(), response_headers.end(), [](const auto& h) {
    const std::string& n = h.first;
    return n.size() == 8 && std::equal(n.begin(), n.end(), "location", [](char a, char b) {
             return (a >= 'A' && a <= 'Z' ? static_cast<char>(a + 32) : a) == b;
           });
  });
}

// ---- HandlePool ----

HandlePool::Taken HandlePool::take() {
  {
    std::lock_guard lock(m);
    if (!set_up.empty()) {
      auto [e, address] = std::move(set_up.back());
      set_up.pop_back();
      return {e, true, std::move(address)};
    }
    if (!idle.empty()) {
      CURL* e = idle.back();
      idle.pop_back();
      return {e, false, {}};
    }
  }
  return {curl_easy_init(), false, {}};
}

void HandlePool::recycle(CURL* e, bool keep_options, Address address) {
  if (keep_options) {
    // What pointed at the finished exchange, or at the driver that ran it;
    // the address's parts stay, now owned here.
    if (address.parts == nullptr) curl_easy_setopt(e, CURLOPT_CURLU, static_cast<CURLU*>(nullptr));
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
    curl_easy_setopt(e, CURLOPT_HEADERDATA, static_cast<void*>(nullptr));
    curl_easy_setopt(e, CURLOPT_WRITEDATA, static_cast<void*>(nullptr));
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    curl_easy_setopt(e, CURLOPT_CONNECT_TO, static_cast<curl_slist*>(nullptr));
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, static_cast<curl_closesocket_callback>(nullptr));
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, static_cast<void*>(nullptr));
  } else {
    curl_easy_reset(e);
    curl_url_cleanup(std::exchange(address.parts, nullptr));
  }
  {
    std::lock_guard lock(m);
    if (idle.size() + set_up.size() < KEPT) {
      if (keep_options) {
        set_up.emplace_back(e, std::move(address));
      } else {
        idle.push_back(e);
      }
      return;
    }
  }
  curl_easy_cleanup(e);
  curl_url_cleanup(address.parts);
}

// ---- Driver: what both drivers do with their transfers ----

bool Waiter::runs_here() const {
  using Plain = asio::io_context::executor_type;
  // The tracked form of the same executor, as WaitInitiation stores it.
  using Tracked = decltype(asio::prefer(std::declval<Plain>(), asio::execution::outstanding_work.tracked));
  // Asio's target() does not check the type it is asked for: compare first.
  if (work.target_type() == typeid(Plain)) return work.target<Plain>()->running_in_this_thread();
  if (work.target_type() == typeid(Tracked)) return work.target<Tracked>()->running_in_this_thread();
  return false;
}

void Driver::finish(Transfer& t, std::optional<Error> error) {
  {
    std::lock_guard lock(t.m);
    t.done = true;
    ++t.events;
    if (error && !t.error) t.error = std::move(error);
  }
  wake(t);
}

void Driver::wake(Transfer& t) {
  if (!defer_wakes_) {
    t.wake();
    return;
  }
  std::lock_guard lock(t.m);
  if (t.waiter) deferred_.push_back(std::move(t.waiter));
}

void Driver::mark_touched(Transfer& t) {
  if (t.touched) return;
  t.touched = true;
  t.driver->touched.push_back(&t);
}

void Driver::wake_touched() {
  for (Transfer* t : touched) {
    t->touched = false;
    wake(*t);
  }
  touched.clear();
}

Transfer* Driver::running(const std::shared_ptr<Transfer>& t) {
  if (t->easy == nullptr) return nullptr;
  const auto it = active.find(t->easy);
  return it != active.end() && it->second == t ? t.get() : nullptr;
}

void Driver::start(const std::shared_ptr<Transfer>& t, Clock::time_point now) {
  t->started = now;
  t->last_activity = now;
  if (curl_multi_add_handle(multi, t->easy) != CURLM_OK) {
    curl_easy_cleanup(std::exchange(t->easy, nullptr));
    t->free_request_state();
    finish(*t, Error{Error::Kind::Transport, "the HTTP client could not start the request"});
    return;
  }
  active.emplace(t->easy, t);
}

std::shared_ptr<Transfer> Driver::detach(CURL* easy) {
  const auto it = active.find(easy);
  if (it == active.end()) return nullptr;
  std::shared_ptr<Transfer> t = std::move(it->second);
  active.erase(it);
  if (t->touched) {  // woken by the caller; the list must not keep a pointer to it
    t->touched = false;
    std::erase(touched, t.get());
  }
  return t;
}

void Driver::release(Transfer& t) {
  CURL* easy = std::exchange(t.easy, nullptr);
  curl_multi_remove_handle(multi, easy);
  // A plain GET set no option that a later request might not set again.
  const bool keep_options = t.request.method == Method::Get && t.request.form.empty() && t.request.body.empty();
  HandlePool::Address address;
  if (keep_options && t.url != nullptr) {
    address = {std::exchange(t.url, nullptr), std::move(t.request.url), t.request.path_as_is};
  }
  pool_->recycle(easy, keep_options, std::move(address));
  t.free_request_state();
}

void Driver::remove(CURL* easy, std::optional<Error> error) {
  std::shared_ptr<Transfer> t = detach(easy);
  if (!t) return;
  release(*t);
  finish(*t, std::move(error));
}

void Driver::retire() {
  for (const auto& t : retiring_) release(*t);
  retiring_.clear();
}

Error Driver::error_of(Transfer& t, CURLcode code) const {
  if (t.abort_reason) return *t.abort_reason;
  std::string text = curl_easy_strerror(code);
  const std::string detail(t.error_buffer.data(), strnlen(t.error_buffer.data(), t.error_buffer.size()));
  if (!detail.empty()) text += ": " + detail;
  Error::Kind kind = Error::Kind::Transport;
  if (code == CURLE_OPERATION_TIMEDOUT) kind = Error::Kind::Timeout;
  if (code == CURLE_UNSUPPORTED_PROTOCOL) kind = Error::Kind::Refused;
  return Error{kind, std::move(text)};
}

void Driver::unpause(Transfer& t) {
  {
    std::lock_guard lock(t.m);
    if (!t.paused) return;
    t.paused = false;
    t.resume_asked = false;
  }
  t.last_activity = Clock::now();
  if (const CURLcode code = curl_easy_pause(t.easy, CURLPAUSE_CONT); code != CURLE_OK) {
    remove(t.easy, error_of(t, code));
  }
}

void Driver::abandon_running(Transfer& t) {
  if (!t.request.drain_when_dropped) {
    remove(t.easy, Error{Error::Kind::Cancelled, "the request was abandoned"});
  } else {
    unpause(t);  // the rest is read and thrown away
  }
}

// A transfer paused for its reader is not waiting for the server.
void Driver::check_idle(Clock::time_point now) {
  std::vector<CURL*> late;
  for (auto& [easy, t] : active) {
    bool has_head = false;
    {
      std::lock_guard lock(t->m);
      if (t->paused) continue;
      has_head = t->head;
    }
    Clock::time_point from = t->last_activity;
    if (!has_head) {
      curl_off_t pretransfer_us = 0;
      curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer_us);
      if (pretransfer_us <= 0) continue;  // still connecting: the connect limit governs
      from = std::max(from, t->started + std::chrono::microseconds(pretransfer_us));
    }
    if (now - from > read_timeout_) {
      t->abort_reason = Error{Error::Kind::Timeout, fmt::format("Timeout was reached: no data from the server for {} ms",
                                                                read_timeout_.count())};
      late.push_back(easy);
    }
  }
  for (CURL* easy : late) {
    auto reason = active[easy]->abort_reason;
    remove(easy, std::move(reason));
  }
}

void Driver::settle() {
  int messages_left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &messages_left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    CURL* easy = msg->easy_handle;
    const auto it = active.find(easy);
    if (it == active.end()) continue;
    std::optional<Error> error;
    if (msg->data.result != CURLE_OK) error = error_of(*it->second, msg->data.result);
    if (!retire_later_) {
      remove(easy, std::move(error));
      continue;
    }
    // libcurl has already put the connection back in its pool: the handle's
    // own clean-up can wait until the waiter has had its chance to send again.
    std::shared_ptr<Transfer> t = detach(easy);
    finish(*t, std::move(error));
    retiring_.push_back(std::move(t));
  }
  wake_touched();
}

void Driver::end_all(const Error& why) {
  retire();
  wake_touched();
  while (!active.empty()) remove(active.begin()->first, why);
}

std::size_t Driver::on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t.last_activity = Clock::now();
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) {
    long code = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
    // A redirect that libcurl is about to follow is not the answer: wait
    // for the head at the end of the chain.
    const bool redirect = code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
    const bool followed = t.follows_redirects && redirect && t.has_location();
    if (code >= 200 && !followed) {
      {
        std::lock_guard lock(t.m);
        t.head = true;
        t.status = static_cast<std::uint16_t>(std::clamp(code, 0L, 65535L));
        ++t.events;
      }
      mark_touched(t);
    }
    return n;
  }
  if (line.starts_with("HTTP/")) {  // a new head (after 1xx): forget the previous one's fields
    std::lock_guard lock(t.m);
    t.response_headers.clear();
    return n;
  }
  const std::size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    std::lock_guard lock(t.m);
    // Room for a usual head at once rather than growing through four sizes.
    if (t.response_headers.capacity() == 0) t.response_headers.reserve(16);
    t.response_headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return n;
}

std::size_t Driver::on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t.last_activity = Clock::now();
  {
    std::lock_guard lock(t.m);
    if (t.dropped) {
      // Draining a dropped response for its connection: not without bound.
      t.discarded += n;
      return t.discarded > (1u << 20) ? 0 : n;
    }
    // The reader is behind: libcurl keeps this piece and stops reading the
    // socket until the reader has caught up.
    if (t.buffered >= t.buffer_limit && !t.pieces.empty()) {
      t.paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (!t.head) {
      t.head = true;
      long code = 0;
      curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
      t.status = static_cast<std::uint16_t>(std::clamp(code, 0L, 65535L));
    }
    if (t.spares.empty()) {
      t.pieces.emplace_back(data, n);
    } else {
      std::string& piece = t.pieces.emplace_back(std::move(t.spares.back()));
      t.spares.pop_back();
      t.spare_bytes -= piece.capacity();
      piece.assign(data, n);
    }
    t.buffered += n;
    ++t.events;
  }
  mark_touched(t);
  return n;
}

namespace {

Error client_shut_down() { return Error{Error::Kind::Cancelled, "the HTTP client was shut down"}; }

// ---- the client's own thread ----

// Runs every transfer on a thread of its own, woken through libcurl's wake-up
// for each request, drop or resume queued by the coroutines.
class ThreadDriver final : public Driver {
 public:
  using Driver::Driver;
  ~ThreadDriver() override { close(); }

  std::expected<void, Error> begin() {
    multi = curl_multi_init();
    if (multi == nullptr) {
      return std::unexpected(Error{Error::Kind::Transport, "the HTTP library could not create its transfer set"});
    }
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 16L);
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
      return std::unexpected(Error{Error::Kind::Transport, fmt::format("the HTTP client thread failed: {}", e.what())});
    }
    return {};
  }

  bool submit(const asio::any_io_executor&, std::shared_ptr<Transfer> t) override {
    t->owner = weak_from_this();
    t->driver = this;
    {
      std::lock_guard lock(queue_m_);
      to_add_.push_back(std::move(t));
    }
    curl_multi_wakeup(multi);
    return true;
  }
  void drop(std::shared_ptr<Transfer> t) override { enqueue(&ThreadDriver::to_drop_, std::move(t)); }
  void resume(std::shared_ptr<Transfer> t) override { enqueue(&ThreadDriver::to_resume_, std::move(t)); }

  void close() override {
    {
      std::lock_guard lock(queue_m_);
      stopping_ = true;
    }
    if (multi != nullptr) curl_multi_wakeup(multi);
    if (thread_.joinable()) thread_.join();
  }

 private:
  void enqueue(std::vector<std::shared_ptr<Transfer>> ThreadDriver::*queue, std::shared_ptr<Transfer> t) {
    {
      std::lock_guard lock(queue_m_);
      if (stopping_) return;
      (this->*queue).push_back(std::move(t));
    }
    curl_multi_wakeup(multi);
  }

  void run() {
    std::vector<std::shared_ptr<Transfer>> adding;
    std::vector<std::shared_ptr<Transfer>> dropping;
    std::vector<std::shared_ptr<Transfer>> resuming;
    while (true) {
      {
        std::lock_guard lock(queue_m_);
        if (stopping_) break;
        adding.swap(to_add_);
        dropping.swap(to_drop_);
        resuming.swap(to_resume_);
      }
      const auto now = Clock::now();
      for (auto& t : adding) start(t, now);
      for (auto& t : dropping) {
        if (Transfer* r = running(t)) abandon_running(*r);
      }
      for (auto& t : resuming) {
        if (Transfer* r = running(t)) unpause(*r);
      }
      adding.clear();
      dropping.clear();
      resuming.clear();
      int running_count = 0;
      curl_multi_perform(multi, &running_count);
      settle();
      check_idle(Clock::now());
      curl_multi_poll(multi, nullptr, 0, 50, nullptr);
    }
    end_all(client_shut_down());
    std::vector<std::shared_ptr<Transfer>> pending;
    {
      std::lock_guard lock(queue_m_);
      pending.swap(to_add_);
    }
    for (auto& t : pending) {
      curl_easy_cleanup(std::exchange(t->easy, nullptr));
      t->free_request_state();
      finish(*t, client_shut_down());
    }
  }

  std::thread thread_;
  std::mutex queue_m_;
  std::vector<std::shared_ptr<Transfer>> to_add_;
  std::vector<std::shared_ptr<Transfer>> to_drop_;
  std::vector<std::shared_ptr<Transfer>> to_resume_;
  bool stopping_ = false;
};

std::expected<std::shared_ptr<Driver>, Error> make_thread_driver(std::shared_ptr<HandlePool> pool,
                                                                 std::chrono::milliseconds read_timeout) {
  auto driver = std::make_shared<ThreadDriver>(std::move(pool), read_timeout);
  if (auto began = driver->begin(); !began) return std::unexpected(std::move(began.error()));
  return driver;
}

}  // namespace

struct Client::Impl {
  Settings settings;
  std::shared_ptr<HandlePool> pool = std::make_shared<HandlePool>();

  std::mutex m;
  bool stopping = false;                 // under m
  std::shared_ptr<Driver> thread;        // under m; with a caller driver, made on first need
  std::shared_ptr<Driver> caller;        // set at creation when the settings ask for it

  // The origin ("scheme://authority/") of the last address the check let
  // through: the client's callers send one address after another on the same
  // origin, and the check's parse costs about as much as a tenth of a small
  // exchange. Under url_m.
  std::mutex url_m;
  std::string passed_origin;
  // That origin as libcurl's parser took it apart, or none.
  CURLU* origin_parts = nullptr;

  ~Impl() { curl_url_cleanup(origin_parts); }

  std::expected<void, Error> check_url(std::string_view url);
  // The address, let through by `check_url`, as parts libcurl takes without
  // parsing it again; none when it is not plainly on the origin last let through.
  CURLU* url_parts(std::string_view url, bool path_as_is);

  // Hands a request sent from `executor` to the caller driver while it is
  // free for this executor's context, else to the client's thread.
  std::expected<void, Error> submit(const asio::any_io_executor& executor, const std::shared_ptr<Transfer>& t) {
    if (caller && caller->submit(executor, t)) return {};
    std::shared_ptr<Driver> fallback;
    {
      std::lock_guard lock(m);
      if (stopping) return std::unexpected(client_shut_down());
      if (!thread) {
        auto made = make_thread_driver(pool, settings.read_timeout);
        if (!made) return std::unexpected(std::move(made.error()));
        thread = std::move(*made);
      }
      fallback = thread;
    }
    fallback->submit(executor, t);
    return {};
  }

  void shut_down() {
    std::shared_ptr<Driver> t;
    {
      std::lock_guard lock(m);
      stopping = true;
      t = thread;
    }
    if (caller) caller->close();
    if (t) t->close();
  }
};

namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]" || host == "::1") return true;
  // 127.0.0.0/8 in dotted form.
  if (!host.starts_with("127.")) return false;
  int dots = 0;
  for (const char c : host) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return dots == 3;
}

bool header_text_ok(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == '\r' || b == '\n' || b == 0;
  });
}

bool header_name_ok(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

std::unexpected<Error> invalid(std::string message) {
  return std::unexpected(Error{Error::Kind::InvalidRequest, std::move(message)});
}

std::unexpected<Error> form_refused(std::string message) {
  return std::unexpected(Error{Error::Kind::FormRefused, std::move(message)});
}

std::expected<void, Error> check_url_with(const Settings& settings, std::string_view url) {
  CURLU* u = curl_url();
  if (u == nullptr) return invalid("the HTTP client is out of memory.");
  const std::string text(url);
  std::expected<void, Error> result;
  if (curl_url_set(u, CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    result = invalid(fmt::format("the address {} is not a valid URL.", text));
  } else {
    char* scheme = nullptr;
    char* host = nullptr;
    curl_url_get(u, CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(u, CURLUPART_HOST, &host, 0);
    const std::string s = scheme != nullptr ? scheme : "";
    const std::string h = host != nullptr ? host : "";
    curl_free(scheme);
    curl_free(host);
    if (s == "https") {
      // fine
    } else if (s == "http" && settings.allow_plain_http_to_loopback && is_loopback_host(h)) {
      // a local stand-in
    } else if (s == "http") {
      result = std::unexpected(Error{Error::Kind::Refused,
                                     fmt::format("plain http to {} is refused; only https is allowed.", h)});
    } else {
      result = std::unexpected(Error{Error::Kind::Refused, fmt::format("the scheme {} is not allowed.", s)});
    }
  }
  curl_url_cleanup(u);
  return result;
}

// Whether the text holds only printable ASCII without the space: libcurl's
// parser refuses none of it after an authority it has accepted.
bool plain_url_text(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < '\x7F'; });
}

// The address up to and including the "/" that ends its authority; empty
// when none does, or when that part holds a byte other than printable ASCII.
std::string_view origin_of(std::string_view url) {
  const std::size_t sep = url.find("://");
  if (sep == std::string_view::npos) return {};
  const std::size_t end = url.find_first_of("/?#", sep + 3);
  if (end == std::string_view::npos || url[end] != '/') return {};
  const std::string_view origin = url.substr(0, end + 1);
  return plain_url_text(origin) ? origin : std::string_view();
}

}  // namespace

// An address on the origin last let through, whose rest libcurl's parser
// takes as it comes, is let through without a parse: its scheme and host are
// that origin's. A long address is parsed again: the parser refuses one of
// 8 MB or more.
std::expected<void, Error> Client::Impl::check_url(std::string_view url) {
  constexpr std::size_t QUICK_LIMIT = 64 * 1024;
  if (url.size() < QUICK_LIMIT) {
    std::lock_guard lock(url_m);
    if (!passed_origin.empty() && url.starts_with(passed_origin) && plain_url_text(url.substr(passed_origin.size()))) {
      return {};
    }
  }
  auto checked = check_url_with(settings, url);
  if (checked) {
    if (const std::string_view origin = origin_of(url); !origin.empty()) {
      std::lock_guard lock(url_m);
      if (origin != passed_origin) {
        passed_origin.assign(origin);
        curl_url_cleanup(std::exchange(origin_parts, nullptr));
        // Parsed as libcurl parses a transfer's address.
        if (CURLU* parts = curl_url(); parts != nullptr) {
          if (curl_url_set(parts, CURLUPART_URL, passed_origin.c_str(),
                           CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) == CURLUE_OK) {
            origin_parts = parts;
          } else {
            curl_url_cleanup(parts);
          }
        }
      }
    }
  }
  return checked;
}

// libcurl parses a transfer's address afresh at every request, about a
// quarter of a small keep-alive exchange's instructions; given the parts it
// copies them instead. Only an address whose parts the parse would keep as
// written goes so: no percent sign (setting a part lowers the case of its
// escapes, the parse does not), no fragment, no empty query, and, unless the
// path goes as is, no dot segment to squash.
CURLU* Client::Impl::url_parts(std::string_view url, bool path_as_is) {
  constexpr std::size_t QUICK_LIMIT = 64 * 1024;
  if (url.size() >= QUICK_LIMIT) return nullptr;
  CURLU* parts = nullptr;
  std::string_view rest;
  {
    std::lock_guard lock(url_m);
    if (origin_parts == nullptr || !url.starts_with(passed_origin)) return nullptr;
    rest = url.substr(passed_origin.size());
    if (!plain_url_text(rest) || rest.find_first_of("%#") != std::string_view::npos) return nullptr;
    const std::size_t mark = rest.find('?');
    if (mark != std::string_view::npos && mark + 1 == rest.size()) return nullptr;
    const std::string_view path = rest.substr(0, mark);
    if (!path_as_is && (path.starts_with('.') || path.find("/.") != std::string_view::npos)) return nullptr;
    parts = curl_url_dup(origin_parts);
  }
  if (parts == nullptr) return nullptr;
  const std::size_t mark = rest.find('?');
  std::string path = "/";
  path.append(rest.substr(0, mark));
  bool ok = curl_url_set(parts, CURLUPART_PATH, path.c_str(), 0) == CURLUE_OK;
  if (ok && mark != std::string_view::npos) {
    const std::string query(rest.substr(mark + 1));
    ok = curl_url_set(parts, CURLUPART_QUERY, query.c_str(), 0) == CURLUE_OK;
  }
  if (!ok) {
    curl_url_cleanup(parts);
    return nullptr;
  }
  return parts;
}

namespace {

// Prepares the (fresh or reset) easy handle of a transfer; the transfer owns
// every buffer curl reads.
std::expected<void, Error> prepare(const Settings& settings, Transfer& t) {
  Request& r = t.request;
  if (t.easy == nullptr) return invalid("the HTTP client could not create a request.");
  CURL* e = t.easy;
  const auto ms = [](std::chrono::milliseconds d) { return static_cast<long>(std::max<std::int64_t>(d.count(), 1)); };
  // The address: taken apart already, or to be parsed; the other option
  // cleared, as a kept handle may hold it from its last request.
  if (t.url_kept) {
    // Set already, with libcurl's text of it.
  } else if (t.url != nullptr) {
    if (t.set_up) curl_easy_setopt(e, CURLOPT_URL, static_cast<const char*>(nullptr));
    curl_easy_setopt(e, CURLOPT_CURLU, t.url);
  } else {
    if (t.set_up) curl_easy_setopt(e, CURLOPT_CURLU, static_cast<CURLU*>(nullptr));
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
  }
  t.follows_redirects = settings.follow_redirects;
  if (!t.set_up) {
    // The client's own options, the same for all its requests.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, settings.allow_plain_http_to_loopback ? "http,https" : "https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, settings.follow_redirects ? 1L : 0L);
    if (settings.follow_redirects && settings.max_redirects) {
      curl_easy_setopt(e, CURLOPT_MAXREDIRS, std::max(*settings.max_redirects, 0L));
    }
    if (!settings.ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, settings.ca_file.c_str());
    // An empty proxy string turns off the environment's proxies as well;
    // a no-proxy list of every host keeps libcurl from reading no_proxy from
    // the environment at every request, to the same end.
    if (settings.no_proxy) {
      curl_easy_setopt(e, CURLOPT_PROXY, "");
      curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
    }
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, ms(settings.connect_timeout));
    curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, static_cast<long>(settings.idle_connection_kept.count()));
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, static_cast<long>(settings.keepalive_idle.count()));
    curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, static_cast<long>(settings.keepalive_interval.count()));
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Driver::on_header);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Driver::on_body);
    if (settings.receive_buffer > 0) {
      curl_easy_setopt(e, CURLOPT_BUFFERSIZE,
                       static_cast<long>(std::min<std::size_t>(settings.receive_buffer, CURL_MAX_READ_SIZE)));
    }
  }
  for (const std::string& entry : settings.connect_to) {
    curl_slist* next = curl_slist_append(t.connect_to, entry.c_str());
    if (next == nullptr) return invalid("the HTTP client is out of memory.");
    t.connect_to = next;
  }
  if (t.connect_to != nullptr) curl_easy_setopt(e, CURLOPT_CONNECT_TO, t.connect_to);
  // This request's own, each set either way on a kept handle.
  if (r.path_as_is || t.set_up) curl_easy_setopt(e, CURLOPT_PATH_AS_IS, r.path_as_is ? 1L : 0L);
  if (r.timeout || t.set_up) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, r.timeout ? ms(*r.timeout) : 0L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error_buffer.data());
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);

  const auto add_header = [&](std::string line) -> bool {
    curl_slist* next = curl_slist_append(t.headers, line.c_str());
    secret::wipe(line);
    if (next == nullptr) return false;
    t.headers = next;
    return true;
  };
  const std::array<const std::vector<std::pair<std::string, std::string>>*, 2> lists{&settings.default_headers,
                                                                                   &r.headers};
  for (const auto* list : lists) {
    for (const auto& [name, value] : *list) {
      if (!header_name_ok(name) || !header_text_ok(value)) {
        return invalid(fmt::format("the header {} holds characters a header cannot carry.",
                                   header_name_ok(name) ? name : std::string("name")));
      }
      if (!add_header(name + ": " + value)) return invalid("the HTTP client is out of memory.");
    }
  }
  for (const auto& [name, value] : r.secret_headers) {
    // The value never appears in the message.
    if (!header_name_ok(name)) return invalid("the header name holds characters a header cannot carry.");
    if (!header_text_ok(value.view())) {
      return invalid(fmt::format("the header {} holds characters a header cannot carry.", name));
    }
    std::string line;
    line.reserve(name.size() + 2 + value.size() + 1);
    line.append(name);
    line.append(": ");
    line.append(value.view());
    if (!add_header(std::move(line))) return invalid("the HTTP client is out of memory.");
  }
  if (r.bearer) {
    if (!usable_key(r.bearer->view())) return invalid("the credential holds characters a header cannot carry.");
    std::string line;
    line.reserve(22 + r.bearer->size() + 1);
    line.append("Authorization: Bearer ");
    line.append(r.bearer->view());
    if (!add_header(std::move(line))) return invalid("the HTTP client is out of memory.");
  }
  // No 100-continue round trip before an upload.
  if (r.method != Method::Get && !add_header("Expect:")) return invalid("the HTTP client is out of memory.");

  if (r.method == Method::Get) {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (!r.form.empty()) {
    t.mime = curl_mime_init(e);
    if (t.mime == nullptr) return invalid("the HTTP client is out of memory.");
    for (const FormPart& p : r.form) {
      curl_mimepart* part = curl_mime_addpart(t.mime);
      if (part == nullptr) return invalid("the HTTP client is out of memory.");
      if (curl_mime_name(part, p.name.c_str()) != CURLE_OK ||
          curl_mime_data(part, p.data.data(), p.data.size()) != CURLE_OK) {
        return form_refused(fmt::format("the form part {} was refused.", p.name));
      }
      if (p.file_name && curl_mime_filename(part, p.file_name->c_str()) != CURLE_OK) {
        return form_refused(fmt::format("the file name of the form part {} was refused.", p.name));
      }
      if (p.content_type) {
        if (!header_text_ok(*p.content_type)) return form_refused("the content type holds control characters.");
        if (const CURLcode c = curl_mime_type(part, p.content_type->c_str()); c != CURLE_OK) {
          return form_refused(fmt::format("the content type {} was refused: {}.", *p.content_type, curl_easy_strerror(c)));
        }
      }
    }
    curl_easy_setopt(e, CURLOPT_MIMEPOST, t.mime);
  } else {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    if (!r.content_type.empty()) {
      if (!header_text_ok(r.content_type)) return invalid("the content type holds control characters.");
      if (!add_header("Content-Type: " + r.content_type)) return invalid("the HTTP client is out of memory.");
    }
  }
  // The verb goes on top of the POST body options; other methods clear it.
  curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method == Method::Put ? "PUT" : nullptr);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);
  return {};
}

// Gives up on a transfer: its driver stops it unless it has ended.
void abandon(std::shared_ptr<Transfer> t) {
  if (!t) return;
  bool ended = false;
  {
    std::lock_guard lock(t->m);
    t->dropped = true;
    ended = t->done;
    t->pieces.clear();
    t->spares.clear();
    t->spare_bytes = 0;
    t->buffered = 0;
  }
  if (ended) return;
  if (auto owner = t->owner.lock()) owner->drop(std::move(t));
}

// Drops a transfer unless it was handed over to a Response.
struct TransferGuard {
  std::shared_ptr<Transfer> t;
  ~TransferGuard() { abandon(std::move(t)); }
};

// Suspends the coroutine until the transfer's event count moves past `seen`.
struct WaitInitiation {
  Transfer* t;
  std::uint64_t seen;

  template <class Handler>
  void operator()(Handler&& handler) const {
    asio::cancellation_slot slot = asio::get_associated_cancellation_slot(handler);
    asio::any_io_executor executor = asio::get_associated_executor(handler);
    Waiter w{asio::prefer(executor, asio::execution::outstanding_work.tracked), slot,
             std::move_only_function<void(bool)>(std::forward<Handler>(handler))};
    if (slot.is_connected()) {
      Transfer* transfer = t;
      slot.assign([transfer](asio::cancellation_type) {
        std::shared_ptr<ParkedWait> cancelled;
        {
          std::lock_guard lock(transfer->m);
          cancelled = std::move(transfer->waiter);
        }
        if (cancelled) cancelled->wake(false);
      });
    }
    std::shared_ptr<WaitRoom> room =
        asio::use_service<WaitRoomService>(asio::query(executor, asio::execution::context)).room;
    auto parked = std::make_shared<ParkedWait>();
    bool room_closed = false;
    {
      std::lock_guard lock(t->m);
      if (t->events == seen) {
        std::lock_guard room_lock(room->m);
        if (room->open) {
          parked->room = room;
          parked->waiter.emplace(std::move(w));
          parked->place = room->parked.insert(room->parked.end(), parked);
          t->waiter = std::move(parked);
          return;
        }
        room_closed = true;
      }
    }
    // A context that is being shut down gets nothing posted: the handler goes unrun.
    if (room_closed) return;
    std::move(w).post(true);  // it moved on between the caller's look and now
  }
};

// Waits for the next event of a transfer; false when the wait was cancelled.
// The operation itself, not a coroutine around it: a frame fewer per wait.
asio::awaitable<bool> wait_event(Transfer& t, std::uint64_t seen) {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(bool)>(WaitInitiation{&t, seen},
                                                                          asio::use_awaitable);
}

Error cancelled_wait() { return Error{Error::Kind::Cancelled, "the request was cancelled"}; }

}  // namespace

// ---- Response ----

Response::Response(std::shared_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}

Response::~Response() { abandon(std::move(transfer_)); }

Response::Response(Response&& other) noexcept : transfer_(std::move(other.transfer_)) {}

Response& Response::operator=(Response&& other) noexcept {
  if (this != &other) {
    abandon(std::move(transfer_));
    transfer_ = std::move(other.transfer_);
  }
  return *this;
}

std::uint16_t Response::status() const noexcept {
  if (!transfer_) return 0;
  std::lock_guard lock(transfer_->m);
  return transfer_->status;
}

std::size_t Response::buffered() const noexcept {
  if (!transfer_) return 0;
  std::lock_guard lock(transfer_->m);
  return transfer_->buffered;
}

std::optional<std::string> Response::header(std::string_view name) const {
  if (!transfer_) return std::nullopt;
  const auto same = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
             return lower(x) == lower(y);
           });
  };
  std::lock_guard lock(transfer_->m);
  for (const auto& [n, v] : transfer_->response_headers) {
    if (same(n, name)) return v;
  }
  return std::nullopt;
}

asio::awaitable<std::expected<std::optional<std::string>, Error>> Response::next_piece() {
  std::string piece;
  auto more = co_await next_piece_into(piece);
  if (!more) co_return std::unexpected(std::move(more.error()));
  if (!*more) co_return std::optional<std::string>{};
  co_return std::optional<std::string>(std::move(piece));
}

asio::awaitable<std::expected<bool, Error>> Response::next_piece_into(std::string& piece) {
  if (!transfer_) co_return false;
  Transfer& t = *transfer_;
  while (true) {
    bool taken = false;
    bool go_on = false;
    std::uint64_t seen = 0;
    {
      std::lock_guard lock(t.m);
      if (!t.pieces.empty()) {
        // The caller's old buffer goes back for the next pieces.
        std::swap(piece, t.pieces.front());
        std::string& old = t.pieces.front();
        if (old.capacity() > 0 && t.spare_bytes + old.capacity() <= t.buffer_limit) {
          old.clear();
          t.spare_bytes += old.capacity();
          t.spares.push_back(std::move(old));
        }
        t.pieces.pop_front();
        t.buffered -= piece.size();
        taken = true;
        // A quarter drained: the paused transfer may read on.
        go_on = t.paused && !t.resume_asked && t.buffered <= t.buffer_limit - t.buffer_limit / 4;
        if (go_on) t.resume_asked = true;
      } else if (t.done) {
        if (t.error) co_return std::unexpected(*t.error);
        piece.clear();
        co_return false;
      }
      seen = t.events;
    }
    if (taken) {
      if (go_on) {
        if (auto owner = t.owner.lock()) owner->resume(transfer_);
      }
      co_return true;
    }
    if (!co_await wait_event(t, seen)) co_return std::unexpected(cancelled_wait());
  }
}

asio::awaitable<std::expected<std::string, Error>> Response::read_all(std::size_t limit) {
  std::string body;
  std::string piece;
  while (true) {
    auto more = co_await next_piece_into(piece);
    if (!more) co_return std::unexpected(std::move(more.error()));
    if (!*more) co_return body;
    if (piece.size() > limit - body.size()) {
      co_return std::unexpected(
          Error{Error::Kind::TooLarge, fmt::format("the response body exceeds {} bytes", limit)});
    }
    // A body that came in one piece is handed on without a copy.
    if (body.empty()) {
      body.swap(piece);
    } else {
      body += piece;
    }
  }
}

// ---- Client ----

Client::Client(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::expected<std::shared_ptr<Client>, Error> Client::create(Settings settings) {
  global_init();
  auto impl = std::make_shared<Impl>();
  impl->settings = std::move(settings);
  // A client driven on its callers' executors starts no thread until a
  // request comes from a second context while the first one's is running.
  // Windows cannot take a socket off one context's completion port and give
  // it to another's (Wine has no FileReplaceCompletionInformation, so Asio's
  // release fails and would close libcurl's pooled connections): there the
  // client's own thread drives every request.
#ifdef _WIN32
  const bool on_caller = false;
#else
  const bool on_caller = impl->settings.drive_on_caller_executor;
#endif
  auto made = on_caller ? make_caller_driver(impl->pool, impl->settings.read_timeout)
                        : make_thread_driver(impl->pool, impl->settings.read_timeout);
  if (!made) return std::unexpected(std::move(made.error()));
  (on_caller ? impl->caller : impl->thread) = std::move(*made);
  return std::shared_ptr<Client>(new Client(std::move(impl)));
}

Client::~Client() { impl_->shut_down(); }

const Settings& Client::settings() const noexcept { return impl_->settings; }

std::expected<void, Error> Client::check_url(std::string_view url) const { return impl_->check_url(url); }

asio::awaitable<std::expected<Response, Error>> Client::send(Request request) {
  if (auto ok = check_url(request.url); !ok) co_return std::unexpected(std::move(ok.error()));
  auto t = std::make_shared<Transfer>(std::move(request));
  t->buffer_limit = impl_->settings.max_buffered_body;
  HandlePool::Taken taken = impl_->pool->take();
  t->easy = taken.easy;
  t->set_up = taken.set_up;
  HandlePool::Address& last = taken.address;
  if (last.parts != nullptr && last.path_as_is == t->request.path_as_is && last.url == t->request.url) {
    t->url = std::exchange(last.parts, nullptr);
    t->url_kept = true;
  } else {
    t->url = impl_->url_parts(t->request.url, t->request.path_as_is);
  }
  auto prepared = prepare(impl_->settings, *t);
  // The handle's earlier address, if another one took its place.
  curl_url_cleanup(last.parts);
  if (!prepared) co_return std::unexpected(std::move(prepared.error()));
  TransferGuard guard{t};
  if (auto submitted = impl_->submit(co_await asio::this_coro::executor, t); !submitted) {
    co_return std::unexpected(std::move(submitted.error()));
  }
  while (true) {
    std::uint64_t seen = 0;
    {
      std::lock_guard lock(t->m);
      if (t->head) break;
      if (t->done) {
        if (t->error) co_return std::unexpected(*t->error);
        co_return std::unexpected(Error{Error::Kind::Transport, "the server closed the connection without a response"});
      }
      seen = t->events;
    }
    if (!co_await wait_event(*t, seen)) co_return std::unexpected(cancelled_wait());
  }
  guard.t.reset();
  co_return Response(std::move(t));
}

asio::awaitable<std::expected<FullResponse, Error>> Client::fetch(Request request, std::size_t limit) {
  auto response = co_await send(std::move(request));
  if (!response) co_return std::unexpected(std::move(response.error()));
  auto body = co_await response->read_all(limit);
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return FullResponse{response->status(), std::move(*body)};
}

// ---- text helpers ----

namespace {

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes one scalar value at `i`, advancing it; U+FFFD (and the maximal
// invalid prefix skipped) for a bad sequence.
char32_t decode_one(std::string_view s, std::size_t& i, bool& valid) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c0 = b(i);
  valid = true;
  if (c0 < 0x80) {
    ++i;
    return c0;
  }
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp = 0;
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    need = 1, cp = c0 & 0x1F;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    need = 2, cp = c0 & 0x0F;
    if (c0 == 0xE0) lo = 0xA0;
    if (c0 == 0xED) hi = 0x9F;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    need = 3, cp = c0 & 0x07;
    if (c0 == 0xF0) lo = 0x90;
    if (c0 == 0xF4) hi = 0x8F;
  } else {
    ++i;
    valid = false;
    return 0xFFFD;
  }
  std::size_t k = i + 1;
  for (std::size_t n = 0; n < need; ++n, ++k) {
    if (k >= s.size() || b(k) < lo || b(k) > hi) {
      i = k;
      valid = false;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b(k) & 0x3F);
    lo = 0x80, hi = 0xBF;
  }
  i = k;
  return cp;
}

}  // namespace

bool usable_key(std::string_view key) noexcept {
  bool any_visible = false;
  std::size_t i = 0;
  while (i < key.size()) {
    bool valid = true;
    const char32_t c = decode_one(key, i, valid);
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) {
      // Tab is white space, but no header may carry it inside a key either.
      return false;
    }
    if (!is_unicode_space(c)) any_visible = true;
  }
  return any_visible;
}

std::string encode_path_segment(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(ch);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t start = i;
    bool valid = true;
    decode_one(bytes, i, valid);
    if (valid) {
      out.append(bytes.substr(start, i - start));
    } else {
      out.append("\xEF\xBF\xBD");
    }
  }
  return out;
}

std::string_view first_chars(std::string_view text, std::size_t n) noexcept {
  std::size_t i = 0;
  for (std::size_t count = 0; count < n && i < text.size(); ++count) {
    bool valid = true;
    decode_one(text, i, valid);
  }
  return text.substr(0, i);
}

}  // namespace avrel::common::http
