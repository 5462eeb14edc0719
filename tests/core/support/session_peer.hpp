/*
 * Connects to a port on loopback, writes messages as a four-byte little-endian length followed by
 * one msgpack map, and reads the same form back. Bytes received gather in one buffer that next()
 * and closed() both fill, so half a frame or several frames in one read survive from call to call.
 * Failing to connect or send throws, while a failed, late or ended read gives no message.
 */
#pragma once
// Test support: a blocking plug-in peer over a plain POSIX socket that writes
// and reads frames with msgpack-cxx, independent of the core's codec.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <msgpack.hpp>

namespace avrel::core::test {

// Owns the unpacked message. Pointers from field() lead into the handle and are good only while
// this object lives.
struct Received {
  std::string type;
  msgpack::object_handle handle;
  // Returns the first pair with that name, or null when there is none. The payload must be a map
  // with string keys: its type is not checked here, and a key of another type makes as() throw.
  const msgpack::object* field(const std::string& name) const {
    const auto& m = handle.get().via.map;
    for (std::uint32_t i = 0; i < m.size; ++i) {
      if (m.ptr[i].key.as<std::string>() == name) return &m.ptr[i].val;
    }
    return nullptr;
  }
};

class Peer {
 public:
  explicit Peer(std::uint16_t port, int receive_buffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Set before connect, because TCP settles its window scaling during the handshake. With a
    // small buffer, the other side's writes back up sooner when the test does not read.
    if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect failed");
    // Small frames go out at once instead of waiting to be joined with later ones.
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~Peer() { close(); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // Can be called more than once: the -1 makes a later call, and the destructor, do nothing.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // One frame of one map: "type" first, then the pairs `fill` packs (count given).
  template <class Fill>
  static std::string frame(const std::string& type, std::uint32_t fields, Fill&& fill) {
    msgpack::sbuffer buf;
    msgpack::packer<msgpack::sbuffer> pk(buf);
    // The count must match the pairs that `fill` packs, as the packer does not check it. The added
    // one is the "type" pair.
    pk.pack_map(1 + fields);
    pk.pack(std::string("type"));
    pk.pack(type);
    fill(pk);
    std::string bytes(4, '\0');
    // Lowest byte first: a body of 300 bytes (0x012C) gets the prefix 2C 01 00 00.
    for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>((buf.size() >> (8 * i)) & 0xff);
    bytes.append(buf.data(), buf.size());
    return bytes;
  }
  template <class Fill>
  void send(const std::string& type, std::uint32_t fields, Fill&& fill) {
    const std::string bytes = frame(type, fields, std::forward<Fill>(fill));
    write_all(bytes.data(), bytes.size());
  }
  static std::string hello_frame(const std::string& token, int protocol = 24) {
    // Five pairs follow the type, so the map holds six. A pair added here needs the count raised
    // as well.
    return frame("Hello", 5, [&](auto& pk) {
      pk.pack(std::string("protocol_version")), pk.pack(protocol);
      pk.pack(std::string("xplane_version")), pk.pack(12100);
      pk.pack(std::string("sdk_version")), pk.pack(411);
      pk.pack(std::string("platform")), pk.pack(std::string("lin"));
      pk.pack(std::string("token")), pk.pack(token);
    });
  }
  void hello(const std::string& token, int protocol = 24) {
    const std::string bytes = hello_frame(token, protocol);
    write_all(bytes.data(), bytes.size());
  }
  void ping(std::uint64_t nonce) {
    send("Ping", 1, [&](auto& pk) { pk.pack(std::string("nonce")), pk.pack(nonce); });
  }
  // Puts a correct length before any bytes, so a test can send a payload that is no valid message.
  void write_frame(const char* data, std::size_t n) {
    std::vector<char> frame(4 + n);
    const auto len = static_cast<std::uint32_t>(n);
    for (int i = 0; i < 4; ++i) frame[static_cast<std::size_t>(i)] = static_cast<char>((len >> (8 * i)) & 0xff);
    std::memcpy(frame.data() + 4, data, n);
    write_all(frame.data(), frame.size());
  }
  void write_all(const char* p, std::size_t n) {
    while (n > 0) {
      // One call may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a closed
      // connection an error return rather than a SIGPIPE that would end the test process.
      const ssize_t w = ::send(fd_, p, n, MSG_NOSIGNAL);
      if (w <= 0) throw std::runtime_error("send failed");
      p += w;
      n -= static_cast<std::size_t>(w);
    }
  }

  // The next message, or none when the connection closed or nothing came in time.
  std::optional<Received> next(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    // Fixed once, so a frame trickling in by pieces cannot stretch the limit.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      // The buffer is looked at before the clock, so a frame already held is returned even with a
      // limit of zero.
      if (buf_.size() >= 4) {
        std::uint32_t len = 0;
        for (int i = 0; i < 4; ++i) len |= static_cast<std::uint32_t>(static_cast<unsigned char>(buf_[static_cast<std::size_t>(i)])) << (8 * i);
        // A length of 10 needs 14 bytes in the buffer; with fewer, the loop goes on to read more.
        if (buf_.size() >= 4 + len) {
          Received r{"", msgpack::unpack(buf_.data() + 4, len)};
          // Takes off just this frame and leaves the start of the next. The message stays good
          // because unpack copies its data by default.
          buf_.erase(buf_.begin(), buf_.begin() + 4 + len);
          if (const auto* t = r.field("type")) r.type = t->as<std::string>();
          return r;
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[65536];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return std::nullopt;
      buf_.insert(buf_.end(), chunk, chunk + n);
    }
  }
  // True once the other side has closed the connection (without waiting);
  // what it sent before stays for next().
  bool closed() {
    char chunk[4096];
    // The end of the stream shows only after the pending bytes are read, so they are drained into
    // the buffer first.
    for (;;) {
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n > 0) {
        buf_.insert(buf_.end(), chunk, chunk + n);
        continue;
      }
      // Zero is an orderly close. EAGAIN or EWOULDBLOCK means open but quiet, and any other error,
      // such as a reset, counts as closed.
      return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
  }
  // Skips messages until one of the type arrives.
  std::optional<Received> next_of(const std::string& type, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    // One limit covers all the skipped messages together. Those skipped are dropped, and a later
    // call cannot find them.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      auto m = next(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
      if (!m) return std::nullopt;
      if (m->type == type) return m;
    }
    return std::nullopt;
  }

 private:
  int fd_ = -1;
  std::vector<char> buf_;
};

}  // namespace avrel::core::test
