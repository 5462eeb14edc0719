#include <avrel/common/path_text.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "../../support/temp_dir.hpp"

namespace avrel::common::text {
namespace {

namespace fs = std::filesystem;

// Names in several scripts, one beyond the BMP (a surrogate pair on Windows).
TEST(PathText, NamesComeBackAsTheirUtf8) {
  const std::string_view names[] = {
      "EGLL",
      "Aer\xC3\xB3" "dromo San Fernando",                                // Spanish
      "\xE6\x9D\xB1\xE4\xBA\xAC \xE7\xBE\xBD\xE7\x94\xB0",                // Japanese
      "\xD0\x9F\xD1\x83\xD0\xBB\xD0\xBA\xD0\xBE\xD0\xB2\xD0\xBE",         // Cyrillic
      "\xF0\x9F\x9B\xAB departures",                                     // beyond the BMP
  };
  for (std::string_view name : names) {
    EXPECT_EQ(path_text(path_of_text(name)), name);
    const fs::path nested = path_of_text(name) / "avrel.log";
    EXPECT_EQ(path_text(nested.filename()), "avrel.log");
    EXPECT_EQ(path_text(nested.parent_path()), name);
  }
}

#ifdef _WIN32
// UTF-8 text becomes the UTF-16 name Windows is given, whatever the ANSI code
// page (a narrow path() would spell these ??????? or SimulaciÃ³n).
TEST(PathText, TextBecomesTheWideNameWindowsIsGiven) {
  const struct {
    std::string_view text;
    std::wstring_view wide;
  } rows[] = {
      {"C:\\Users\\\xD0\x94\xD0\xBC\xD0\xB8\xD1\x82\xD1\x80\xD0\xB8\xD0\xB9 \xC5\x81ukasz N\xC3\xBA\xC3\xB1" "ez",
       L"C:\\Users\\\x0414\x043C\x0438\x0442\x0440\x0438\x0439 \x0141ukasz N\x00FA\x00F1" L"ez"},
      {"D:\\Simulaci\xC3\xB3n\\X-Plane 12", L"D:\\Simulaci\x00F3n\\X-Plane 12"},
      {"\xF0\x9F\x9B\xAB", L"\xD83D\xDEEB"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(path_of_text(row.text).native(), row.wide);
    EXPECT_EQ(path_text(path_of_text(row.text)), row.text);
  }
}

// NTFS takes UTF-16 names with unpaired surrogates; each is quoted as U+FFFD.
TEST(PathText, UnpairedSurrogatesBecomeReplacementCharacters) {
  const struct {
    std::wstring name;
    std::string_view text;
  } rows[] = {
      {{L'a', wchar_t(0xD800), L'b'}, "a\xEF\xBF\xBD" "b"},
      {{L'a', wchar_t(0xDC00)}, "a\xEF\xBF\xBD"},
      {{wchar_t(0xD83D)}, "\xEF\xBF\xBD"},
      {{wchar_t(0xDC00), wchar_t(0xD800)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& row : rows) EXPECT_EQ(path_text(fs::path(row.name)), row.text);
}
#else
// A Linux name is bytes: they come back as they are, valid UTF-8 or not.
TEST(PathText, LinuxNamesComeBackByteForByte) {
  EXPECT_EQ(path_text(fs::path("caf\xE9")), "caf\xE9");
}
#endif

// A folder the file system holds under a non-ASCII name, listed and quoted.
TEST(PathText, AListedFolderIsQuotedByItsName) {
  const avrel::test::TempDir temp{"avrel-path-text"};
  const std::string_view name = "Aer\xC3\xB3" "dromo \xE6\x9D\xB1\xE4\xBA\xAC";
  fs::create_directories(temp.path() / path_of_text(name));
  std::ofstream(temp.path() / path_of_text(name) / "apt.dat") << "1000 Version\n";
  std::string listed;
  for (const auto& e : fs::directory_iterator(temp.path())) listed = path_text(e.path().filename());
  EXPECT_EQ(listed, name);
  for (const auto& e : fs::directory_iterator(temp.path() / path_of_text(name))) {
    const std::string quoted = path_text(e.path());
    EXPECT_NE(quoted.find(std::string(name)), std::string::npos) << quoted;
    EXPECT_TRUE(quoted.ends_with("apt.dat")) << quoted;
  }
}

}  // namespace
}  // namespace avrel::common::text
