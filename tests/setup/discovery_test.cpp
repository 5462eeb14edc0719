/*
 * Checks how X-Plane folders are found and recognised, how a running simulator is detected, and
 * how the interface language, the desktop opener and the simulator start behave. Functions that
 * only read text are driven by tables of input and expected result, and the others work on scratch
 * folders with variables such as HOME and PATH overridden. Found roots are compared as ordered
 * lists, because their order is part of the result. The opener and start tests use shell scripts
 * in place of the real programs and are built only outside Windows.
 */
#include <avrel/setup/desktop.hpp>
#include <avrel/setup/discovery.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fixture.hpp"

namespace avrel::setup {
namespace {

namespace fs = std::filesystem;
using testing::make_xplane_root;
using testing::ScopedEnv;
using testing::ScratchDir;
using testing::write_file;

// Comparing text makes every separator count. Path equality works element by element, so /a//b
// would equal /a/b and hide a difference in spelling.
std::vector<std::string> as_strings(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.string());
  return out;
}

TEST(InstallList, SplitsTrimsAndDropsRepeats) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> expected;
  };
  // The first spelling of a repeat is the one kept: /home/a/X-Plane 12/ loses its last slash, and
  // the backslash form then counts as the same folder and is dropped. Trimming stops where it
  // would change the meaning, since D: without its separator is the current folder of that drive,
  // and // would become empty.
  const Case cases[] = {
      {"repeat with trailing backslash", "C:\\X-Plane 12\nC:\\X-Plane 12\\\n", {"C:\\X-Plane 12"}},
      {"drive root keeps its separator", "D:\\\n", {"D:\\"}},
      {"two trailing separators both go", "E:\\Sims\\X-Plane 12\\\\\n", {"E:\\Sims\\X-Plane 12"}},
      {"separators only stay whole", "//\n", {"//"}},
      {"either separator compares equal", "/home/a/X-Plane 12/\n\\home\\a\\X-Plane 12\n", {"/home/a/X-Plane 12"}},
      {"letter case is significant", "/x/XP\n/x/xp\n", {"/x/XP", "/x/xp"}},
      {"CRLF, blanks and white space", "  /a/b  \r\n\r\n\t\n/c\r\n", {"/a/b", "/c"}},
      {"last line without LF", "/a\n/b", {"/a", "/b"}},
      {"empty text", "", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(as_strings(discovery::split_install_list(c.text)), c.expected) << c.name;
  }
}

TEST(RootTest, NeedsResourcesFolderAndAProgram) {
  ScratchDir dir;
  struct Case {
    const char* name;
    void (*make)(const fs::path&);
    bool expected;
  };
  // A root needs a Resources folder, real or linked, and one of the two program files. The
  // programs here are empty files, so only their presence can matter.
  const Case cases[] = {
      {"linux program", [](const fs::path& r) { make_xplane_root(r); }, true},
      {"windows program", [](const fs::path& r) { fs::create_directories(r / "Resources"); write_file(r / "X-Plane.exe", ""); }, true},
      {"program without Resources", [](const fs::path& r) { write_file(r / "X-Plane.exe", ""); }, false},
      {"Resources is a file", [](const fs::path& r) { write_file(r / "Resources", ""); write_file(r / "X-Plane-x86_64", ""); }, false},
      {"Resources without program", [](const fs::path& r) { fs::create_directories(r / "Resources"); }, false},
      {"Resources through a link",
       [](const fs::path& r) {
         fs::create_directories(r / "real-resources");
         fs::create_directory_symlink(r / "real-resources", r / "Resources");
         write_file(r / "X-Plane-x86_64", "");
       },
       true},
      {"missing folder", [](const fs::path&) {}, false},
  };
  int n = 0;
  const bool links = testing::links_work(dir.path());
  for (const Case& c : cases) {
    // The case is picked by the word "link" in its name, so a new case that makes links must carry
    // that word and others must not.
    if (!links && std::string(c.name).find("link") != std::string::npos) continue;  // Wine makes none
    const fs::path root = dir.path() / std::to_string(n++);
    // This also goes by name. If the case were renamed, its folder would be created and it would
    // test an empty folder instead of a missing one.
    if (std::string(c.name) != "missing folder") fs::create_directories(root);
    c.make(root);
    EXPECT_EQ(discovery::is_xplane_root(root), c.expected) << c.name;
  }
}

