// The release check and the update download against an HTTPS stand-in of the
// maker's site: a certificate made by openssl at test time, trusted through the
// client's CA file, with the site's name sent to 127.0.0.1 through connect-to.
#include <avrel/common/manifest_signature.hpp>
#include <avrel/setup/release_check.hpp>
#include <avrel/setup/update_download.hpp>

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <sodium.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "../support/eventually.hpp"
#include "../support/scoped_env.hpp"
#include "fixture.hpp"
#include "https_standin.hpp"

namespace avrel::setup {
namespace {

namespace sig = common::manifest_signature;
using namespace self_update;
using namespace std::chrono_literals;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

constexpr std::string_view DOWNLOAD_HOST = SITE_HOST;

// JSON string text for a route table or a manifest.
[[maybe_unused]] std::string json_text(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char out[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return sig::to_hex(out);
}

TEST(UpdateDownloadNames, FolderFileNameAndErrorTexts) {
  const std::pair<std::string, std::string> folders[] = {
      {"2.42.0-beta.2", "avrelatc-update-2.42.0-beta.2"},
      {"2.42.0+build 7", "avrelatc-update-2.42.0build7"},
      {"../../etc", "avrelatc-update-....etc"},
      {"", "avrelatc-update-"},
  };
  for (const auto& [version, name] : folders) {
    EXPECT_EQ(download_folder(version, "/tmp/base"), std::filesystem::path("/tmp/base") / name) << version;
  }
  const std::pair<std::string, std::string> names[] = {
      {"https://avrelatc.ai/downloads/AvrelATC-Setup-2.42.0.exe?token=a/b#part/2", "AvrelATC-Setup-2.42.0.exe"},
      {"https://avrelatc.ai/downloads/", "AvrelATC-update"},
      {"https://avrelatc.ai/downloads/.hidden", "AvrelATC-update"},
      {"https://avrelatc.ai/downloads/%2e%2e", "2e2e"},
      {"https://avrelatc.ai/d/set up (1).exe", "setup1.exe"},
      {"https://avrelatc.ai/d/..", "AvrelATC-update"},
      {"https://avrelatc.ai/d/a_b-c.d", "a_b-c.d"},
  };
  for (const auto& [url, name] : names) EXPECT_EQ(download_file_name(url), name) << url;

  const std::pair<UpdateError, std::string> texts[] = {
      {{UpdateError::Kind::UrlNotAllowed, "http://x/y"},
       "the download address is not on avrelatc.ai over https: http://x/y"},
      {{UpdateError::Kind::DownloadFailed, "HTTP 302"}, "download failed: HTTP 302"},
      {{UpdateError::Kind::SizeMismatch, {}, 1000, 1001}, "the download is 1001 bytes, expected 1000"},
      {{UpdateError::Kind::HashMismatch, {}}, "the download's SHA-256 does not match the published one"},
      {{UpdateError::Kind::Io, "could not create /x: Permission denied"}, "could not create /x: Permission denied"},
      {{UpdateError::Kind::StartFailed, "No such file or directory"}, "could not start: No such file or directory"},
  };
  for (const auto& [error, text] : texts) EXPECT_EQ(describe_update_error(error), text);
}

TEST(UpdateDownloadCheck, SizeFirstThenTheDigestWithoutRegardToCase) {
  const std::string digest = sha256_hex("installer");
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::uint64_t expected, received;
    std::string published;
    std::optional<UpdateError::Kind> error;
  };
  const Case cases[] = {
      {9, 9, digest, std::nullopt},
      {9, 9, "  " + upper + "\n", std::nullopt},
      {9, 8, digest, UpdateError::Kind::SizeMismatch},
      {9, 10, "not even hex", UpdateError::Kind::SizeMismatch},
      {9, 9, digest.substr(1), UpdateError::Kind::HashMismatch},
      {9, 9, digest + "0", UpdateError::Kind::HashMismatch},
      {9, 9, std::string(64, '0'), UpdateError::Kind::HashMismatch},
  };
  for (const Case& c : cases) {
    const auto got = check_download(c.expected, c.published, c.received, digest);
    if (!c.error) {
      EXPECT_TRUE(got.has_value()) << c.published;
      continue;
    }
    ASSERT_FALSE(got.has_value()) << c.published;
    EXPECT_EQ(got.error().kind, *c.error);
    if (*c.error == UpdateError::Kind::SizeMismatch) {
      EXPECT_EQ(got.error().expected, c.expected);
      EXPECT_EQ(got.error().received, c.received);
    }
  }
}

TEST(StartInstaller, AFileThatCannotStartIsStartFailed) {
  ScratchDir scratch;
  const auto not_there = start_installer(scratch.path() / "no-installer.exe");
  ASSERT_FALSE(not_there.has_value());
  EXPECT_EQ(not_there.error().kind, UpdateError::Kind::StartFailed);
  EXPECT_TRUE(describe_update_error(not_there.error()).starts_with("could not start: "));
}

net::ClientConfig stand_in_client(const testing::HttpsStandIn& site, net::ClientConfig base) {
  base.connect_to = {site.connect_to()};
  base.ca_file = site.ca_file();
  base.no_proxy = true;
  return base;
}

// A file the stand-in serves, as the stand-in (a Linux program) opens it.
std::string served_path(const std::filesystem::path& file) {
#ifdef _WIN32
  return avrel::test::standin_detail::for_the_linux_side(file.string());
#else
  return file.string();
#endif
}

// The installer the stand-in serves, several progress steps long, that
// records its arguments in `record`: on Linux a script; on Windows the
// installer stand-in program (its bytes padded behind its image), told the
// record through the environment it passes on to the installer.
std::string fake_installer(const std::filesystem::path& record) {
#ifdef _WIN32
  avrel::test::put_variable("AVREL_INSTALLER_RECORD", record.string());
  std::string bytes = read_file(AVREL_INSTALLER_STANDIN);
  EXPECT_FALSE(bytes.empty()) << AVREL_INSTALLER_STANDIN;
  if (bytes.size() < 700'000) bytes.append(700'000 - bytes.size(), 'x');
  return bytes;
#else
  std::string text = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() + "'\n#";
  text.append(700'000 - text.size() - 1, 'x');
  return text + "\n";
#endif
}

class UpdateDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    installer_ = fake_installer(scratch_.path() / "args.txt");
    std::string longer = installer_ + "y";
    std::string shorter = installer_.substr(0, installer_.size() - 1);
    std::string changed = installer_;
    changed[changed.size() / 2] = 'Z';
    // Megabytes that never repeat, ending in a short stretch: a piece written
    // out of place shows in the file (the installer, mostly one letter, would
    // hide it).
    std::mt19937 random(42);
    long_.resize(5 * 1024 * 1024 + 4321);
    for (char& c : long_) c = static_cast<char>(random());
    const std::pair<std::string, std::string*> files[] = {
        {"exact", &installer_}, {"longer", &longer}, {"shorter", &shorter}, {"changed", &changed}, {"long", &long_}};
    std::string routes = "{";
    for (const auto& [name, bytes] : files) {
      write_file(scratch_.path() / "served" / name, *bytes);
      routes += fmt::format("{}: {{\"file\": {}}},", json_text("/downloads/" + name + "/AvrelATC-Setup.exe"),
                            json_text(served_path(scratch_.path() / "served" / name)));
    }
    routes += R"("/downloads/moved/AvrelATC-Setup.exe": {"status": 302, "headers": [["Location", "/downloads/exact/AvrelATC-Setup.exe"]]}})";
    site_.emplace(routes, std::string(DOWNLOAD_HOST));
    source_.client = stand_in_client(*site_, download_client());
  }

