#pragma once
// The plug-in's socket layer: one TCP connection to the core on the loopback
// interface, at the port the core wrote into avrel.port beside the socket path.
// Nothing here logs; failures come back as results with a text where one exists.
// The socket calls themselves are the platform's (platform/socket.hpp).

#include "platform/socket.hpp"

#include <string>
#include <string_view>

namespace avrel::plugin::ipc {

// The socket path up to its last slash or backslash, then "avrel.port".
std::string port_file_path(std::string_view socket_path);
// Reads the port file beside the socket path and connects to that port.
Socket connect_loopback(std::string_view socket_path, std::string& error);
// Sends every byte, at most 1 GiB per call; false on a failed or empty send.
bool send_all(Socket s, const std::uint8_t* bytes, std::size_t count);
// The text of the calling thread's last socket error: the system's words, then
// " (errno N)" on Linux, " (WSA N)" on Windows.
std::string describe_socket_error();

}  // namespace avrel::plugin::ipc
