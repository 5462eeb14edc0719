#include <avrel/common/files.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <avrel/platform/file_io.hpp>

#ifndef _WIN32
#include "../../support/flock_holder.hpp"
#include <signal.h>
#include <sys/wait.h>
#endif
#include "../../support/helper_process.hpp"
#include "../../support/other_open.hpp"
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

namespace io = avrel::platform::file_io;


// Windows' stand-in for flock(1): this program again, taking the lock file's
// lock through the system call itself, touching `ready` and keeping the lock
// for the seconds given. Its argument: "<seconds>|<ready>|<lock file>".
TEST(FilesHelper, DISABLED_HoldsTheLock) {
  const auto arg = avrel::test::helper_argument("hold-lock");
  if (!arg) GTEST_SKIP() << "the other process of the lock tests";
  const std::size_t first = arg->find('|');
  const std::size_t second = arg->find('|', first + 1);
  ASSERT_NE(second, std::string::npos);
  auto file = io::open(arg->substr(second + 1), io::OpenMode::read_write, files::PRIVATE_FILE_MODE);
  ASSERT_TRUE(file.has_value());
  std::error_code error;
  ASSERT_EQ(file->try_lock_exclusive(error), io::LockOutcome::taken) << error.message();
  std::ofstream(arg->substr(first + 1, second - first - 1)) << "held";
  std::this_thread::sleep_for(std::chrono::duration<double>(std::stod(arg->substr(0, first))));
}

// Another process holding the lock of `lock_file` for `seconds`, as the setup
// program would: util-linux flock(1) on Linux, the helper above on Windows.
// Returns once `ready` exists, or once the holder has given up.
class OtherHolder {
 public:
  OtherHolder(const fs::path& lock_file, const fs::path& ready, const std::string& seconds)
#ifdef _WIN32
      : helper_("FilesHelper.DISABLED_HoldsTheLock", "hold-lock",
                seconds + "|" + ready.string() + "|" + lock_file.string()) {
    (void)helper_.wait_for_file(ready);
  }
#else
      : pid_(avrel::test::hold_with_flock(lock_file, ready, seconds.c_str())) {
  }
#endif
  OtherHolder(const OtherHolder&) = delete;
  OtherHolder& operator=(const OtherHolder&) = delete;
  ~OtherHolder() { kill(); }

  void kill() {
#ifdef _WIN32
    helper_.kill();
    (void)helper_.wait();
#else
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
#endif
  }
  // Whether it let go of the lock by itself and ended well.
  bool ends_well() {
#ifdef _WIN32
    return helper_.wait() == 0;
#else
    int status = 0;
    const bool ok = ::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    pid_ = -1;
    return ok;
#endif
  }

 private:
#ifdef _WIN32
  avrel::test::HelperProcess helper_;
#else
  pid_t pid_ = -1;
#endif
};

TEST_F(FilesTest, LockHeldByAnotherProcessTimesOutAfterAboutTwoSeconds) {
  const fs::path target = dir_ / "settings.conf";
  OtherHolder holder(files::lock_path_for(target), dir_ / "ready", "5");
  ASSERT_TRUE(fs::exists(dir_ / "ready")) << "the other holder did not start";
  const auto start = std::chrono::steady_clock::now();
  auto lock = files::lock_exclusive(target);
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(lock.has_value());
  EXPECT_TRUE(lock.error().timed_out());
  EXPECT_EQ(lock.error().text, "another process held the file's lock for too long");
  EXPECT_GE(waited, 1900ms);
  EXPECT_LT(waited, 4500ms);  // well before the holder lets go
}

TEST_F(FilesTest, LockHeldBrieflyByAnotherProcessIsTakenOnALaterAttempt) {
  const fs::path target = dir_ / "settings.conf";
  OtherHolder holder(files::lock_path_for(target), dir_ / "ready", "0.5");
  ASSERT_TRUE(fs::exists(dir_ / "ready"));
  auto lock = files::lock_exclusive(target);
  ASSERT_TRUE(lock.has_value()) << lock.error().text;
  EXPECT_TRUE(lock->held());
  EXPECT_TRUE(holder.ends_well());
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
            target.string() + "." + std::to_string(io::process_id()) + ".tmp");
}

