#include "avrel/common/manifest_signature.hpp"

#include "avrel/common/manifest_digest.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "white_space.hpp"

#ifndef AVREL_RELEASE_PUBLIC_KEY
#error "AVREL_RELEASE_PUBLIC_KEY must be defined by the build"
#endif

namespace avrel::common::manifest_signature {
namespace {

void ensure_sodium() noexcept {
  // Thread-safe and idempotent; -1 only when no usable random source exists,
  // which verification does not need.
  static const int ready = sodium_init();
  (void)ready;
}

// The group order L, little-endian: a signature's scalar must be below it.
constexpr std::array<std::uint8_t, 32> group_order = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

bool scalar_is_reduced(const std::uint8_t* s) noexcept {
  for (std::size_t i = 32; i-- > 0;) {
    if (s[i] < group_order[i]) return true;
    if (s[i] > group_order[i]) return false;
  }
  return false;  // equal to L
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool has_line_break(std::string_view text) noexcept { return text.find_first_of("\r\n") != std::string_view::npos; }

bool is_platform_name(std::string_view name) noexcept {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

int hex_digit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0f]);
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = hex_digit(text[i]);
    const int lo = hex_digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>((hi << 4) | lo));
  }
  return out;
}

std::optional<PublicKey> decode_public_key(std::string_view hex) {
  ensure_sodium();
  const auto bytes = from_hex(detail::trim_white_space(hex));
  if (!bytes || bytes->size() != 32) return std::nullopt;
  PublicKey key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  if (crypto_core_ed25519_is_valid_point(key.data()) != 1) return std::nullopt;
  return key;
}

std::optional<PublicKey> release_key() { return decode_public_key(AVREL_RELEASE_PUBLIC_KEY); }

std::string key_id(const PublicKey& key) {
  const auto digest = manifest_digest::sha256(key);
  if (!digest) return {};  // only when the hash library cannot run; the signature is still checked on its own
  return to_hex(std::span(*digest).first(8));
}

std::optional<std::string> signed_message(std::string_view version, std::span<const DownloadView> downloads) {
  if (has_line_break(version)) return std::nullopt;
  std::vector<const DownloadView*> sorted;
  sorted.reserve(downloads.size());
  for (const auto& d : downloads) sorted.push_back(&d);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const DownloadView* a, const DownloadView* b) { return a->platform < b->platform; });

  std::string text;
  text.append(context_label).append("\nversion=").append(detail::trim_white_space(version)).append("\n");
  for (const DownloadView* d : sorted) {
    if (!is_platform_name(d->platform) || has_line_break(d->url) || has_line_break(d->sha256)) return std::nullopt;
    std::string sha(detail::trim_white_space(d->sha256));
    for (char& c : sha) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    text.append(d->platform).append(".url=").append(detail::trim_white_space(d->url)).append("\n");
    text.append(d->platform).append(".sha256=").append(sha).append("\n");
    text.append(d->platform).append(".bytes=").append(std::to_string(d->bytes)).append("\n");
  }
  return text;
}

bool verify_strict(const PublicKey& key, std::span<const std::uint8_t> message, const Signature& signature) {
  ensure_sodium();
  // libsodium's own check already refuses these; they are repeated so the rule
  // holds whatever compatibility options the library was built with.
  if (!scalar_is_reduced(signature.data() + 32)) return false;
  if (crypto_core_ed25519_is_valid_point(signature.data()) != 1) return false;
  if (crypto_core_ed25519_is_valid_point(key.data()) != 1) return false;
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.data()) == 0;
}

Verdict verify(const std::optional<PublicKey>& key, std::string_view version,
               std::span<const DownloadView> downloads, const std::optional<SignatureField>& signature) {
  if (!key) return Verdict::not_verified;
  // 1. a signature, 2. the algorithm, 3. our key, 4. 64 bytes of hexadecimal.
  if (!signature) return Verdict::not_verified;
  if (!equals_ignoring_ascii_case(signature->algorithm, "ed25519")) return Verdict::not_verified;
  if (signature->key.size() != 16 || !equals_ignoring_ascii_case(signature->key, key_id(*key))) {
    return Verdict::not_verified;
  }
  const auto bytes = from_hex(detail::trim_white_space(signature->value));
  if (!bytes || bytes->size() != 64) return Verdict::not_verified;
  // 5. the text, 6. the signature over it.
  const auto text = signed_message(version, downloads);
  if (!text) return Verdict::not_verified;
  Signature sig{};
  std::copy(bytes->begin(), bytes->end(), sig.begin());
  const auto* data = reinterpret_cast<const std::uint8_t*>(text->data());
  return verify_strict(*key, std::span(data, text->size()), sig) ? Verdict::verified : Verdict::not_verified;
}

}  // namespace avrel::common::manifest_signature