TEST(FindRoots, InstallListFirstAndEachFolderOnce) {
  ScratchDir dir;
  const fs::path home = dir.path() / "home";
  ScopedEnv no_profile("USERPROFILE", std::nullopt);
  ScopedEnv set_home("HOME", home.string());
  ScopedEnv local_app_data("LOCALAPPDATA", (dir.path() / "local").string());
  const fs::path listed = dir.path() / "games" / "XP12";
  make_xplane_root(listed);
  make_xplane_root(home / "X-Plane 12");
  make_xplane_root(home / "Desktop" / "X-Plane 12");
  // The home root again, reached through a link (or, where there are no
  // links, through a detour), and a folder that is no root.
  fs::path other_form = dir.path() / "xp-link";
  if (testing::links_work(dir.path())) {
    fs::create_directory_symlink(home / "X-Plane 12", other_form);
  } else {
    other_form = home / "Desktop" / ".." / "X-Plane 12";
  }
  const auto list = discovery::install_list_file();
  ASSERT_TRUE(list.has_value());
  // The first entry ends in a slash that the result must not show, and the last names a folder
  // that does not exist and must be dropped.
  write_file(*list, listed.string() + "/\n" + other_form.string() + "\n" + (dir.path() / "nothing").string() + "\n");
  make_xplane_root(home / ".local" / "share" / "Steam" / "steamapps" / "common" / "X-Plane 12");

  // The home root is expected as other_form, the spelling in the list. The home search meets the
  // same folder again later and must not add it a second time.
  std::vector<std::string> expected = {listed.string(), other_form.string(), (home / "Desktop" / "X-Plane 12").string()};
#ifndef _WIN32
  // The Steam folder under .local/share counts only outside Windows, so four roots are expected
  // here and three there.
  expected.push_back((home / ".local/share/Steam/steamapps/common/X-Plane 12").string());
#endif
  EXPECT_EQ(as_strings(discovery::find_xplane_roots()), expected);
}

TEST(FindRoots, NoHomeAndNoListFindsNothingHere) {
  ScopedEnv no_profile("USERPROFILE", std::nullopt);
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_FALSE(discovery::home_folder().has_value());
  EXPECT_TRUE(discovery::find_xplane_roots().empty());
}

TEST(RunningCheck, ReadsProcessNamesAndAssumesRunningWhenBlind) {
  ScratchDir dir;
  const fs::path proc = dir.path() / "proc";
  write_file(proc / "1" / "comm", "systemd\n");
  write_file(proc / "self" / "comm", "X-Plane-x86_64\n");  // not a process number
  // The real name has 14 characters and fits the 15 that Linux keeps in comm, so it can be
  // compared whole. This one has 15 and must not match by its beginning.
  write_file(proc / "77" / "comm", "X-Plane-x86_640\n");
  EXPECT_FALSE(discovery::running_in_process_table(proc));
  write_file(proc / "4242" / "comm", "x-plane-X86_64\n");
  EXPECT_TRUE(discovery::running_in_process_table(proc));
  // A process table that cannot be read gives true, so true means running or unknown.
  EXPECT_TRUE(discovery::running_in_process_table(dir.path() / "no-proc"));
}

TEST(RunningCheck, TaskListNamesXPlaneOnlyAsAWholeCsvField) {
  // The match takes in both quotes and ignores case: OldX-Plane.exe fails at the opening quote and
  // X-Plane.exe.bak at the closing one. The last row has bytes that are not valid UTF-8 around the
  // field, so the output must be searched as plain bytes.
  const std::pair<std::string, bool> cases[] = {
      {"INFO: No tasks are running which match the specified criteria.\r\n", false},
      {"", false},
      {"\"X-Plane.exe\",\"4242\",\"Console\",\"1\",\"2,048,000 K\"\r\n", true},
      {"\"x-plane.EXE\",\"17\",\"Services\",\"0\",\"12 K\"\r\n", true},
      {"\"explorer.exe\",\"1\"\r\n\"X-PLANE.exe\",\"2\"\r\n", true},
      {"\"X-Plane.exe.bak\",\"1\"\r\n", false},
      {"\"OldX-Plane.exe\",\"1\"\r\n", false},
      {"X-Plane.exe 1 Console\r\n", false},
      {std::string("\xff\xfe\"X-Plane.exe\",\"9\",\"Caf\xe9\"\r\n"), true},
  };
  for (const auto& [output, expected] : cases) {
    EXPECT_EQ(discovery::task_list_shows_xplane(output), expected) << output;
  }
}

