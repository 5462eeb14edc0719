#pragma once
// SHA-256, the digest a release manifest gives for each download and the key
// id of the release key, for both programs. A 200 MB update is hashed while
// it streams in, so the hash must keep up with the network: OpenSSL's on
// Linux (the processor's SHA instructions), libsodium's on Windows, whose
// tree has no OpenSSL.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace avrel::common::manifest_digest {

using Digest = std::array<std::uint8_t, 32>;

// A SHA-256 computed piece by piece. `update` after a failure or after
// `finish` is ignored, and `finish` then gives none.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const std::uint8_t> bytes) noexcept;
  void update(std::string_view bytes) noexcept;
  // The digest of everything given, or none when the library failed.
  std::optional<Digest> finish() noexcept;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The digest of one buffer, or none when the library failed. (Its text form:
// manifest_signature::to_hex.)
std::optional<Digest> sha256(std::span<const std::uint8_t> bytes);
std::optional<Digest> sha256(std::string_view bytes);

}  // namespace avrel::common::manifest_digest
