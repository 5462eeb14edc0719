#include "avrel/setup/http_get.hpp"

#include <avrel/common/http/client.hpp>
#include <avrel/setup/build_info.hpp>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <variant>

namespace avrel::setup::net {
namespace {

namespace http = common::http;

http::Settings settings_of(const ClientConfig& config) {
  http::Settings s;
  s.connect_timeout = config.connect_limit;
  s.read_timeout = config.read_limit;
  s.follow_redirects = config.max_redirects.has_value();
  s.max_redirects = config.max_redirects;
  s.allow_plain_http_to_loopback = config.local;
  // A proxy must never see, or answer for, a server on this machine.
  s.no_proxy = config.local || config.no_proxy;
  if (!config.local) s.default_headers.emplace_back("User-Agent", std::string(USER_AGENT));
  s.connect_to = config.connect_to;
  s.ca_file = config.ca_file;
  // Each get runs one request on a context of its own: the transfer runs on
  // that thread, and a 200 MB body's pieces reach the digest and the file with
  // no thread in between (on Windows the client's thread drives it regardless),
  // in pieces as large as curl's own program reads.
  s.drive_on_caller_executor = true;
  s.receive_buffer = 100 * 1024;
  return s;
}

// Whether a piece came (false at the end of the body).
using Piece = std::expected<bool, http::Error>;

// The next piece into `piece`, or a timeout once the body's deadline has
// passed. One buffer serves the whole body: its storage goes back to the
// client for the pieces after it.
asio::awaitable<Piece> next_piece(http::Response& response, std::string& piece, asio::steady_timer* deadline) {
  if (deadline == nullptr) {
    auto more = co_await response.next_piece_into(piece);
    co_return more;
  }
  using namespace asio::experimental::awaitable_operators;
  auto read = response.next_piece_into(piece);
  auto expiry = deadline->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  auto first = co_await (std::move(read) || std::move(expiry));
  if (first.index() == 0) co_return std::move(std::get<0>(first));
  co_return std::unexpected(http::Error{http::Error::Kind::Timeout, "the body took longer than its time limit"});
}

asio::awaitable<std::expected<void, Failure>> exchange(http::Client& client, const ClientConfig& config,
                                                       std::string url, const OnHead& on_head,
                                                       const OnPiece& on_piece) {
  http::Request request;
  request.url = std::move(url);
  auto response = co_await client.send(std::move(request));
  if (!response) co_return std::unexpected(Failure{Failure::Stage::Send, response.error().message});
  if (!on_head(response->status())) co_return std::expected<void, Failure>{};
  std::optional<asio::steady_timer> deadline;
  if (config.body_limit) {
    auto executor = co_await asio::this_coro::executor;
    deadline.emplace(executor, *config.body_limit);
  }
  std::string piece;
  while (true) {
    auto more = co_await next_piece(*response, piece, deadline ? &*deadline : nullptr);
    if (!more) co_return std::unexpected(Failure{Failure::Stage::Read, more.error().message});
    if (!*more) co_return std::expected<void, Failure>{};
    if (!on_piece(piece)) co_return std::expected<void, Failure>{};
  }
}

}  // namespace

std::expected<void, Failure> get(const ClientConfig& config, std::string url, const OnHead& on_head,
                                 const OnPiece& on_piece) {
  auto client = http::Client::create(settings_of(config));
  if (!client) return std::unexpected(Failure{Failure::Stage::Client, client.error().message});
  std::expected<void, Failure> result =
      std::unexpected(Failure{Failure::Stage::Send, "the request did not complete"});
  asio::io_context io;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto outcome = co_await exchange(**client, config, std::move(url), on_head, on_piece);
        result = std::move(outcome);
      },
      asio::detached);
  io.run();
  return result;
}

}  // namespace avrel::setup::net
