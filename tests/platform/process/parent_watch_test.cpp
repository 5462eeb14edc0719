// The watch on the parent process, in a family of forked processes: a
// grandchild watches its parent (the middle process), which then dies.

#include <avrel/platform/process.hpp>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace avrel::platform::process {
namespace {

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
      const char pidfd = watch.uses_pidfd() ? 'p' : 'n';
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

}  // namespace
}  // namespace avrel::platform::process
