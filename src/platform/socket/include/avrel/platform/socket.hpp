#pragma once
// A socket that a library opened and hands back for closing (libcurl's, once
// the reactor has let go of it): close on Linux, closesocket on Windows.

#include <cstdint>
#include <system_error>

namespace avrel::platform::socket {

// `native` is the socket as the system numbers it (a descriptor; a SOCKET).
std::error_code close_socket(std::uintptr_t native) noexcept;

}  // namespace avrel::platform::socket
