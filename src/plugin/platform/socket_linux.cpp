#include "platform/socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace avrel::plugin::ipc {
namespace {

constexpr std::size_t kMaxSendChunk = 1'073'741'824;  // 1 GiB per call

bool set_timeout(Socket s, int option, std::uint32_t ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  return setsockopt(s, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

}  // namespace

bool start_sockets() { return true; }
int stop_sockets() { return 0; }

bool set_receive_timeout(Socket s, std::uint32_t ms) { return set_timeout(s, SO_RCVTIMEO, ms); }
bool set_send_timeout(Socket s, std::uint32_t ms) { return set_timeout(s, SO_SNDTIMEO, ms); }

bool send_all(Socket s, const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t sent = send(s, bytes, std::min(count, kMaxSendChunk), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes += sent;
    count -= static_cast<std::size_t>(sent);
  }
  return true;
}

ReceiveResult receive_some(Socket s, std::uint8_t* buffer, std::size_t capacity, bool poll_first,
                           std::size_t& count) {
  count = 0;
  if (poll_first) {
    // poll, not select: select cannot watch a descriptor numbered 1024 or above.
    pollfd p{s, POLLIN, 0};
    const int ready = poll(&p, 1, 0);
    if (ready < 0) return errno == EINTR ? ReceiveResult::nothing_yet : ReceiveResult::failed;
    if (ready == 0) return ReceiveResult::nothing_yet;
  }
  const ssize_t got = recv(s, buffer, capacity, 0);
  if (got > 0) {
    count = static_cast<std::size_t>(got);
    return ReceiveResult::data;
  }
  if (got == 0) return ReceiveResult::closed;
  if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ETIMEDOUT) {
    return ReceiveResult::nothing_yet;
  }
  return ReceiveResult::failed;
}

void shutdown_socket(Socket s) { shutdown(s, SHUT_RDWR); }
void close_socket(Socket s) { close(s); }

std::string describe_socket_error() {
  const int code = errno;
  char buffer[256] = {};
  // GNU strerror_r returns the text, which may or may not sit in the buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  std::string out = text != nullptr ? text : "";
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  out += " (errno " + std::to_string(code) + ")";
  return out;
}

}  // namespace avrel::plugin::ipc

namespace avrel::plugin::platform {

ipc::Socket connect_loopback_port(int port, std::string& error) {
  // Close-on-exec: the core's process and any other child must not inherit the link.
  const ipc::Socket s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    error = "socket() failed: " + ipc::describe_socket_error();
    return ipc::INVALID_SOCKET_HANDLE;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    error = "connect to the loopback port failed: " + ipc::describe_socket_error();
    close(s);
    return ipc::INVALID_SOCKET_HANDLE;
  }
  const int one = 1;
  (void)setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return s;
}

}  // namespace avrel::plugin::platform
