#include <avrel/common/log_format.hpp>

#include "temp_folder.hpp"

#include <string>
#include <thread>
#include <vector>

namespace logging = avrel::common::logging;
namespace fs = std::filesystem;

namespace {

using RotatingLogFileTest = TempFolderTest;

std::string line_of(char c, std::size_t length) { return std::string(length - 1, c) + "\n"; }

TEST_F(RotatingLogFileTest, RotatedNamesAppendTheGeneration) {
  EXPECT_EQ(logging::rotated_name("/d/avrel-core.log", 1), fs::path("/d/avrel-core.log.1"));
  EXPECT_EQ(logging::rotated_name("/d/avrel-core.log", 3), fs::path("/d/avrel-core.log.3"));
}

TEST_F(RotatingLogFileTest, RotatesAcrossFourGenerationsDroppingTheOldest) {
  const fs::path path = dir_ / "avrel-core.log";
  logging::RotatingLogFile file(path, true, 100);
  // Two 50-byte lines fill a generation exactly; the next line rotates first.
  for (char c : std::string("abcdefghij")) {
    file.write(line_of(c, 50));
    file.write(line_of(c, 50));
  }
  EXPECT_EQ(read(path), line_of('j', 50) + line_of('j', 50));
  EXPECT_EQ(read(logging::rotated_name(path, 1)), line_of('i', 50) + line_of('i', 50));
  EXPECT_EQ(read(logging::rotated_name(path, 2)), line_of('h', 50) + line_of('h', 50));
  EXPECT_EQ(read(logging::rotated_name(path, 3)), line_of('g', 50) + line_of('g', 50));
  EXPECT_FALSE(fs::exists(logging::rotated_name(path, 4)));
}

TEST_F(RotatingLogFileTest, TenMebibyteLimitRotatesOnlyPastIt) {
  const fs::path path = dir_ / "avrel-core.log";
  logging::RotatingLogFile file(path, true);
  const std::string huge = line_of('x', logging::RotatingLogFile::DEFAULT_LIMIT + 1);
  file.write(huge);  // longer than the limit, into an empty file: no rotation first
  EXPECT_FALSE(fs::exists(logging::rotated_name(path, 1)));
  EXPECT_EQ(fs::file_size(path), huge.size());
  file.write("next\n");
  EXPECT_EQ(fs::file_size(logging::rotated_name(path, 1)), huge.size());
  EXPECT_EQ(read(path), "next\n");

  // Exactly at the limit is still within it.
  const fs::path exact = dir_ / "exact.log";
  logging::RotatingLogFile at_limit(exact, true);
  at_limit.write("a\n");
  at_limit.write(line_of('y', logging::RotatingLogFile::DEFAULT_LIMIT - 2));
  EXPECT_FALSE(fs::exists(logging::rotated_name(exact, 1)));
  at_limit.write("b\n");
  EXPECT_TRUE(fs::exists(logging::rotated_name(exact, 1)));
  EXPECT_EQ(read(exact), "b\n");
}

TEST_F(RotatingLogFileTest, CountStartsFromTheLengthOfAnExistingFile) {
  const fs::path path = dir_ / "avrel-core.log";
  std::ofstream(path, std::ios::binary) << line_of('o', 90);
  logging::RotatingLogFile file(path, true, 100);
  file.write(line_of('p', 20));  // nothing counted yet: appended
  EXPECT_FALSE(fs::exists(logging::rotated_name(path, 1)));
  file.write(line_of('q', 5));  // 110 + 5 > 100
  EXPECT_EQ(read(logging::rotated_name(path, 1)), line_of('o', 90) + line_of('p', 20));
  EXPECT_EQ(read(path), line_of('q', 5));
}

TEST_F(RotatingLogFileTest, NamedFileGrowsWithoutRotation) {
  const fs::path path = dir_ / "named.log";
  std::ofstream(logging::rotated_name(path, 1)) << "someone else's";
  logging::RotatingLogFile file(path, false, 100);
  for (int i = 0; i < 10; ++i) file.write(line_of('n', 50));
  EXPECT_EQ(fs::file_size(path), 500U);
  EXPECT_EQ(read(logging::rotated_name(path, 1)), "someone else's");
  EXPECT_FALSE(fs::exists(logging::rotated_name(path, 2)));
}

TEST_F(RotatingLogFileTest, FileThatCannotBeOpenedIsRetriedAtTheNextLine) {
  const fs::path path = dir_ / "later" / "avrel-core.log";
  logging::RotatingLogFile file(path, true, 100);
  file.write("lost\n");
  fs::create_directories(dir_ / "later");
  file.write("kept\n");
  EXPECT_EQ(read(path), "kept\n");
}

TEST_F(RotatingLogFileTest, LinesFromManyThreadsStayWholeAcrossRotations) {
  const fs::path path = dir_ / "avrel-core.log";
  logging::RotatingLogFile file(path, true, 4096);
  std::vector<std::thread> writers;
  for (char c : std::string("wxyz")) {
    writers.emplace_back([&file, c] {
      for (int i = 0; i < 500; ++i) file.write(line_of(c, 37));
    });
  }
  for (auto& w : writers) w.join();
  for (unsigned n = 0; n <= 3; ++n) {
    const fs::path p = n == 0 ? path : logging::rotated_name(path, n);
    const std::string text = read(p);
    ASSERT_FALSE(text.empty()) << p;
    EXPECT_LE(text.size(), 4096U) << p;
    ASSERT_EQ(text.size() % 37, 0U) << p;
    for (std::size_t at = 0; at < text.size(); at += 37) {
      EXPECT_EQ(text.substr(at, 37), line_of(text[at], 37)) << p << " at " << at;
    }
  }
}

}  // namespace
