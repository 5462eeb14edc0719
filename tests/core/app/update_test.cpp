/*
 * Tests the update check at three depths: the decision on a manifest body alone, the check task
 * with canned fetch results, and the same task over HTTP against a local Python server. One helper
 * signs manifests in memory with a fixed test key, so a case states only what differs from an
 * acceptable release. The task cases go through one runner that drives the coroutine to its end
 * and hands back the offer, the status callbacks, the requests and the log lines. Expectations are
 * written for a running version of 2.41.0-beta, so a new version number means revisiting the
 * tables.
 */
#include <cstdio>
#include <map>

#include "avrel/core/app/update.hpp"  // before Asio's own headers: see the note there

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>

#include "avrel/common/log.hpp"

// The cases below name only the manifest options they change.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace avrel::core::update {
namespace {

namespace logging = common::logging;
using common::manifest_signature::DownloadView;

// Raw JSON spliced unparsed into the manifest text, so a case can put a plain string or an
// incomplete object in its place. It does not name its platform, which lets the Linux cases reuse
// it.
const std::string windows_entry =
    R"({"url": "https://example.test/AvrelATC-Setup.exe", "sha256": "ABCDEF0123", "bytes": 4096})";

// Builds manifests signed with a test key, the way the release signer does.
class SignedManifests {
 public:
  SignedManifests() {
    // sodium_init returns 1 when the library is already initialised, as it is from the second
    // instance on, so only a negative result is a failure.
    EXPECT_GE(sodium_init(), 0);
    std::array<std::uint8_t, 32> seed{};
    // A fixed seed gives the same key pair on each run, and Ed25519 signatures are deterministic,
    // so the manifests are repeatable too.
    seed.fill(0x5a);
    crypto_sign_seed_keypair(public_key.data(), secret_key_.data(), seed.data());
  }
  ~SignedManifests() { sodium_memzero(secret_key_.data(), secret_key_.size()); }

  struct Options {
    std::string version = "2.42.0";
    std::optional<std::string> display;
    // The map iterates in key order, so the JSON text and the signed views list the platforms in
    // the same order however a case writes them.
    std::map<std::string, std::string> downloads{{"windows", windows_entry}};  // platform -> JSON value
    // Holds the whole member with its trailing comma, so that an empty text removes it and still
    // leaves valid JSON.
    std::string schema = R"("schema": 1, )";
    bool sign = true;
  };

  // Builds the release object first, signs the version and the download views, then wraps it all
  // under the schema. The display text is not handed to the signing step, so the signature does
  // not cover it.
  std::string manifest(const Options& o) const {
    std::string downloads = "{";
    std::vector<DownloadView> views;
    for (const auto& [platform, value] : o.downloads) {
      // The text starts as a lone brace, so a length above 1 means an entry is already there and
      // needs a comma after it.
      if (downloads.size() > 1) downloads += ", ";
      downloads += '"' + platform + "\": " + value;
      // Reads each value back through the production parser, inside a small release with one
      // download, so that what is signed is what the reader makes of it. A value that gives no
      // view stays in the manifest text but is left out of the signed message.
      if (auto r = common::manifest::read_release(R"({"version": "x", "downloads": {"p": )" + value + "}}");
          r && common::manifest::download_views(*r) && !common::manifest::download_views(*r)->empty()) {
        auto v = common::manifest::download_views(*r)->front();
        // The view was parsed under the placeholder platform "p"; the real name has to replace it
        // before signing or the signature would not match the manifest.
        v.platform = platform;
        views.push_back(v);
      }
    }
    downloads += "}";
    std::string release = "{\"version\": \"" + o.version + "\", \"downloads\": " + downloads;
    if (o.display) release += ", \"display\": \"" + *o.display + "\"";
    if (o.sign) {
      // The version is signed exactly as written, with any leading v or spaces, because the same
      // text goes into the JSON.
      const auto text = common::manifest_signature::signed_message(o.version, views);
      EXPECT_TRUE(text);
      common::manifest_signature::Signature sig{};
      // The length output may be null because a detached Ed25519 signature is always 64 bytes.
      crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(text->data()), text->size(),
                           secret_key_.data());
      release += R"(, "signature": {"algorithm": "ed25519", "key": ")" +
                 common::manifest_signature::key_id(public_key) + R"(", "value": ")" +
                 common::manifest_signature::to_hex(sig) + "\"}";
    }
    release += "}";
    return "{" + o.schema + "\"avrelatc\": " + release + "}";
  }

  PublicKey public_key{};

 private:
  std::array<std::uint8_t, 64> secret_key_{};
};

