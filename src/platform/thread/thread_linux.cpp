/*
 * Names threads through pthread calls and starts detached ones through std::thread.
 */
#include <avrel/platform/thread.hpp>

#include <pthread.h>

#include <algorithm>
#include <array>
#include <string>
#include <thread>
#include <utility>

namespace avrel::platform::thread {

void set_thread_name(std::string_view name) noexcept {
  // The kernel refuses a name of 16 bytes or more, terminator included.
  std::array<char, 16> bounded{};
  // One byte stays zero as the terminator: a 20-byte name is cut to 15.
  const std::size_t length = std::min(name.size(), bounded.size() - 1);
  std::copy_n(name.begin(), length, bounded.begin());
  (void)::pthread_setname_np(::pthread_self(), bounded.data());
}

std::string thread_name() {
  std::array<char, 64> name{};
  if (::pthread_getname_np(::pthread_self(), name.data(), name.size()) != 0 || name[0] == '\0') return "unnamed";
  return std::string(name.data());
}

std::expected<void, std::error_code> start_detached(std::move_only_function<void()> body) {
  try {
    // The lambda owns the body, so it outlives this call; mutable lets the move-only function be
    // moved in and called. An exception escaping the body ends the process.
    std::thread([job = std::move(body)]() mutable { job(); }).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(e.code());
  }
  return {};
}

}  // namespace avrel::platform::thread
