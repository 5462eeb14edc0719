#pragma once
// The pilot's keys for outside services: one entry per key in the system's
// secret store (never a file), the rules for what may be stored, and the map
// of provider keys that every service client looks its key up in.
//
// Used by the core and by the setup program. Every store call blocks: run it
// on a blocking-work thread.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "avrel/common/secret.hpp"
#include "avrel/platform/credentials.hpp"

namespace avrel::common::credential_store {

using secret::SecretString;

enum class CredentialErrorKind : std::uint8_t { empty, bad_character, unreachable, refused, unsupported };

struct CredentialError {
  CredentialErrorKind kind;
  std::string detail;  // the system's text for unreachable and refused

  friend bool operator==(const CredentialError&, const CredentialError&) = default;
};

// The error's sentence, as shown to the pilot and logged.
std::string describe_error(const CredentialError& error);

struct ProviderName {
  std::string_view name;
  std::string_view environment_variable;
};

// The eight providers in their fixed order.
inline constexpr std::array<ProviderName, 8> providers{{
    {"openai", "OPENAI_API_KEY"},
    {"openaip", "OPENAIP_API_KEY"},
    {"windy", "WINDY_API_KEY"},
    {"flightradar24", "FLIGHTRADAR24_API_KEY"},
    {"tavily", "TAVILY_API_KEY"},
    {"anthropic", "ANTHROPIC_API_KEY"},
    {"xai", "XAI_API_KEY"},
    {"openrouter", "OPENROUTER_API_KEY"},
}};

// The EFB account key's name in the store.
inline constexpr std::string_view efb_account_key = "orvane-efb";

// "ai.avrelatc:" and the key name; wide (UTF-16) for the system call, and as
// UTF-8 for stores that take narrow text.
std::u16string target_name(std::string_view key_name);
std::string target_name_utf8(std::string_view key_name);

// Whether a key may be stored: printable ASCII "!" to "~", no double quote or
// backslash, not empty, length within 32 bits.
std::expected<void, CredentialError> check_key(std::string_view key);

// Trims Unicode White_Space at both ends; none when the text is not valid UTF-8.
std::optional<std::string_view> trim_valid_utf8(std::string_view text) noexcept;

// The store over one backend. Keeps no state of its own.
class CredentialStore {
 public:
  explicit CredentialStore(platform::credentials::CredentialBackend& backend) noexcept : backend_(&backend) {}

  // The stored key trimmed of white space; none when missing, unreadable, not
  // UTF-8 or empty after trimming.
  std::optional<SecretString> read_key(std::string_view key_name) const;
  bool has_key(std::string_view key_name) const;
  std::expected<void, CredentialError> write_item(std::string_view key_name, std::string_view key) const;
  // Failures, a missing entry included, are not reported.
  void delete_key(std::string_view key_name) const noexcept;
  // Deletes each provider's entry that holds a key, in provider order.
  void forget_provider_keys() const;

 private:
  platform::credentials::CredentialBackend* backend_;
};

// The store over the system's secret store.
CredentialStore system_store();

}  // namespace avrel::common::credential_store

namespace avrel::common::credentials {

using secret::SecretString;

enum class KeySource : std::uint8_t { efb, store, environment };

struct ProviderKey {
  SecretString key;
  KeySource source;
};

// At most one entry per provider name; only the eight provider names occur.
using ProviderKeys = std::map<std::string, ProviderKey, std::less<>>;

// Keys handed over by the EFB service: provider name to key text.
using EfbProviderKeys = std::map<std::string, SecretString, std::less<>>;

// A copy of the key stored for the provider (exact, case-sensitive name), or
// none. The copy wipes itself when released.
std::optional<SecretString> provider_key(const ProviderKeys& keys, std::string_view provider);

std::string_view source_name(KeySource source) noexcept;

}  // namespace avrel::common::credentials
