/*
 * Checks how navigation data files are found below an X-Plane root, and how scenery_packs.ini
 * becomes an ordered list of apt.dat entries. The tests put the files of their case into a
 * temporary FakeXPlaneRoot and then pass its root() to resolve_data_file, resolve_cifp_file or
 * apt_dat_files. The disk is the shared state: several tests add or rewrite files between two
 * calls and expect the second answer to follow the change. Where warnings matter, a log capture is
 * opened after the setup and before the call.
 */
#include <avrel/navdata/data_folders.hpp>

#include <gtest/gtest.h>

#include <avrel/common/log.hpp>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "fake_xplane_root.hpp"

namespace {

using namespace avrel::navdata;
using avrel::navdata::test::FakeXPlaneRoot;
namespace fs = std::filesystem;

// Binary mode keeps the line ends as given on every platform. The parent folder must already
// exist, because opening the file does not create it.
void write_text(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

TEST(DataFiles, CustomDataWinsOverTheDefaultOnlyWhenItIsAFile) {
  FakeXPlaneRoot x;
  EXPECT_FALSE(resolve_data_file(x.root(), "earth_fix.dat"));

  const fs::path def = x.write("Resources/default data/earth_fix.dat", "default");
  auto r = resolve_data_file(x.root(), "earth_fix.dat");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->path, def);
  EXPECT_TRUE(r->from_default);

  x.make_folder("Custom Data/earth_fix.dat");  // a folder of that name shadows nothing
  r = resolve_data_file(x.root(), "earth_fix.dat");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->from_default);

  const fs::path custom = x.write("Custom Data/airspaces/airspace.txt", "custom");
  x.write("Resources/default data/airspaces/airspace.txt", "default");
  r = resolve_data_file(x.root(), "airspaces/airspace.txt");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->path, custom);
  EXPECT_FALSE(r->from_default);
}

TEST(DataFiles, ProcedureFilesOnlyForPlainIdents) {
  FakeXPlaneRoot x;
  const fs::path saez = x.write("Custom Data/CIFP/SAEZ.dat", "x");
  x.write("Resources/default data/CIFP/KSEA.dat", "x");
  // Something an escaping ident could reach.
  x.write("Custom Data/secret.dat", "x");
  // Joined onto Custom Data/CIFP, "../secret" leads to Custom Data/secret.dat and "../../x" leads
  // to this file. Both exist, so an ident that was merely appended to the folder would be found
  // and fail the test.
  x.write("x.dat", "x");

  // The file is named in upper case, so on a case-sensitive file system the lower-case ident is
  // found only if it is converted first.
  auto r = resolve_cifp_file(x.root(), "saez");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->path, saez);
  EXPECT_FALSE(r->from_default);
  r = resolve_cifp_file(x.root(), "KSEA");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->from_default);

  // The NUL case passes its length of 5 explicitly. Built from the literal alone, the string would
  // end at the NUL and become plain SAEZ, which does resolve.
  for (const std::string& ident : std::vector<std::string>{"../secret", "../../x", "/etc/passwd", "SA EZ", "SAEZ/..", "", "SAÉZ", "SAEZ\n",
                                  std::string("SAEZ\0", 5), ".", "..", "C:x"}) {
    EXPECT_FALSE(resolve_cifp_file(x.root(), ident)) << ident;
  }
}

