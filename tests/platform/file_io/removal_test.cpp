/*
 * Checks that removing a folder tree takes links away without following them. One test feeds raw
 * attribute values to the classifying rule; the other builds a real tree with a second folder
 * beside it, classifies some entries, removes the tree and reads the outside file back.
 */
#include <avrel/platform/file_io.hpp>

#include <gtest/gtest.h>

#include <fstream>

#include "../../support/links.hpp"
#include "../../support/temp_dir.hpp"

namespace avrel::platform::file_io {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& text) {
  // An output stream creates the file but not its folders, and a failed open would go unnoticed
  // here.
  fs::create_directories(file.parent_path());
  // The temporary stream closes the file at the end of this statement, so no handle is open when
  // the tree is removed.
  std::ofstream(file, std::ios::binary) << text;
}

// A missing file reads as empty text, so comparing with "kept" also catches a deleted file.
std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Windows' rule, tested on both systems: Wine's C++ library cannot make a
// symbolic link or a junction for the removal cases below, so the rule that
// tells one from its attributes is tested here by itself.
TEST(Removal, ReparsePointIsALinkWhateverElseItsAttributesSay) {
  struct Case {
    const char* name;
    std::uint32_t attributes;
    EntryKind kind;
  };
  // 0x410 has the 0x10 bit that makes 0x10 and 0x16 folders, yet the added 0x400 turns it into
  // other.
  const Case cases[] = {
      {"normal file", 0x80, EntryKind::file},
      {"read-only archived file", 0x21, EntryKind::file},
      {"folder", 0x10, EntryKind::folder},
      {"hidden system folder", 0x16, EntryKind::folder},
      {"junction or folder link", 0x410, EntryKind::other},
      {"file link", 0x420, EntryKind::other},
      {"cloud placeholder folder", 0x410 | 0x400000, EntryKind::other},
  };
  for (const Case& c : cases) EXPECT_EQ(kind_of_attributes(c.attributes), c.kind) << c.name;
}

TEST(Removal, TreeGoesWholeAndNothingItLinksToIsTouched) {
  test::TempDir scratch;
  ASSERT_FALSE(scratch.path().empty());
  const fs::path tree = scratch.path() / "Resources" / "plugins" / "AvrelATC";
  const fs::path outside = scratch.path() / "elsewhere";
  write(tree / "win_x64" / "AvrelATC.xpl", "plugin");
  write(tree / "Resources" / "assets" / "deep" / "file.txt", "x");
  fs::create_directories(tree / "empty");
  write(outside / "inner" / "keep.txt", "kept");

  EXPECT_EQ(entry_kind(tree).value(), EntryKind::folder);
  EXPECT_EQ(entry_kind(tree / "win_x64" / "AvrelATC.xpl").value(), EntryKind::file);
  // Absence has to be a successful but empty answer, not an error, and a path that runs through a
  // regular file counts as absent too.
  EXPECT_EQ(entry_kind(tree / "missing").value(), std::nullopt);
  EXPECT_EQ(entry_kind(tree / "win_x64" / "AvrelATC.xpl" / "below a file").value(), std::nullopt);

  const bool links = test::links_work(scratch.path());
  if (links) {
    fs::create_directory_symlink(outside, tree / "linked-folder");
    fs::create_directory_symlink(outside / "inner", tree / "Resources" / "linked-inner");
    fs::create_symlink(outside / "inner" / "keep.txt", tree / "linked-file");
    // The target is never created, so a check that followed the link would find nothing instead of
    // other.
    fs::create_symlink(scratch.path() / "nowhere", tree / "dangling");
    EXPECT_EQ(entry_kind(tree / "linked-folder").value(), EntryKind::other);
    EXPECT_EQ(entry_kind(tree / "dangling").value(), EntryKind::other);
  }
  EXPECT_EQ(remove_tree(tree), std::error_code{});
  // symlink_status looks at the entry itself, so even a leftover dangling link would fail this.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(read(outside / "inner" / "keep.txt"), "kept");
  EXPECT_TRUE(fs::exists(scratch.path() / "Resources" / "plugins"));
  // Nothing there is no failure.
  EXPECT_EQ(remove_tree(tree), std::error_code{});

  // The skip ends the test here, after the plain removal has been checked.
  if (!links) GTEST_SKIP() << "the link cases need symbolic links, which this system cannot make";
  // The tree itself a link to a folder outside: the link goes, the folder stays whole.
  fs::create_directory_symlink(outside, tree);
  EXPECT_EQ(remove_tree(tree), std::error_code{});
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(read(outside / "inner" / "keep.txt"), "kept");
}

}  // namespace
}  // namespace avrel::platform::file_io