// A file renamed into place is another version even with the same size and
// content; one written over is another when its size changes; a missing file has none.
TEST_F(FilesTest, EachVersionOfAFileIsToldApart) {
  const fs::path file = dir_ / "capture.wav";
  EXPECT_FALSE(io::version_of(file).has_value());
  ASSERT_TRUE(files::write_atomically(file, "RIFF one").has_value());
  const auto first = io::version_of(file);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(io::version_of(file), first);
  EXPECT_EQ(first->size, 8U);
  ASSERT_TRUE(files::write_atomically(file, "RIFF one").has_value());
  const auto renamed = io::version_of(file);
  ASSERT_TRUE(renamed.has_value());
  EXPECT_NE(renamed->identity, first->identity);
  std::ofstream(file, std::ios::binary | std::ios::app) << "more";
  const auto grown = io::version_of(file);
  ASSERT_TRUE(grown.has_value());
  EXPECT_EQ(grown->identity, renamed->identity);
  EXPECT_EQ(grown->size, 12U);
  EXPECT_NE(grown, renamed);
}

// The port file, the settings and their lock name the pilot's data: whatever the
// two helpers create (folders included) is the owner's alone; folders that were
// already there keep their mode.
TEST_F(FilesTest, WhatTheHelpersCreateIsPrivate) {
  const bool modes = avrel::test::FILE_MODES;  // Windows keeps none: the folders alone are checked there
  if (modes) fs::permissions(dir_, fs::perms(0755));
  const fs::path data = dir_ / "roaming" / "AvrelATC";
  ASSERT_TRUE(files::write_atomically(data / "avrel.port", "4242").has_value());
  ASSERT_TRUE(files::lock_exclusive(data / "settings.conf").has_value());
  ASSERT_TRUE(files::write_atomically(data / "settings.conf", "a=b\n").has_value());
  if (modes) {
    EXPECT_EQ(avrel::test::not_private(dir_ / "roaming"), "");
    EXPECT_EQ(fs::status(dir_).permissions(), fs::perms(0755));
  }

  EXPECT_FALSE(files::create_private_folders(data / "x" / "y"));
  EXPECT_FALSE(files::create_private_folders(data / "x" / "y"));  // already there
  EXPECT_TRUE(fs::is_directory(data / "x" / "y"));
  if (modes) {
    EXPECT_EQ(avrel::test::not_private(data), "");
  }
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

#ifdef _WIN32
// Windows only: another program has the target open without delete sharing
// (an editor, a virus scanner), so the rename over it is refused.
TEST_F(FilesTest, RenameRefusedByAnotherOpenKeepsTheTargetAndRemovesTheTemporaryFile) {
  const fs::path target = dir_ / "settings.conf";
  ASSERT_TRUE(files::write_atomically(target, "old").has_value());
  {
    const avrel::test::OpenWithoutDeleteSharing other(target);
    ASSERT_TRUE(other.is_open());
    auto written = files::write_atomically(target, "new content");
    ASSERT_FALSE(written.has_value());
    EXPECT_NE(written.error().text.find("could not replace"), std::string::npos) << written.error().text;
  }
  EXPECT_EQ(read(target), "old");
  EXPECT_FALSE(fs::exists(files::temporary_path_for(target)));
}
#endif

TEST_F(FilesTest, FolderThatCannotBeCreatedIsReported) {
  std::ofstream(dir_ / "plain") << "a file, not a folder";
  auto lock = files::lock_exclusive(dir_ / "plain" / "sub" / "settings.conf");
  ASSERT_FALSE(lock.has_value());
  EXPECT_FALSE(lock.error().timed_out());
  auto written = files::write_atomically(dir_ / "plain" / "sub" / "settings.conf", "x");
  ASSERT_FALSE(written.has_value());
  EXPECT_NE(written.error().text.find("could not create the folder"), std::string::npos) << written.error().text;
}

// A user's folder named outside ASCII: errors quote it in UTF-8.
TEST_F(FilesTest, AFolderWithANonAsciiNameIsQuotedInErrors) {
  const std::string name =
      "Aer\xC3\xB3"
      "dromo \xE6\x9D\xB1\xE4\xBA\xAC";
  const fs::path folder = dir_ / fs::path(std::u8string(name.begin(), name.end()));
  fs::create_directories(folder);
  std::ofstream(folder / "plain") << "a file, not a folder";
  auto written = files::write_atomically(folder / "plain" / "sub" / "settings.conf", "x");
  ASSERT_FALSE(written.has_value());
  EXPECT_NE(written.error().text.find("could not create the folder"), std::string::npos) << written.error().text;
  EXPECT_NE(written.error().text.find(name), std::string::npos) << written.error().text;
  // Written inside it, the file lands and its temporary goes.
  ASSERT_TRUE(files::write_atomically(folder / "settings.conf", "new content").has_value());
  EXPECT_EQ(read(folder / "settings.conf"), "new content");
  EXPECT_FALSE(fs::exists(files::temporary_path_for(folder / "settings.conf")));
#ifdef _WIN32
  // A name with an unpaired surrogate, which path::string() cannot convert:
  // still an error value, the surrogate quoted as U+FFFD.
  const fs::path odd = dir_ / fs::path(std::wstring{L'x', wchar_t(0xD800)});
  auto refused = files::write_atomically(odd / "plain" / "settings.conf", "x");
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().text.find("x\xEF\xBF\xBD"), std::string::npos) << refused.error().text;
#endif
}

}  // namespace

