#include "avrel/common/manifest_digest.hpp"

#ifdef _WIN32
#include <sodium.h>
#else
#include <openssl/evp.h>
#endif

namespace avrel::common::manifest_digest {

#ifdef _WIN32
// The Windows tree has no OpenSSL (libcurl speaks TLS through Schannel there):
// libsodium's portable SHA-256, which the signature check links already.
struct Sha256::State {
  crypto_hash_sha256_state hash{};
  bool ok = false;

  State() { ok = sodium_init() >= 0 && crypto_hash_sha256_init(&hash) == 0; }
  ~State() { sodium_memzero(&hash, sizeof hash); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  bool update(const std::uint8_t* data, std::size_t size) { return crypto_hash_sha256_update(&hash, data, size) == 0; }
  bool finish_into(Digest& out) {
    static_assert(crypto_hash_sha256_BYTES == std::tuple_size_v<Digest>);
    return crypto_hash_sha256_final(&hash, out.data()) == 0;
  }
};
#else
// OpenSSL's libcrypto, which libcurl links on Linux: it uses the processor's
// SHA instructions, several times libsodium's portable code, so the hash of a
// 200 MB update streaming in costs a fraction of the transfer.
struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
  bool ok = false;

  State() : context(EVP_MD_CTX_new()) {
    ok = context != nullptr && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
  }
  ~State() { EVP_MD_CTX_free(context); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  bool update(const std::uint8_t* data, std::size_t size) { return EVP_DigestUpdate(context, data, size) == 1; }
  bool finish_into(Digest& out) {
    unsigned int length = 0;
    return EVP_DigestFinal_ex(context, out.data(), &length) == 1 && length == out.size();
  }
};
#endif

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::uint8_t> bytes) noexcept {
  if (!state_ || !state_->ok || bytes.empty()) return;
  state_->ok = state_->update(bytes.data(), bytes.size());
}

void Sha256::update(std::string_view bytes) noexcept {
  update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<Digest> Sha256::finish() noexcept {
  if (!state_ || !state_->ok) return std::nullopt;
  state_->ok = false;  // one digest per hash
  Digest out{};
  if (!state_->finish_into(out)) return std::nullopt;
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
