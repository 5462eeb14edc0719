/*
 * Closes a Winsock socket that another library opened and turns a failed closesocket into the
 * error code WSAGetLastError gives.
 */
#include "avrel/platform/socket.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>

namespace avrel::platform::socket {

std::error_code close_socket(std::uintptr_t native) noexcept {
  if (::closesocket(static_cast<SOCKET>(native)) == 0) return {};
  return {::WSAGetLastError(), std::system_category()};
}

}  // namespace avrel::platform::socket
