#pragma once
// The process that started this one, watched so that this process can end
// itself in order when its parent is gone (a crashed simulator must never leave
// a core behind). On Linux a pidfd taken on the parent at start reports its
// end; where no pidfd can be had, a change of getppid() does (the orphan is
// adopted by init or a subreaper). On Windows a handle opened on the parent
// with SYNCHRONIZE is signalled when it ends; Windows never re-parents, so
// there the handle is the only way and the method is not read.

#include <sys/types.h>

#include <cstdint>
#include <utility>

namespace avrel::platform::process {

class ParentWatch {
 public:
  enum class Method { pidfd_or_ppid, ppid_only };

  // Takes the watch on the process that was the parent when this program was loaded.
  static ParentWatch of_parent(Method method = Method::pidfd_or_ppid);
  // Watches `parent`, which should be this process's parent now; when it is
  // not (it has died already), the watch reports it gone at once.
  static ParentWatch of(pid_t parent, Method method = Method::pidfd_or_ppid);

  ParentWatch(ParentWatch&& other) noexcept
      : parent_(other.parent_), handle_(std::exchange(other.handle_, NO_HANDLE)), gone_at_start_(other.gone_at_start_) {}
  ParentWatch& operator=(ParentWatch&& other) noexcept {
    if (this != &other) {
      close_handle();
      parent_ = other.parent_;
      handle_ = std::exchange(other.handle_, NO_HANDLE);
      gone_at_start_ = other.gone_at_start_;
    }
    return *this;
  }
  ParentWatch(const ParentWatch&) = delete;
  ParentWatch& operator=(const ParentWatch&) = delete;
  ~ParentWatch() { close_handle(); }

  // Whether the parent has ended; never blocks.
  bool gone() const;
  pid_t parent() const { return parent_; }
  // Whether the watch holds a handle on the parent (a pidfd, a process handle).
  bool holds_handle() const { return handle_ != NO_HANDLE; }

 private:
  static constexpr std::intptr_t NO_HANDLE = -1;
  ParentWatch(pid_t parent, std::intptr_t handle, bool gone_at_start)
      : parent_(parent), handle_(handle), gone_at_start_(gone_at_start) {}
  void close_handle() noexcept;
  pid_t parent_ = 0;
  std::intptr_t handle_ = NO_HANDLE;  // the pidfd, or the HANDLE's value
  bool gone_at_start_ = false;
};

}  // namespace avrel::platform::process
