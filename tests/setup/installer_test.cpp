/*
 * Checks installing, updating and removing the plug-in on real files in a scratch folder. An
 * install brings the payload in through a staging folder and moves an existing plug-in aside to a
 * previous folder first, so that a refused move can be undone. The rename is passed in as a
 * function, which lets a test count the moves or make one of them fail. Removal takes links as
 * links and leaves their targets alone. The version.json marker decides whether a payload is
 * accepted and whether an installed folder is recognised.
 */
#include <avrel/setup/installer.hpp>

#include <gtest/gtest.h>

#include <functional>

#include "fixture.hpp"
#include "../support/private_files.hpp"

namespace avrel::setup {
namespace {

namespace fs = std::filesystem;
using testing::make_plugin;
using testing::make_xplane_root;
using testing::read_file;
using testing::ScopedEnv;
using testing::ScratchDir;
using testing::write_file;

class Installer : public ::testing::Test {
 protected:
  // Only the root and the payload are made. The plugin path is computed but not created, so each
  // test starts without an installed plug-in and adds one when it needs an old version.
  void SetUp() override {
    make_xplane_root(root);
    make_plugin(payload, "2.41.0");
  }
  ScratchDir dir;
  fs::path root = dir.path() / "X-Plane 12";
  fs::path payload = dir.path() / "payload" / "AvrelATC";
  fs::path plugin = installer::plugin_folder(root);
};

TEST(VersionMarker, ReadsOnlyTheStrictShape) {
  using installer::VersionMarker;
  struct Case {
    std::string text;
    std::optional<VersionMarker> expected;
  };
  // Unknown keys may hold any JSON, as the nested list in the second row shows, but a repeated key
  // spoils the marker even when it is an unknown one. display may be absent, yet it must be a
  // string when present, so null is refused. Text after the object and bytes that are not UTF-8
  // are refused too.
  const Case cases[] = {
      {R"({"version":"2.41.0"})", VersionMarker{"2.41.0", std::nullopt}},
      {R"( {"display":"AvrelATC 2.41","version":"2.41.0","built":[1,{"x":null}]} )",
       VersionMarker{"2.41.0", "AvrelATC 2.41"}},
      {R"({"display":"2.41"})", std::nullopt},
      {R"({"version":"1","version":"2"})", std::nullopt},
      {R"({"version":"1","other":1,"other":2})", std::nullopt},
      {R"({"version":2})", std::nullopt},
      {R"({"version":"1","display":null})", std::nullopt},
      {R"(["version","1"])", std::nullopt},
      {R"({"version":"1"} x)", std::nullopt},
      {"{\"version\":\"\xff\"}", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(installer::parse_version_marker(c.text), c.expected) << c.text;
}

TEST_F(Installer, FirstInstallCreatesThePluginsFolderAndLeavesNoHelpers) {
  fs::remove_all(root / "Resources" / "plugins");
  int renames = 0;
  // The real rename still runs, so the install completes while its moves are counted.
  auto counting = [&](const fs::path& a, const fs::path& b) {
    ++renames;
    return installer::system_rename(a, b);
  };
  ASSERT_TRUE(installer::install_plugin(root, payload, false, counting).has_value());
  EXPECT_EQ(renames, 1);  // nothing was moved aside
  EXPECT_EQ(read_file(plugin / "lin_x64" / "AvrelATC.xpl"), "plugin 2.41.0");
  EXPECT_FALSE(fs::exists(installer::staging_folder(root)));
  EXPECT_FALSE(fs::exists(installer::previous_folder(root)));
  // The payload's marker has no display text, so the expected marker leaves that field empty.
  EXPECT_EQ(installer::installed_plugin_state(root), installer::PluginState(installer::VersionMarker{"2.41.0", {}}));
}

TEST_F(Installer, UpdateReplacesTheWholeOldFolder) {
  make_plugin(plugin, "2.40.0");
  // An update replaces the folder and does not merge into it, so a file that is not in the payload
  // must be gone afterwards.
  write_file(plugin / "user-notes.txt", "mine");
  // Leftovers of an earlier failed install are cleared.
  write_file(installer::staging_folder(root) / "stale", "");
  // A folder cannot be renamed onto one that has content, so a stale previous folder would block
  // the move aside if it were not cleared first.
  write_file(installer::previous_folder(root) / "stale", "");
  ASSERT_TRUE(installer::install_plugin(root, payload, false).has_value());
  EXPECT_EQ(read_file(plugin / "lin_x64" / "AvrelATC.xpl"), "plugin 2.41.0");
  EXPECT_FALSE(fs::exists(plugin / "user-notes.txt"));
  EXPECT_FALSE(fs::exists(installer::staging_folder(root)));
  EXPECT_FALSE(fs::exists(installer::previous_folder(root)));
}

TEST_F(Installer, RefusedMoveIntoPlaceRollsBackToThePreviousCopy) {
  make_plugin(plugin, "2.40.0");
  // Only a move that starts at the staging folder is refused. The old plug-in can therefore still
  // move to the previous folder, the new one fails to take its place, and the old one can move
  // back.
  auto refuse_staging = [&](const fs::path& from, const fs::path& to) {
    if (from == installer::staging_folder(root)) return std::make_error_code(std::errc::permission_denied);
    return installer::system_rename(from, to);
  };
  const auto installed = installer::install_plugin(root, payload, false, refuse_staging);
  ASSERT_FALSE(installed.has_value());
  // The message names the destination of the refused move, not the staging folder it came from.
  EXPECT_EQ(installer::describe_install_error(installed.error()),
            "could not move into place " + plugin.string() + ": Permission denied");
  EXPECT_EQ(read_file(plugin / "lin_x64" / "AvrelATC.xpl"), "plugin 2.40.0");
  EXPECT_EQ(installer::read_version_marker(plugin)->version, "2.40.0");
  // Rolling back moves the previous copy and does not duplicate it, so nothing remains under that
  // name.
  EXPECT_FALSE(fs::exists(installer::previous_folder(root)));

  // The next install clears the staging folder the failure left and succeeds.
  ASSERT_TRUE(installer::install_plugin(root, payload, false).has_value());
  EXPECT_EQ(installer::read_version_marker(plugin)->version, "2.41.0");
}

TEST_F(Installer, RefusedMoveAsideKeepsTheOldFolder) {
  make_plugin(plugin, "2.40.0");
  // Every move fails here, so the install stops at its first one, while the old plug-in is still
  // in place and nothing needs rolling back.
  auto refuse_all = [](const fs::path&, const fs::path&) { return std::make_error_code(std::errc::device_or_resource_busy); };
  const auto installed = installer::install_plugin(root, payload, false, refuse_all);
  ASSERT_FALSE(installed.has_value());
  const auto* file = std::get_if<installer::FileFailure>(&installed.error());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->step, "move aside");
  EXPECT_EQ(installer::read_version_marker(plugin)->version, "2.40.0");
}

TEST_F(Installer, RefusesBeforeTouchingAnything) {
  // With the plugins folder gone, its reappearance would show that a refused install had already
  // begun to write.
  fs::remove_all(root / "Resources" / "plugins");
  const fs::path no_marker = dir.path() / "bare";
  write_file(no_marker / "lin_x64" / "AvrelATC.xpl", "");
  const fs::path no_version = dir.path() / "no-version";
  write_file(no_version / "version.json", R"({"display":"x"})");
  struct Case {
    fs::path payload;
    bool running;
    std::string text;
  };
  // The running case uses the good payload, so only the flag can cause its refusal. A marker
  // without a version gives the same message as no marker at all.
  const Case cases[] = {
      {payload, true, "X-Plane is running"},
      {no_marker, false, "the installation files are missing or incomplete at " + no_marker.string()},
      {no_version, false, "the installation files are missing or incomplete at " + no_version.string()},
  };
  for (const Case& c : cases) {
    const auto installed = installer::install_plugin(root, c.payload, c.running);
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installer::describe_install_error(installed.error()), c.text);
    EXPECT_FALSE(fs::exists(root / "Resources" / "plugins")) << c.text;
  }
}

TEST_F(Installer, PayloadLinksAreCopiedAsTheirTargetsAndLoopsFail) {
  AVREL_NEEDS_LINKS(dir.path());
  write_file(dir.path() / "shared-data" / "voices.bin", "voices");
  fs::create_directory_symlink(dir.path() / "shared-data", payload / "data");
  fs::create_symlink(dir.path() / "shared-data" / "voices.bin", payload / "voices.bin");
  ASSERT_TRUE(installer::install_plugin(root, payload, false).has_value());
  // symlink_status does not follow links, so these types prove that real copies were made and not
  // links to shared-data.
  EXPECT_EQ(fs::symlink_status(plugin / "data").type(), fs::file_type::directory);
  EXPECT_EQ(fs::symlink_status(plugin / "voices.bin").type(), fs::file_type::regular);
  EXPECT_EQ(read_file(plugin / "data" / "voices.bin"), "voices");

  // This link leads back to the payload that contains it. Since links are copied as their targets,
  // following it would never end, and the copy has to report a failure instead.
  fs::create_directory_symlink(payload, payload / "lin_x64" / "loop");
  const auto copied = installer::copy_folder(payload, dir.path() / "copy");
  ASSERT_FALSE(copied.has_value());
  EXPECT_EQ(std::get<installer::FileFailure>(copied.error()).step, "read");
}

TEST_F(Installer, RemovalTakesLinksAsLinks) {
  AVREL_NEEDS_LINKS(dir.path());
  make_plugin(plugin, "2.40.0");
  const fs::path outside = dir.path() / "outside";
  write_file(outside / "keep.txt", "kept");
  // Both links point out of the plug-in folder. A removal that followed them would delete
  // keep.txt, which is checked after the uninstall.
  fs::create_directory_symlink(outside, plugin / "linked-folder");
  fs::create_symlink(outside / "keep.txt", plugin / "linked-file");
  ASSERT_TRUE(installer::uninstall_plugin(root, false).has_value());
  EXPECT_FALSE(fs::exists(plugin));
  EXPECT_EQ(read_file(outside / "keep.txt"), "kept");

  // The plug-in folder itself a link: the link goes, its target stays whole.
  make_plugin(dir.path() / "dev-build", "2.42.0");
  // The uninstall above has freed this path, so the link can now stand where the plug-in folder
  // was.
  fs::create_directory_symlink(dir.path() / "dev-build", plugin);
  ASSERT_TRUE(installer::remove_path(plugin).has_value());
  // Plain exists follows a link and would also be false for one whose target is gone. Asking for
  // the link's own status shows that the link itself was removed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(plugin)));
  EXPECT_TRUE(fs::exists(dir.path() / "dev-build" / "version.json"));

  // Gone already, or running: repeatable, and refused while X-Plane runs.
  EXPECT_TRUE(installer::uninstall_plugin(root, false).has_value());
  // Nothing is installed any more, yet the call is still refused, so a running X-Plane takes
  // precedence over having nothing to remove.
  EXPECT_TRUE(std::holds_alternative<installer::XPlaneRunning>(installer::uninstall_plugin(root, true).error()));
}

// A plug-in folder the pilot linked from another drive: updating, repairing
// and removing it replace or remove the link, and every file of the folder it
// points to stays as it was.
TEST_F(Installer, LinkedPluginFolderKeepsItsTargetThroughUpdateRepairAndRemoval) {
  AVREL_NEEDS_LINKS(dir.path());
  const fs::path target = dir.path() / "D" / "my plugins" / "AvrelATC";
  struct Case {
    const char* name;
    std::function<bool()> act;
    bool plugin_left;  // a real folder of the payload now stands where the link was
  };
  const Case cases[] = {
      {"update", [&] { return installer::install_plugin(root, payload, false).has_value(); }, true},
      {"repair", [&] {
         // The target is raised to the payload's version first, so the install meets an equal
         // version and must still replace the link.
         make_plugin(target, "2.41.0");  // the same version as the payload
         return installer::install_plugin(root, payload, false).has_value();
       }, true},
      {"uninstall", [&] { return installer::uninstall_plugin(root, false).has_value(); }, false},
      {"uninstall everywhere", [&] {
         // The remover is passed in here as well, and an empty failed list is what counts as
         // success.
         return installer::uninstall_everywhere({root}, installer::remove_path).failed.empty();
       }, false},
  };
  for (const Case& c : cases) {
    // Each case starts afresh, because the one before may have changed the target's version or
    // left a real folder at the plug-in path.
    fs::remove_all(target);
    make_plugin(target, "2.40.0");
    write_file(target / "Resources" / "user-notes.txt", "mine");
    // remove_all deletes a link without following it, so the target just prepared stays whole even
    // if a link is still here.
    fs::remove_all(plugin);
    fs::create_directory_symlink(target, plugin);
    ASSERT_TRUE(c.act()) << c.name;
    EXPECT_TRUE(fs::exists(target / "version.json")) << c.name;
    EXPECT_EQ(read_file(target / "Resources" / "user-notes.txt"), "mine") << c.name;
    // After an install this path is a real folder, and after a removal it is absent. In neither
    // case may the link remain.
    EXPECT_NE(fs::symlink_status(plugin).type(), fs::file_type::symlink) << c.name;
    EXPECT_EQ(fs::exists(plugin / "version.json"), c.plugin_left) << c.name;
    // A link that was moved aside would end up here, and asking for its own status finds it even
    // when it leads nowhere.
    EXPECT_FALSE(fs::exists(fs::symlink_status(installer::previous_folder(root)))) << c.name;
  }
}

TEST_F(Installer, StateTellsMissingUnknownAndInstalled) {
  EXPECT_EQ(installer::installed_plugin_state(root), installer::PluginState(installer::NotInstalled{}));
  // A plain file at the plug-in path counts as not installed, while a folder without a marker
  // counts as unknown content.
  write_file(plugin, "a file, not a folder");
  EXPECT_EQ(installer::installed_plugin_state(root), installer::PluginState(installer::NotInstalled{}));
  // The file has to go first, because the next line needs a folder of the same name.
  fs::remove(plugin);
  write_file(plugin / "lin_x64" / "AvrelATC.xpl", "");
  EXPECT_EQ(installer::installed_plugin_state(root), installer::PluginState(installer::UnknownContent{}));
}

TEST(PayloadFolder, FromTheVariableOrBesideTheProgram) {
  ScratchDir dir;
  // The variable may name the payload itself or the folder that holds it: an AvrelATC folder
  // inside is preferred, as in with, and otherwise the named folder is taken as it is, as in
  // plain.
  fs::create_directories(dir.path() / "with" / "AvrelATC");
  fs::create_directories(dir.path() / "plain");
  {
    ScopedEnv env("AVREL_SETUP_PAYLOAD", (dir.path() / "with").string());
    EXPECT_EQ(installer::payload_folder(), dir.path() / "with" / "AvrelATC");
  }
  {
    ScopedEnv env("AVREL_SETUP_PAYLOAD", (dir.path() / "plain").string());
    EXPECT_EQ(installer::payload_folder(), dir.path() / "plain");
  }
  ScopedEnv env("AVREL_SETUP_PAYLOAD", "");
  const auto own = installer::own_executable_path();
  ASSERT_TRUE(own.has_value());
  // The expected path is built from the running program's own location, so the test does not
  // depend on where it was built.
  EXPECT_EQ(installer::payload_folder(), own->parent_path() / "payload" / "AvrelATC");
}

TEST(SetupPath, WrittenWithoutLineEndAndReplaced) {
  ScratchDir dir;
  const fs::path data = dir.path() / "data" / "AvrelATC";
  ASSERT_TRUE(installer::write_setup_path(data, "/opt/old/avrelatc-setup").has_value());
  // The second write goes to the same file. The exact comparison below fails if the text was
  // appended, ended with a line break or had its blank quoted.
  ASSERT_TRUE(installer::write_setup_path(data, "/opt/avrel atc/avrelatc-setup").has_value());
  EXPECT_EQ(read_file(data / "setup-path"), "/opt/avrel atc/avrelatc-setup");
  if (avrel::test::FILE_MODES) {
    // The check starts one level above the data folder, because that parent was created by the
    // same call.
    EXPECT_EQ(avrel::test::not_private(dir.path() / "data"), "");
  }

  // A plain file stands where a parent folder is needed, so the folder cannot be made and the
  // failure must name the create step.
  write_file(dir.path() / "blocker", "");
  const auto blocked = installer::write_setup_path(dir.path() / "blocker" / "AvrelATC", "/x");
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(std::get<installer::FileFailure>(blocked.error()).step, "create");
}

}  // namespace
}  // namespace avrel::setup

namespace avrel::setup {
namespace {

TEST(DataFolder, RemovedWholeAndRepeatable) {
  testing::ScratchDir dir;
  // This must be set before the removal runs, because it directs the deletion to the scratch
  // folder.
  testing::ScopedEnv appdata("APPDATA", dir.path().string());
  const auto data = dir.path() / "AvrelATC";
  testing::write_file(data / "settings.conf", "voice=ash\n");
  testing::write_file(data / "sessions" / "a.jsonl", "{}\n");
  testing::write_file(dir.path() / "elsewhere" / "keep", "kept");
  // A link inside is removed as a link, its target kept (where links can be made).
  if (testing::links_work(dir.path())) {
    std::filesystem::create_directory_symlink(dir.path() / "elsewhere", data / "linked");
  }
  ASSERT_TRUE(installer::remove_data_folder().has_value());
  EXPECT_FALSE(std::filesystem::exists(data));
  EXPECT_EQ(testing::read_file(dir.path() / "elsewhere" / "keep"), "kept");
  // The folder is already gone, and removing it again must still succeed.
  EXPECT_TRUE(installer::remove_data_folder().has_value());
}

}  // namespace
}  // namespace avrel::setup
