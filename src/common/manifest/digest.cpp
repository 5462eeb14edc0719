#include "avrel/common/manifest_digest.hpp"

#include <openssl/evp.h>

namespace avrel::common::manifest_digest {

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
  bool ok = false;

  State() : context(EVP_MD_CTX_new()) {
    ok = context != nullptr && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
  }
  ~State() { EVP_MD_CTX_free(context); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::uint8_t> bytes) noexcept {
  if (!state_ || !state_->ok || bytes.empty()) return;
  state_->ok = EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) == 1;
}

void Sha256::update(std::string_view bytes) noexcept {
  update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<Digest> Sha256::finish() noexcept {
  if (!state_ || !state_->ok) return std::nullopt;
  state_->ok = false;  // one digest per hash
  Digest out{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(state_->context, out.data(), &length) != 1 || length != out.size()) return std::nullopt;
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