namespace {

// A helper that ends at once (its id is then a dead process's) or, given
// "wait", only once it is killed.
TEST(FilesHelper, DISABLED_EndsOrWaits) {
  const auto arg = avrel::test::helper_argument("end-or-wait");
  if (!arg) GTEST_SKIP() << "a helper process of the temporary-file tests";
  while (*arg == "wait") std::this_thread::sleep_for(1s);
}

TEST_F(FilesTest, SuccessfulWriteRemovesTemporariesOfDeadProcessesOnly) {
  const fs::path target = dir_ / "settings.conf";
  avrel::test::HelperProcess dead("FilesHelper.DISABLED_EndsOrWaits", "end-or-wait", "end");
  ASSERT_EQ(dead.wait(), 0);
  avrel::test::HelperProcess live("FilesHelper.DISABLED_EndsOrWaits", "end-or-wait", "wait");
  ASSERT_TRUE(live.started());
  const fs::path stale = dir_ / ("settings.conf." + std::to_string(dead.pid()) + ".tmp");
  const fs::path running = dir_ / ("settings.conf." + std::to_string(live.pid()) + ".tmp");
  const fs::path other = dir_ / "other.conf.99999999.tmp";
  for (const fs::path& p : {stale, running, other}) std::ofstream(p) << "half a sett";
  ASSERT_TRUE(files::write_atomically(target, "traffic=busy\n").has_value());
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(running));
  EXPECT_TRUE(fs::exists(other));
}

// The writer killed in the middle of its work: writes the two contents in
// turn over the target, for ever. Its argument is the target.
TEST(FilesHelper, DISABLED_WritesForever) {
  const auto arg = avrel::test::helper_argument("write-forever");
  if (!arg) GTEST_SKIP() << "the writer of FilesTest.KilledWriterLeavesTheOldOrTheNewFileWhole";
  const std::string a(3 << 20, 'a');
  const std::string b(2 << 20, 'b');
  for (bool first = true;; first = !first) ASSERT_TRUE(files::write_atomically(*arg, first ? a : b).has_value());
}

// Killed at any moment (here: while its temporary file is there, so inside a
// write), the writer leaves the target whole, old or new; the next write
// tidies the killed writer's temporary file away.
TEST_F(FilesTest, KilledWriterLeavesTheOldOrTheNewFileWhole) {
  const fs::path target = dir_ / "settings.conf";
  const std::string a(3 << 20, 'a');
  const std::string b(2 << 20, 'b');
  ASSERT_TRUE(files::write_atomically(target, b).has_value());
  int inside_a_write = 0;
  for (int round = 0; round < 4; ++round) {
    avrel::test::HelperProcess writer("FilesHelper.DISABLED_WritesForever", "write-forever", target.string());
    ASSERT_TRUE(writer.started());
    const fs::path temp = target.string() + "." + std::to_string(writer.pid()) + ".tmp";
    (void)writer.wait_for_file(temp);
    writer.kill();
    EXPECT_EQ(writer.wait(), std::nullopt) << "the writer stopped by itself";
    inside_a_write += fs::exists(temp) ? 1 : 0;
    const std::string now = read(target);
    EXPECT_TRUE(now == a || now == b) << "round " << round << ": a partial file of " << now.size() << " bytes";
  }
  RecordProperty("kills_inside_a_write", inside_a_write);
  ASSERT_TRUE(files::write_atomically(target, "traffic=busy\n").has_value());
  EXPECT_EQ(read(target), "traffic=busy\n");
  EXPECT_EQ(count_tmp_files(), 0);
}

}  // namespace
