/*
 * Opens the loopback TCP socket the plugin connects to and publishes its port in a file beside the
 * socket path. listen_loopback goes through open, bind and listen, then writes the file; accept
 * later turns each incoming connection into a tuned socket. Failures to listen or accept come back
 * as error codes, while failures to tune a socket leave the connection in use.
 */
#include <avrel/core/link/transport.hpp>

#include <string>

#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/address_v4.hpp>
#include <asio/use_awaitable.hpp>

#include <avrel/common/files.hpp>
#include <avrel/common/log.hpp>
#include <avrel/common/path_text.hpp>

namespace avrel::core::transport {

namespace logging = common::logging;

namespace {
constexpr std::string_view kTarget = "AvrelCore::transport";
}  // namespace

std::filesystem::path port_file_path(const std::filesystem::path& socket_path) {
  return socket_path.parent_path() / "avrel.port";
}

std::string port_file_text(std::uint16_t port) { return std::to_string(port) + "\n"; }

std::expected<LoopbackListener, std::error_code> listen_loopback(asio::any_io_executor ex,
                                                                 const std::filesystem::path& socket_path) {
  const auto port_file = port_file_path(socket_path);
  asio::ip::tcp::acceptor acceptor(ex);
  asio::error_code ec;
  // Port 0 lets the system pick a free port, so the real number has to be read back from
  // local_endpoint after the bind.
  const asio::ip::tcp::endpoint where(asio::ip::address_v4::loopback(), 0);
  // The acceptor is registered with the runtime when it is opened.
  if (acceptor.open(where.protocol(), ec); ec) return std::unexpected(ec);
  if (acceptor.bind(where, ec); ec) return std::unexpected(ec);
  if (acceptor.listen(LISTEN_BACKLOG, ec); ec) return std::unexpected(ec);
  if (acceptor.non_blocking(true, ec); ec) return std::unexpected(ec);
  const auto local = acceptor.local_endpoint(ec);
  if (ec) return std::unexpected(ec);
  const std::uint16_t port = local.port();
  // Written after listen has succeeded, so whoever reads the new port finds a socket already
  // taking connections.
  if (auto written = common::files::write_atomically(port_file, port_file_text(port)); !written) {
    // The socket closes with the acceptor: a start whose port file failed
    // leaves nothing listening.
    return std::unexpected(written.error().code ? written.error().code
                                                : std::make_error_code(std::errc::io_error));
  }
  logging::info(kTarget, "listening on loopback TCP", {{"port", port}, {"file", common::text::path_text(port_file)}});
  return LoopbackListener{std::move(acceptor), port_file, port};
}

// The new socket runs on connection_ex, which may differ from the acceptor's executor. The
// listener is held by reference and must outlive the wait.
asio::awaitable<std::expected<Accepted, std::error_code>> accept(LoopbackListener& listener,
                                                                 asio::any_io_executor connection_ex) {
  asio::ip::tcp::endpoint peer;
  // "Would block" is handled inside: the operation simply waits again.
  auto r = co_await listener.acceptor.async_accept(connection_ex, peer,
                                                   asio::experimental::as_tuple(asio::use_awaitable));
  if (const asio::error_code ec = std::get<0>(r); ec) co_return std::unexpected(ec);
  asio::ip::tcp::socket socket = std::move(std::get<1>(r));
  asio::error_code ignored;
  // A refusal is ignored: the connection still works, only small writes may be delayed.
  socket.set_option(asio::ip::tcp::no_delay(true), ignored);
  widen_send_buffer(socket);
  co_return Accepted{std::move(socket), peer};
}

// Does its best only: on failure it logs a warning and the socket keeps its earlier buffer.
void widen_send_buffer(asio::ip::tcp::socket& socket) {
  asio::error_code ec;
  socket.set_option(asio::socket_base::send_buffer_size(SEND_BUFFER_BYTES), ec);
  if (ec) {
    logging::warn(kTarget, "could not widen the plugin socket's send buffer", {{"error", ec.message()}});
    return;
  }
  if (logging::enabled(logging::Level::debug, kTarget)) {
    asio::socket_base::send_buffer_size size;
    asio::error_code read_ec;
    socket.get_option(size, read_ec);
    // A size of 0 in this line means that reading it back failed. The system may also report a
    // size other than the one asked for.
    logging::debug(kTarget, "plugin socket send buffer", {{"send_buffer", read_ec ? 0 : size.value()}});
  }
}

}  // namespace avrel::core::transport
