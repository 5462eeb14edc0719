/*
 * Tests an Ed25519 check from the bare primitive up to a whole release manifest. Known vectors and
 * hand-built bad signatures go straight to verify_strict, while hex texts, key ids and key texts
 * have small tests of their own. The SignedRelease fixture then signs a text with libsodium and
 * hands the hex signature to verify along with a version and a list of downloads. Signer and
 * verifier agree only if both arrive at the same text, so some tests spell that text out by hand
 * instead of taking it from signed_message. The last test leaves the signing to a Python process.
 */
#include "avrel/common/manifest_signature.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "../../support/linux_peer.hpp"

namespace avrel::common::manifest_signature {
namespace {

// A text that does not decode records a failure and gives an empty vector, so the calling test
// goes on instead of reading an empty optional.
std::vector<std::uint8_t> hex(std::string_view text) {
  auto bytes = from_hex(text);
  EXPECT_TRUE(bytes) << text;
  return bytes.value_or(std::vector<std::uint8_t>{});
}

// Copies the smaller of N and the decoded size, so a text of the wrong length fails the EXPECT
// without reading or writing past either buffer, and a missing tail stays zero. fixed<32> wants 64
// hex digits, fixed<64> wants 128.
template <std::size_t N>
std::array<std::uint8_t, N> fixed(std::string_view text) {
  const auto bytes = hex(text);
  std::array<std::uint8_t, N> out{};
  EXPECT_EQ(bytes.size(), N);
  std::copy_n(bytes.begin(), std::min(N, bytes.size()), out.begin());
  return out;
}

// The span points into the text and copies nothing, so it is valid only as long as the characters
// behind it.
std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// ---- The verification primitive against published vectors -------------------

struct Vector {
  const char* public_key;
  const char* message;
  const char* signature;
};

TEST(VerifyStrict, Rfc8032Vectors) {
  const Vector vectors[] = {
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
      {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
      // TEST SHA(abc): the message is SHA-512 of "abc".
      {"ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
       "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac17ad9bef1177331a704"},
  };
  for (const auto& v : vectors) {
    const auto key = fixed<32>(v.public_key);
    auto message = hex(v.message);
    auto sig = fixed<64>(v.signature);
    EXPECT_TRUE(verify_strict(key, message, sig)) << v.public_key;
    // One flipped bit anywhere breaks it.
    message.push_back(0);
    EXPECT_FALSE(verify_strict(key, message, sig)) << v.public_key;
    // Puts the signed message back, so that the next refusal can come only from the changed
    // signature.
    message.pop_back();
    // Byte 10 lies in R, the first half of the signature; S in bytes 32 to 63 stays as signed.
    sig[10] ^= 0x01;
    EXPECT_FALSE(verify_strict(key, message, sig)) << v.public_key;
  }
}

TEST(VerifyStrict, CryptographyVectorsFile) {
  const std::string path = AVREL_ED25519_SIGN_INPUT;
  // An empty path skips the test, but a path that is given and cannot be opened is a failure.
  if (path.empty()) GTEST_SKIP() << "python3-cryptography-vectors is not installed (no sign.input)";
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    // secret||public : public : message : signature||message :
    std::vector<std::string> parts;
    std::stringstream fields(line);
    // Two colons in a row still give an empty part, which is how an empty message arrives. The
    // colon at the end of the line adds no part, because getline finds nothing after it, so a
    // complete line gives exactly four.
    for (std::string part; std::getline(fields, part, ':');) parts.push_back(part);
    ASSERT_GE(parts.size(), 4U) << "line " << count + 1;
    const auto key = fixed<32>(parts[1]);
    const auto message = hex(parts[2]);
    // This field is the signature followed by the message once more. The first 128 hex digits are
    // the 64 signature bytes; without the cut, fixed<64> would see a longer text and fail for each
    // non-empty message.
    const auto sig = fixed<64>(std::string_view(parts[3]).substr(0, 128));
    EXPECT_TRUE(verify_strict(key, message, sig)) << "vector " << count;
    ++count;
  }
  // A file that was cut short would pass the loop without a failure, so the number of vectors is
  // checked as well.
  EXPECT_EQ(count, 1024);
}

TEST(VerifyStrict, RefusesSmallOrderAndNonCanonicalForms) {
  const auto key = fixed<32>("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  const auto good = fixed<64>(
      "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
  // The untouched signature has to pass first; otherwise the refusals below would prove nothing.
  ASSERT_TRUE(verify_strict(key, {}, good));

  // S + L: the same point equation holds, so a lax verifier accepts it.
  auto unreduced = good;
  {
    // Stored with the lowest byte first, as S is in the signature, so both can be added from index
    // 0 upwards.
    static constexpr std::uint8_t order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                               0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                               0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
    unsigned carry = 0;
    // Adds L to the second half of the signature in place, one byte at a time with a carry. The
    // first byte is 0x5f + 0xed = 0x14c, which stores 0x4c and carries 1; the next is 0xb8 + 0xd3
    // + 1 = 0x18c, which stores 0x8c and carries 1 again.
    for (std::size_t i = 0; i < 32; ++i) {
      const unsigned sum = unreduced[32 + i] + order[i] + carry;
      unreduced[32 + i] = static_cast<std::uint8_t>(sum & 0xff);
      carry = sum >> 8;
    }
    // A carry out of the last byte would mean that the sum was cut to 256 bits and is no longer S
    // + L.
    ASSERT_EQ(carry, 0U);
  }

  const std::string identity = "0100000000000000000000000000000000000000000000000000000000000000";
  const std::string order_two = "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f";
  const std::string zero_s = "0000000000000000000000000000000000000000000000000000000000000000";
  // 0,1 with the sign bit set: the identity written non-canonically.
  const std::string identity_non_canonical = "0100000000000000000000000000000000000000000000000000000000000080";

  struct Case {
    const char* what;
    PublicKey key;
    Signature sig;
    std::vector<std::uint8_t> message;
  };
  // The signatures are joined from two halves of 64 hex digits, R and then S. "scalar all ones"
  // keeps the good R and replaces S, while "small-order R under a good key" keeps the good S and
  // replaces R, so in both of them one half alone has to cause the refusal.
  const Case cases[] = {
      {"scalar not reduced (S + L)", key, unreduced, {}},
      {"scalar all ones", key, fixed<64>(to_hex(std::span(good).first(32)) +
                                          std::string(64, 'f')), {}},
      // Identity key with R = identity and S = 0 satisfies [S]B = R + [k]A for
      // every message: the classic forgery against a plain verify.
      {"small-order key and R, any message", fixed<32>(identity), fixed<64>(identity + zero_s), hex("616263")},
      {"order-two key", fixed<32>(order_two), fixed<64>(order_two + zero_s), hex("00")},
      {"small-order R under a good key", key, fixed<64>(identity + to_hex(std::span(good).subspan(32))), {}},
      {"non-canonical identity key", fixed<32>(identity_non_canonical), fixed<64>(identity + zero_s), {}},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(verify_strict(c.key, c.message, c.sig)) << c.what;
  }
}

// ---- Hexadecimal and key ids --------------------------------------------------

TEST(Hex, RoundTripAndRefusals) {
  // The first byte is zero and the second has a zero high digit, so an encoder that drops leading
  // zeros would give a shorter text.
  const std::vector<std::uint8_t> bytes{0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ(to_hex(bytes), "000fa5ff");
  // Decoding takes digits of either case while encoding gives lower case, so a text with capitals
  // does not come back as it was written.
  EXPECT_EQ(from_hex("000FA5ff"), bytes);
  EXPECT_EQ(from_hex(""), std::vector<std::uint8_t>{});
  // An odd number of digits, a character that is no hex digit, a space and a 0x prefix each refuse
  // the whole text. The space matters: from_hex does not trim, although decode_public_key below
  // accepts white space around a key.
  for (const char* bad : {"0", "abc", "0g", "zz", " 00", "0x00"}) EXPECT_FALSE(from_hex(bad)) << bad;
}

TEST(KeyId, FirstSixteenHexDigitsOfSha256) {
  const auto key = fixed<32>("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  std::array<std::uint8_t, 32> digest{};
  crypto_hash_sha256(digest.data(), key.data(), key.size());
  // The hash is taken over the 32 raw key bytes, not over their hex text. The id keeps the first 8
  // of the 32 digest bytes, which makes 16 digits.
  EXPECT_EQ(key_id(key), to_hex(digest).substr(0, 16));
  EXPECT_EQ(key_id(key).size(), 16U);
}

TEST(ReleaseKey, BuiltInKeyDecodesAndBadTextsDoNot) {
  // A built-in key that did not decode would leave verify without a key, and then every release is
  // refused, as the end of SixChecks shows.
  EXPECT_TRUE(release_key().has_value());
  const std::string good = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
  EXPECT_TRUE(decode_public_key(" " + good + "\n"));
  // The last three texts have the full 64 digits, so it is their content and not their length that
  // has to be refused.
  const std::string bad[] = {
      good.substr(2),                                                       // 31 bytes
      good + "00",                                                          // 33 bytes
      "0100000000000000000000000000000000000000000000000000000000000000",  // small order
      "0200000000000000000000000000000000000000000000000000000000000000",  // not on the curve
      "zz" + good.substr(2),
  };
  for (const auto& text : bad) EXPECT_FALSE(decode_public_key(text)) << text;
}

// ---- The signed text and the six checks ---------------------------------------

class SignedRelease : public ::testing::Test {
 protected:
  void SetUp() override {
    // libsodium has to be initialised before its other calls. sodium_init gives 0 the first time,
    // 1 when it has already run and -1 on failure, so 0 and 1 are both fine here.
    ASSERT_GE(sodium_init(), 0);
    std::array<std::uint8_t, 32> seed{};
    // A fixed seed of 1, 8, 15 and so on gives the same key pair in every run, so a failure can be
    // repeated. The last value, 31 * 7 + 1 = 218, still fits a byte.
    for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(i * 7 + 1);
    crypto_sign_seed_keypair(public_key.data(), secret_key.data(), seed.data());
  }
  // sodium_memzero is used because the compiler may drop a plain memset on memory that is not read
  // again.
  void TearDown() override { sodium_memzero(secret_key.data(), secret_key.size()); }

  // Signs exactly the bytes it is given, without trimming or layout, so a test can also sign a
  // text that does not belong to the manifest. The null argument leaves out the signature length,
  // which is fixed at 64 bytes.
  std::string sign(std::string_view text) const {
    Signature sig{};
    crypto_sign_detached(sig.data(), nullptr, as_bytes(text).data(), text.size(), secret_key.data());
    return to_hex(sig);
  }
  // Gives a field that is right in all three parts for the fixture's key. Tests make their bad
  // fields from it by changing one part, so that each refusal has one cause.
  SignatureField field_for(std::string_view text) const { return {"ed25519", key_id(public_key), sign(text)}; }
  // Goes through verify with the fixture's own public key and not release_key(), because the tests
  // need the matching secret key to sign.
  Verdict check(std::string_view version, const std::vector<DownloadView>& downloads,
                const std::optional<SignatureField>& signature) const {
    return verify(public_key, version, downloads, signature);
  }

  PublicKey public_key{};
  // libsodium keeps the 32-byte seed and the 32-byte public key together in the secret key, hence
  // 64 bytes.
  std::array<std::uint8_t, 64> secret_key{};
};

// Held as a std::string so that + can join it with literals when a test writes out an expected
// text.
const std::string label(context_label);

TEST_F(SignedRelease, TextLayout) {
  // The label is part of every signed text, so a change to it would make signatures issued before
  // the change fail.
  EXPECT_EQ(context_label.size(), 28U);
  EXPECT_EQ(signed_message(" 2.42.0 ", {}), label + "\nversion=2.42.0\n");

  // Given out of order, with outer spaces and a digest in capitals. The text must come out sorted
  // by platform, trimmed and with the digest in lower case, while the B in the url keeps its case.
  const std::vector<DownloadView> downloads{
      {"beta", " https://example.test/B.exe ", " ABCDEF01 ", 10},
      {"alpha", "https://example.test/a.zip", "00ff", 0},
  };
  EXPECT_EQ(signed_message("2.42.0", downloads),
            label +
                "\nversion=2.42.0\n"
                "alpha.url=https://example.test/a.zip\nalpha.sha256=00ff\nalpha.bytes=0\n"
                "beta.url=https://example.test/B.exe\nbeta.sha256=abcdef01\nbeta.bytes=10\n");

  // Byte order: "win" before "win_arm" before "windows"; equal names keep their order.
  const std::vector<DownloadView> close{
      {"windows", "u3", "s", 3}, {"win_arm", "u2", "s", 2}, {"win", "u1", "s", 1}, {"win", "u0", "s", 0}};
  const auto text = signed_message("1.0.0", close);
  ASSERT_TRUE(text);
  // u1 is listed before u0 under the same platform name. A sort that also compared the urls would
  // turn them round, and one that is not stable could.
  EXPECT_LT(text->find("win.url=u1"), text->find("win.url=u0"));
  EXPECT_LT(text->find("win.url=u0"), text->find("win_arm.url"));
  // In byte order '_' is 0x5f and 'd' is 0x64, so "win_arm" comes before "windows". A sort by the
  // rules of some language might ignore the underscore and place them otherwise.
  EXPECT_LT(text->find("win_arm.url"), text->find("windows.url"));
}

TEST_F(SignedRelease, FieldsThatMayNotBeSigned) {
  // The values go as plain text into lines of the form name.field=value. A line feed in a value
  // could add a line of its own and a dot in a name could blur where the name ends, so two
  // different manifests might share one signed text.
  const std::vector<std::pair<const char*, DownloadView>> cases{
      {"upper-case platform", {"Windows", "u", "s", 1}},
      {"hyphen in platform", {"win-x64", "u", "s", 1}},
      {"dot in platform", {"win.x64", "u", "s", 1}},
      {"empty platform", {"", "u", "s", 1}},
      {"line feed in url", {"windows", "https://a\nb", "s", 1}},
      {"carriage return in sha256", {"windows", "u", "ab\r", 1}},
  };
  for (const auto& [what, download] : cases) {
    EXPECT_FALSE(signed_message("2.42.0", std::vector{download})) << what;
  }
  // A line end is refused even at the very end of the version, although a plain space there is
  // merely trimmed.
  EXPECT_FALSE(signed_message("2.42.0\n", {}));
  EXPECT_FALSE(signed_message("2.4\r2.0", {}));
}

TEST_F(SignedRelease, SixChecks) {
  const std::vector<DownloadView> downloads{{"windows", "https://example.test/Setup.exe", "ABCDEF", 1234}};
  // Written out by hand, with the digest in lower case although the download has it in capitals,
  // so the signature does not depend on signed_message being right.
  const std::string text = label + "\nversion=2.42.0\nwindows.url=https://example.test/Setup.exe\n"
                                   "windows.sha256=abcdef\nwindows.bytes=1234\n";
  const SignatureField good = field_for(text);
  ASSERT_EQ(check("2.42.0", downloads, good), Verdict::verified);

  // Changes a copy and leaves good alone, so the cases do not build on each other.
  auto with = [&](auto change) {
    SignatureField f = good;
    change(f);
    return f;
  };
  const std::string upper_sig = [&] {
    std::string s = good.value;
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }();
  struct Case {
    const char* what;
    std::optional<SignatureField> field;
    Verdict expected;
  };
  // The length of the value is judged after trimming: 128 digits with two spaces before them and a
  // space and a line feed after them make 132 characters and pass, while 130 digits do not. "other
  // key id" keeps a signature that is right, so the id alone must refuse it. "other signature" is
  // well formed and made with the right key over another text, so only the cryptographic check can
  // refuse it.
  const Case cases[] = {
      {"no signature", std::nullopt, Verdict::not_verified},
      {"algorithm in other case", with([](auto& f) { f.algorithm = "Ed25519"; }), Verdict::verified},
      {"other algorithm", with([](auto& f) { f.algorithm = "ed448"; }), Verdict::not_verified},
      {"empty algorithm", with([](auto& f) { f.algorithm = ""; }), Verdict::not_verified},
      {"key id in upper case", with([](auto& f) { for (char& c : f.key) c = static_cast<char>(std::toupper(c)); }),
       Verdict::verified},
      {"other key id", with([](auto& f) { f.key = "0123456789abcdef"; }), Verdict::not_verified},
      {"key id too long", with([&](auto& f) { f.key = key_id(public_key) + "0"; }), Verdict::not_verified},
      {"signature in upper case", with([&](auto& f) { f.value = upper_sig; }), Verdict::verified},
      {"signature with surrounding spaces", with([](auto& f) { f.value = "  " + f.value + " \n"; }), Verdict::verified},
      {"126 hex digits", with([](auto& f) { f.value.resize(126); }), Verdict::not_verified},
      {"130 hex digits", with([](auto& f) { f.value += "00"; }), Verdict::not_verified},
      {"odd length", with([](auto& f) { f.value += "0"; }), Verdict::not_verified},
      {"not hexadecimal", with([](auto& f) { f.value[5] = 'g'; }), Verdict::not_verified},
      {"other signature", with([&](auto& f) { f.value = sign(text + "x"); }), Verdict::not_verified},
  };
  for (const auto& c : cases) EXPECT_EQ(check("2.42.0", downloads, c.field), c.expected) << c.what;

  // Without a usable built-in key nothing verifies.
  EXPECT_EQ(verify(std::nullopt, "2.42.0", downloads, good), Verdict::not_verified);
}

TEST_F(SignedRelease, WhatTheSignatureCovers) {
  const std::vector<DownloadView> lower{{"windows", "https://example.test/Setup.exe", "abcdef", 1234}};
  const auto signed_text = signed_message("2.42.0", lower);
  ASSERT_TRUE(signed_text);
  // Signed once and then used for each case, so that below only the manifest changes and never the
  // signature.
  const SignatureField field = field_for(*signed_text);

  struct Case {
    const char* what;
    const char* version;
    DownloadView download;
    Verdict expected;
  };
  // A difference that the signed text smooths out, such as the case of the digest or spaces around
  // the url, keeps the signature good. A difference that reaches the text breaks it: 1235 in place
  // of 1234 bytes, or a small s in the url.
  const Case cases[] = {
      {"as signed", "2.42.0", lower[0], Verdict::verified},
      {"sha256 in upper case", "2.42.0", {"windows", "https://example.test/Setup.exe", "ABCDEF", 1234}, Verdict::verified},
      {"url with surrounding spaces", "2.42.0", {"windows", " https://example.test/Setup.exe\t", "abcdef", 1234},
       Verdict::verified},
      {"url in other case", "2.42.0", {"windows", "https://example.test/setup.exe", "abcdef", 1234},
       Verdict::not_verified},
      {"other size", "2.42.0", {"windows", "https://example.test/Setup.exe", "abcdef", 1235}, Verdict::not_verified},
      {"version with trailing space", "2.42.0 ", lower[0], Verdict::verified},
      {"version with line feed", "2.42.0\n", lower[0], Verdict::not_verified},
      {"other version", "2.42.1", lower[0], Verdict::not_verified},
      {"platform renamed", "2.42.0", {"linux", "https://example.test/Setup.exe", "abcdef", 1234}, Verdict::not_verified},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.version, {c.download}, field), c.expected) << c.what;

  // An added download breaks it; so does one removed.
  auto more = lower;
  // This entry is well formed, so it is refused for changing the text and not for its own content.
  more.push_back({"linux", "u", "s", 1});
  EXPECT_EQ(check("2.42.0", more, field), Verdict::not_verified);
  EXPECT_EQ(check("2.42.0", {}, field), Verdict::not_verified);
}

// The same release signed by python3-cryptography, which builds the text on its own.
TEST_F(SignedRelease, IndependentSignerAgrees) {
  AVREL_NEEDS_LINUX_PEER("python3 with python3-cryptography");
  const char* source = std::getenv("AVREL_SOURCE_DIR");
  if (source == nullptr) GTEST_SKIP() << "AVREL_SOURCE_DIR is not set (run through ctest)";
  const std::string seed = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
  // The literals join into one JSON text, which stands between single quotes in the shell command
  // and so must not contain one itself. It has outer spaces, a digest in capitals and windows
  // before linux, so the script has to trim, lower and sort in the same way for the signature to
  // match.
  const std::string release =
      R"({"version": " 2.42.0 ", "downloads": {"windows": {"url": "https://example.test/AvrelATC-Setup.exe",)"
      R"( "sha256": "DEADBEEF00", "bytes": 987654321}, "linux": {"url": "https://example.test/a.tar.gz",)"
      R"( "sha256": "0a0b", "bytes": 0}}})";
  // With '%s' the JSON is printed as it is, and a percent sign or backslash in it would have no
  // special meaning. The release goes in through standard input and the seed as an argument.
  const std::string command = std::string("printf '%s' '") + release + "' | python3 " + source +
                              "/tests/common/manifest/sign_release.py " + seed;
  FILE* pipe = avrel::test::open_peer(command);
  ASSERT_NE(pipe, nullptr);
  std::string out;
  // fgets returns at most 255 characters at a time; joining the pieces restores any longer line.
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  ASSERT_EQ(avrel::test::close_peer(pipe), 0) << out;
  std::stringstream lines(out);
  std::string pk, kid, sig;
  // >> splits at any white space, so the three values may stand on one line or on several.
  lines >> pk >> kid >> sig;

  const auto key = decode_public_key(pk);
  ASSERT_TRUE(key);
  EXPECT_EQ(key_id(*key), kid);
  const std::vector<DownloadView> downloads{
      {"windows", "https://example.test/AvrelATC-Setup.exe", "DEADBEEF00", 987654321},
      {"linux", "https://example.test/a.tar.gz", "0a0b", 0},
  };
  EXPECT_EQ(verify(key, " 2.42.0 ", downloads, SignatureField{"ed25519", kid, sig}), Verdict::verified);
  // The same signature must fail for another version; this shows that the success above depends on
  // the text.
  EXPECT_EQ(verify(key, "2.42.1", downloads, SignatureField{"ed25519", kid, sig}), Verdict::not_verified);
}

}  // namespace
}  // namespace avrel::common::manifest_signature
