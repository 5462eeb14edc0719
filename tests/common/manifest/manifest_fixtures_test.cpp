// The shared manifest fixtures through the reader and the signature check, as
// the setup program sees a manifest (every platform, not only the core's).

#include <set>

#include <gtest/gtest.h>

#include "../../fixtures/manifest/manifest_fixtures.hpp"
#include "avrel/common/manifest.hpp"

namespace avrel::common::manifest {
namespace {

namespace fixtures = avrel::fixtures::manifest;

TEST(ManifestFixtures, ReaderAndSignatureAgreeWithTheTable) {
  const auto cases = fixtures::load_cases();
  ASSERT_TRUE(cases) << cases.error();
  const auto key_hex = fixtures::test_key_hex();
  ASSERT_TRUE(key_hex) << key_hex.error();
  const auto key = manifest_signature::decode_public_key(*key_hex);
  ASSERT_TRUE(key);

  for (const auto& c : *cases) {
    const auto m = read_manifest(c.body);
    if (!m) {
      EXPECT_EQ(fixtures::reader_error(m.error().text()), c.reader) << c.file;
      EXPECT_TRUE(m.error().place.has_value()) << c.file << ": a read error names its line and column";
      EXPECT_EQ(c.signature, "-") << c.file;
      continue;
    }
    const auto version = m->avrelatc ? std::optional(m->avrelatc->version) : std::nullopt;
    EXPECT_EQ(fixtures::reader_summary(m->schema, version), c.reader) << c.file;
    std::string signature = "-";
    if (m->avrelatc) {
      const auto views = download_views(*m->avrelatc);
      const bool verified = views && manifest_signature::verify(key, m->avrelatc->version, *views,
                                                                m->avrelatc->signature) ==
                                         manifest_signature::Verdict::verified;
      signature = verified ? "verified" : "not verified";
    }
    EXPECT_EQ(signature, c.signature) << c.file;
  }
}

// A fixture without a row would pass unseen by every caller.
TEST(ManifestFixtures, EveryFileHasARow) {
  const auto cases = fixtures::load_cases();
  ASSERT_TRUE(cases) << cases.error();
  std::set<std::string> named;
  for (const auto& c : *cases) EXPECT_TRUE(named.insert(c.file).second) << c.file << " has two rows";
  for (const auto& entry : std::filesystem::directory_iterator(fixtures::folder())) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    if (name == "cases.tsv" || name == "test-key.txt" || name == "README.md" ||
        name == "manifest_fixtures.hpp" || name == "make_fixtures.py") {
      continue;
    }
    EXPECT_TRUE(named.contains(name)) << name << " is not in cases.tsv";
  }
}

}  // namespace
}  // namespace avrel::common::manifest
