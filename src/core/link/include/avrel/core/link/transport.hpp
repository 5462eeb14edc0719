#pragma once
// The core's side of meeting the plug-in: a TCP listener on 127.0.0.1 with a
// port the system chooses, published in "avrel.port" beside the socket path
// the plug-in gave, and the preparation of every accepted connection.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <system_error>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

namespace avrel::core::transport {

// Connections the system holds for the core before it accepts them: while a
// flood fills the waiting room the core accepts at a bounded pace, and the
// plug-in (or anyone) that connects then waits here with its Hello in its
// socket; a shorter queue would have the system drop its connect instead
// (the system caps it at its own limit).
inline constexpr int LISTEN_BACKLOG = 1024;
inline constexpr int SEND_BUFFER_BYTES = 1'048'576;

struct LoopbackListener {
  asio::ip::tcp::acceptor acceptor;
  std::filesystem::path port_file;
  std::uint16_t port = 0;
};

struct Accepted {
  asio::ip::tcp::socket socket;
  asio::ip::tcp::endpoint peer;
};

// The socket path with its final component replaced by "avrel.port".
std::filesystem::path port_file_path(const std::filesystem::path& socket_path);

// The port as written to the file: decimal digits and one line feed.
std::string port_file_text(std::uint16_t port);

// Binds, listens and writes the port file (atomically). Any failure closes the
// socket and returns the system error; nothing is logged then.
std::expected<LoopbackListener, std::error_code> listen_loopback(asio::any_io_executor ex,
                                                                 const std::filesystem::path& socket_path);

// Waits for the next connection and prepares it (no send delay, a 1 MiB send
// buffer). The connection's socket runs on `connection_ex`.
asio::awaitable<std::expected<Accepted, std::error_code>> accept(LoopbackListener& listener,
                                                                 asio::any_io_executor connection_ex);

// Raises the send buffer of one accepted connection and logs the outcome.
void widen_send_buffer(asio::ip::tcp::socket& socket);

}  // namespace avrel::core::transport
