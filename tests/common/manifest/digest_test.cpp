#include "avrel/common/manifest_digest.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <random>
#include <string>

#include "avrel/common/manifest_signature.hpp"

namespace avrel::common::manifest_digest {
namespace {

std::string hex_of(const std::optional<Digest>& digest) {
  return digest ? manifest_signature::to_hex(*digest) : std::string("(failed)");
}

TEST(ManifestDigest, PublishedVectors) {
  struct Row {
    std::string input;
    std::string_view sha256;
  };
  const Row rows[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(hex_of(sha256(row.input)), row.sha256) << row.input.size() << " bytes";
  }
}

// Pieces of every size across the 64-byte block boundaries give the digest of
// the whole, checked against libsodium's independent implementation.
TEST(ManifestDigest, PiecesGiveTheDigestOfTheWhole) {
  std::mt19937 random(11);
  std::string data(1'000, '\0');
  for (char& c : data) c = static_cast<char>(random());
  for (std::size_t length : {0U, 1U, 55U, 56U, 63U, 64U, 65U, 127U, 128U, 129U, 1'000U}) {
    const std::string_view whole(data.data(), length);
    unsigned char expected[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(expected, reinterpret_cast<const unsigned char*>(whole.data()), whole.size());
    for (std::size_t piece : {1U, 7U, 64U, 65U, 333U}) {
      Sha256 hash;
      for (std::size_t at = 0; at < length; at += piece) hash.update(whole.substr(at, piece));
      EXPECT_EQ(hex_of(hash.finish()), manifest_signature::to_hex(expected)) << length << " in pieces of " << piece;
    }
  }
}

TEST(ManifestDigest, OneDigestPerHash) {
  Sha256 hash;
  hash.update(std::string_view("abc"));
  EXPECT_EQ(hex_of(hash.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  hash.update(std::string_view("abc"));
  EXPECT_FALSE(hash.finish());  // not a digest of "abc" again, nor of "abcabc"
  Sha256 moved = std::move(hash);
  EXPECT_FALSE(moved.finish());
}

}  // namespace
}  // namespace avrel::common::manifest_digest
