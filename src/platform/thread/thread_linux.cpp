#include <avrel/platform/thread.hpp>

#include <pthread.h>

#include <algorithm>
#include <array>

namespace avrel::platform::thread {

void set_thread_name(std::string_view name) noexcept {
  // The kernel refuses a name of 16 bytes or more, terminator included.
  std::array<char, 16> bounded{};
  const std::size_t length = std::min(name.size(), bounded.size() - 1);
  std::copy_n(name.begin(), length, bounded.begin());
  (void)::pthread_setname_np(::pthread_self(), bounded.data());
}

}  // namespace avrel::platform::thread
