#pragma once
// The release versions the setup window shows and compares: strict semantic
// versions (one leading "v" allowed), shown to people as "2.41 beta".

#include <avrel/common/version.hpp>

#include <expected>
#include <optional>
#include <system_error>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::setup::self_update {

struct SemanticVersion {
  common::version::ReleaseVersion release;  // numbers and pre-release identifiers
  std::string pre_text;                     // the pre-release as written, without "-"
  std::vector<std::string> build;           // build metadata identifiers

  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// Trimmed, one leading lower-case "v" dropped, then Semantic Versioning 2.0.0
// exactly (no leading zeros, no empty identifiers); none otherwise.
std::optional<SemanticVersion> parse_version(std::string_view text);

// "2.41.0-beta" reads "2.41 beta"; a text that is not a version comes back trimmed.
std::string display_version(std::string_view text);

// The maker's site, a build setting; the release check and the download
// accept addresses on this host only.
inline constexpr std::string_view SITE_HOST = "avrelatc.ai";

// An https address on exactly the site's host (no port, no user, same
// letters), with a path after its "/", without white space or backslash.
// The host is a parameter for tests with a stand-in site.
bool check_download_url(std::string_view address, std::string_view site_host = SITE_HOST);

// A release page named by the manifest goes to the browser only when it
// passes the same rule as a download address.
std::expected<void, std::error_code> open_release_page(std::string_view address, std::string_view site_host = SITE_HOST);

// Whether a is newer than b; false when either is not a version. Build
// metadata decides only between versions that are otherwise equal.
bool compare_versions(std::string_view a, std::string_view b);

}  // namespace avrel::setup::self_update
