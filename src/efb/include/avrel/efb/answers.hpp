#pragma once
// From an answer envelope to its record: the step every one-record read of
// the Orvane EFB shares (the account, the knowledge card and the knowledge
// around a position), and the reads themselves.

#include <expected>
#include <string>
#include <utility>

#include <asio/awaitable.hpp>

#include "avrel/common/json/envelope.hpp"
#include "avrel/efb/client.hpp"
#include "avrel/efb/efb_error.hpp"
#include "avrel/efb/answers_rules.hpp"

namespace avrel::efb {

// The envelope's data, or UnreadableAnswer "the response carried no data";
// the page is dropped unread.
template <class Rule>
std::expected<typename Rule::type, EfbError> response_data_or_error(json::Envelope<Rule> envelope) {
  if (!envelope.data) return std::unexpected(EfbError::unreadable("the response carried no data"));
  return std::move(*envelope.data);
}

// The whole body of a successful answer read as an envelope of `Rule`.
template <class Rule>
std::expected<typename Rule::type, EfbError> record_from_body(std::string_view body) {
  auto envelope = json::read_envelope<Rule>(body);
  if (!envelope) return std::unexpected(EfbError::unreadable(envelope.error().text()));
  return response_data_or_error<Rule>(std::move(*envelope));
}

// GET of path + query, its data read by `Rule` (required).
template <class Rule>
asio::awaitable<std::expected<typename Rule::type, EfbError>> get_record(const client::EfbClient& c, std::string path,
                                                                         client::QueryPairs query = {}) {
  auto body = co_await client::get_whole_body(c, std::move(path), std::move(query));
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return record_from_body<Rule>(*body);
}

}  // namespace avrel::efb
