/*
 * Binds a loopback listener on a port the system picks and trades frames with one connected client
 * at a time. A test constructs a CorePeer, calls publish so the port can be found, then accept,
 * and after that send and next work on the connection. Received bytes gather in one buffer that
 * next decodes from the front, so a frame may come in pieces or several may come together. When
 * next returns empty, fault or closed tells why; a time-out changes neither. The peer_socket
 * functions give the class the same calls on Windows and POSIX.
 */
#pragma once
// A small stand-in for the core's side of the link: it listens on the loopback
// interface, writes its port into avrel.port in a folder of its own, and reads
// and writes frames with the core's own codec (avrel_ipc), so every byte the
// plug-in sends is checked by the reader the core uses.

#include <avrel/ipc/codec.hpp>

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace avrel::plugin::testing {

// The few socket calls that differ between the two systems.
namespace peer_socket {
#ifdef _WIN32
using Handle = SOCKET;
inline constexpr Handle NONE = INVALID_SOCKET;
// Winsock counts start-ups per process, so each successful call needs its own close_library;
// several peers can then live at once.
inline void open_library() {
  WSADATA data{};
  WSAStartup(MAKEWORD(2, 2), &data);
}
inline void close_library() { WSACleanup(); }
inline Handle stream() { return ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP); }
inline Handle accept_one(Handle listener) { return ::accept(listener, nullptr, nullptr); }
inline void close(Handle s) { ::closesocket(s); }
// Positive when there is something to read or a connection waits, 0 on time-out, negative on
// failure. A hang-up also counts as ready, and the read that follows reports it.
inline int readable(Handle s, int timeout_ms) {
  WSAPOLLFD p{s, POLLRDNORM, 0};
  return ::WSAPoll(&p, 1, timeout_ms);
}
inline long send_some(Handle s, const std::uint8_t* bytes, std::size_t count) {
  return ::send(s, reinterpret_cast<const char*>(bytes), static_cast<int>(count), 0);
}
inline long receive(Handle s, std::uint8_t* bytes, std::size_t count) {
  return ::recv(s, reinterpret_cast<char*>(bytes), static_cast<int>(count), 0);
}
inline unsigned long process_id() { return GetCurrentProcessId(); }
using AddressLength = int;
#else
using Handle = int;
inline constexpr Handle NONE = -1;
inline void open_library() {}
inline void close_library() {}
inline Handle stream() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
inline Handle accept_one(Handle listener) { return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); }
inline void close(Handle s) { ::close(s); }
inline int readable(Handle s, int timeout_ms) {
  pollfd p{s, POLLIN, 0};
  return ::poll(&p, 1, timeout_ms);
}
inline long send_some(Handle s, const std::uint8_t* bytes, std::size_t count) {
  // MSG_NOSIGNAL makes a write to a closed connection return an error instead of raising SIGPIPE,
  // which would end the test process.
  return ::send(s, bytes, count, MSG_NOSIGNAL);
}
inline long receive(Handle s, std::uint8_t* bytes, std::size_t count) { return ::recv(s, bytes, count, 0); }
inline unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }
using AddressLength = socklen_t;
#endif
}  // namespace peer_socket

class CorePeer {
 public:
  CorePeer() {
    // Together with the process id this keeps folders apart, both between peers of one run and
    // between test processes running side by side.
    static int counter = 0;
    peer_socket::open_library();
    dir_ = std::filesystem::temp_directory_path() /
           ("plugin-peer-" + std::to_string(peer_socket::process_id()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(dir_);
    listener_ = peer_socket::stream();
    // The port stays 0, which asks bind for a free one; getsockname then reads back the number
    // chosen.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 4);
    peer_socket::AddressLength len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  // Sockets close before the library does, because Winsock calls fail after the last clean-up. The
  // error_code overload keeps remove_all from reporting a failure by exception, which would
  // terminate the program from a destructor.
  ~CorePeer() {
    close_connection();
    peer_socket::close(listener_);
    peer_socket::close_library();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  CorePeer(const CorePeer&) = delete;
  CorePeer& operator=(const CorePeer&) = delete;

  std::string socket_path() const { return (dir_ / "avrel.sock").string(); }
  std::string port_file() const { return (dir_ / "avrel.port").string(); }
  int port() const { return port_; }
  // Replaces the whole file. The temporary stream closes at the end of the statement, so the text
  // is on file when the call returns.
  void write_port_file(const std::string& text) { std::ofstream(port_file()) << text; }
  void publish() { write_port_file(std::to_string(port_) + "\n"); }

  bool accept(int timeout_ms = 3000) {
    if (peer_socket::readable(listener_, timeout_ms) <= 0) return false;
    conn_ = peer_socket::accept_one(listener_);
    return conn_ != peer_socket::NONE;
  }
  void close_connection() {
    if (conn_ != peer_socket::NONE) peer_socket::close(conn_);
    conn_ = peer_socket::NONE;
  }

  // Sends bytes as given, so a test can also send broken or partial frames. One send may take
  // fewer bytes than asked, hence the loop; a failure ends it without a report.
  void send_raw(const std::vector<std::uint8_t>& bytes) {
    std::size_t off = 0;
    while (off < bytes.size()) {
      const long n = peer_socket::send_some(conn_, bytes.data() + off, bytes.size() - off);
      if (n <= 0) return;
      off += static_cast<std::size_t>(n);
    }
  }
  static std::vector<std::uint8_t> frame(const avrel::ipc::CoreToPlugin& m) { return avrel::ipc::codec::encode_frame(m).value(); }
  void send(const avrel::ipc::CoreToPlugin& m) { send_raw(frame(m)); }

  // The next whole message, read by the core's decoder; empty on time-out, close or a fault.
  std::optional<avrel::ipc::PluginToCore> next(int timeout_ms = 3000) {
    // One deadline covers the whole call, so a frame trickling in by pieces can't stretch the
    // wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      // Decoding comes before reading: a frame left over from an earlier read is returned at once,
      // even with a time-out of 0. An error means bad bytes, an empty value means that more bytes
      // are needed.
      auto decoded = avrel::ipc::codec::decode_frame(buffer_);
      if (!decoded) {
        fault = avrel::ipc::codec::describe_codec_error(decoded.error());
        return std::nullopt;
      }
      if (decoded->has_value()) {
        // Drops just this frame's bytes; the start of the next one stays for the following call.
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>((*decoded)->used));
        return std::move((*decoded)->message);
      }
      // The cast rounds towards zero, so less than a millisecond left counts as timed out.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      if (peer_socket::readable(conn_, static_cast<int>(left.count())) <= 0) return std::nullopt;
      std::uint8_t block[4096];
      const long n = peer_socket::receive(conn_, block, sizeof block);
      // 0 is an orderly close by the other end and a negative value a socket error; both set
      // closed.
      if (n <= 0) {
        closed = true;
        return std::nullopt;
      }
      buffer_.insert(buffer_.end(), block, block + n);
    }
  }

  std::string fault;
  bool closed = false;

 private:
  std::filesystem::path dir_;
  peer_socket::Handle listener_ = peer_socket::NONE;
  peer_socket::Handle conn_ = peer_socket::NONE;
  int port_ = 0;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace avrel::plugin::testing
