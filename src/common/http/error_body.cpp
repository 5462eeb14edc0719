/*
 * Draws a readable message from an error body, trying it as JSON first and falling back to a raw
 * excerpt.
 */
#include <avrel/common/http/client.hpp>

#include <avrel/common/json/reader.hpp>

namespace avrel::common::http {

std::string error_message_of_body(std::string_view body, std::size_t max_chars) {
  json::Reader reader(body);
  if (auto value = reader.value(); value && reader.finish()) {
    if (const json::Value* error = value->find("error"); error != nullptr && error->is_object()) {
      if (const json::Value* message = error->find("message"); message != nullptr && message->is_string()) {
        // Returned whole, even when empty: `max_chars` bounds only the fallback below.
        return message->as_string();
      }
    }
  }
  return std::string(first_chars(body, max_chars));
}

}  // namespace avrel::common::http
