#include "avrel/platform/socket.hpp"

#include <winsock2.h>

namespace avrel::platform::socket {

std::error_code close_socket(std::uintptr_t native) noexcept {
  if (::closesocket(static_cast<SOCKET>(native)) == 0) return {};
  return {::WSAGetLastError(), std::system_category()};
}

}  // namespace avrel::platform::socket
