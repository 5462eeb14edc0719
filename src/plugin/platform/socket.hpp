#pragma once
// The socket calls under the plug-in's loopback transport. Nothing here logs.

#include <cstddef>
#include <cstdint>
#include <string>

namespace avrel::plugin::ipc {

#ifdef _WIN32
using Socket = std::uintptr_t;  // SOCKET
inline constexpr Socket INVALID_SOCKET_HANDLE = ~Socket{0};
#else
using Socket = int;
inline constexpr Socket INVALID_SOCKET_HANDLE = -1;
#endif

enum class ReceiveResult : std::int32_t { data = 0, closed = 1, nothing_yet = 2, failed = 3 };

// Windows Sockets 2.2 up and down (nothing to do on Linux).
bool start_sockets();
int stop_sockets();
bool set_receive_timeout(Socket s, std::uint32_t ms);
bool set_send_timeout(Socket s, std::uint32_t ms);
// Sends every byte (never raising SIGPIPE, which would end the simulator); false on a failed or empty send.
bool send_all(Socket s, const std::uint8_t* bytes, std::size_t count);
ReceiveResult receive_some(Socket s, std::uint8_t* buffer, std::size_t capacity, bool poll_first, std::size_t& count);
void shutdown_socket(Socket s);
void close_socket(Socket s);
// The text of the calling thread's last socket error: the system's words, then
// " (errno N)" on Linux, " (WSA N)" on Windows.
std::string describe_socket_error();

}  // namespace avrel::plugin::ipc

namespace avrel::plugin::platform {

// A TCP connection to 127.0.0.1:port that no child process inherits, with
// TCP_NODELAY; the invalid handle and the error text on failure.
ipc::Socket connect_loopback_port(int port, std::string& error);

}  // namespace avrel::plugin::platform
