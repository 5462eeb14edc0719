/*
 * Turns SIGINT and SIGTERM into values a coroutine can await. The constructor registers both
 * signals in one signal set, and next() waits on that set and maps the signal number to a Kind.
 * send_to_self raises the same signals, so it goes through the same handling.
 */
#include <avrel/platform/stop_request.hpp>

#include <cerrno>
#include <csignal>

#include <asio/experimental/as_tuple.hpp>
#include <asio/signal_set.hpp>
#include <asio/use_awaitable.hpp>

namespace avrel::platform::stop_request {

struct Listener::State {
  explicit State(asio::any_io_executor ex) : signals(std::move(ex)) {}
  asio::signal_set signals;
  std::error_code setup_error;
};

Listener::Listener(asio::any_io_executor ex) : state_(std::make_shared<State>(std::move(ex))) {
  asio::error_code ec;
  // A constructor has no result to return, so the first failure is kept in setup_error and next()
  // reports it instead of waiting.
  state_->signals.add(SIGINT, ec);
  if (!ec) state_->signals.add(SIGTERM, ec);
  state_->setup_error = ec;
}

Listener::~Listener() = default;

asio::awaitable<std::expected<Kind, std::error_code>> Listener::next() {
  if (state_->setup_error) co_return std::unexpected(state_->setup_error);
  auto [ec, number] = co_await state_->signals.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  if (ec) co_return std::unexpected(std::error_code(ec));
  co_return number == SIGTERM ? Kind::terminate : Kind::interrupt;
}

std::expected<void, std::error_code> send_to_self(Kind kind) {
  if (std::raise(kind == Kind::terminate ? SIGTERM : SIGINT) != 0) {
    return std::unexpected(std::error_code(errno, std::system_category()));
  }
  return {};
}

}  // namespace avrel::platform::stop_request