  OfferedDownload offer(std::string_view variant) const {
    return {fmt::format("https://{}/downloads/{}/AvrelATC-Setup.exe", DOWNLOAD_HOST, variant), sha256_hex(installer_),
            installer_.size()};
  }
  std::filesystem::path folder() const { return scratch_.path() / "tmp" / "avrelatc-update-2.42.0"; }

  ScratchDir scratch_;
  std::string installer_;
  std::string long_;
  std::optional<testing::HttpsStandIn> site_;
  DownloadSource source_;
};

TEST_F(UpdateDownload, ACheckedDownloadStartsTheInstallerWithItsArgument) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  const auto got = download_update(
      offer("exact"), folder(), [&](std::uint64_t received, std::uint64_t expected) {
        calls.emplace_back(received, expected);
      },
      source_);
  ASSERT_TRUE(got.has_value()) << describe_update_error(got.error());
  // In a folder made for it beside the name, the pilot's alone.
  EXPECT_EQ(got->filename(), "AvrelATC-Setup.exe");
  EXPECT_EQ(got->parent_path().parent_path(), folder().parent_path());
  EXPECT_TRUE(got->parent_path().filename().string().starts_with("avrelatc-update-2.42.0-")) << *got;
  EXPECT_EQ(got->parent_path().filename().string().size(), std::string("avrelatc-update-2.42.0-").size() + 16);
#ifndef _WIN32  // a Windows folder made by the pilot's account is the pilot's by its inherited access list
  EXPECT_EQ(std::filesystem::status(got->parent_path()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
#endif
  EXPECT_EQ(read_file(*got), installer_);

  // At least one report per 262,144 bytes, never closer together, and the last
  // one at the end with the whole count.
  const std::uint64_t size = installer_.size();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls.back(), std::make_pair(size, size));
  std::uint64_t last = 0;
  for (std::size_t i = 0; i + 1 < calls.size(); ++i) {
    EXPECT_EQ(calls[i].second, size);
    EXPECT_GE(calls[i].first - last, 262'144u) << i;
    last = calls[i].first;
  }
  EXPECT_LT(size - last, 262'144u + 65'536u);

  const std::string log = site_->log();
  EXPECT_NE(log.find("\"user-agent\": \"AvrelATC-Setup/2.41.0-beta\""), std::string::npos) << log;

  ASSERT_TRUE(start_installer(*got).has_value());
  const auto record = scratch_.path() / "args.txt";
  // The installer starts on its own (under Wine a second or more of a loaded machine).
  EXPECT_TRUE(avrel::test::eventually([&] { return !read_file(record).empty(); }));
  EXPECT_EQ(read_file(record), "/S\n");
}

TEST_F(UpdateDownload, AFailedCheckRemovesTheFileAndStartsNothing) {
  const std::uint64_t size = installer_.size();
  struct Case {
    std::string variant;
    UpdateError error;
  };
  const Case cases[] = {
      {"longer", {UpdateError::Kind::SizeMismatch, {}, size, size + 1}},
      {"shorter", {UpdateError::Kind::SizeMismatch, {}, size, size - 1}},
      {"changed", {UpdateError::Kind::HashMismatch, {}}},
      {"moved", {UpdateError::Kind::DownloadFailed, "HTTP 302"}},
      {"missing", {UpdateError::Kind::DownloadFailed, "HTTP 404"}},
  };
  for (const Case& c : cases) {
    const auto got = download_update(offer(c.variant), folder(), {}, source_);
    ASSERT_FALSE(got.has_value()) << c.variant;
    EXPECT_EQ(got.error(), c.error) << c.variant << ": " << describe_update_error(got.error());
    // Nothing half-checked stays: neither the file nor the folder made for it.
    EXPECT_TRUE(std::filesystem::is_empty(folder().parent_path())) << c.variant;
  }
  EXPECT_FALSE(std::filesystem::exists(scratch_.path() / "args.txt"));
}

// A download many times longer than what the file takes at once, its buffers
// used again and again: the file holds every piece once, in order, and its
// digest matches. One cut short by its size mid-stream, with written buffers
// still being hashed, leaves nothing behind.
TEST_F(UpdateDownload, ALongDownloadIsCheckedPieceForPiece) {
  struct Case {
    std::uint64_t offered;
    std::optional<UpdateError::Kind> error;
  };
  const Case cases[] = {{long_.size(), std::nullopt}, {long_.size() / 2, UpdateError::Kind::SizeMismatch}};
  for (const Case& c : cases) {
    const OfferedDownload offered{fmt::format("https://{}/downloads/long/AvrelATC-Setup.exe", DOWNLOAD_HOST),
                                  sha256_hex(long_), c.offered};
    const auto got = download_update(offered, folder(), {}, source_);
    if (!c.error) {
      ASSERT_TRUE(got.has_value()) << describe_update_error(got.error());
      EXPECT_TRUE(read_file(*got) == long_);
      std::filesystem::remove_all(got->parent_path());
    } else {
      ASSERT_FALSE(got.has_value()) << c.offered;
      EXPECT_EQ(got.error().kind, *c.error) << describe_update_error(got.error());
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder().parent_path())) << c.offered;
  }
}

// A link planted by another account at every path the download may use (the
// folder's name, a folder of that name with a link at the file's name, a
// dangling link): none is followed, nothing outside the download's own folder
// changes, and a download that fails its check starts nothing.
TEST_F(UpdateDownload, ALinkPlantedOnThePathIsNeverFollowed) {
#ifdef _WIN32
  // Wine lets no test program make a symbolic link to plant; there the file is
  // opened with CREATE_NEW and FILE_FLAG_OPEN_REPARSE_POINT, the same rule.
  GTEST_SKIP() << "a symbolic link cannot be planted under Wine";
#endif
  namespace fs = std::filesystem;
  const fs::path elsewhere = scratch_.path() / "elsewhere";
  write_file(elsewhere / "victim", "the pilot's own file");
  const auto snapshot = [&] {
    std::string out;
    for (const auto& e : fs::recursive_directory_iterator(elsewhere)) {
      out += e.path().string() + (e.is_symlink() ? " link" : " " + read_file(e.path())) + "\n";
    }
    return out;
  };
  struct Plant {
    std::string name;
    std::function<void()> plant;
  };
  const Plant plants[] = {
      {"the folder's name links elsewhere", [&] { fs::create_directory_symlink(elsewhere, folder()); }},
      {"the file's name in a folder of that name links to a file",
       [&] {
         fs::create_directories(folder());
         fs::create_symlink(elsewhere / "victim", folder() / "AvrelATC-Setup.exe");
       }},
      {"a dangling link at the file's name", [&] {
         fs::create_directories(folder());
         fs::create_symlink(elsewhere / "made-through-the-link", folder() / "AvrelATC-Setup.exe");
       }}};
  for (const Plant& p : plants) {
    for (const std::string variant : {"changed", "exact"}) {
      SCOPED_TRACE(p.name + ", " + variant);
      fs::remove_all(folder().parent_path());
      fs::create_directories(folder().parent_path());
      p.plant();
      const std::string before = snapshot();
      const auto got = download_update(offer(variant), folder(), {}, source_);
      EXPECT_EQ(snapshot(), before);
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder())) || fs::is_directory(fs::symlink_status(folder())));
      if (variant == "changed") {
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().kind, UpdateError::Kind::HashMismatch);
        continue;
      }
      ASSERT_TRUE(got.has_value()) << describe_update_error(got.error());
      EXPECT_NE(got->parent_path(), folder());
      EXPECT_FALSE(got->string().starts_with(elsewhere.string()));
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(*got)));
      EXPECT_FALSE(fs::is_symlink(fs::symlink_status(got->parent_path())));
      EXPECT_EQ(read_file(*got), installer_);
    }
  }
  EXPECT_FALSE(fs::exists(scratch_.path() / "args.txt"));
}

