/*
 * Turns the text of a credentials answer into a ProviderKeys value and wipes secret text along the
 * way. parse_credentials parses the body, lets unwrap_data take off an outer data object, rewrites
 * the positional form as a named one and hands that to read_credentials_wire. Failures come back
 * as an unreadable EfbError with a fixed text, so nothing of the answer itself gets into the
 * message.
 */
#include "avrel/efb/credentials_answer.hpp"

#include <utility>

#include "avrel/common/http/client.hpp"
#include "avrel/common/json/reader.hpp"

namespace avrel::efb::client {

namespace {
constexpr std::string_view NOT_JSON = "the credentials answer is not JSON";
constexpr std::string_view BAD_SHAPE = "the credentials answer does not have the documented shape";
}  // namespace

json::Value unwrap_data(json::Value value) {
  if (!value.is_object()) return value;
  for (auto& [key, entry] : value.as_object()) {
    if (key == "data" && entry.is_object()) {
      // The inner object is moved out before the wipe; wiping first would also blank the strings
      // that are handed on.
      json::Value inner = std::move(entry);
      wipe_strings(value);
      return inner;
    }
  }
  return value;
}

std::expected<ProviderKeys, EfbError> parse_credentials(std::string& body) {
  auto parsed = json::parse(body);
  // The caller's string is wiped before the result is checked, so a body that failed to parse is
  // cleared too.
  common::secret::wipe(body);
  if (!parsed) return std::unexpected(EfbError::unreadable(std::string(NOT_JSON)));
  json::Value record = unwrap_data(std::move(*parsed));
  // The positional form: [credentials, updatedAt].
  if (record.is_array()) {
    if (record.as_array().size() > 2) {
      wipe_strings(record);
      return std::unexpected(EfbError::unreadable(std::string(BAD_SHAPE)));
    }
    json::Object members;
    auto& items = record.as_array();
    // An empty array gives an object without members, and a single item gives one with credentials
    // alone; read_credentials_wire then decides whether that is enough.
    if (!items.empty()) members.emplace_back("credentials", std::move(items[0]));
    if (items.size() > 1) members.emplace_back("updatedAt", std::move(items[1]));
    wipe_strings(record);
    record = json::Value::object(std::move(members));
  }
  auto wire = read_credentials_wire(record);  // wipes the value's strings
  if (!wire) return std::unexpected(EfbError::unreadable(std::string(BAD_SHAPE)));
  Credentials kept = provider_keys(*wire);
  ProviderKeys out;
  out.updated_at = std::move(kept.updated_at);
  for (auto& [provider, key] : kept.keys) {
    // A pasted key with a line break or other control character would
    // otherwise reach an Authorization header.
    if (!common::http::usable_key(key.view())) continue;
    out.keys.insert_or_assign(provider, std::move(key));
  }
  return out;
}

}  // namespace avrel::efb::client
