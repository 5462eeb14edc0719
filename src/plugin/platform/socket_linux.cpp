/*
 * Gives the link its socket calls on Linux: time-outs, a receive that sorts its outcomes into
 * data, closed, nothing yet and failed, a single send, and a loopback connect. Failures leave
 * their cause in errno, so last_socket_error has to be called on the same thread before another
 * call changes it. A socket from connect_loopback_port belongs to the caller, who ends it with
 * close_socket.
 */
#include <avrel/plugin/transport.hpp>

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

bool set_timeout(Socket s, int option, std::uint32_t ms) {
  timeval tv{};
  // Whole seconds, and the rest in microseconds: 1500 ms becomes 1 s and 500000 us. To the kernel
  // 0 ms means no time-out, so a call may then block without limit.
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  return setsockopt(s, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

}  // namespace

bool start_sockets() { return true; }
int stop_sockets() { return 0; }

bool set_receive_timeout(Socket s, std::uint32_t ms) { return set_timeout(s, SO_RCVTIMEO, ms); }
bool set_send_timeout(Socket s, std::uint32_t ms) { return set_timeout(s, SO_SNDTIMEO, ms); }

ReceiveResult receive_some(Socket s, std::uint8_t* buffer, std::size_t capacity, bool poll_first,
                           std::size_t& count) {
  count = 0;
  if (poll_first) {
    // poll, not select: select cannot watch a descriptor numbered 1024 or above.
    pollfd p{s, POLLIN, 0};
    // A wait of 0 only looks. Without poll_first the recv below may block, for as long as the
    // receive time-out allows.
    const int ready = poll(&p, 1, 0);
    if (ready < 0) return errno == EINTR ? ReceiveResult::nothing_yet : ReceiveResult::failed;
    if (ready == 0) return ReceiveResult::nothing_yet;
  }
  const ssize_t got = recv(s, buffer, capacity, 0);
  if (got > 0) {
    count = static_cast<std::size_t>(got);
    return ReceiveResult::data;
  }
  // The peer has closed its side. A capacity of 0 would give 0 as well, so the buffer must have
  // room.
  if (got == 0) return ReceiveResult::closed;
  // An elapsed receive time-out shows as EAGAIN, so a quiet link is not taken for a broken one.
  if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ETIMEDOUT) {
    return ReceiveResult::nothing_yet;
  }
  return ReceiveResult::failed;
}

// Wakes a recv blocked on another thread. The descriptor stays open until close_socket, so its
// number cannot pass to another file under that thread.
void shutdown_socket(Socket s) { shutdown(s, SHUT_RDWR); }
void close_socket(Socket s) { close(s); }

}  // namespace avrel::plugin::ipc

namespace avrel::plugin::platform {

long send_some(ipc::Socket s, const std::uint8_t* bytes, std::size_t count) {
  // The kernel may take fewer bytes than offered; the caller has to go on from the count returned.
  return static_cast<long>(send(s, bytes, count, MSG_NOSIGNAL));
}

SocketError last_socket_error() {
  // Copied first, since the calls below may change errno.
  const int code = errno;
  char buffer[256] = {};
  // GNU strerror_r returns the text, which may or may not sit in the buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return {code, text != nullptr ? text : "", "errno"};
}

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
    // The text is made before close, which could overwrite errno.
    error = "connect to the loopback port failed: " + ipc::describe_socket_error();
    close(s);
    return ipc::INVALID_SOCKET_HANDLE;
  }
  const int one = 1;
  (void)setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return s;
}

}  // namespace avrel::plugin::platform
