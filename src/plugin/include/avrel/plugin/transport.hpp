#pragma once
// The plug-in's socket layer: one TCP connection to the core on the loopback
// interface, at the port the core wrote into avrel.port beside the socket path.
// Nothing here logs; failures come back as results with a text where one exists.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace avrel::plugin::ipc {

using Socket = int;
inline constexpr Socket INVALID_SOCKET_HANDLE = -1;

enum class ReceiveResult : std::int32_t { data = 0, closed = 1, nothing_yet = 2, failed = 3 };

// The socket path up to its last slash or backslash, then "avrel.port".
std::string port_file_path(std::string_view socket_path);
// Sockets need no set-up on this platform; kept so the client's start and stop read the same everywhere.
bool start_sockets();
int stop_sockets();
Socket connect_loopback(std::string_view socket_path, std::string& error);
bool set_receive_timeout(Socket s, std::uint32_t ms);
bool set_send_timeout(Socket s, std::uint32_t ms);
// Sends every byte (never raising SIGPIPE, which would end the simulator); false on a failed or empty send.
bool send_all(Socket s, const std::uint8_t* bytes, std::size_t count);
ReceiveResult receive_some(Socket s, std::uint8_t* buffer, std::size_t capacity, bool poll_first, std::size_t& count);
void shutdown_socket(Socket s);
void close_socket(Socket s);
// The text of the calling thread's last socket error: the system's words, then " (errno N)".
std::string describe_socket_error();

}  // namespace avrel::plugin::ipc
