#pragma once
// The pilot's provider keys from GET /v1/plugin/credentials, read into
// zeroing secrets. Only the eight providers the core knows are kept, only
// keys that are texts and that a header can carry; a key is never logged.

#include <expected>
#include <map>
#include <optional>
#include <string>

#include "avrel/common/json/value.hpp"
#include "avrel/common/secret.hpp"
#include "avrel/efb/efb_error.hpp"
#include "avrel/efb/wire_credentials.hpp"

namespace avrel::efb::client {

struct ProviderKeys {
  std::optional<std::string> updated_at;
  // Provider name to key, ordered by name; each key wipes itself when it is
  // replaced or dropped.
  std::map<std::string, SecretString> keys;
};

// The object under "data" when "data" holds an object, else the value itself.
json::Value unwrap_data(json::Value value);

// The whole body of a good answer; the body is wiped whatever the outcome.
// "credentials": null is unreadable (stored copies must then be kept);
// {} and a missing member mean the account holds no keys. A key holding a
// control character (C0, DEL or C1) is skipped without a trace.
std::expected<ProviderKeys, EfbError> parse_credentials(std::string& body);

}  // namespace avrel::efb::client