TEST(SceneryList, FollowsTheIniOrderAndFlags) {
  FakeXPlaneRoot x;
  x.add_pack("A", "pack_a.apt.dat");
  x.add_pack("B", "pack_b.apt.dat");
  x.add_pack("C", "pack_a.apt.dat");
  x.make_folder("Custom Scenery/Empty");
  x.add_global_airports("global.apt.dat");
  const fs::path outside = x.make_folder("elsewhere/Abs Pack");
  x.write("elsewhere/Abs Pack/Earth nav data/apt.dat", "I\n");
  x.write_scenery_ini({
      "  SCENERY_PACK Custom Scenery/A/  ",
      "SCENERY_PACK_DISABLED Custom Scenery/B/",
      "# SCENERY_PACK Custom Scenery/C/",
      "SCENERY_PACK Custom Scenery/Empty/",
      "SCENERY_PACK Custom Scenery/Missing/",
      "SCENERY_PACK " + outside.string() + "/",
      "SCENERY_PACK D:/X-Plane 12/Custom Scenery/Elsewhere/",
      "SCENERY_PACK",
      "SCENERY_PACK    ",
      "SCENERY_PACK *GLOBAL_AIRPORTS*",
  });
  auto list = apt_dat_files(x.root());
  ASSERT_TRUE(list) << list.error().message;
  // Ten lines give eight entries: the two SCENERY_PACK lines without a path add nothing. Disabled,
  // commented-out and missing packs keep their place, so the indexes below follow the order of the
  // ini.
  ASSERT_EQ(list->size(), 8U);
  const auto& l = *list;
  // The blanks around the line are gone, but the label keeps its trailing slash as written.
  EXPECT_EQ(l[0].label, "Custom Scenery/A/");
  EXPECT_EQ(l[0].apt_dat, x.root() / "Custom Scenery/A/Earth nav data/apt.dat");
  EXPECT_FALSE(l[0].disabled);
  EXPECT_TRUE(l[1].disabled);  // SCENERY_PACK_DISABLED
  EXPECT_TRUE(l[1].apt_dat);
  EXPECT_TRUE(l[2].disabled);  // commented out
  // An existing folder without the file stays enabled with an empty path, unlike the next entry,
  // whose folder is missing and which is therefore disabled.
  EXPECT_FALSE(l[3].disabled);  // a folder without apt.dat
  EXPECT_FALSE(l[3].apt_dat);
  EXPECT_TRUE(l[4].disabled);  // no such folder
  EXPECT_EQ(l[5].label, outside.string() + "/");  // absolute: not joined onto the root
  EXPECT_EQ(l[5].apt_dat, outside / "Earth nav data/apt.dat");
  EXPECT_FALSE(l[5].disabled);
  // A path on another drive is still listed under its own text, only disabled, so the entry does
  // not vanish from the list.
  EXPECT_EQ(l[6].label, "D:/X-Plane 12/Custom Scenery/Elsewhere/");
  EXPECT_TRUE(l[6].disabled);
  EXPECT_TRUE(l[7].is_global);
  EXPECT_FALSE(l[7].disabled);
  EXPECT_EQ(l[7].apt_dat, x.root() / "Global Scenery/Global Airports/Earth nav data/apt.dat");
}

TEST(SceneryList, GlobalEntryCases) {
  FakeXPlaneRoot x;
  x.add_global_airports("global.apt.dat");
  // No ini at all: the global airports alone.
  auto list = apt_dat_files(x.root());
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1U);
  EXPECT_TRUE((*list)[0].is_global);
  EXPECT_FALSE((*list)[0].disabled);
  EXPECT_EQ((*list)[0].label, "*GLOBAL_AIRPORTS*");

  // Only a commented-out global line: present and disabled, nothing appended.
  x.add_pack("A", "pack_a.apt.dat");
  x.write_scenery_ini({"#SCENERY_PACK *GLOBAL_AIRPORTS*", "SCENERY_PACK Custom Scenery/A/"});
  // The same root is used again: the rewritten ini must be read afresh, not answered from the
  // earlier call.
  list = apt_dat_files(x.root());
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2U);
  EXPECT_TRUE((*list)[0].is_global);
  EXPECT_TRUE((*list)[0].disabled);

  // No global line: the enabled global entry comes last.
  x.write_scenery_ini({"SCENERY_PACK Custom Scenery/A/"});
  list = apt_dat_files(x.root());
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2U);
  EXPECT_TRUE((*list)[1].is_global);
  EXPECT_FALSE((*list)[1].disabled);
}

TEST(SceneryList, OlderDefaultAirportsFileStandsInForAMissingGlobalPack) {
  FakeXPlaneRoot x;
  const fs::path old = x.copy_fixture("global.apt.dat", "Resources/default scenery/default apt dat/Earth nav data/apt.dat");
  auto list = apt_dat_files(x.root());
  ASSERT_TRUE(list);
  // With no ini, entry 0 is the global one, and its path falls back to the older file.
  EXPECT_EQ((*list)[0].apt_dat, old);
  const fs::path global = x.add_global_airports("global.apt.dat");
  // Both files exist now, and the global pack must take precedence over the older one.
  list = apt_dat_files(x.root());
  ASSERT_TRUE(list);
  EXPECT_EQ((*list)[0].apt_dat, global);
}

