#pragma once
// The SHA-256 library each tree links, behind four calls: CMake compiles
// sha256_openssl.cpp on Linux and sha256_sodium.cpp on Windows.

#include <avrel/common/manifest_digest.hpp>

#include <cstddef>
#include <cstdint>

namespace avrel::common::manifest_digest::backend {

struct HashContext;

// A context ready for the first bytes, or nullptr when the library failed.
HashContext* hash_begin() noexcept;
bool hash_update(HashContext& context, const std::uint8_t* data, std::size_t size) noexcept;
bool hash_finish(HashContext& context, Digest& out) noexcept;
// Frees the context (nullptr allowed), its state wiped where the library can.
void hash_end(HashContext* context) noexcept;

}  // namespace avrel::common::manifest_digest::backend
