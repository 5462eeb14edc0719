// OpenSSL's libcrypto, which libcurl links on Linux: it uses the processor's
// SHA instructions, several times libsodium's portable code, so the hash of a
// 200 MB update streaming in costs a fraction of the transfer.

#include "sha256_backend.hpp"

#include <openssl/evp.h>

#include <new>

namespace avrel::common::manifest_digest::backend {

struct HashContext {
  EVP_MD_CTX* md = nullptr;
};

HashContext* hash_begin() noexcept {
  auto* context = new (std::nothrow) HashContext{EVP_MD_CTX_new()};
  if (context != nullptr && context->md != nullptr && EVP_DigestInit_ex(context->md, EVP_sha256(), nullptr) == 1) {
    return context;
  }
  hash_end(context);
  return nullptr;
}

bool hash_update(HashContext& context, const std::uint8_t* data, std::size_t size) noexcept {
  return EVP_DigestUpdate(context.md, data, size) == 1;
}

bool hash_finish(HashContext& context, Digest& out) noexcept {
  unsigned int length = 0;
  return EVP_DigestFinal_ex(context.md, out.data(), &length) == 1 && length == out.size();
}

void hash_end(HashContext* context) noexcept {
  if (context == nullptr) return;
  EVP_MD_CTX_free(context->md);
  delete context;
}

}  // namespace avrel::common::manifest_digest::backend
