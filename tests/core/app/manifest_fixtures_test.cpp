// The shared manifest fixtures through the update check: the offers of the
// table, for the core's own version and platform.

#include "avrel/core/app/update.hpp"  // before Asio's own headers: see the note there

#include <gtest/gtest.h>

#include "../../fixtures/manifest/manifest_fixtures.hpp"
#include "avrel/common/log.hpp"

namespace avrel::core::update {
namespace {

namespace fixtures = avrel::fixtures::manifest;
namespace logging = common::logging;

TEST(ManifestFixtures, UpdateCheckOffersWhatTheTableSays) {
  // The table's offers are worked out for one running version (passed in, so
  // that a release of the core does not move them) and the core's platform.
  ASSERT_EQ(platform_key, fixtures::platform);
  const auto cases = fixtures::load_cases();
  ASSERT_TRUE(cases) << cases.error();
  const auto key_hex = fixtures::test_key_hex();
  ASSERT_TRUE(key_hex) << key_hex.error();
  const auto key = common::manifest_signature::decode_public_key(*key_hex);
  ASSERT_TRUE(key);

  for (const auto& c : *cases) {
    logging::Capture capture;
    const auto offer = evaluate_manifest(c.body, fixtures::running_version, platform_key, key);
    const auto expected =
        c.offer ? std::optional(UpdateOffer{c.offer->version, c.offer->display}) : std::nullopt;
    EXPECT_EQ(offer, expected) << c.file;
    // An offer needs a release that read and verified; the check never
    // contradicts the reader it shares.
    if (offer) {
      EXPECT_EQ(c.signature, "verified") << c.file;
    }
    if (c.reader.starts_with("error: ")) {
      EXPECT_FALSE(offer) << c.file;
    }
    EXPECT_EQ(capture.count(logging::Level::info, ""), 0U) << c.file;
  }
}

// The built-in release key did not sign the fixtures: nothing is offered.
TEST(ManifestFixtures, OnlyTheGivenKeyIsTrusted) {
  const auto cases = fixtures::load_cases();
  ASSERT_TRUE(cases) << cases.error();
  for (const auto& c : *cases) {
    EXPECT_FALSE(evaluate_manifest(c.body, fixtures::running_version, platform_key)) << c.file;
  }
}

}  // namespace
}  // namespace avrel::core::update
