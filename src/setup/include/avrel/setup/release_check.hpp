#pragma once
// The signed release manifest as the setup program reads it, the signature
// verdict over its downloads, and what the window is offered.

#include <avrel/common/manifest_signature.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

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

// An offer when the release is newer than the own version and has a link;
// a download only under a valid signature and a usable entry.
std::optional<UpdateOffer> evaluate_release(const Release& release, std::string_view own_version,
                                            std::string_view platform,
                                            const std::optional<common::manifest_signature::PublicKey>& key,
                                            std::string_view site_host);

}  // namespace avrel::setup::self_update
