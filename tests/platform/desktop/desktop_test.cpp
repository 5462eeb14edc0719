/*
 * Checks how the desktop layer quotes a command line, starts programs, captures their output, and
 * finds its own program, the system's programs and the user's language. The start and output tests
 * run this same test binary again as their child: an environment variable says which helper role
 * it plays, and a gtest filter picks the disabled test that plays it. The child reports its
 * working folder and arguments, through a file or standard output, and the parent compares that
 * with a report built from the same argument list. The variable must therefore be set before the
 * child starts.
 */
#include <avrel/platform/desktop.hpp>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <vector>

#include "../../support/eventually.hpp"
#include "../../support/helper_process.hpp"
#include "../../support/scoped_env.hpp"
#include "../../support/temp_dir.hpp"

namespace avrel::platform::desktop {
namespace {

namespace fs = std::filesystem;

// Arguments that a careless command line or a shell would change.
const std::vector<std::string> AWKWARD_ARGS = {
    "plain", "two words", "", "ends in backslash\\", "C:\\Program Files\\X-Plane 12\\",
    "a \"quoted\" word", "back\\\\\"slashes", "$(touch pwned) & echo %PATH% | more", "año ✔"};

// The file's text once it opens. On Windows a file just renamed into place can
// be found before the rename lets go of it (its handle open for deletion), and
// std::ifstream does not share deletion: opened at that moment, it fails.
std::optional<std::string> wait_for_file(const fs::path& p) {
  // Stays unset until an open succeeds, so the caller can tell a file that never opened from one
  // that is empty, which gives an empty string.
  std::optional<std::string> text;
  (void)test::eventually([&] {
    std::ifstream in(p, std::ios::binary);
    if (in) text = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.has_value();
  });
  return text;
}

// The UTF-8 units are copied one by one, because path::string() would go through the code page on
// Windows and could lose characters such as the check mark.
std::string utf8(const fs::path& p) {
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

// The arguments this program was given, as the system splits its command
// line (wide on Windows, so that no code page stands between), without the
// program and gtest's own; its working folder first.
std::vector<std::string> own_arguments() {
  std::vector<std::string> out;
#ifdef _WIN32
  int count = 0;
  // Index 0 is the program itself, so the copy starts at 1. The array and its strings are one
  // block, released by a single LocalFree.
  if (wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) out.push_back(utf8(fs::path(wide[i])));
    ::LocalFree(wide);
  }
#else
  const std::vector<std::string> all = ::testing::internal::GetArgvs();
  // An empty list has no program name to skip; stepping past begin() would then be undefined.
  out.assign(all.begin() + (all.empty() ? 0 : 1), all.end());
#endif
  return out;
}

// Brackets make an empty argument visible as "[]" and show spaces at either end. The gtest flags
// are dropped because the parent adds them for its own use and leaves them out of the expected
// report.
std::string report_of_this_run() {
  std::string report = utf8(fs::current_path()) + "\n";
  for (const std::string& a : own_arguments()) {
    if (!a.starts_with("--gtest_")) report += "[" + a + "]\n";
  }
  return report;
}

// The folder must exist, since canonical() throws otherwise. Links are resolved because a child's
// current folder may be reported by its real path, not by the one it was started with.
std::string expected_report(const fs::path& folder) {
  std::string report = utf8(fs::canonical(folder)) + "\n";
  for (const std::string& a : AWKWARD_ARGS) report += "[" + a + "]\n";
  return report;
}

// The filter alone would not run a test whose name starts with DISABLED_, so the second flag is
// needed too.
std::vector<std::string> helper_args(const std::string& test_name) {
  std::vector<std::string> args = {"--gtest_filter=" + test_name, "--gtest_also_run_disabled_tests"};
  args.insert(args.end(), AWKWARD_ARGS.begin(), AWKWARD_ARGS.end());
  return args;
}

TEST(DesktopHelper, DISABLED_RecordsItsArguments) {
  const auto record = test::helper_argument("record");
  if (!record) GTEST_SKIP() << "the helper process of the start tests";
  const fs::path file = fs::path(std::u8string(record->begin(), record->end()));
  // The report is written under another name and then renamed, so the waiting parent cannot read
  // half of it. The temporary stream is closed at the end of this statement, before the rename.
  std::ofstream(fs::path(file).concat(".part"), std::ios::binary) << report_of_this_run();
  fs::rename(fs::path(file).concat(".part"), file);
}

TEST(DesktopHelper, DISABLED_PrintsItsArguments) {
  if (!test::helper_argument("print")) GTEST_SKIP() << "the helper process of the output test";
  // The markers let the parent find the report among the lines gtest itself prints to standard
  // output.
  std::cout << "<<" << report_of_this_run() << ">>" << std::flush;
}

TEST(CommandLine, QuotesSoThatSplittingGivesTheArgumentsBack) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string expected;
  };
  // Backslashes are doubled only where a quote follows. In the a\\"b case the two become four, and
  // one more escapes the quote, making five; the folder ending in a backslash gets two before the
  // closing quote, while a\b stays as it is.
  const Case cases[] = {
      {"tasklist", {"/FI", "IMAGENAME eq X-Plane.exe", "/FO", "CSV", "/NH"},
       "tasklist /FI \"IMAGENAME eq X-Plane.exe\" /FO CSV /NH"},
      {"C:\\X-Plane 12\\X-Plane.exe", {}, "\"C:\\X-Plane 12\\X-Plane.exe\""},
      {"rundll32.exe", {"url.dll,FileProtocolHandler", "https://a.test/p?q=1&r=2"},
       "rundll32.exe url.dll,FileProtocolHandler https://a.test/p?q=1&r=2"},
      {"p", {""}, "p \"\""},
      {"p", {"C:\\a b\\"}, "p \"C:\\a b\\\\\""},
      {"p", {"say \"hi\""}, "p \"say \\\"hi\\\"\""},
      {"p", {"a\\\\\"b"}, "p \"a\\\\\\\\\\\"b\""},
      {"p", {"a\\b"}, "p a\\b"},
  };
  for (const Case& c : cases) EXPECT_EQ(command_line(c.program, c.args), c.expected) << c.expected;
}

