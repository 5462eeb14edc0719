/*
 * Turns the body of a credentials answer into a list of provider keys while overwriting the
 * plain-text copies it passes through. credentials_from_body parses and wipes the body,
 * read_credentials_wire moves the values into SecretString, and provider_keys keeps the usable
 * ones. Wipe guards clear the parsed JSON on success and on failure alike.
 */
#include "avrel/efb/wire_credentials.hpp"

#include <fmt/format.h>

#include "avrel/common/json/reader.hpp"
#include "avrel/efb/records_flight_plan.hpp"
#include "wire_support.hpp"

namespace avrel::efb::client {

namespace secret = avrel::common::secret;

namespace {

// Failure texts name kinds only: a misplaced key must not reach a log.
json::Error shape_error(std::string_view what, const json::Value& v, std::string_view expected) {
  return json::Error{fmt::format("invalid type: {} in `{}`, expected {}", wire::kind_name(v), what, expected),
                     std::nullopt};
}

// Must be declared after the value it refers to, so that it runs while that value still exists.
struct Wipe {
  explicit Wipe(json::Value& v) : value(v) {}
  ~Wipe() { wipe_strings(value); }
  Wipe(const Wipe&) = delete;
  Wipe& operator=(const Wipe&) = delete;
  json::Value& value;
};

}  // namespace

void wipe_strings(json::Value& v) noexcept {
  switch (v.kind()) {
    case json::Kind::string: secret::wipe(v.as_string()); break;
    case json::Kind::array:
      for (auto& e : v.as_array()) wipe_strings(e);
      break;
    case json::Kind::object:
      for (auto& [k, e] : v.as_object()) {
        // Names are wiped too, so the object cannot be searched by key afterwards.
        secret::wipe(k);
        wipe_strings(e);
      }
      break;
    default: break;
  }
}

json::Result<CredentialsWire> read_credentials_wire(json::Value& v) {
  Wipe wipe(v);
  if (!v.is_object()) {
    return std::unexpected(json::Error{
        fmt::format("invalid type: {}, expected struct CredentialsWire", wire::kind_name(v)), std::nullopt});
  }
  CredentialsWire out;
  for (auto& [key, entry] : v.as_object()) {
    if (key == "credentials") {
      if (!entry.is_object()) return std::unexpected(shape_error("credentials", entry, "a map"));
      for (auto& [name, value] : entry.as_object()) {
        std::optional<SecretString> kept;
        if (value.is_string()) kept = SecretString::take(value.as_string());
        // A value that is not a string is stored as empty instead of failing the answer, and a
        // repeated name keeps its last value.
        out.credentials.insert_or_assign(name, std::move(kept));
      }
    } else if (key == "updatedAt") {
      if (entry.is_null()) continue;
      if (!entry.is_string()) return std::unexpected(shape_error("updatedAt", entry, "a string"));
      out.updated_at = entry.as_string();
    }
  }
  return out;
}

Credentials provider_keys(const CredentialsWire& wire) {
  Credentials out;
  out.updated_at = wire.updated_at;
  // The result follows the order of credential_providers; other names are ignored, as are missing
  // and blank keys.
  for (const auto provider : credential_providers) {
    const auto it = wire.credentials.find(std::string(provider));
    if (it == wire.credentials.end() || !it->second) continue;
    const std::string_view key = trim_unicode_space(it->second->view());
    if (key.empty()) continue;
    out.keys.push_back(ProviderKey{std::string(provider), SecretString(key)});
  }
  return out;
}

std::expected<Credentials, std::string> credentials_from_body(std::string& body) {
  auto parsed = json::parse(body);
  // Done before the parse result is examined, so malformed text is wiped as well.
  secret::wipe(body);
  if (!parsed) return std::unexpected(std::string("the credentials answer is not JSON"));
  // Covers the whole document, including whatever lies beside the "data" object that may be read
  // below.
  Wipe wipe(*parsed);
  json::Value* record = &*parsed;
  if (parsed->is_object()) {
    for (auto& [key, entry] : parsed->as_object()) {
      if (key == "data" && entry.is_object()) record = &entry;
    }
  }
  auto wire = read_credentials_wire(*record);
  if (!wire) return std::unexpected(std::string("the credentials answer does not have the documented shape"));
  return provider_keys(*wire);
}

}  // namespace avrel::efb::client