// A line that is not UTF-8 costs its own pack, with one warning naming the
// file and the line; the packs around it stay.
TEST(SceneryList, ALineThatIsNotUtf8IsSkippedWithAWarning) {
  FakeXPlaneRoot x;
  x.add_pack("A", "pack_a.apt.dat");
  x.add_global_airports("global.apt.dat");
  // The text is written directly because write_scenery_ini puts four header lines first, which
  // would make the bad line number 5. Here the header has two lines, so the warning must say
  // line=3.
  x.write("Custom Scenery/scenery_packs.ini",
          "I\r\n1000 Version\r\nSCENERY_PACK Custom Scenery/\xFF\xFE/\r\nSCENERY_PACK Custom Scenery/A/\r\n");
  avrel::common::logging::Capture capture;
  auto list = apt_dat_files(x.root());
  ASSERT_TRUE(list) << list.error().message;
  // The bad line leaves no entry, not even a disabled one. What remains is pack A plus the global
  // entry, appended because the ini does not name it.
  ASSERT_EQ(list->size(), 2U);
  EXPECT_EQ((*list)[0].label, "Custom Scenery/A/");
  EXPECT_TRUE((*list)[1].is_global);
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].message, "a line of scenery_packs.ini is not valid UTF-8 — that line is skipped");
  EXPECT_NE(events[0].fields.find("scenery_packs.ini"), std::string::npos) << events[0].fields;
  EXPECT_NE(events[0].fields.find("line=3"), std::string::npos) << events[0].fields;
}

// What no X-Plane writes (a list larger than 16 MiB, a FIFO in its place,
// which would block a reader, a folder, a file its owner may not read) costs
// only itself: the global airports are used, after one warning naming the file.
TEST(SceneryList, AnIniThatCannotBeTakenCountsAsMissing) {
  struct Case {
    std::string name;
    // Called with the ini path once its parent folder exists; it must leave something at that path
    // that cannot be used as a list.
    std::function<void(const fs::path&)> make;
  };
  std::vector<Case> cases = {
      {"larger than 16 MiB",
       [](const fs::path& ini) {
         write_text(ini, "I\n1000 Version\nSCENERY_PACK *GLOBAL_AIRPORTS*\n");
         // 16 << 20 is 16,777,216 bytes, so the file ends up one byte over the limit. Its opening
         // lines are a valid list, which leaves the size as the thing being tested.
         fs::resize_file(ini, (std::uintmax_t{16} << 20) + 1);
       }},
      {"a folder", [](const fs::path& ini) { fs::create_directories(ini); }},
  };
#ifndef _WIN32  // Windows has no FIFO in a folder, and no mode its owner may not read
  // ASSERT_EQ needs a function returning void, as this lambda does. A failure leaves only the
  // lambda, and the test carries on with the case.
  cases.push_back({"a FIFO", [](const fs::path& ini) { ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0); }});
  if (::geteuid() != 0) {  // root reads anything
    cases.push_back({"unreadable", [](const fs::path& ini) {
                       write_text(ini, "I\n1000 Version\nSCENERY_PACK *GLOBAL_AIRPORTS*\n");
                       ::chmod(ini.c_str(), 0);
                     }});
  }
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new root, so the folder, FIFO or locked file of one case cannot affect the
    // next.
    FakeXPlaneRoot x;
    // This pack is on disk but must not appear in the result: without a usable ini, the folders
    // are not searched for packs instead.
    x.add_pack("A", "pack_a.apt.dat");
    const fs::path global = x.add_global_airports("global.apt.dat");
    const fs::path ini = x.root() / "Custom Scenery/scenery_packs.ini";
    fs::create_directories(ini.parent_path());
    c.make(ini);
    avrel::common::logging::Capture capture;
    auto list = apt_dat_files(x.root());
    ASSERT_TRUE(list) << list.error().message;
    ASSERT_EQ(list->size(), 1U);
    EXPECT_TRUE((*list)[0].is_global);
    EXPECT_FALSE((*list)[0].disabled);
    EXPECT_EQ((*list)[0].apt_dat, global);
    const auto events = capture.events();
    // Two of the cases hold a list that names the global airports, so reading it could give the
    // same single entry. The warning is what shows that the ini was rejected.
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].message, "scenery_packs.ini could not be read — only the global airports are used");
    // The fields are quoted (a Windows path's backslashes doubled): the file is named.
    EXPECT_NE(events[0].fields.find("Custom Scenery/scenery_packs.ini"), std::string::npos) << events[0].fields;
  }
}

}  // namespace
