// The Windows tree has no OpenSSL (libcurl speaks TLS through Schannel there):
// libsodium's portable SHA-256, which the signature check links already.

#include "sha256_backend.hpp"

#include <sodium.h>

#include <new>

namespace avrel::common::manifest_digest::backend {

struct HashContext {
  crypto_hash_sha256_state hash{};
};

HashContext* hash_begin() noexcept {
  if (sodium_init() < 0) return nullptr;
  auto* context = new (std::nothrow) HashContext;
  if (context != nullptr && crypto_hash_sha256_init(&context->hash) == 0) return context;
  hash_end(context);
  return nullptr;
}

bool hash_update(HashContext& context, const std::uint8_t* data, std::size_t size) noexcept {
  return crypto_hash_sha256_update(&context.hash, data, size) == 0;
}

bool hash_finish(HashContext& context, Digest& out) noexcept {
  static_assert(crypto_hash_sha256_BYTES == std::tuple_size_v<Digest>);
  return crypto_hash_sha256_final(&context.hash, out.data()) == 0;
}

void hash_end(HashContext* context) noexcept {
  if (context == nullptr) return;
  sodium_memzero(&context->hash, sizeof context->hash);
  delete context;
}

}  // namespace avrel::common::manifest_digest::backend
