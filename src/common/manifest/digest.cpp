#include "avrel/common/manifest_digest.hpp"

#include <sodium.h>

namespace avrel::common::manifest_digest {

struct Sha256::State {
  crypto_hash_sha256_state hash{};
  bool ok = false;

  State() { ok = sodium_init() >= 0 && crypto_hash_sha256_init(&hash) == 0; }
  ~State() { sodium_memzero(&hash, sizeof hash); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::uint8_t> bytes) noexcept {
  if (!state_ || !state_->ok || bytes.empty()) return;
  state_->ok = crypto_hash_sha256_update(&state_->hash, bytes.data(), bytes.size()) == 0;
}

void Sha256::update(std::string_view bytes) noexcept {
  update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<Digest> Sha256::finish() noexcept {
  if (!state_ || !state_->ok) return std::nullopt;
  state_->ok = false;  // one digest per hash
  static_assert(crypto_hash_sha256_BYTES == std::tuple_size_v<Digest>);
  Digest out{};
  if (crypto_hash_sha256_final(&state_->hash, out.data()) != 0) return std::nullopt;
  return out;
}

std::optional<Digest> sha256(std::span<const std::uint8_t> bytes) {
  Sha256 hash;
  hash.update(bytes);
  return hash.finish();
}

std::optional<Digest> sha256(std::string_view bytes) {
  return sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace avrel::common::manifest_digest
