#pragma once
// The pilot's written messages at the Orvane EFB (GET /v1/plugin/messages):
// one `Message`, read from a parsed value, and the answer that lists them.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "avrel/common/json/error.hpp"
#include "avrel/common/json/value.hpp"

namespace avrel::efb::messages {

namespace json = avrel::common::json;

struct Message {
  std::string id;
  std::string from;  // empty: the service itself is the sender
  bool from_administrator = false;
  bool broadcast = false;
  std::optional<std::string> subject;
  std::string body;
  std::string sent_at;
  bool operator==(const Message&) const = default;
};

// One element of the answer's "data"; a JSON object only.
json::Result<Message> read_message(const json::Value& v);

// At most 200 bytes, not blank after trimming, no control character
// (U+0000 to U+001F, U+007F to U+009F). The id itself is used untrimmed.
bool is_usable_message_id(std::string_view id) noexcept;

struct MessagesAnswer {
  std::vector<Message> messages;  // in the answer's order
  std::uint32_t unread = 0;
};

// The answer body: "the messages answer is not JSON", or "the messages
// answer's data is not a list" when "data" is there but neither null nor a
// list. Unreadable messages and messages with an unusable id are left out;
// `unread` is the larger of "unread" and the number kept.
std::expected<MessagesAnswer, std::string> parse_messages_answer(std::string_view body);
// The same on an answer parsed already.
std::expected<MessagesAnswer, std::string> messages_answer_from_value(const json::Value& answer);

}  // namespace avrel::efb::messages
