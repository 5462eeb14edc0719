#include <avrel/common/files.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../../support/flock_holder.hpp"
#include "../../support/private_files.hpp"
#include "../../support/temp_dir.hpp"

namespace files = avrel::common::files;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    dir_ = temp_.path();
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  int count_tmp_files() const {
    int n = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
      if (e.path().string().ends_with(".tmp")) ++n;
    }
    return n;
  }
  avrel::test::TempDir temp_{"avrel-files"};
  fs::path dir_;
};

using avrel::test::hold_with_flock;

TEST_F(FilesTest, LockHeldByAnotherProcessTimesOutAfterAboutTwoSeconds) {
  const fs::path target = dir_ / "settings.conf";
  const pid_t holder = hold_with_flock(files::lock_path_for(target), dir_ / "ready", "5");
  ASSERT_TRUE(fs::exists(dir_ / "ready")) << "flock(1) did not start";
  const auto start = std::chrono::steady_clock::now();
  auto lock = files::lock_exclusive(target);
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(lock.has_value());
  EXPECT_TRUE(lock.error().timed_out());
  EXPECT_EQ(lock.error().text, "another process held the file's lock for too long");
  EXPECT_GE(waited, 1900ms);
  EXPECT_LT(waited, 4500ms);  // well before the holder lets go
  ::kill(-holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
}

TEST_F(FilesTest, LockHeldBrieflyByAnotherProcessIsTakenOnALaterAttempt) {
  const fs::path target = dir_ / "settings.conf";
  const pid_t holder = hold_with_flock(files::lock_path_for(target), dir_ / "ready", "0.5");
  ASSERT_TRUE(fs::exists(dir_ / "ready"));
  auto lock = files::lock_exclusive(target);
  ASSERT_TRUE(lock.has_value()) << lock.error().text;
  EXPECT_TRUE(lock->held());
  int status = 0;
  ::waitpid(holder, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(FilesTest, TwoThreadsOfOneProcessExcludeEachOther) {
  const fs::path target = dir_ / "shared.conf";
  auto first = files::lock_exclusive(target);
  ASSERT_TRUE(first.has_value());
  std::atomic<bool> second_held{false};
  std::thread other([&] {
    auto second = files::lock_exclusive(target);
    second_held = second.has_value();
  });
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(second_held.load()) << "the second descriptor got the lock while the first held it";
  first->release();
  other.join();
  EXPECT_TRUE(second_held.load());
}

TEST_F(FilesTest, LockCreatesMissingFoldersAndReusesTheLockFile) {
  const fs::path target = dir_ / "a" / "b" / "settings.conf";
  {
    auto lock = files::lock_exclusive(target);
    ASSERT_TRUE(lock.has_value()) << lock.error().text;
  }
  const fs::path lock_file = dir_ / "a" / "b" / "settings.conf.lock";
  ASSERT_TRUE(fs::exists(lock_file));
  std::ofstream(lock_file, std::ios::app) << "left by an earlier run";
  auto again = files::lock_exclusive(target);
  ASSERT_TRUE(again.has_value());
  again->release();
  EXPECT_TRUE(fs::exists(lock_file));
  EXPECT_EQ(read(lock_file), "left by an earlier run");  // opened without truncation, never removed
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(FilesTest, AtomicWriteReplacesContentAndLeavesNoTemporaryFile) {
  const fs::path target = dir_ / "new" / "folder" / "avrel.port";
  ASSERT_TRUE(files::write_atomically(target, "first").has_value());
  EXPECT_EQ(read(target), "first");
  ASSERT_TRUE(files::write_atomically(target, std::string("sec\0nd", 6)).has_value());
  EXPECT_EQ(read(target), std::string("sec\0nd", 6));
  ASSERT_TRUE(files::write_atomically(target, "").has_value());
  EXPECT_EQ(read(target), "");
  EXPECT_EQ(count_tmp_files(), 0);
  EXPECT_EQ(files::temporary_path_for(target).string(),
            target.string() + "." + std::to_string(::getpid()) + ".tmp");
}

// The port file, the settings and their lock name the pilot's data: whatever the
// two helpers create (folders included) is the owner's alone; folders that were
// already there keep their mode.
TEST_F(FilesTest, WhatTheHelpersCreateIsPrivate) {
  fs::permissions(dir_, fs::perms(0755));
  const fs::path data = dir_ / "roaming" / "AvrelATC";
  ASSERT_TRUE(files::write_atomically(data / "avrel.port", "4242").has_value());
  ASSERT_TRUE(files::lock_exclusive(data / "settings.conf").has_value());
  ASSERT_TRUE(files::write_atomically(data / "settings.conf", "a=b\n").has_value());
  EXPECT_EQ(avrel::test::not_private(dir_ / "roaming"), "");
  EXPECT_EQ(fs::status(dir_).permissions(), fs::perms(0755));

  EXPECT_FALSE(files::create_private_folders(data / "x" / "y"));
  EXPECT_FALSE(files::create_private_folders(data / "x" / "y"));  // already there
  EXPECT_EQ(avrel::test::not_private(data), "");
  std::ofstream(data / "plain") << "a file";
  EXPECT_EQ(files::create_private_folders(data / "plain" / "z"), std::errc::not_a_directory);
  EXPECT_EQ(files::create_private_folders(data / "plain"), std::errc::not_a_directory);
}

TEST_F(FilesTest, FailedRenameKeepsTheTargetAndRemovesTheTemporaryFile) {
  // A target that is a folder with content cannot be replaced by a file.
  const fs::path target = dir_ / "busy";
  fs::create_directories(target / "inside");
  std::ofstream(target / "inside" / "keep") << "old";
  auto written = files::write_atomically(target, "new content");
  ASSERT_FALSE(written.has_value());
  EXPECT_FALSE(written.error().timed_out());
  EXPECT_FALSE(written.error().text.empty());
  EXPECT_EQ(read(target / "inside" / "keep"), "old");
  EXPECT_FALSE(fs::exists(files::temporary_path_for(target)));
}

TEST_F(FilesTest, FolderThatCannotBeCreatedIsReported) {
  std::ofstream(dir_ / "plain") << "a file, not a folder";
  auto lock = files::lock_exclusive(dir_ / "plain" / "sub" / "settings.conf");
  ASSERT_FALSE(lock.has_value());
  EXPECT_FALSE(lock.error().timed_out());
  auto written = files::write_atomically(dir_ / "plain" / "sub" / "settings.conf", "x");
  ASSERT_FALSE(written.has_value());
  EXPECT_NE(written.error().text.find("could not create the folder"), std::string::npos) << written.error().text;
}

}  // namespace

namespace {

TEST_F(FilesTest, SuccessfulWriteRemovesTemporariesOfDeadProcessesOnly) {
  const fs::path target = dir_ / "settings.conf";
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  const fs::path stale = dir_ / ("settings.conf." + std::to_string(dead) + ".tmp");
  const fs::path live = dir_ / ("settings.conf." + std::to_string(::getppid()) + ".tmp");
  const fs::path other = dir_ / "other.conf.99999999.tmp";
  for (const fs::path& p : {stale, live, other}) std::ofstream(p) << "half a sett";
  ASSERT_TRUE(files::write_atomically(target, "traffic=busy\n").has_value());
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(other));
}

}  // namespace
