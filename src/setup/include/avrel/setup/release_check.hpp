#pragma once
// The signed release manifest as the setup program reads it, the signature
// verdict over its downloads, and what the window is offered.

#include <avrel/common/manifest_signature.hpp>
#include <avrel/setup/build_info.hpp>
#include <avrel/setup/http_get.hpp>
#include <avrel/setup/self_update.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace avrel::setup::self_update {

struct Download {
  std::string url;
  std::optional<std::string> sha256;
  std::optional<std::uint64_t> bytes;
  friend bool operator==(const Download&, const Download&) = default;
};

struct Signature {
  std::string algorithm;
  std::string key;
  std::string value;
  friend bool operator==(const Signature&, const Signature&) = default;
};

struct Release {
  std::string version;
  std::optional<std::string> display;
  std::optional<std::string> notes;
  std::optional<std::string> page;
  // Platform name to its download; none for a platform listed as null.
  std::map<std::string, std::optional<Download>, std::less<>> downloads;
  std::optional<Signature> signature;
  friend bool operator==(const Release&, const Release&) = default;
};

enum class SignatureVerdict { Unsigned, UnsupportedAlgorithm, UnknownKey, Malformed, Invalid, Valid };

struct OfferedDownload {
  std::string url;
  std::string sha256;  // trimmed, lower case, 64 hexadecimal digits
  std::uint64_t bytes = 0;
  friend bool operator==(const OfferedDownload&, const OfferedDownload&) = default;
};

struct UpdateOffer {
  std::string version;
  std::string display;
  std::string page;
  std::optional<OfferedDownload> download;
  friend bool operator==(const UpdateOffer&, const UpdateOffer&) = default;
};

// The `avrelatc` release of a manifest body; none when the body is not one
// JSON object of that shape (a key twice, trailing text, a wrong type).
std::optional<Release> parse_manifest(std::string_view body);

SignatureVerdict verify_release_signature(const Release& release,
                                          const common::manifest_signature::PublicKey& key);

// An offer when the release verifies under the key, is newer than the own
// version and has a link; a download only with a usable entry.
std::optional<UpdateOffer> evaluate_release(const Release& release, std::string_view own_version,
                                            std::string_view platform,
                                            const std::optional<common::manifest_signature::PublicKey>& key,
                                            std::string_view site_host);

// The outcome of one release check. `UpToDate` also stands for a newer
// release that offers nothing usable; `Unreachable` says which kind of
// failure kept the check from an answer it can trust.
struct UpToDate {
  friend bool operator==(const UpToDate&, const UpToDate&) = default;
};
struct Available {
  UpdateOffer offer;
  friend bool operator==(const Available&, const Available&) = default;
};
struct Unreachable {
  enum class Why : std::uint8_t {
    no_answer,       // no connection, TLS, the answer's time limit, too many redirects
    broke_off,       // the body broke off or took longer than its limit
    status,          // an answer other than 2xx (`status`)
    too_large,       // more than a release list can be
    not_a_manifest,  // not the release list's JSON (an HTML page, ...)
    unverified,      // the release list does not verify under the release key
  };
  Why why = Why::no_answer;
  std::uint16_t status = 0;
  friend bool operator==(const Unreachable&, const Unreachable&) = default;
};
using CheckOutcome = std::variant<UpToDate, Available, Unreachable>;

// The manifest's client: 8 s to connect, 8 s for the answer, 8 s for the
// whole body, at most 10 redirects.
net::ClientConfig manifest_client();

// Where the check looks and what it compares with; the defaults are this
// build's. Tests name a stand-in site through `client`.
struct ReleaseSource {
  std::string site_host{SITE_HOST};
  std::string own_version{OWN_VERSION};
  std::string platform{PLATFORM_NAME};
  std::optional<common::manifest_signature::PublicKey> key = common::manifest_signature::release_key();
  net::ClientConfig client = manifest_client();
  // Replaces https://<site_host>/downloads/latest.json, for tests that serve
  // several manifests from one stand-in.
  std::optional<std::string> manifest_url;
};

// GETs https://<site>/downloads/latest.json and evaluates its release.
// Blocking; for a worker thread.
CheckOutcome fetch_manifest(const ReleaseSource& source = {});

}  // namespace avrel::setup::self_update
