#pragma once
// One GET of a world-data client read whole, with the status rules every
// world feed shares: no answer or an unreadable body is `ReadFailed` with the
// library's text, 429 `RateLimited` and any other status outside 200..299
// `Rejected`, both carrying `source` (the client's base address).

#include <expected>
#include <string>

#include <asio/awaitable.hpp>

#include "avrel/common/http/client.hpp"
#include "avrel/world/aviationweather.hpp"

namespace avrel::world {

asio::awaitable<std::expected<std::string, WorldError>> get_body(common::http::Client& http,
                                                                 common::http::Request request,
                                                                 const std::string& source);

}  // namespace avrel::world
