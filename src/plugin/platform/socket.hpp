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
ReceiveResult receive_some(Socket s, std::uint8_t* buffer, std::size_t capacity, bool poll_first, std::size_t& count);
void shutdown_socket(Socket s);
void close_socket(Socket s);

}  // namespace avrel::plugin::ipc

namespace avrel::plugin::platform {

// One send of at most `count` bytes (never raising SIGPIPE, which would end
// the simulator): the bytes sent, 0 or below on failure.
long send_some(ipc::Socket s, const std::uint8_t* bytes, std::size_t count);

// The calling thread's last socket error: its code, the system's words for it
// (possibly with a line end) and the code's family as texts name it ("errno",
// "WSA").
struct SocketError {
  int code = 0;
  std::string text;
  const char* family = "";
};
SocketError last_socket_error();

// A TCP connection to 127.0.0.1:port that no child process inherits, with
// TCP_NODELAY; the invalid handle and the error text on failure.
ipc::Socket connect_loopback_port(int port, std::string& error);

}  // namespace avrel::plugin::platform
