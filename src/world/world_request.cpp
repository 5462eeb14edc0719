#include "world_request.hpp"

#include <cstdint>
#include <utility>

namespace avrel::world {

asio::awaitable<std::expected<std::string, WorldError>> get_body(common::http::Client& http,
                                                                 common::http::Request request,
                                                                 const std::string& source) {
  request.method = common::http::Method::Get;
  request.drain_when_dropped = true;
  auto sent = co_await http.send(std::move(request));
  if (!sent) co_return std::unexpected(WorldError::read_failed(sent.error().message));
  const std::uint16_t status = sent->status();
  if (status == 429) co_return std::unexpected(WorldError::rate_limited(source));
  if (status < 200 || status > 299) co_return std::unexpected(WorldError::rejected(source, status));
  auto body = co_await sent->read_all();
  if (!body) co_return std::unexpected(WorldError::read_failed(body.error().message));
  co_return std::move(*body);
}

}  // namespace avrel::world
