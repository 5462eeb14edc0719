/*
 * Turns the answer to a messages request into a list of messages and an unread count. Text is
 * parsed to a tree first, and the tree reader can also be called directly. Bad JSON or a `data`
 * that is not a list fails the whole answer, while a single unreadable message, or one with an
 * unusable id, is dropped silently.
 */
#include "avrel/efb/records_messages.hpp"

#include <limits>

#include "avrel/common/json/reader.hpp"
#include "avrel/common/json/record.hpp"
#include "avrel/efb/records_flight_plan.hpp"
#include "session_support.hpp"
#include "wire_support.hpp"

namespace avrel::efb::messages {

namespace {

// Only `id` is required; a message without any of the others can still be read.
inline constexpr auto message_table = json::record<Message>(
    "struct Message", json::required_field<&Message::id, json::PlainText>("id"),
    json::field<&Message::from, json::PlainText>("from"),
    json::field<&Message::from_administrator, wire::Bool>("fromAdministrator"),
    json::field<&Message::broadcast, wire::Bool>("broadcast"),
    json::field<&Message::subject, json::OptText>("subject"),
    json::field<&Message::body, json::PlainText>("body"),
    json::field<&Message::sent_at, json::PlainText>("sentAt"));

// Missing, non-numeric, negative or fractional counts read as 0, and counts too large for 32 bits
// are held at the maximum.
std::uint32_t unread_of(const json::Value* v) {
  if (v == nullptr || !v->is_number()) return 0;
  const auto& n = v->as_number();
  if (n.form != json::Number::Form::u64) return 0;
  return n.u > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(n.u);
}

}  // namespace

json::Result<Message> read_message(const json::Value& v) {
  // Refused before the table is used, so an array is never tried as a message.
  if (!v.is_object()) return std::unexpected(json::invalid_type_of(v, message_table.expected));
  return json::record_from_value(v, message_table);
}

// The limit is 200 bytes, not characters. An id of white space alone is refused, as is one holding
// a control character: below 0x20, or 0x7F to 0x9F.
bool is_usable_message_id(std::string_view id) noexcept {
  if (id.size() > 200 || trim_unicode_space(id).empty()) return false;
  std::size_t i = 0;
  while (i < id.size()) {
    // Moves `i` past the code point it returns, which is what ends the loop.
    const char32_t cp = session::detail::next_code_point(id, i);
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;
  }
  return true;
}

std::expected<MessagesAnswer, std::string> messages_answer_from_value(const json::Value& answer) {
  MessagesAnswer out;
  // A missing or null `data` counts as an empty list, not as an error.
  const json::Value* data = answer.find("data");
  if (data != nullptr && !data->is_null()) {
    if (!data->is_array()) return std::unexpected(std::string("the messages answer's data is not a list"));
    for (const auto& e : data->as_array()) {
      auto m = read_message(e);
      if (!m || !is_usable_message_id(m->id)) continue;
      out.messages.push_back(std::move(*m));
    }
  }
  const std::uint32_t kept = out.messages.size() > std::numeric_limits<std::uint32_t>::max()
                                 ? std::numeric_limits<std::uint32_t>::max()
                                 : static_cast<std::uint32_t>(out.messages.size());
  const std::uint32_t unread = unread_of(answer.find("unread"));
  // The count is never below the number of messages kept: with 5 kept and `unread` given as 2, or
  // not given, the result is 5.
  out.unread = unread > kept ? unread : kept;
  return out;
}

std::expected<MessagesAnswer, std::string> parse_messages_answer(std::string_view body) {
  auto parsed = json::parse(body);
  if (!parsed) return std::unexpected(std::string("the messages answer is not JSON"));
  return messages_answer_from_value(*parsed);
}

}  // namespace avrel::efb::messages
