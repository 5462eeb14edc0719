#pragma once
// One request of a world-data client read whole, with the status rules every
// world feed shares: no answer or an unreadable body is `ReadFailed` with the
// library's text, 429 `RateLimited` and any other status outside 200..299
// `Rejected`, both carrying `source` (the client's base address).

#include <expected>
#include <string>

#include <asio/awaitable.hpp>

#include "avrel/common/http/client.hpp"
#include "avrel/common/json/value.hpp"
#include "avrel/world/aviationweather.hpp"

namespace avrel::world {

// The body of a 2xx answer.
asio::awaitable<std::expected<std::string, WorldError>> exchange_body(common::http::Client& http,
                                                                      common::http::Request request,
                                                                      const std::string& source);

// The same read as one JSON value; a body that does not parse is `ReadFailed`
// with the reader's text.
asio::awaitable<std::expected<common::json::Value, WorldError>> exchange_json(common::http::Client& http,
                                                                              common::http::Request request,
                                                                              const std::string& source);

}  // namespace avrel::world
