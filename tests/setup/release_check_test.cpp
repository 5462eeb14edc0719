/*
 * Tests the path from a release manifest to an update offer: parsing the JSON, verifying the
 * signature and deciding what may be shown to the user. The signature tests make a fresh key pair,
 * sign a sample release with it and then alter copies of that release, so one signed original
 * serves a whole table of cases. Order matters here: a change made before signing is covered by
 * the signature, while the same change made afterwards breaks it, unless the field is not part of
 * the signed message. The offer tests build on this and add the rules for versions and for
 * addresses on the site.
 */
#include <avrel/common/manifest_signature.hpp>
#include <avrel/setup/release_check.hpp>

#include <gtest/gtest.h>

#include <sodium.h>

namespace avrel::setup {
namespace {

namespace sig = common::manifest_signature;
using namespace self_update;

constexpr std::string_view HOST = "avrelatc.ai";
// 64 hex digits in mixed case on purpose: the offer is expected to carry them in lower case.
const std::string DIGEST = "ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789";

// Holds a key pair for one test. The public half goes to the code under test, the secret half only
// signs, and no key needs to be stored with the tests.
struct Signer {
  Signer() {
    // libsodium must be initialised before its other calls; a repeated call returns 1, which is no
    // failure, so only negative values count.
    if (sodium_init() < 0) ADD_FAILURE();
    crypto_sign_keypair(public_key.data(), secret_key);
  }
  // Signs the release's downloads as they stand.
  void sign(Release& r) const {
    // Platforms whose download is null are left out of the message, which is why adding a null
    // "mac" later still verifies. The page and notes are not passed in either, so they can change
    // without breaking the signature.
    std::vector<sig::DownloadView> entries;
    for (const auto& [platform, d] : r.downloads) {
      if (d) entries.push_back({platform, d->url, d->sha256.value_or(""), d->bytes.value_or(0)});
    }
    const auto message = sig::signed_message(r.version, entries);
    ASSERT_TRUE(message.has_value());
    std::uint8_t value[64];
    // An Ed25519 signature has 64 bytes, so its hex form below has 128 digits.
    crypto_sign_detached(value, nullptr, reinterpret_cast<const unsigned char*>(message->data()), message->size(),
                         secret_key);
    r.signature = Signature{"Ed25519", sig::key_id(public_key), sig::to_hex(value)};
  }
  sig::PublicKey public_key{};
  unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
};

Release newer_release() {
  Release r;
  r.version = "2.42.0";
  r.downloads["linux"] = Download{"https://avrelatc.ai/downloads/setup-2.42.0", DIGEST, 1234};
  r.downloads["windows"] = Download{"https://avrelatc.ai/downloads/setup-2.42.0.exe", DIGEST, 5678};
  return r;
}

TEST(Manifest, ReadsTheReleaseStrictly) {
  // Covers what is tolerated: an unknown "extra" key is skipped, a null display reads as absent,
  // and a null platform stays in the map as an entry without a download, so at("mac") finds it.
  const auto r = parse_manifest(R"({"schema":1,"avrelatc":{"version":"2.42.0","display":null,"page":"https://a/",
      "downloads":{"linux":{"url":"u","sha256":"s","bytes":7,"extra":[1]},"mac":null},
      "signature":{"algorithm":"ed25519","key":"k","value":"v"}}})");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->version, "2.42.0");
  EXPECT_EQ(r->page, "https://a/");
  EXPECT_FALSE(r->display.has_value());
  EXPECT_EQ(r->downloads.at("linux"), (Download{"u", "s", 7}));
  EXPECT_FALSE(r->downloads.at("mac").has_value());
  EXPECT_EQ(r->signature, (Signature{"ed25519", "k", "v"}));

