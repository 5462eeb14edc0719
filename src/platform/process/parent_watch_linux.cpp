#include <avrel/platform/process.hpp>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace avrel::platform::process {
namespace {

// Read when the program is loaded, before main: a parent that dies while the
// program is still starting is then noticed as gone, not mistaken for the
// process that adopted the orphan.
const pid_t g_parent_at_load = ::getppid();

}  // namespace

ParentWatch ParentWatch::of_parent(Method method) { return of(g_parent_at_load, method); }

ParentWatch ParentWatch::of(pid_t parent, Method method) {
  int fd = -1;
#ifdef SYS_pidfd_open
  if (method == Method::pidfd_or_ppid) {
    fd = static_cast<int>(::syscall(SYS_pidfd_open, parent, 0));
    // The parent may have ended between the two calls, and its id been reused:
    // only a pidfd taken while it is still our parent watches the right process.
    if (fd >= 0 && ::getppid() != parent) {
      ::close(fd);
      fd = -1;
    }
  }
#else
  (void)method;
#endif
  return ParentWatch(parent, fd >= 0 ? fd : NO_HANDLE, ::getppid() != parent);
}

void ParentWatch::close_handle() noexcept {
  if (handle_ != NO_HANDLE) ::close(static_cast<int>(handle_));
  handle_ = NO_HANDLE;
}

bool ParentWatch::gone() const {
  if (gone_at_start_) return true;
  if (handle_ != NO_HANDLE) {
    pollfd p{static_cast<int>(handle_), POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) return true;
  }
  return ::getppid() != parent_;
}

}  // namespace avrel::platform::process