TEST(EvaluateManifest, OffersOnlyNewerSignedWindowsReleases) {
  const SignedManifests m;
  using O = SignedManifests::Options;
  struct Case {
    const char* what;
    O options;
    // Compared as a whole, version and display together. Where a case gives no usable display, the
    // version text stands in for it.
    std::optional<UpdateOffer> offer;
    bool signature_line;  // "not signed by the release key" at debug level
  };
  // Exactly at the display limit. One byte more makes the offer fall back to the version; the text
  // is not cut to fit.
  const std::string forty(40, 'd');
  // The versions rank alpha, beta, beta.2, rc, then the plain release, so against 2.41.0-beta only
  // the last three of these give an offer. A version without exactly three numeric parts gives
  // none, even when it is signed.
  const Case cases[] = {
      {"release outranks its pre-release", O{.version = "2.41.0"}, UpdateOffer{"2.41.0", "2.41.0"}, false},
      {"same pre-release", O{.version = "2.41.0-beta"}, std::nullopt, false},
      {"older pre-release", O{.version = "2.41.0-alpha"}, std::nullopt, false},
      {"more identifiers", O{.version = "2.41.0-beta.2"}, UpdateOffer{"2.41.0-beta.2", "2.41.0-beta.2"}, false},
      {"later pre-release", O{.version = "2.41.0-rc"}, UpdateOffer{"2.41.0-rc", "2.41.0-rc"}, false},
      {"leading v kept in the offer", O{.version = "v2.42.0"}, UpdateOffer{"v2.42.0", "v2.42.0"}, false},
      {"spaces kept in the offer", O{.version = " 2.42.0 "}, UpdateOffer{" 2.42.0 ", " 2.42.0 "}, false},
      {"build metadata", O{.version = "2.42.0+build.7"}, UpdateOffer{"2.42.0+build.7", "2.42.0+build.7"}, false},
      {"two parts", O{.version = "2.42"}, std::nullopt, false},
      {"four parts", O{.version = "2.42.0.1"}, std::nullopt, false},
      {"schema 2", O{.schema = R"("schema": 2, )"}, std::nullopt, false},
      {"no schema", O{.schema = ""}, std::nullopt, false},
      {"no windows download", O{.downloads = {{"linux", windows_entry}}}, std::nullopt, false},
      {"windows as text", O{.downloads = {{"windows", R"("https://example.test/x.exe")"}}}, std::nullopt, false},
      {"second platform without sha256",
       O{.downloads = {{"windows", windows_entry}, {"linux", R"({"url": "u", "bytes": 1})"}}}, std::nullopt, true},
      {"unsigned", O{.sign = false}, std::nullopt, true},
      {"display trimmed", O{.display = "  AvrelATC 2.42  "}, UpdateOffer{"2.42.0", "AvrelATC 2.42"}, false},
      {"display of 40 bytes", O{.display = forty}, UpdateOffer{"2.42.0", forty}, false},
      {"display of 41 bytes", O{.display = forty + "d"}, UpdateOffer{"2.42.0", "2.42.0"}, false},
      {"display of spaces", O{.display = "    "}, UpdateOffer{"2.42.0", "2.42.0"}, false},
  };
  for (const auto& c : cases) {
    // A new capture for each case keeps the counts below from including lines logged by earlier
    // cases.
    logging::Capture capture;
    const std::string body = m.manifest(c.options);
    EXPECT_EQ(evaluate_manifest(body, running_version, platform_key, m.public_key), c.offer) << c.what << "\n" << body;
    EXPECT_EQ(capture.count(logging::Level::debug, "release manifest not signed by the release key — ignored"),
              c.signature_line ? 1U : 0U)
        << c.what;
    EXPECT_EQ(capture.count(logging::Level::info, ""), 0U) << c.what;
  }
}

TEST(EvaluateManifest, KeyAndBodyProblems) {
  const SignedManifests m;
  const std::string good = m.manifest({});
  // The same body must be accepted first; otherwise the refusals below could pass for a reason
  // unrelated to the key.
  ASSERT_TRUE(evaluate_manifest(good, running_version, platform_key, m.public_key));
  // Another key, no key at all, and the built-in key (whose signer is not this test).
  const auto other = common::manifest_signature::decode_public_key(
      "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  EXPECT_FALSE(evaluate_manifest(good, running_version, platform_key, other));
  // Having no key refuses the manifest; it does not switch the signature check off.
  EXPECT_FALSE(evaluate_manifest(good, running_version, platform_key, std::nullopt));
  EXPECT_FALSE(evaluate_manifest(good, running_version, platform_key));
  // The running version is parsed too; a body that is not a manifest offers nothing.
  EXPECT_FALSE(evaluate_manifest(good, "not a version", platform_key, m.public_key));
  // Covers text that is not JSON, JSON of the wrong type, and a well-formed manifest whose release
  // is null.
  for (const char* body : {"", "null", "{", "[1]", "<html>404</html>", R"({"schema": 1, "avrelatc": null})"}) {
    EXPECT_FALSE(evaluate_manifest(body, running_version, platform_key, m.public_key)) << body;
  }
}

TEST(ReadOptionalRecords, NullGivesNone) {
  // The result has two layers: the outer one says whether the text could be read, the inner one
  // whether there was a record. A null, even with spaces around it, is a successful read of no
  // record.
  EXPECT_EQ(read_release(" null ").value(), std::nullopt);
  EXPECT_EQ(read_release(R"({"version": "1.0.0"})").value()->version, "1.0.0");
  // Text after the null is a read error, and so is an object without a version.
  EXPECT_FALSE(read_release("null x"));
  EXPECT_FALSE(read_release("{}"));
  EXPECT_EQ(read_signature_field("null").value(), std::nullopt);
  EXPECT_EQ(read_signature_field(R"({"key": "k"})").value()->key, "k");
}

TEST(Offer, SetOnceAndCopiedIntoTheStatus) {
  OfferCell cell;
  ipc::CoreStatus status;
  fill_status(status, cell.get());
  EXPECT_FALSE(status.update_available);
  EXPECT_FALSE(status.update_display);
  EXPECT_TRUE(cell.publish({"2.42.0", "AvrelATC 2.42"}));
  // The first offer stays for the life of the cell: publish returns false for the second, and the
  // status filled afterwards still shows 2.42.0.
  EXPECT_FALSE(cell.publish({"2.43.0", "later"}));  // dropped
  fill_status(status, cell.get());
  EXPECT_EQ(status.update_available, "2.42.0");
  EXPECT_EQ(status.update_display, "AvrelATC 2.42");
  EXPECT_EQ(user_agent("avrelatc.ai"), "AvrelATC/2.41.0-beta (+avrelatc.ai)");
}

// ---- The check task ----------------------------------------------------------

struct TaskOutcome {
  std::optional<UpdateOffer> offer;
  // Counts calls of the callback handed to the task, which stands for pushing a new status.
  int status_publications = 0;
  std::vector<logging::CapturedEvent> events;
  std::vector<FetchRequest> requests;
};

// Runs one check on an io_context of its own. The cell, the capture and the result are locals that
// the task refers to, which works because run() comes back before any of them goes out of scope.
TaskOutcome run_check(CheckConfig config, ManifestFetcher fetch) {
  TaskOutcome out;
  OfferCell cell;
  logging::Capture capture;
  asio::io_context io;
  auto recording = [&out, fetch = std::move(fetch)](FetchRequest r)
      -> asio::awaitable<std::expected<FetchedManifest, FetchFailure>> {
    // Recorded before the fetch is awaited, so a request that ends in failure is counted as well.
    out.requests.push_back(r);
    co_return co_await fetch(std::move(r));
  };
  asio::co_spawn(io, check_for_update(std::move(config), recording, cell, [&] { ++out.status_publications; }),
                 asio::detached);
  // Blocks until the context has no work left, so the cell and the events read next are final.
  io.run();
  out.offer = cell.get();
  out.events = capture.events();
  return out;
}

ManifestFetcher answer(std::expected<FetchedManifest, FetchFailure> result) {
  // The result lives in the closure, not in the coroutine frame, so the fetcher object has to
  // outlive the awaited call. The wrapper in run_check holds it that long.
  return [result](FetchRequest) -> asio::awaitable<std::expected<FetchedManifest, FetchFailure>> {
    co_return result;
  };
}

TEST(CheckForUpdate, OutcomesAndTheirLogLines) {
  const SignedManifests m;
  CheckConfig config;
  config.delay = std::chrono::milliseconds(0);
  config.site = "https://updates.example.test";
  config.site_host = "updates.example.test";
  config.release_key = m.public_key;

  using Fetched = std::expected<FetchedManifest, FetchFailure>;
  struct Case {
    const char* what;
    Fetched fetched;
    std::optional<std::string> offered_version;
    // Compared in full, so an extra line fails the case just as a missing one does.
    std::vector<std::string> debug_messages;  // the debug lines expected, in order
    const char* debug_field;                  // a text in the first one's fields
  };
  // An unsigned release logs two lines, the refusal and then "up to date". A 200 whose body was
  // not read logs nothing from the update check.
  const Case cases[] = {
      {"signed newer release", FetchedManifest{200, m.manifest({})}, "2.42.0", {}, ""},
      {"any 2xx status", FetchedManifest{203, m.manifest({})}, "2.42.0", {}, ""},
      {"up to date", FetchedManifest{200, m.manifest({.version = "2.41.0-beta"})}, std::nullopt,
       {"AvrelATC is up to date"}, ""},
      {"unsigned", FetchedManifest{200, m.manifest({.sign = false})}, std::nullopt,
       {"release manifest not signed by the release key — ignored", "AvrelATC is up to date"}, "version=2.42.0"},
      {"404", FetchedManifest{404, std::nullopt}, std::nullopt, {"no release manifest"}, "status=404"},
      {"body not read", FetchedManifest{200, std::nullopt}, std::nullopt, {}, ""},
      {"unreachable", std::unexpected(FetchFailure{FetchFailure::Kind::request, "Timeout was reached"}), std::nullopt,
       {"release manifest unreachable"}, "Timeout was reached"},
      {"no client", std::unexpected(FetchFailure{FetchFailure::Kind::client, "no TLS"}), std::nullopt,
       {"update check skipped"}, "no TLS"},
  };
  for (const auto& c : cases) {
    const auto out = run_check(config, answer(c.fetched));
    // Exactly one request in each case, so a failed fetch is not retried. It is an ASSERT because
    // the next lines index the vector.
    ASSERT_EQ(out.requests.size(), 1U) << c.what;
    EXPECT_EQ(out.requests[0].url, "https://updates.example.test/downloads/latest.json");
    EXPECT_EQ(out.requests[0].user_agent, "AvrelATC/2.41.0-beta (+updates.example.test)");
    // The config above sets no limit, so this pins the default.
    EXPECT_EQ(out.requests[0].limit, std::chrono::milliseconds(8000));

    EXPECT_EQ(out.offer ? std::optional(out.offer->version) : std::nullopt, c.offered_version) << c.what;
    EXPECT_EQ(out.status_publications, c.offered_version ? 1 : 0) << c.what;
    std::vector<logging::CapturedEvent> debug, info_or_more;
    for (const auto& e : out.events) {
      // Other code may log while the check runs; only the update check's own lines are judged.
      if (e.target != "AvrelCore::update") continue;
      (e.level == logging::Level::debug ? debug : info_or_more).push_back(e);
    }
    if (c.offered_version) {
      ASSERT_EQ(info_or_more.size(), 1U) << c.what;
      EXPECT_EQ(info_or_more[0].level, logging::Level::info);
      EXPECT_EQ(info_or_more[0].message, "a newer AvrelATC is available — AvrelATC Setup installs it");
      EXPECT_EQ(info_or_more[0].category, logging::LogCategory::session);
      EXPECT_NE(info_or_more[0].fields.find("2.41.0-beta"), std::string::npos) << info_or_more[0].fields;
    } else {
      // The streamed text is evaluated only when the expectation fails, that is when the vector
      // has an element, so front() is not called on an empty one.
      EXPECT_TRUE(info_or_more.empty()) << c.what << ": " << info_or_more.front().line;  // silent at info level
    }
    ASSERT_EQ(debug.size(), c.debug_messages.size()) << c.what;
    for (std::size_t i = 0; i < debug.size(); ++i) {
      EXPECT_EQ(debug[i].message, c.debug_messages[i]) << c.what;
      EXPECT_EQ(debug[i].category, logging::LogCategory::net) << c.what;
    }
    if (!debug.empty()) {
      EXPECT_NE(debug[0].fields.find(c.debug_field), std::string::npos) << c.what << ": " << debug[0].fields;
    }
  }
}

// ---- Against a local stand-in of the web site, over the real HTTP client ------

class ManifestSite : public ::testing::Test {
 protected:
  // Starts one server for the whole suite and reads three lines from it: process id, public key,
  // port. An early return leaves the key empty or the port 0, which SetUp reports as a failure.
  static void SetUpTestSuite() {
    const char* source = std::getenv("AVREL_SOURCE_DIR");
    if (source == nullptr) return;
    // exec replaces the shell that popen starts with Python itself, so no shell is left between
    // this process and the server.
    const std::string command =
        std::string("exec python3 ") + source + "/tests/core/app/manifest_server.py " + std::string(64, '3');
    pipe_ = popen(command.c_str(), "r");
    if (pipe_ == nullptr) return;
    char line[256];
    // Blocks until the server has printed a line, so no test can run before the port is known.
    if (std::fgets(line, sizeof line, pipe_) == nullptr) return;
    pid_ = std::atoi(line);
    if (std::fgets(line, sizeof line, pipe_) == nullptr) return;
    // fgets keeps the newline, so the decoder receives it after the key's digits; atoi just stops
    // at it.
    key_ = common::manifest_signature::decode_public_key(line);
    if (std::fgets(line, sizeof line, pipe_) == nullptr) return;
    port_ = std::atoi(line);
  }
  static void TearDownTestSuite() {
    if (pipe_ == nullptr) return;
    // The signal must come before pclose, which waits for the child to exit. The check on the id
    // matters because kill with 0 signals the whole process group.
    if (pid_ > 0) ::kill(pid_, SIGTERM);  // it would otherwise serve on until its own 60 s end
    pclose(pipe_);
    pipe_ = nullptr;
  }
  void SetUp() override {
    // Without the variable the tests are skipped; with it, a server that did not come up is a
    // failure.
    if (std::getenv("AVREL_SOURCE_DIR") == nullptr) GTEST_SKIP() << "AVREL_SOURCE_DIR is not set (run through ctest)";
    ASSERT_TRUE(key_) << "the stand-in server did not start";
    ASSERT_GT(port_, 0);
  }
  static CheckConfig config_for(const std::string& site) {
    CheckConfig c;
    c.delay = std::chrono::milliseconds(0);
    c.site = "http://127.0.0.1:" + std::to_string(port_) + "/" + site;
    c.site_host = "127.0.0.1";
    c.release_key = key_;
    return c;
  }
  // Static because the suite-level functions have no fixture object, and each test gets a new one.
  static inline FILE* pipe_ = nullptr;
  static inline std::optional<PublicKey> key_;
  static inline int port_ = 0;
  static inline pid_t pid_ = 0;
};

TEST_F(ManifestSite, SignedManifestBecomesTheStatusOffer) {
  const auto out = run_check(config_for("signed"), http_fetcher(true));
  ASSERT_TRUE(out.offer);
  ipc::CoreStatus status;
  fill_status(status, out.offer);
  EXPECT_EQ(status.update_available, "2.42.0");
  EXPECT_EQ(status.update_display, "AvrelATC 2.42");
  EXPECT_EQ(out.status_publications, 1);
}

TEST_F(ManifestSite, FailuresMakeNoOfferAndNoInfoLine) {
  struct Case {
    const char* site;
    // The slow site gets 500 ms so that the time limit, not the server, ends the request, and the
    // test stays short.
    std::chrono::milliseconds limit;
    const char* debug_message;
  };
  const Case cases[] = {
      {"missing", std::chrono::milliseconds(8000), "no release manifest"},
      {"slow", std::chrono::milliseconds(500), "release manifest unreachable"},
      {"unsigned", std::chrono::milliseconds(8000), "release manifest not signed by the release key — ignored"},
      {"schema2", std::chrono::milliseconds(8000), "AvrelATC is up to date"},
      {"nowindows", std::chrono::milliseconds(8000), "AvrelATC is up to date"},
  };
  for (const auto& c : cases) {
    auto config = config_for(c.site);
    config.limit = c.limit;
    const auto out = run_check(config, http_fetcher(true));
    EXPECT_FALSE(out.offer) << c.site;
    EXPECT_EQ(out.status_publications, 0) << c.site;
    // One matching line is enough here, since a case such as "unsigned" logs a second one. The
    // level check still applies to each line from the update check.
    bool found = false;
    for (const auto& e : out.events) {
      if (e.target != "AvrelCore::update") continue;
      EXPECT_EQ(e.level, logging::Level::debug) << c.site << ": " << e.line;
      found = found || e.message == c.debug_message;
    }
    EXPECT_TRUE(found) << c.site << " should log " << c.debug_message;
  }
}

}  // namespace
}  // namespace avrel::core::update
