#pragma once
// Release versions as the update check and the setup program compare them:
// major.minor.patch with optional pre-release identifiers. Close to semantic
// versioning, with our own leniencies: any number of leading "v", surrounding
// white space, build metadata after "+" ignored, and numeric identifiers
// compared as numbers (so beta.09 equals beta.9).

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::common::version {

struct ReleaseVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;  // empty for a release

  friend bool operator==(const ReleaseVersion&, const ReleaseVersion&) = default;
};

// None when the text is not a version (for example 2.42 or 2.42.0.1).
std::optional<ReleaseVersion> parse_version(std::string_view text);

// Precedence: numbers first; a release outranks its pre-releases; identifiers
// pairwise (numeric below non-numeric, numbers by value, texts byte by byte);
// more identifiers win when all shared ones are equal.
std::strong_ordering compare(const ReleaseVersion& a, const ReleaseVersion& b) noexcept;

inline bool is_newer(const ReleaseVersion& candidate, const ReleaseVersion& running) noexcept {
  return compare(candidate, running) == std::strong_ordering::greater;
}

}  // namespace avrel::common::version