TEST(StartDetached, ArgumentsArriveWholeInTheWorkingFolder) {
  test::TempDir dir("desktop");
  const fs::path folder = dir.path() / "work folder";
  fs::create_directories(folder);
  const fs::path record = dir.path() / "record";
  test::ScopedEnv helper(std::string(test::HELPER_VARIABLE), "record:" + utf8(record));
  const auto self = own_program();
  ASSERT_TRUE(self.has_value());
  const auto args = helper_args("DesktopHelper.DISABLED_RecordsItsArguments");
  for (const Launch how : {Launch::plain, Launch::no_window, Launch::detached_group}) {
    // A record left by the previous launch mode would satisfy the wait at once and hide a failed
    // start.
    fs::remove(record);
    ASSERT_TRUE(start_detached(*self, args, folder, how).has_value());
    const auto recorded = wait_for_file(record);
    ASSERT_TRUE(recorded);
    EXPECT_EQ(*recorded, expected_report(folder)) << static_cast<int>(how);
  }
}

TEST(StartDetached, AProgramThatIsNotThereIsTheStartsError) {
  test::TempDir dir("desktop");
  // One path names a folder and the other is a bare name, which may be searched for; both must
  // fail in the call itself.
  for (const fs::path& missing : {dir.path() / "no-such-program.exe", fs::path("avrel-no-such-program")}) {
    const auto started = start_detached(missing, {});
    ASSERT_FALSE(started.has_value()) << missing;
    EXPECT_TRUE(started.error() == std::errc::no_such_file_or_directory) << started.error().message();
    const auto output = output_of(missing, {}, 100);
    ASSERT_FALSE(output.has_value()) << missing;
    EXPECT_TRUE(output.error() == std::errc::no_such_file_or_directory) << output.error().message();
  }
}