// With TMP or TEMP naming a folder that is not there, the window's folder
// query does not throw, and the download says why it cannot start.
TEST_F(UpdateDownload, NoTemporaryFolderIsASentenceNotAnEnd) {
#ifdef _WIN32
  avrel::test::ScopedEnv tmp("TMP", (scratch_.path() / "gone").string());
  avrel::test::ScopedEnv temp("TEMP", (scratch_.path() / "gone").string());
#else
  avrel::test::ScopedEnv tmpdir("TMPDIR", (scratch_.path() / "gone").string());
#endif
  EXPECT_EQ(temporary_folder(), std::filesystem::path());
  const auto got = download_update(offer("exact"), download_folder("2.42.0"), {}, source_);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, UpdateError::Kind::Io);
  EXPECT_TRUE(got.error().text.starts_with("could not find the system's temporary folder to download into"))
      << got.error().text;
  EXPECT_EQ(site_->log(), "");
}

TEST_F(UpdateDownload, RefusedAddressesAndFoldersTouchNothing) {
  OfferedDownload elsewhere = offer("exact");
  elsewhere.url = "https://avrelatc.ai.example/downloads/exact/AvrelATC-Setup.exe";
  const auto refused = download_update(elsewhere, folder(), {}, source_);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), (UpdateError{UpdateError::Kind::UrlNotAllowed, elsewhere.url}));
  EXPECT_FALSE(std::filesystem::exists(folder()));

  write_file(scratch_.path() / "blocker", "a file where the folder's parent should be");
  const auto folder_refused = download_update(offer("exact"), scratch_.path() / "blocker" / "sub", {}, source_);
  ASSERT_FALSE(folder_refused.has_value());
  EXPECT_EQ(folder_refused.error().kind, UpdateError::Kind::Io);
  EXPECT_TRUE(folder_refused.error().text.starts_with("could not create " + (scratch_.path() / "blocker").string()))
      << folder_refused.error().text;
  EXPECT_EQ(site_->log(), "");  // nothing was asked of the site
}

