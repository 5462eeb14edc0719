/*
 * Connects to a loopback port whose number is read from a text file beside the given socket path,
 * and sends bytes over a socket. connect_loopback derives the file's path, reads it and parses the
 * port, and fills the error text at the first step that yields nothing. The functions here share
 * no state.
 */
#include <avrel/plugin/host.hpp>
#include <avrel/plugin/transport.hpp>

#include <algorithm>

namespace avrel::plugin::ipc {
namespace {

constexpr std::size_t kMaxSendChunk = 1'073'741'824;  // 1 GiB per call

// The port: an optional sign, then digits; what follows the digits is ignored.
int parse_port(const std::string& text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long value = 0;
  bool digits = false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    digits = true;
    // Without the clamp a long run of digits would overflow long, which is undefined behaviour.
    value = std::min(value * 10 + (text[i] - '0'), 1'000'000L);  // saturates well above any port
    ++i;
  }
  // Zero stands for failure: "70000", "-5" and "abc" give 0, while "8080x" gives 8080.
  if (!digits || negative || value <= 0 || value > 65535) return 0;
  return static_cast<int>(value);
}

}  // namespace

std::string port_file_path(std::string_view socket_path) {
  const std::size_t cut = socket_path.find_last_of("/\\");
  if (cut == std::string_view::npos) return "avrel.port";
  // cut + 1 keeps the separator: "/tmp/a.sock" gives "/tmp/avrel.port".
  return std::string(socket_path.substr(0, cut + 1)) + "avrel.port";
}

Socket connect_loopback(std::string_view socket_path, std::string& error) {
  const std::string path = port_file_path(socket_path);
  const std::string text = host::read_text_file_trimmed(path);
  if (text.empty()) {
    error = "no port file yet at " + path;
    return INVALID_SOCKET_HANDLE;
  }
  const int port = parse_port(text);
  if (port == 0) {
    error = "the port file " + path + " does not hold a port";
    return INVALID_SOCKET_HANDLE;
  }
  return platform::connect_loopback_port(port, error);
}

bool send_all(Socket s, const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const long sent = platform::send_some(s, bytes, std::min(count, kMaxSendChunk));
    // A false result can follow a partial send; the bytes already accepted are not reported.
    if (sent <= 0) return false;
    bytes += sent;
    count -= static_cast<std::size_t>(sent);
  }
  return true;
}

std::string describe_socket_error() {
  platform::SocketError error = platform::last_socket_error();
  std::string& out = error.text;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  out += std::string(" (") + error.family + " " + std::to_string(error.code) + ")";
  return out;
}

}  // namespace avrel::plugin::ipc
