/*
 * Sends one HTTP request and turns its outcome into a body, a JSON value or a WorldError.
 * exchange_json runs through exchange_body, so the status rules live in one place.
 */
#include "world_request.hpp"

#include <cstdint>
#include <utility>

#include "avrel/common/json/reader.hpp"

namespace avrel::world {

// http and source are references used after suspension, so the caller must keep both alive until
// the awaitable has finished.
asio::awaitable<std::expected<std::string, WorldError>> exchange_body(common::http::Client& http,
                                                                      common::http::Request request,
                                                                      const std::string& source) {
  auto sent = co_await http.send(std::move(request));
  if (!sent) co_return std::unexpected(WorldError::read_failed(sent.error().message));
  const std::uint16_t status = sent->status();
  // Tested before the range check, which would otherwise report 429 as a plain rejection.
  if (status == 429) co_return std::unexpected(WorldError::rate_limited(source));
  // A 404, for example, returns here without its body being read.
  if (status < 200 || status > 299) co_return std::unexpected(WorldError::rejected(source, status));
  auto body = co_await sent->read_all();
  if (!body) co_return std::unexpected(WorldError::read_failed(body.error().message));
  co_return std::move(*body);
}

asio::awaitable<std::expected<common::json::Value, WorldError>> exchange_json(common::http::Client& http,
                                                                              common::http::Request request,
                                                                              const std::string& source) {
  auto body = co_await exchange_body(http, std::move(request), source);
  if (!body) co_return std::unexpected(std::move(body.error()));
  // An empty 2xx body also reaches the parser, which decides whether it is an error.
  auto parsed = common::json::parse(*body);
  if (!parsed) co_return std::unexpected(WorldError::read_failed(std::string(parsed.error().text())));
  co_return std::move(*parsed);
}

}  // namespace avrel::world
