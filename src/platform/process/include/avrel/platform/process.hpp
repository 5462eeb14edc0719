#pragma once
// The process that started this one, watched so that this process can end
// itself in order when its parent is gone (a crashed simulator must never leave
// a core behind). On Linux a pidfd taken on the parent at start reports its
// end; where no pidfd can be had, a change of getppid() does (the orphan is
// adopted by init or a subreaper).

#include <sys/types.h>

namespace avrel::platform::process {

class ParentWatch {
 public:
  enum class Method { pidfd_or_ppid, ppid_only };

  // Takes the watch on the process that was the parent when this program was loaded.
  static ParentWatch of_parent(Method method = Method::pidfd_or_ppid);
  // Watches `parent`, which should be this process's parent now; when it is
  // not (it has died already), the watch reports it gone at once.
  static ParentWatch of(pid_t parent, Method method = Method::pidfd_or_ppid);

  ParentWatch(ParentWatch&& other) noexcept;
  ParentWatch& operator=(ParentWatch&& other) noexcept;
  ParentWatch(const ParentWatch&) = delete;
  ParentWatch& operator=(const ParentWatch&) = delete;
  ~ParentWatch();

  // Whether the parent has ended; never blocks.
  bool gone() const;
  pid_t parent() const { return parent_; }
  bool uses_pidfd() const { return pidfd_ >= 0; }

 private:
  ParentWatch(pid_t parent, int pidfd) : parent_(parent), pidfd_(pidfd) {}
  pid_t parent_ = 0;
  int pidfd_ = -1;
};

}  // namespace avrel::platform::process
