#pragma once
// The answer of GET /v1/plugin/credentials: the pilot's provider keys as the
// Orvane EFB keeps them. Key texts go straight from the parsed answer into
// zeroing secret strings, the parsed answer and the body are wiped after
// reading, and no failure text ever quotes a value of the answer.

#include <array>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "avrel/common/json/error.hpp"
#include "avrel/common/json/value.hpp"
#include "avrel/common/secret.hpp"

namespace avrel::efb::client {

namespace json = avrel::common::json;
using avrel::common::secret::SecretString;

struct CredentialsWire {
  // Every member of "credentials" (the later of a repeated name wins): a
  // JSON string's text as a secret, any other kind of value as none.
  std::map<std::string, std::optional<SecretString>> credentials;
  std::optional<std::string> updated_at;
};

// The providers whose keys the core takes, by their exact names.
inline constexpr std::array<std::string_view, 8> credential_providers = {
    "openai", "openaip", "windy", "flightradar24", "tavily", "anthropic", "xai", "openrouter"};

struct ProviderKey {
  std::string provider;
  SecretString key;  // trimmed, never empty
};

struct Credentials {
  std::vector<ProviderKey> keys;  // in the order of credential_providers
  std::optional<std::string> updated_at;
};

// A `CredentialsWire` from a parsed JSON object. The value's strings are
// moved out and every string left in it is wiped, whether or not it reads.
json::Result<CredentialsWire> read_credentials_wire(json::Value& v);

// The keys the core keeps: the eight providers whose value is a text that is
// not empty after trimming white space, trimmed.
Credentials provider_keys(const CredentialsWire& wire);

// The whole answer body: parsed ("the credentials answer is not JSON"), the
// object under "data" when there is one, else the answer itself, read as a
// `CredentialsWire` ("the credentials answer does not have the documented
// shape"), and the keys taken. The body is wiped in every case.
std::expected<Credentials, std::string> credentials_from_body(std::string& body);

// Overwrites every string (and member name) of the value with zeros.
void wipe_strings(json::Value& v) noexcept;

}  // namespace avrel::efb::client
