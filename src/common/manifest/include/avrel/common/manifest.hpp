#pragma once
// The release manifest (downloads/latest.json) as read by the update check and
// the setup program: the document, the release it names under "avrelatc", and
// the release's signature block. Reading only checks the shape; whether a
// release is trusted is the signature check's business.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "avrel/common/json/error.hpp"
#include "avrel/common/json/value.hpp"
#include "avrel/common/manifest_signature.hpp"

namespace avrel::common::manifest {

using manifest_signature::DownloadView;
using manifest_signature::SignatureField;

struct Release {
  std::string version;
  std::optional<std::string> display;
  // Platform name to the entry as the manifest gives it, in key byte order.
  std::map<std::string, json::Value, std::less<>> downloads;
  std::optional<SignatureField> signature;

  bool operator==(const Release&) const = default;
};

struct Manifest {
  std::uint32_t schema = 0;
  std::optional<Release> avrelatc;

  bool operator==(const Manifest&) const = default;
};

// Whole texts; failures carry the line and column of the fault.
json::Result<Manifest> read_manifest(std::string_view text);
json::Result<Release> read_release(std::string_view text);
json::Result<SignatureField> read_signature(std::string_view text);

// The download entries as the signature sees them, in platform order; none
// when an entry is not an object with a text url, a text sha256 and a
// non-negative integer bytes written as digits only.
std::optional<std::vector<DownloadView>> download_views(const Release& release);

}  // namespace avrel::common::manifest
