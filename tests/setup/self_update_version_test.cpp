/*
 * Tests the version and address rules of self_update. Versions are checked in three steps: their
 * short form for display, the strict parser, and the ordering, which is also compared pair by pair
 * with npm's semver when node is installed. The address tests then fix which links count as
 * downloads from the site and that other pages are refused with an error.
 */
#include <avrel/setup/self_update.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace avrel::setup {
namespace {

TEST(DisplayVersion, ShortFormForPeople) {
  // Only a strict version is shortened: a small leading v, a zero patch number and the build part
  // go, and the pre-release follows a space. What does not parse, such as "v2.41" or "V2.0.0",
  // comes back unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"2.41.0-beta", "2.41 beta"}, {" v2.42.1 ", "2.42.1"}, {"2.0.0+7", "2.0"}, {"2.41", "2.41"},
      {"v2.41", "v2.41"},           {"3.0.0-rc.1", "3.0 rc.1"}, {"V2.0.0", "V2.0.0"}, {"", ""},
  };
  for (const auto& [given, expected] : cases) EXPECT_EQ(self_update::display_version(given), expected) << given;
}

TEST(ParseVersion, StrictSemanticVersions) {
  // A leading zero is wrong only in a purely numeric pre-release part: "0a" passes and "01" does
  // not, while build parts such as "001" are free of that rule.
  for (const char* good : {"0.0.0", "v1.2.3", "1.2.3-alpha.1", "1.2.3-0a", "1.2.3+001", "1.2.3-rc-1+build.5"}) {
    EXPECT_TRUE(self_update::parse_version(good).has_value()) << good;
  }
  // 18446744073709551616 is 2 to the power of 64, one more than an unsigned 64-bit number can
  // hold, so it must be refused rather than wrap to 0.
  for (const char* bad : {"1.2", "1.2.3.4", "01.2.3", "1.2.3-01", "1.2.3-", "1.2.3+", "1.2.3-a..b", "vv1.2.3",
                          "1.2.3-a_b", "18446744073709551616.0.0", "-1.0.0", "1.2.3 x"}) {
    EXPECT_FALSE(self_update::parse_version(bad).has_value()) << bad;
  }
}

TEST(CompareVersions, BuildMetadataOnlyBreaksTies) {
  // The call answers whether the first version is newer than the second, so equal versions give
  // false.
  EXPECT_TRUE(self_update::compare_versions("1.0.0+2", "1.0.0"));
  EXPECT_TRUE(self_update::compare_versions("1.0.0+b", "1.0.0+a"));
  EXPECT_FALSE(self_update::compare_versions("1.0.0+2", "1.0.1"));
  EXPECT_FALSE(self_update::compare_versions("1.0.0", "1.0.0"));
}

// npm's semver package (bundled with Debian's npm) as the oracle for
// precedence; build metadata is left out because it ignores it.
TEST(CompareVersions, AgreesWithNpmSemver) {
  const std::filesystem::path semver = "/usr/lib/node_modules/npm/node_modules/semver";
  if (!std::filesystem::exists(semver) || std::system("node --version > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "node with npm's semver package is not installed";
  }
  const std::vector<std::string> versions = {
      "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
      "1.0.0-rc.1",  "1.0.0",         "2.41.0-beta",      "v2.41.0",    "2.41.0-beta.9", "2.41.0-beta.10",
      "2.42.0",      "10.0.0",        "1.10.0",           "1.2.10",     "1.0.0-1",       "1.0.0-a-1",
      "1.0.0-9",     "1.0.0-10",      "2.41",             "01.0.0",     "1.0.0-01",      "x",
  };
  // The script is passed to the shell inside double quotes, so its strings use single quotes; a
  // version containing a quote, a dollar sign or a backtick would break the command.
  std::string script = "const s=require('" + semver.string() + "');const v=[";
  for (const auto& v : versions) script += "'" + v + "',";
  // semver throws on text such as "2.41" or "x"; the catch leaves r false, which matches
  // compare_versions giving false for unreadable versions.
  script += "];for(const a of v)for(const b of v){let r=false;try{r=s.gt(a,b)}catch(e){}"
            "process.stdout.write(r?'1':'0')}";
  const std::string command = "node -e \"" + script + "\"";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string answers;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) answers.append(buffer, n);
  ASSERT_EQ(::pclose(pipe), 0);
  // One digit per ordered pair: 24 versions give 576. Digit i belongs to versions[i / 24] against
  // versions[i % 24], so the loops below must nest in the script's order.
  ASSERT_EQ(answers.size(), versions.size() * versions.size());
  std::size_t i = 0;
  for (const auto& a : versions) {
    for (const auto& b : versions) {
      EXPECT_EQ(self_update::compare_versions(a, b), answers[i++] == '1') << a << " > " << b;
    }
  }
}

}  // namespace
}  // namespace avrel::setup

namespace avrel::setup {
namespace {

TEST(DownloadAddress, OnlyHttpsPathsOnTheSiteItself) {
  // The host must be followed directly by a slash and at least one more character. Spaces,
  // backslashes and bytes outside ASCII are refused anywhere.
  const std::pair<const char*, bool> cases[] = {
      {"https://avrelatc.ai/downloads/AvrelATC-Setup-2.42.0.exe", true},
      {"https://avrelatc.ai/x?y=1#z", true},
      {"https://avrelatc.ai/", false},
      {"https://avrelatc.ai", false},
      {"https://AvrelATC.ai/downloads/a", false},
      {"https://avrelatc.ai:443/downloads/a", false},
      {"https://user@avrelatc.ai/downloads/a", false},
      {"https://avrelatc.ai.evil.test/downloads/a", false},
      {"https://avrelatc.ai?x=/downloads/a", false},
      {"http://avrelatc.ai/downloads/a", false},
      {"HTTPS://avrelatc.ai/downloads/a", false},
      {"https://avrelatc.ai/down loads/a", false},
      {"https://avrelatc.ai/downloads\\a", false},
      {"https://avrelatc.ai/downloads/a\xc2\xa0", false},
      {"https://avrelatc.ai/downloads/\xe2\x80\x83x", false},
      {"https://avrelatc.ai/\xff", false},
      {"", false},
  };
  for (const auto& [address, expected] : cases) EXPECT_EQ(self_update::check_download_url(address), expected) << address;
  EXPECT_TRUE(self_update::check_download_url("https://127.0.0.1/x", "127.0.0.1"));
}

TEST(DownloadAddress, ReleasePageOutsideTheSiteIsNeverOpened) {
  for (const char* page : {"https://evil.test/x", "-https://avrelatc.ai/x", "file:///etc/passwd"}) {
    const auto opened = self_update::open_release_page(page);
    ASSERT_FALSE(opened.has_value()) << page;
    EXPECT_EQ(opened.error(), std::make_error_code(std::errc::invalid_argument));
  }
}

}  // namespace
}  // namespace avrel::setup
