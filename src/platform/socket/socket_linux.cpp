#include "avrel/platform/socket.hpp"

#include <unistd.h>

#include <cerrno>

namespace avrel::platform::socket {

std::error_code close_socket(std::uintptr_t native) noexcept {
  // A close interrupted by a signal has released the descriptor on Linux; retrying would close another.
  if (::close(static_cast<int>(native)) == 0 || errno == EINTR) return {};
  return {errno, std::system_category()};
}

}  // namespace avrel::platform::socket
