/*
 * Checks that the data and documents folders follow APPDATA, USERPROFILE and HOME in a fixed order
 * and end at the temporary folder. The ProfileEnv fixture unsets those variables, points the
 * temporary-folder variables at a folder of its own and restores the old values after each test.
 * The tests then change variables between calls, so the functions must read the environment anew
 * each time. The environment belongs to the whole process, so these tests must not run on parallel
 * threads.
 */
#include <avrel/common/paths.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "../../support/scoped_env.hpp"
#include "../../support/temp_dir.hpp"

namespace paths = avrel::common::paths;
namespace fs = std::filesystem;

namespace {

// Sets the profile variables for one test and puts the old ones back after it.
class ProfileEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary-folder query checks that the folder exists.
    ASSERT_FALSE(folder_.path().empty());
    temp_ = folder_.path().string();
    // Sets all three because platforms differ in which of them they read.
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) avrel::test::put_variable(name, temp_);
  }
  std::string temp_;
  static void set(const char* name, const char* value) {
    // Null changes nothing, so a caller who wants the variable unset must clear it first. An empty
    // string does set it.
    if (value) avrel::test::put_variable(name, value);
  }

 private:
  avrel::test::TempDir folder_{"avrel-paths"};  // made before the variables change, removed after they are back
  // Unset from before SetUp; the old values come back after TearDown.
  avrel::test::ScopedEnv appdata_{"APPDATA", std::nullopt};
  avrel::test::ScopedEnv userprofile_{"USERPROFILE", std::nullopt};
  avrel::test::ScopedEnv home_{"HOME", std::nullopt};
  avrel::test::ScopedEnv tmpdir_{"TMPDIR", std::nullopt};
  avrel::test::ScopedEnv tmp_{"TMP", std::nullopt};  // Windows' temporary folder
  avrel::test::ScopedEnv temp_variable_{"TEMP", std::nullopt};
};

struct FolderCase {
  const char* what;
  // In these three fields null means not set and "" means set but empty; both must lead to the
  // same folders.
  const char* appdata;
  const char* userprofile;
  const char* home;
  const char* data;  // "@" stands for the temporary folder
  const char* documents;
};

fs::path expand(const char* p, const std::string& temp) {
  std::string s(p);
  // With temp "/tmp/x", "@/AvrelATC" becomes "/tmp/x/AvrelATC".
  if (s.starts_with("@")) s = temp + s.substr(1);
  return fs::path(s);
}

TEST_F(ProfileEnv, FallbackOrderOfDataAndDocumentsFolders) {
  // APPDATA serves the data folder alone. When only it is set, the documents folder has neither
  // USERPROFILE nor HOME to go by and ends in the temporary folder.
  const FolderCase cases[] = {
      {"APPDATA wins", "/r/appdata", "/u/prof", "/h/me", "/r/appdata/AvrelATC", "/u/prof/Documents/AvrelATC"},
      {"empty APPDATA is unset", "", "/u/prof", "/h/me", "/u/prof/AppData/Roaming/AvrelATC",
       "/u/prof/Documents/AvrelATC"},
      {"only HOME", nullptr, nullptr, "/h/me", "/h/me/AppData/Roaming/AvrelATC", "/h/me/Documents/AvrelATC"},
      {"empty USERPROFILE falls to HOME", nullptr, "", "/h/me", "/h/me/AppData/Roaming/AvrelATC",
       "/h/me/Documents/AvrelATC"},
      {"APPDATA alone: documents from temp", "/r/appdata", nullptr, nullptr, "/r/appdata/AvrelATC",
       "@/AvrelATC"},
      {"nothing set: both in temp", nullptr, nullptr, nullptr, "@/AvrelATC", "@/AvrelATC"},
      {"all empty: both in temp", "", "", "", "@/AvrelATC", "@/AvrelATC"},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the case before left behind, since set skips null values.
    for (const char* name : {"APPDATA", "USERPROFILE", "HOME"}) avrel::test::put_variable(name, std::nullopt);
    set("APPDATA", c.appdata);
    set("USERPROFILE", c.userprofile);
    set("HOME", c.home);
    EXPECT_EQ(paths::data_dir(), expand(c.data, temp_));
    EXPECT_EQ(paths::documents_dir(), expand(c.documents, temp_));
  }
}

TEST_F(ProfileEnv, NamedEntriesFollowTheEnvironmentOnEveryCall) {
  set("APPDATA", "/first");
  EXPECT_EQ(paths::settings_file(), fs::path("/first/AvrelATC/settings.conf"));
  EXPECT_EQ(paths::log_file(), fs::path("/first/AvrelATC/avrel-core.log"));
  EXPECT_EQ(paths::sessions_dir(), fs::path("/first/AvrelATC/sessions"));
  EXPECT_EQ(paths::cache_dir(), fs::path("/first/AvrelATC/cache"));
  set("APPDATA", "/second");
  // A path remembered from the first call would still begin with /first.
  EXPECT_EQ(paths::data_dir(), fs::path("/second/AvrelATC"));
  EXPECT_EQ(paths::settings_file(), fs::path("/second/AvrelATC/settings.conf"));
}

TEST_F(ProfileEnv, NonEmptyVarTreatsEmptyAsUnset) {
  avrel::test::put_variable("AVREL_PATHS_TEST_VAR", "");
  EXPECT_EQ(paths::non_empty_var("AVREL_PATHS_TEST_VAR"), std::nullopt);
  // The spaces must come back untouched; only a value of zero length counts as unset.
  avrel::test::put_variable("AVREL_PATHS_TEST_VAR", " x ");
  EXPECT_EQ(paths::non_empty_var("AVREL_PATHS_TEST_VAR"), std::optional<std::string>(" x "));
  // No ScopedEnv looks after this variable, so this call also cleans it up for later tests.
  avrel::test::put_variable("AVREL_PATHS_TEST_VAR", std::nullopt);
  EXPECT_EQ(paths::non_empty_var("AVREL_PATHS_TEST_VAR"), std::nullopt);
}

}  // namespace