#ifdef _WIN32
// An Ed25519 key pair made by libsodium: a Windows test program cannot start
// the openssl command (Ed25519 signatures are deterministic, so the release's
// signature is the one openssl would make with the same key).
struct Signer {
  explicit Signer(const std::filesystem::path&) {
    EXPECT_EQ(crypto_sign_keypair(public_key.data(), secret_key_), 0);
  }
  std::string sign(std::string_view version, const std::vector<sig::DownloadView>& downloads) const {
    const auto message = sig::signed_message(version, downloads);
    EXPECT_TRUE(message.has_value());
    const std::string text = message.value_or("");
    std::uint8_t signature[crypto_sign_BYTES];
    EXPECT_EQ(crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                   secret_key_),
              0);
    return sig::to_hex(std::span<const std::uint8_t>(signature, crypto_sign_BYTES));
  }
  sig::PublicKey public_key{};
  unsigned char secret_key_[crypto_sign_SECRETKEYBYTES] = {};
};
#else
// An Ed25519 key pair made by the openssl command: an independent signer.
struct Signer {
  explicit Signer(const std::filesystem::path& dir) : dir_(dir) {
    const std::string key = (dir / "release.pem").string();
    const std::string pub = (dir / "release.der").string();
    EXPECT_EQ(testing::run_quietly({"openssl", "genpkey", "-algorithm", "ed25519", "-out", key}), 0);
    EXPECT_EQ(testing::run_quietly({"openssl", "pkey", "-in", key, "-pubout", "-outform", "DER", "-out", pub}), 0);
    const std::string der = read_file(pub);
    EXPECT_EQ(der.size(), 44u);  // the SubjectPublicKeyInfo prefix and the 32 raw bytes
    if (der.size() == 44) std::copy(der.end() - 32, der.end(), public_key.begin());
  }
  // The signature's hexadecimal text over the signed message of the release.
  std::string sign(std::string_view version, const std::vector<sig::DownloadView>& downloads) const {
    const auto message = sig::signed_message(version, downloads);
    EXPECT_TRUE(message.has_value());
    write_file(dir_ / "message", message.value_or(""));
    EXPECT_EQ(testing::run_quietly({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", (dir_ / "release.pem").string(),
                                    "-in", (dir_ / "message").string(), "-out", (dir_ / "signature").string()}),
              0);
    return sig::to_hex(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(read_file(dir_ / "signature").data()), 64));
  }
  std::filesystem::path dir_;
  sig::PublicKey public_key{};
};
#endif