  // One fault per manifest: a repeated key, text after the end, a missing section, version or url,
  // a negative or fractional size, a null algorithm, and a number as version. A single one rejects
  // the whole manifest.
  for (const char* bad : {
           R"({"avrelatc":{"version":"1.0.0","version":"1.0.1"}})",
           R"({"avrelatc":{"version":"1.0.0"}} x)",
           R"({"other":{}})",
           R"({"avrelatc":{"display":"x"}})",
           R"({"avrelatc":{"version":"1.0.0","downloads":{"linux":{"sha256":"s"}}}})",
           R"({"avrelatc":{"version":"1.0.0","downloads":{"linux":{"url":"u","bytes":-1}}}})",
           R"({"avrelatc":{"version":"1.0.0","downloads":{"linux":{"url":"u","bytes":1.5}}}})",
           R"({"avrelatc":{"version":"1.0.0","signature":{"algorithm":null}}})",
           R"({"avrelatc":{"version":2}})",
       }) {
    EXPECT_FALSE(parse_manifest(bad).has_value()) << bad;
  }
}

TEST(ReleaseSignature, VerdictsInOrder) {
  const Signer signer;
  Release good = newer_release();
  signer.sign(good);
  EXPECT_EQ(verify_release_signature(good, signer.public_key), SignatureVerdict::Valid);

  struct Case {
    const char* name;
    void (*change)(Release&);
    SignatureVerdict expected;
  };
  // The verdict tells where checking stopped. Cutting the value to 126 digits leaves 63 bytes, and
  // a platform without a digest cannot be put into the message, so both are Malformed. A size of
  // 5679 instead of 5678 is well formed but no longer what was signed, hence Invalid.
  const Case cases[] = {
      {"unsigned", [](Release& r) { r.signature.reset(); }, SignatureVerdict::Unsigned},
      {"other algorithm", [](Release& r) { r.signature->algorithm = "ed448"; }, SignatureVerdict::UnsupportedAlgorithm},
      {"other key", [](Release& r) { r.signature->key = "0000000000000000"; }, SignatureVerdict::UnknownKey},
      {"key id in capitals", [](Release& r) {
         for (char& c : r.signature->key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       }, SignatureVerdict::Valid},
      {"short value", [](Release& r) { r.signature->value.resize(126); }, SignatureVerdict::Malformed},
      {"second platform without sha256", [](Release& r) { r.downloads["mac"] = Download{"https://x/y", {}, 1}; },
       SignatureVerdict::Malformed},
      {"changed size", [](Release& r) { r.downloads["windows"]->bytes = 5679; }, SignatureVerdict::Invalid},
      {"changed version", [](Release& r) { r.version = "2.42.1"; }, SignatureVerdict::Invalid},
      {"null platform is not signed", [](Release& r) { r.downloads["mac"] = std::nullopt; }, SignatureVerdict::Valid},
  };
  for (const Case& c : cases) {
    // A fresh copy, so that one case's change does not reach the next.
    Release r = good;
    c.change(r);
    EXPECT_EQ(verify_release_signature(r, signer.public_key), c.expected) << c.name;
  }
}

TEST(EvaluateRelease, OffersOnlyWhatIsNewerSignedAndOnTheSite) {
  const Signer signer;
  Release signed_release = newer_release();
  signer.sign(signed_release);

  // The release has no display text, so "2.42" is made from version 2.42.0. The platform name
  // picks which of the two downloads is offered.
  auto offer = evaluate_release(signed_release, "2.41.0-beta", "linux", signer.public_key, HOST);
  ASSERT_TRUE(offer.has_value());
  EXPECT_EQ(offer->display, "2.42");
  EXPECT_EQ(offer->page, "https://avrelatc.ai/downloads/setup-2.42.0");  // no page: the download's address
  ASSERT_TRUE(offer->download.has_value());
  EXPECT_EQ(offer->download->sha256, "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789");
  EXPECT_EQ(offer->download->bytes, 1234u);

  struct Case {
    const char* name;
    void (*change)(Release&);
    std::string own;
    bool offered;
    bool download;
  };
  // The changes come after signing and are not signed again. Flipping the lowest bit of the first
  // digit turns '0' into '1', or 'f' into 'g', which is no hex digit; either way there is no
  // offer.
  const Case cases[] = {
      {"same version", [](Release& r) { r.version = "v2.41.0-beta"; }, "2.41.0-beta", false, false},
      {"two-number version", [](Release& r) { r.version = "2.42"; }, "2.41.0-beta", false, false},
      // What does not verify offers nothing, not even a page on the maker's site.
      {"bad signature with a page", [](Release& r) { r.signature->value[0] ^= 1; r.page = "https://avrelatc.ai/r"; },
       "2.41.0-beta", false, false},
      {"unsigned with a page", [](Release& r) { r.signature.reset(); r.page = "https://avrelatc.ai/r"; },
       "2.41.0-beta", false, false},
      {"a version other than the signed one", [](Release& r) { r.version = "9.9.9"; }, "2.41.0-beta", false, false},
      {"plain http page falls back to the download", [](Release& r) { r.page = "http://avrelatc.ai/r"; r.notes = "https://n"; },
       "2.41.0-beta", true, true},
  };
  // Only a page on the maker's site is taken; anything else falls back to the
  // download's address, or to no offer when there is no download.
  struct Link {
    std::optional<std::string> page;
    std::optional<std::string> notes;
    bool signed_release;
    std::optional<std::string> link;  // none: no offer
  };
  // The page is not under the signature: a signed release whose page breaks
  // the rule falls back to its download.
  constexpr std::string_view download = "https://avrelatc.ai/downloads/setup-2.42.0";
  // The host has to match exactly and be followed by the path: a port, a user name, a longer host
  // name, a space or a backslash disqualifies the link. The notes address stands in when there is
  // no page, under the same rule. In the last row the page is fine, but the missing signature
  // leaves no offer at all.
  const Link links[] = {
      {"https://avrelatc.ai/r", std::nullopt, true, "https://avrelatc.ai/r"},
      {std::nullopt, "https://avrelatc.ai/notes", true, "https://avrelatc.ai/notes"},
      {"https://evil.test/r", std::nullopt, true, std::string(download)},
      {"https://avrelatc.ai:8443/r", std::nullopt, true, std::string(download)},
      {"https://avrelatc.ai.evil.test/r", std::nullopt, true, std::string(download)},
      {"https://avrelatc.ai/r x", std::nullopt, true, std::string(download)},
      {"https://avrelatc.ai\\@evil.test/r", std::nullopt, true, std::string(download)},
      {std::nullopt, "https://user@avrelatc.ai/n", true, std::string(download)},
      {"https://avrelatc.ai/r", std::nullopt, false, std::nullopt},
  };
  for (const Link& l : links) {
    Release r = signed_release;
    if (!l.signed_release) r.signature.reset();
    r.page = l.page;
    r.notes = l.notes;
    const auto o = evaluate_release(r, "2.41.0-beta", "linux", signer.public_key, HOST);
    const std::string name = l.page.value_or(l.notes.value_or(""));
    // Stops the test on a mismatch, because the comparison below reads *l.link, which must hold a
    // value whenever there is an offer.
    ASSERT_EQ(o.has_value(), l.link.has_value()) << name;
    if (o) {
      EXPECT_EQ(o->page, *l.link) << name;
    }
  }
  for (const Case& c : cases) {
    Release r = signed_release;
    c.change(r);
    const auto o = evaluate_release(r, c.own, "linux", signer.public_key, HOST);
    EXPECT_EQ(o.has_value(), c.offered) << c.name;
    if (o) {
      EXPECT_EQ(o->download.has_value(), c.download) << c.name;
    }
  }

  // A download address off the site is never offered, signature or not.
  Release off_site = newer_release();
  off_site.downloads["linux"]->url = "https://avrelatc.ai.evil.test/setup";
  // Signed after the address was changed, so the signature holds and the refusal can only come
  // from the address.
  signer.sign(off_site);
  EXPECT_FALSE(evaluate_release(off_site, "2.41.0-beta", "linux", signer.public_key, HOST).has_value());
  // Without a release key nothing verifies, so nothing is offered, not even the page.
  off_site.page = "https://avrelatc.ai/r";
  EXPECT_FALSE(evaluate_release(off_site, "2.41.0-beta", "linux", std::nullopt, HOST).has_value());
  EXPECT_FALSE(evaluate_release(signed_release, "2.41.0-beta", "linux", std::nullopt, HOST).has_value());
}

}  // namespace
}  // namespace avrel::setup
