#pragma once
// The release manifest's signature: the exact text that the release signer
// signs (rebuilt from the parsed release) and its strict Ed25519 check against
// the release key built into the program. Callers only learn verified or not.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::common::manifest_signature {

using PublicKey = std::array<std::uint8_t, 32>;
using Signature = std::array<std::uint8_t, 64>;

// First line of every signed text (28 ASCII characters); the signer uses the same.
inline constexpr std::string_view context_label = "AvrelATC release manifest v1";

// The signature block of a release, as the manifest carries it.
struct SignatureField {
  std::string algorithm;
  std::string key;    // key id of the signing key
  std::string value;  // the signature in hexadecimal

  friend bool operator==(const SignatureField&, const SignatureField&) = default;
};

// One download entry as the check sees it.
struct DownloadView {
  std::string platform;
  std::string url;
  std::string sha256;
  std::uint64_t bytes = 0;
};

enum class Verdict : std::uint8_t { not_verified, verified };

// The built-in release key, or none when it does not decode to a valid key.
std::optional<PublicKey> release_key();
// The same rule for any hexadecimal key text (trimmed; 32 bytes; a valid
// Ed25519 point of the prime-order group).
std::optional<PublicKey> decode_public_key(std::string_view hex);

// First 16 characters of the lowercase hexadecimal SHA-256 of the key.
std::string key_id(const PublicKey& key);

// The signed text, or none when a field may not be signed.
std::optional<std::string> signed_message(std::string_view version, std::span<const DownloadView> downloads);

// The six checks in order; the first that fails gives not verified.
Verdict verify(const std::optional<PublicKey>& key, std::string_view version,
               std::span<const DownloadView> downloads, const std::optional<SignatureField>& signature);

// Strict RFC 8032 verification: also refuses a scalar that is not reduced,
// and a signature point or public key of small order or in non-canonical form.
bool verify_strict(const PublicKey& key, std::span<const std::uint8_t> message, const Signature& signature);

std::string to_hex(std::span<const std::uint8_t> bytes);
// None for an odd length or a pair that is not two hexadecimal digits.
std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text);

}  // namespace avrel::common::manifest_signature
