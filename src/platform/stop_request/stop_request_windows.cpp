#include <avrel/platform/stop_request.hpp>

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/use_awaitable.hpp>

namespace avrel::platform::stop_request {

struct Listener::State {
  explicit State(asio::any_io_executor ex) : requests(std::move(ex), 2) {}
  // Requests kept until waited for; beyond two waiting, more add nothing.
  asio::experimental::concurrent_channel<void(asio::error_code, Kind)> requests;
  std::error_code setup_error;
};

namespace {

// The console calls its handlers on a thread of its own, with nothing but
// the event: the listener that is current is found here.
std::mutex g_mutex;
std::condition_variable g_released;
std::shared_ptr<Listener::State> g_current;

// For the window closing, logging off or shutting down, the system ends the
// process as soon as the handler returns (and at the latest some seconds
// later): the handler holds on until the listener's owner has finished.
constexpr auto kHoldForOrderlyEnd = std::chrono::milliseconds(4500);

BOOL WINAPI on_console_event(DWORD event) {
  Kind kind = Kind::terminate;
  bool ends_process = false;
  switch (event) {
    case CTRL_C_EVENT: kind = Kind::interrupt; break;
    case CTRL_BREAK_EVENT: break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: ends_process = true; break;
    default: return FALSE;
  }
  std::unique_lock lock(g_mutex);
  if (!g_current) return FALSE;  // nobody listens: the system's default applies
  (void)g_current->requests.try_send(asio::error_code{}, kind);
  if (ends_process) {
    g_released.wait_for(lock, kHoldForOrderlyEnd, [] { return g_current == nullptr; });
  }
  return TRUE;
}

}  // namespace

Listener::Listener(asio::any_io_executor ex) : state_(std::make_shared<State>(std::move(ex))) {
  std::lock_guard lock(g_mutex);
  if (SetConsoleCtrlHandler(on_console_event, TRUE) == 0) {
    state_->setup_error = std::error_code(static_cast<int>(GetLastError()), std::system_category());
    return;
  }
  g_current = state_;
}

Listener::~Listener() {
  {
    std::lock_guard lock(g_mutex);
    if (g_current == state_) g_current.reset();
  }
  g_released.notify_all();
  if (!state_->setup_error) SetConsoleCtrlHandler(on_console_event, FALSE);
}

asio::awaitable<std::expected<Kind, std::error_code>> Listener::next() {
  if (state_->setup_error) co_return std::unexpected(state_->setup_error);
  auto [ec, kind] = co_await state_->requests.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  if (ec) co_return std::unexpected(std::error_code(ec));
  co_return kind;
}

std::expected<void, std::error_code> send_to_self(Kind kind) {
  // Process group 0: every process on this console, this one among them.
  const DWORD event = kind == Kind::interrupt ? CTRL_C_EVENT : CTRL_BREAK_EVENT;
  if (GenerateConsoleCtrlEvent(event, 0) == 0) {
    return std::unexpected(std::error_code(static_cast<int>(GetLastError()), std::system_category()));
  }
  return {};
}

}  // namespace avrel::platform::stop_request
