#pragma once
// Masks credentials in log lines before they are written anywhere. Two single
// forward passes over plain text, no regular expressions: the first finds
// secret-bearing names followed by a value (key=value, JSON members, HTTP
// headers), the second looks at whitespace-separated words (provider keys
// pasted anywhere, the word after an authorisation scheme, name=value words).
// A value that already reads "[REDACTED]" is left alone, so a second run
// changes nothing.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace avrel::common::redact {

inline constexpr std::string_view MASK = "[REDACTED]";

enum class SecretNameKind : std::uint8_t {
  not_secret,
  secret,    // the value follows ":" or "="
  header,    // like secret; a value after plain spaces or tabs counts too
  bare_key,  // the name "key": its value counts after "=", or after ":" when the name stood in quotes
};

// The prefixes with which provider and account keys begin, in lower case.
inline constexpr std::array<std::string_view, 5> PROVIDER_KEY_PREFIXES{"sk-", "xai-", "tvly-", "orv_live_",
                                                                       "orv_test_"};

// How a name (any case, "-" and "_" ignored) bears a secret.
SecretNameKind is_secret_name(std::string_view name) noexcept;

// The text with every recognised secret value replaced by MASK; everything
// else copied byte for byte. Never fails.
std::string redact_secrets(std::string_view text);

// The same result, reached without first proving that the text holds nothing
// any rule could mask: both passes read every byte. For the tests and the
// fuzzer, which hold the quick proof to it.
std::string redact_secrets_by_every_rule(std::string_view text);

}  // namespace avrel::common::redact