TEST(ReleaseCheck, OutcomesFromTheSiteAndTheWholeHandOff) {
  ScratchDir scratch;
  const std::string installer = fake_installer(scratch.path() / "args.txt");
  write_file(scratch.path() / "installer", installer);
  const std::string digest = sha256_hex(installer);
  std::string mixed = digest;
  for (std::size_t i = 0; i < mixed.size(); i += 2) mixed[i] = static_cast<char>(std::toupper(mixed[i]));
  const std::string url = fmt::format("https://{}/downloads/AvrelATC-Setup-2.42.0.exe", DOWNLOAD_HOST);

  Signer signer(scratch.path());
  const std::vector<sig::DownloadView> entries{{std::string(PLATFORM_NAME), url, mixed, installer.size()}};
  const std::string downloads = fmt::format(R"({{{}: {{"url": {}, "sha256": {}, "bytes": {}}}}})",
                                            json_text(PLATFORM_NAME), json_text(url), json_text(mixed), installer.size());
  const auto manifest = [&](std::string_view version, std::string_view signature) {
    return fmt::format(R"({{"avrelatc": {{"version": {}, "page": "https://{}/releases/2.42", "downloads": {}{}}}}})",
                       json_text(version), DOWNLOAD_HOST, downloads, signature);
  };
  const std::string signed_block = fmt::format(R"(, "signature": {{"algorithm": "ed25519", "key": {}, "value": {}}})",
                                               json_text(sig::key_id(signer.public_key)),
                                               json_text(signer.sign("2.42.0", entries)));
  struct Route {
    std::string path;
    std::string answer;  // the stand-in's route value
  };
  const auto body = [](const std::string& text) { return fmt::format(R"({{"body": {}}})", json_text(text)); };
  const std::string signed_manifest = manifest("2.42.0", signed_block);
  // The running version itself, signed: up to date.
  const std::string same_manifest = manifest(
      "v2.41.0-beta", fmt::format(R"(, "signature": {{"algorithm": "ed25519", "key": {}, "value": {}}})",
                                  json_text(sig::key_id(signer.public_key)), json_text(signer.sign("v2.41.0-beta", entries))));
  const std::string routes = fmt::format(
      R"({{"/signed/downloads/latest.json": {}, "/unsigned/downloads/latest.json": {},
          "/same/downloads/latest.json": {}, "/twice/downloads/latest.json": {},
          "/slow/downloads/latest.json": {{"delay_ms": 1500, "body": {}}},
          "/broken/downloads/latest.json": {{"status": 500, "body": {}}},
          "/html/downloads/latest.json": {}, "/huge/downloads/latest.json": {},
          "/hop/0": {}, "/downloads/AvrelATC-Setup-2.42.0.exe": {{"file": {}}},
          "/ten/downloads/latest.json": {{"status": 302, "headers": [["Location", "/hop/9"]]}},
          "/eleven/downloads/latest.json": {{"status": 302, "headers": [["Location", "/hop/10"]]}}}})",
      body(signed_manifest), body(manifest("2.42.0", "")), body(same_manifest),
      body(R"({"avrelatc": {"version": "2.42.0", "version": "2.43.0"}})"), json_text(signed_manifest),
      json_text(signed_manifest), body("<!DOCTYPE html><html><body>Sign in to the hotel's network</body></html>"),
      body(std::string(1024 * 1024 + 1, ' ')), body(signed_manifest),
      json_text(served_path(scratch.path() / "installer")));
  testing::HttpsStandIn site(routes, std::string(DOWNLOAD_HOST));

  ReleaseSource source;
  source.key = signer.public_key;
  source.platform = std::string(PLATFORM_NAME);
  net::ClientConfig quick = manifest_client();
  quick.read_limit = 700ms;  // the answer's limit, shortened so a slow site is quick to show
  const auto check = [&](std::string_view prefix) {
    ReleaseSource s = source;
    s.manifest_url = fmt::format("https://{}/{}/downloads/latest.json", DOWNLOAD_HOST, prefix);
    s.client = stand_in_client(site, prefix == "slow" ? quick : manifest_client());
    return fetch_manifest(s);
  };

  // Each failure says which kind it is; an unsigned manifest offers nothing,
  // its version no more than its page.
  using Why = Unreachable::Why;
  const std::pair<std::string, CheckOutcome> cases[] = {
      {"unsigned", Unreachable{Why::unverified}},
      {"same", UpToDate{}},
      {"twice", Unreachable{Why::not_a_manifest}},
      {"html", Unreachable{Why::not_a_manifest}},
      {"huge", Unreachable{Why::too_large}},
      {"slow", Unreachable{Why::no_answer}},
      {"broken", Unreachable{Why::status, 500}},
      {"eleven", Unreachable{Why::no_answer}},
      {"nowhere", Unreachable{Why::status, 404}},
  };
  for (const auto& [prefix, outcome] : cases) EXPECT_EQ(check(prefix), outcome) << prefix;

  // Signed, also at the end of ten redirects: the offer carries the download
  // with its digest in lower case.
  for (const std::string prefix : {"signed", "ten"}) {
    const CheckOutcome got = check(prefix);
    ASSERT_TRUE(std::holds_alternative<Available>(got)) << prefix << " gave outcome " << got.index();
    const UpdateOffer& offer = std::get<Available>(got).offer;
    ASSERT_TRUE(offer.download.has_value()) << prefix;
    EXPECT_EQ(*offer.download, (OfferedDownload{url, digest, installer.size()})) << prefix;
  }
  EXPECT_NE(site.log().find("\"user-agent\": \"AvrelATC-Setup/2.41.0-beta\""), std::string::npos);

  // The whole hand-off: the offered download, checked, then the installer.
  const auto offer = std::get<Available>(check("signed")).offer;
  DownloadSource from{std::string(DOWNLOAD_HOST), stand_in_client(site, download_client())};
  const auto file = download_update(*offer.download, download_folder(offer.version, scratch.path()), {}, from);
  ASSERT_TRUE(file.has_value()) << describe_update_error(file.error());
  ASSERT_TRUE(start_installer(*file).has_value());
  EXPECT_TRUE(avrel::test::eventually([&] { return !read_file(scratch.path() / "args.txt").empty(); }));
  EXPECT_EQ(read_file(scratch.path() / "args.txt"), "/S\n");
}

}  // namespace
}  // namespace avrel::setup
