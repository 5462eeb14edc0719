#pragma once
// One blocking GET on a client of its own, the way every network operation
// of the setup program runs: each builds its client with its own limits, on
// the worker thread that called it, and drops it afterwards.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::setup::net {

struct ClientConfig {
  std::chrono::milliseconds connect_limit{10'000};
  // Longest wait for the status and headers, and for each read of the body.
  std::chrono::milliseconds read_limit{10'000};
  // Longest time for the whole body, from the end of the head; none: no limit.
  std::optional<std::chrono::milliseconds> body_limit;
  // Redirects followed at most this often; none: a redirect is the answer.
  std::optional<long> max_redirects;
  // The local model server: plain http to the loopback, never via a proxy,
  // and no User-Agent of ours.
  bool local = false;
  // Connect directly even when the environment names a proxy.
  bool no_proxy = false;
  // Where the connection really goes ("HOST:PORT:TO-HOST:TO-PORT") and which
  // certificates are trusted instead of the system's; tests use both to reach
  // a stand-in of the maker's site on 127.0.0.1.
  std::vector<std::string> connect_to;
  std::string ca_file;
};

struct Failure {
  enum class Stage : std::uint8_t {
    Client,  // the client could not be built
    Send,    // no answer: connection, TLS, time limit or redirect limit
    Read,    // the body broke off or took too long
  };
  Stage stage = Stage::Send;
  std::string text;  // the HTTP client's own description
};

// Called once the head is in; false stops without reading the body.
using OnHead = std::function<bool(std::uint16_t status)>;
// Called with each piece of the body as it arrives; false stops the transfer.
using OnPiece = std::function<bool(std::string_view piece)>;

// Success means the body was read to its end or a callback stopped it.
std::expected<void, Failure> get(const ClientConfig& config, std::string url, const OnHead& on_head,
                                 const OnPiece& on_piece);

}  // namespace avrel::setup::net
