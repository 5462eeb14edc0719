// The watch on the parent process. A helper process (this test program run
// again) starts a watcher of its own and is killed: the watcher must see its
// parent go, on every system. On Linux, beside it, a family of forked
// processes: a grandchild watches its parent (the middle process), which then
// dies, by either method.

#include <avrel/platform/process.hpp>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "../../support/helper_process.hpp"
#include "../../support/eventually.hpp"
#include "../../support/temp_dir.hpp"

namespace avrel::platform::process {
namespace {

namespace fs = std::filesystem;

// Written whole under another name first, so a reader never sees half of it.
void put_marker(const fs::path& path, const std::string& text) {
  const fs::path part = path.string() + ".part";
  { std::ofstream(part, std::ios::binary) << text; }
  fs::rename(part, path);
}

std::string marker_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits for a marker that an orphaned watcher makes (no process object to
// ask whether it has ended) until its text reads: under Wine a marker just
// renamed into place has been seen there and read empty. Every marker has a
// text; the deadline is one only a hang reaches.
bool wait_for_marker(const fs::path& path) {
  return test::eventually([&] { return !marker_text(path).empty(); }, std::chrono::minutes(1),
                          std::chrono::milliseconds(1));
}

// The middle process: starts the watcher, then waits to be killed (it never
// ends its watcher: a killed process runs nothing more).
TEST(ParentWatchHelper, DISABLED_StartsAWatcher) {
  const auto dir = test::helper_argument("middle");
  if (!dir) GTEST_SKIP() << "the middle process of the parent-watch test";
  test::HelperProcess watcher("ParentWatchHelper.DISABLED_WatchesItsParent", "watcher", *dir);
  ASSERT_TRUE(watcher.started());
  for (int i = 0; i < 1200; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// The watcher: "watching" says whether it holds a handle and whether the
// parent is gone yet; "gone" is "1" once the parent is seen gone, "x" when
// it never is within half a minute.
TEST(ParentWatchHelper, DISABLED_WatchesItsParent) {
  const auto dir = test::helper_argument("watcher");
  if (!dir) GTEST_SKIP() << "the watching process of the parent-watch test";
  const ParentWatch watch = ParentWatch::of_parent();
  put_marker(fs::path(*dir) / "watching", std::string(watch.holds_handle() ? "h" : "n") + (watch.gone() ? "1" : "0"));
  std::string seen = "x";
  for (int i = 0; i < 3000; ++i) {
    if (watch.gone()) {
      seen = "1";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  put_marker(fs::path(*dir) / "gone", seen);
}

TEST(ParentWatch, AWatcherSeesItsKilledParentGoByItsHandle) {
  const test::TempDir dir("parent-watch");
  test::HelperProcess middle("ParentWatchHelper.DISABLED_StartsAWatcher", "middle", dir.path().string());
  ASSERT_TRUE(middle.started());
  ASSERT_TRUE(wait_for_marker(dir.path() / "watching"));
  EXPECT_EQ(marker_text(dir.path() / "watching"), "h0");
  middle.kill();
  (void)middle.wait();
  ASSERT_TRUE(wait_for_marker(dir.path() / "gone"));
  EXPECT_EQ(marker_text(dir.path() / "gone"), "1");
}

#ifdef _WIN32
TEST(ParentWatch, AProcessOtherThanTheParentIsGoneAtOnce) {
  // The test program's own id was never its parent's; the parent at load is alive.
  EXPECT_TRUE(ParentWatch::of(static_cast<pid_t>(::GetCurrentProcessId())).gone());
  ParentWatch moved = ParentWatch::of_parent();
  const bool watched = moved.holds_handle();
  ParentWatch into = std::move(moved);
  EXPECT_EQ(into.holds_handle(), watched);
  EXPECT_FALSE(moved.holds_handle());
  EXPECT_FALSE(into.gone());
}
#else
using Method = ParentWatch::Method;

// Reads one byte from the pipe within the limit; 0 when none came.
char read_byte(int fd, int limit_ms) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, limit_ms) <= 0) return 0;
  char c = 0;
  return ::read(fd, &c, 1) == 1 ? c : 0;
}

// The grandchild's answers: '0' while the parent lives, then '1' once it is
// seen gone (or 'x' when it is never seen within ten seconds).
std::string watch_a_parent_that_dies(Method method, bool* used_pidfd) {
  int answers[2], go[2];
  if (::pipe(answers) != 0 || ::pipe(go) != 0) return "pipe";
  const pid_t middle = ::fork();
  if (middle == 0) {
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
      ParentWatch watch = ParentWatch::of(::getppid(), method);
      const char pidfd = watch.holds_handle() ? 'p' : 'n';
      const char before = watch.gone() ? '1' : '0';
      (void)::write(answers[1], &pidfd, 1);
      (void)::write(answers[1], &before, 1);
      char c = 0;
      (void)::read(go[0], &c, 1);  // the middle process is dead now
      char after = 'x';
      for (int i = 0; i < 1000; ++i) {
        if (watch.gone()) {
          after = '1';
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      (void)::write(answers[1], &after, 1);
      ::_exit(0);
    }
    ::pause();  // until killed
    ::_exit(0);
  }
  std::string out;
  const char pidfd = read_byte(answers[0], 10'000);
  *used_pidfd = pidfd == 'p';
  out += read_byte(answers[0], 10'000);
  ::kill(middle, SIGKILL);
  int status = 0;
  ::waitpid(middle, &status, 0);
  const char go_on = 'g';
  (void)::write(go[1], &go_on, 1);
  out += read_byte(answers[0], 15'000);
  for (int fd : {answers[0], answers[1], go[0], go[1]}) ::close(fd);
  return out;
}

TEST(ParentWatch, SeesTheParentGoByItsPidfdOrByTheChangeOfParent) {
  // The orphan comes to this process; without that, init adopts it: either way its parent changes.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  struct Case {
    Method method;
    bool pidfd;
  };
  for (const Case c : {Case{Method::pidfd_or_ppid, true}, Case{Method::ppid_only, false}}) {
    bool used_pidfd = false;
    EXPECT_EQ(watch_a_parent_that_dies(c.method, &used_pidfd), "01");
    EXPECT_EQ(used_pidfd, c.pidfd);
  }
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(ParentWatch, AParentThatDiedBeforeTheWatchIsGoneAtOnce) {
  // This process's parent is alive; any other process named as the parent counts as gone.
  EXPECT_FALSE(ParentWatch::of(::getppid()).gone());
  EXPECT_TRUE(ParentWatch::of(::getpid()).gone());
  EXPECT_TRUE(ParentWatch::of(::getpid(), Method::ppid_only).gone());
  ParentWatch moved = ParentWatch::of(::getppid());
  ParentWatch into = std::move(moved);
  EXPECT_FALSE(into.gone());
  EXPECT_EQ(into.parent(), ::getppid());
}

#endif

}  // namespace
}  // namespace avrel::platform::process
