#pragma once
// A small stand-in for the core's side of the link: it listens on the loopback
// interface, writes its port into avrel.port in a folder of its own, and reads
// and writes frames with the core's own codec (avrel_ipc), so every byte the
// plug-in sends is checked by the reader the core uses.

#include <avrel/ipc/codec.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace avrel::plugin::testing {

class CorePeer {
 public:
  CorePeer() {
    static int counter = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("plugin-peer-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(dir_);
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 4);
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~CorePeer() {
    close_connection();
    ::close(listener_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  CorePeer(const CorePeer&) = delete;
  CorePeer& operator=(const CorePeer&) = delete;

  std::string socket_path() const { return (dir_ / "avrel.sock").string(); }
  std::string port_file() const { return (dir_ / "avrel.port").string(); }
  int port() const { return port_; }
  void write_port_file(const std::string& text) { std::ofstream(port_file()) << text; }
  void publish() { write_port_file(std::to_string(port_) + "\n"); }

  bool accept(int timeout_ms = 3000) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    conn_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return conn_ >= 0;
  }
  void close_connection() {
    if (conn_ >= 0) ::close(conn_);
    conn_ = -1;
  }

  void send_raw(const std::vector<std::uint8_t>& bytes) {
    std::size_t off = 0;
    while (off < bytes.size()) {
      const ssize_t n = ::send(conn_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<std::size_t>(n);
    }
  }
  static std::vector<std::uint8_t> frame(const avrel::ipc::CoreToPlugin& m) { return avrel::ipc::codec::encode_frame(m).value(); }
  void send(const avrel::ipc::CoreToPlugin& m) { send_raw(frame(m)); }

  // The next whole message, read by the core's decoder; empty on time-out, close or a fault.
  std::optional<avrel::ipc::PluginToCore> next(int timeout_ms = 3000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      auto decoded = avrel::ipc::codec::decode_frame(buffer_);
      if (!decoded) {
        fault = avrel::ipc::codec::describe_codec_error(decoded.error());
        return std::nullopt;
      }
      if (decoded->has_value()) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>((*decoded)->used));
        return std::move((*decoded)->message);
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{conn_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      std::uint8_t block[4096];
      const ssize_t n = ::recv(conn_, block, sizeof block, 0);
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
  int listener_ = -1;
  int conn_ = -1;
  int port_ = 0;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace avrel::plugin::testing