TEST(OutputOf, GivesStandardOutputUpToTheLimit) {
  test::ScopedEnv helper(std::string(test::HELPER_VARIABLE), "print:");
  const auto self = own_program();
  ASSERT_TRUE(self.has_value());
  const auto args = helper_args("DesktopHelper.DISABLED_PrintsItsArguments");
  const auto whole = output_of(*self, args, 1 << 20);
  ASSERT_TRUE(whole.has_value()) << whole.error().message();
  const std::string expected = "<<" + expected_report(fs::current_path()) + ">>";
  std::string lines = *whole;  // the helper's standard output is in text mode on Windows
  std::erase(lines, '\r');
  EXPECT_NE(lines.find(expected), std::string::npos) << *whole;
  // A limit reached is still a success. The cut is compared with the untouched output, not with
  // the copy stripped of carriage returns.
  const auto cut = output_of(*self, args, 10);
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(*cut, whole->substr(0, 10));
}

TEST(OwnProgram, NamesThisTestProgram) {
  const auto self = own_program();
  ASSERT_TRUE(self.has_value());
  EXPECT_TRUE(self->is_absolute());
  EXPECT_TRUE(fs::is_regular_file(*self));
  // A substring match, since the file name ends in .exe on Windows.
  EXPECT_NE(self->filename().string().find("platform_desktop_test"), std::string::npos);
}

// The system's own programs are started by their whole path on Windows, so a
// tasklist.exe beside the program or in the current folder is never the one
// that runs; the system finds them on PATH on Linux.
TEST(SystemProgram, NamedByItsWholePathInTheSystemFolders) {
#ifdef _WIN32
  const fs::path tasklist = system_program("tasklist.exe");
  const fs::path explorer = system_program("explorer.exe", true);
  EXPECT_TRUE(tasklist.is_absolute());
  EXPECT_EQ(tasklist.filename(), "tasklist.exe");
  EXPECT_TRUE(fs::is_regular_file(tasklist)) << tasklist.wstring();
  EXPECT_TRUE(explorer.is_absolute());
  EXPECT_EQ(explorer.parent_path(), tasklist.parent_path().parent_path());  // C:\Windows, above System32
  EXPECT_TRUE(fs::is_regular_file(explorer)) << explorer.wstring();
#else
  EXPECT_EQ(system_program("xdg-open"), fs::path("xdg-open"));
#endif
}

#ifndef _WIN32
TEST(PreferredUiLanguage, LanguageListFirstThenTheLocale) {
  struct Case {
    const char* language;
    const char* lc_all;
    const char* lang;
    std::optional<std::string> expected;
  };
  // Only the first entry of LANGUAGE counts: "es_UY:en" beats LC_ALL, but ":en" starts with an
  // empty entry and falls through to de_DE, not to en. A locale keeps its encoding suffix.
  const Case cases[] = {
      {"es_UY:en", "en_GB.UTF-8", nullptr, "es_UY"},
      {":en", "de_DE", nullptr, "de_DE"},
      {nullptr, nullptr, "es_AR.UTF-8", "es_AR.UTF-8"},
      {nullptr, nullptr, nullptr, std::nullopt},
  };
  // Held unset for all cases, so that a value from the machine running the test cannot decide the
  // answer.
  test::ScopedEnv no_messages("LC_MESSAGES", std::nullopt);
  for (const Case& c : cases) {
    auto value = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
    test::ScopedEnv language("LANGUAGE", value(c.language));
    test::ScopedEnv lc_all("LC_ALL", value(c.lc_all));
    test::ScopedEnv lang("LANG", value(c.lang));
    EXPECT_EQ(preferred_ui_language(), c.expected) << (c.language ? c.language : "-");
  }
}
#endif

}  // namespace
}  // namespace avrel::platform::desktop