TEST(UiLanguage, SpanishOnlyForEsCodes) {
  const std::pair<const char*, const char*> cases[] = {
      {"es", "es"}, {"ES-AR", "es"}, {"es_AR.UTF-8", "es"}, {" es ", "es"}, {"eu", "en"},
      {"en_GB", "en"}, {"", "en"}, {"C", "en"}, {"espanol", "en"},
  };
  // The language code must be exactly es once blanks, case and a region after - or _ are set
  // aside, which is why espanol gives en.
  for (const auto& [given, expected] : cases) EXPECT_EQ(desktop::ui_language_from(given), expected) << given;
#ifndef _WIN32
  // LANGUAGE is a list separated by colons, and its first entry decides here.
  ScopedEnv language("LANGUAGE", "es_UY:en");
  EXPECT_EQ(desktop::system_ui_language(), "es");
#endif
}

#ifndef _WIN32
// The opener is a shell script and the simulator a Linux program here; the
// Windows starts are checked with the platform's own tests.
bool wait_for_file(const fs::path& p) {
  // The started program may still be working when the call that started it returns. This polls for
  // up to 500 times 10 ms, about five seconds, and then reports whether the file is there.
  for (int i = 0; i < 500 && !fs::exists(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return fs::exists(p);
}

TEST(Desktop, AddressReachesTheOpenerAsOneArgumentWithoutAShell) {
  ScratchDir dir;
  const fs::path bin = dir.path() / "bin";
  const fs::path record = dir.path() / "opener-args";
  // The script records its argument count and first argument in a .part file and then renames it,
  // so the waiting test cannot read a half-written record.
  write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" + record.string() + ".part\"\nmv \"" +
                                   record.string() + ".part\" \"" + record.string() + "\"\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  // The scratch folder comes first so that its xdg-open is found before an installed one. The
  // system folders stay because the script needs mv.
  ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
  // A shell would split this at the blank and the &, and would run the touch command. A count of
  // 1, the unchanged text and the absent file together show that none of that happened.
  const std::string address = "https://example.test/a b?x=1&y=$(touch " + (dir.path() / "pwned").string() + ");z";
  ASSERT_TRUE(desktop::open_url(address).has_value());
  ASSERT_TRUE(wait_for_file(record));
  EXPECT_EQ(testing::read_file(record), "1\n" + address + "\n");
  EXPECT_FALSE(fs::exists(dir.path() / "pwned"));
}

TEST(Desktop, RefusesAddressesThatCouldReadAsOptionsOrLines) {
  // PATH is not replaced here, so an address that got through would go to the machine's own
  // opener.
  for (const char* address : {"", "-e", "--help", "https://a\nb", "https://a\tb"}) {
    const auto opened = desktop::open_url(address);
    ASSERT_FALSE(opened.has_value()) << address;
    EXPECT_EQ(opened.error(), std::make_error_code(std::errc::invalid_argument));
  }
}

TEST(Desktop, OpenFolderCreatesItAndMissingOpenerIsAnError) {
  ScratchDir dir;
  // This folder is never created, so no opener can be found. The error below is about the opener,
  // since the requested folder exists by then.
  ScopedEnv path("PATH", (dir.path() / "empty-bin").string());
  const fs::path folder = dir.path() / "logs" / "deep";
  const auto opened = desktop::open_folder(folder);
  EXPECT_TRUE(fs::is_directory(folder));
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error(), std::make_error_code(std::errc::no_such_file_or_directory));
}

TEST(StartXPlane, RunsTheRootsProgramFromTheRoot) {
  ScratchDir dir;
  const fs::path root = dir.path() / "XP";
  make_xplane_root(root);
  // The script writes to a relative name, so the file appears in the root only if the program was
  // started with the root as its working folder.
  write_file(root / "X-Plane-x86_64", "#!/bin/sh\npwd > started.part && mv started.part started\n");
  // The fixture writes a plain file, which could not be started without this permission.
  fs::permissions(root / "X-Plane-x86_64", fs::perms::owner_all);
  ASSERT_TRUE(discovery::start_xplane(root).has_value());
  ASSERT_TRUE(wait_for_file(root / "started"));
  // canonical resolves links in the scratch path, to match the folder that pwd reports.
  EXPECT_EQ(testing::read_file(root / "started"), fs::canonical(root).string() + "\n");
  EXPECT_FALSE(discovery::start_xplane(dir.path() / "not-a-root").has_value());
}

#endif

}  // namespace
}  // namespace avrel::setup
