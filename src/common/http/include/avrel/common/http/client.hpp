#pragma once
// The one HTTPS client of the core. Every outside service (speech, language
// models, weather, the EFB) talks through it.
//
// One `Client` owns a libcurl multi handle driven by its own thread, so no
// worker of the caller's Asio runtime ever blocks on the network: a coroutine
// `co_await`s `send`, which completes when the response head is in, and then
// reads the body piece by piece as it arrives (or whole). The client's thread
// resumes a waiting coroutine with one post to its executor (or, with
// `Settings::drive_on_caller_executor`, the caller's own executor waits on the
// sockets and runs the transfer itself); a coroutine still
// waiting when its execution context is destroyed goes with the context
// (destroyed unresumed, its exchange abandoned), and nothing is posted to the
// context afterwards. Connections and request handles are pooled and reused
// between requests of one client; proxies come from the environment
// (http_proxy, https_proxy, no_proxy) unless the settings turn them off, and
// certificates from the system store, as libcurl does by default.
//
// A body is held for its reader up to a bound: past it the transfer pauses,
// so that TCP holds the server back, and it resumes once the reader has taken
// a quarter of what was held (early, so that a reader that keeps up never
// finds the buffer empty while the client's thread gets going again).
//
// Only https is spoken. Plain http is refused unless the settings allow it for
// loopback addresses, which tests and the local stand-in servers use.
//
// Dropping a `Response` (or cancelling the awaiting coroutine) abandons the
// exchange: its transfer is removed at once, or, when the request asked to be
// drained, finished in the background so that its connection stays pooled.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include <avrel/common/secret.hpp>

namespace avrel::common::http {

struct Settings {
  std::chrono::milliseconds connect_timeout{10'000};
  // Longest wait for the response head, and between two pieces of the body.
  std::chrono::milliseconds read_timeout{10'000};
  // A pooled connection idle longer than this is closed rather than reused.
  std::chrono::seconds idle_connection_kept{300};
  std::chrono::seconds keepalive_idle{30};
  std::chrono::seconds keepalive_interval{10};
  bool follow_redirects = false;
  // With follow_redirects: the most redirects taken before the exchange fails
  // (a Transport error); none leaves the number unbounded.
  std::optional<long> max_redirects;
  // A PEM file of certificates to trust instead of the system store; empty
  // keeps the system store. Lets a test trust its own throw-away certificate.
  std::string ca_file;
  // libcurl connect-to entries "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT": the
  // address keeps its host name (and certificate check) but the connection goes
  // elsewhere; a test points a real-looking site at 127.0.0.1 this way.
  std::vector<std::string> connect_to;
  // Plain http to 127.0.0.0/8, localhost or [::1] only; for tests and local stand-ins.
  bool allow_plain_http_to_loopback = false;
  // Ignore http_proxy/https_proxy/all_proxy from the environment and always
  // connect directly (a client of a local service must not be sent elsewhere).
  bool no_proxy = false;
  // Headers sent with every request (before the request's own).
  std::vector<std::pair<std::string, std::string>> default_headers{{"Accept", "*/*"}};
  // Body bytes received and not yet read past which a transfer pauses until
  // its reader has taken a quarter of them (held: at most this plus one piece).
  // Buffers handed back through `Response::next_piece_into` are kept for reuse
  // up to the same amount again.
  std::size_t max_buffered_body = 8 * 1024 * 1024;
  // The most body bytes one read from the connection hands on (libcurl's
  // receive buffer, at most 10 MB); 0 keeps libcurl's 16 KB. A large body
  // comes in fewer, larger pieces with a larger one, as curl's own program
  // reads (100 KB).
  std::size_t receive_buffer = 0;
  // Run each request on the executor of the coroutine that sends it, with the
  // client's own multi handle, instead of on the client's thread: the answer
  // then reaches the coroutine with no thread in between. One execution
  // context drives the client at a time; a request sent from another context
  // while the first one has requests in flight goes through a client thread
  // started for it. Suits a client used mostly from one context. Linux only:
  // on Windows the client's thread drives every request whatever this says.
  bool drive_on_caller_executor = false;
};

// Put sends its body as Post does (raw body or form parts), under the PUT verb.
enum class Method : std::uint8_t { Get, Post, Put };

// One part of a multipart/form-data body; parts are sent in list order.
struct FormPart {
  std::string name;
  std::string data;
  std::optional<std::string> file_name;     // makes it a file part
  std::optional<std::string> content_type;  // e.g. "audio/wav"
};

struct Request {
  Method method = Method::Get;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  // Sent as "Authorization: Bearer <key>"; the composed header is wiped after use.
  std::optional<secret::SecretString> bearer;
  // Headers whose values are secrets (e.g. "x-api-key"), sent after `headers`.
  // Their values and the composed lines are wiped once the exchange ends.
  std::vector<std::pair<std::string, secret::SecretString>> secret_headers;
  std::string body;  // raw body of a POST without form parts
  std::string content_type;
  std::vector<FormPart> form;  // multipart/form-data when not empty
  // Overall limit for this exchange, body included; none by default.
  std::optional<std::chrono::milliseconds> timeout;
  // When the response is dropped before its end, read the rest in the
  // background so that the connection goes back to the pool.
  bool drain_when_dropped = false;
  // Send the path exactly as written: no squashing of "." and ".." segments.
  bool path_as_is = false;
};

struct Error {
  enum class Kind : std::uint8_t {
    InvalidRequest,  // bad URL, header name or value with CR, LF or NUL
    FormRefused,     // a multipart part (name, file name or content type) refused
    Refused,         // plain http outside the loopback allowance
    Transport,       // connection, TLS, protocol or broken body
    Timeout,         // connect, read or overall limit
    Cancelled,       // the awaiting operation was cancelled or the client shut down
    TooLarge,        // a whole-body read over its limit
  };
  Kind kind = Kind::Transport;
  std::string message;  // the library's own wording where it has one
};

class Transfer;

// A response whose head has arrived. Move-only; dropping it abandons the rest.
class Response {
 public:
  Response() = default;
  explicit Response(std::shared_ptr<Transfer> transfer);
  ~Response();
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  Response(const Response&) = delete;
  Response& operator=(const Response&) = delete;

  std::uint16_t status() const noexcept;
  // The value of a response header (name compared ASCII case-insensitively).
  std::optional<std::string> header(std::string_view name) const;

  // The next piece of the body as it arrived from the network; none at its end.
  asio::awaitable<std::expected<std::optional<std::string>, Error>> next_piece();
  // The same into `piece` (false at the end): the buffer passed in is kept for
  // the pieces to come, so a reader that loops with one string allocates nothing
  // per piece.
  asio::awaitable<std::expected<bool, Error>> next_piece_into(std::string& piece);
  // Bytes of the body received and not yet taken by the reader.
  std::size_t buffered() const noexcept;
  // The rest of the body, refused past `limit` bytes.
  asio::awaitable<std::expected<std::string, Error>> read_all(std::size_t limit = 16 * 1024 * 1024);

 private:
  std::shared_ptr<Transfer> transfer_;
};

// A response read whole.
struct FullResponse {
  std::uint16_t status = 0;
  std::string body;
};

class Client {
 public:
  static std::expected<std::shared_ptr<Client>, Error> create(Settings settings = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  const Settings& settings() const noexcept;

  // Sends the request; completes when the response head has arrived.
  asio::awaitable<std::expected<Response, Error>> send(Request request);
  // Sends the request and reads the whole body.
  asio::awaitable<std::expected<FullResponse, Error>> fetch(Request request,
                                                            std::size_t limit = 16 * 1024 * 1024);

  // Checks a URL against the scheme rules without sending anything.
  std::expected<void, Error> check_url(std::string_view url) const;

  struct Impl;

 private:
  explicit Client(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

// Whether a provider key can go into a header: not empty after trimming
// Unicode white space, and free of control characters (C0, DEL, C1), which
// would otherwise let a pasted key inject header lines.
bool usable_key(std::string_view key) noexcept;

// Percent-encodes everything but the unreserved characters (A-Z a-z 0-9 - . _ ~),
// for a value placed into a URL path segment.
std::string encode_path_segment(std::string_view text);

// The message of a provider's error body: "error"."message" of a JSON object
// when it is a string, else the first `max_chars` characters of the text.
std::string error_message_of_body(std::string_view body, std::size_t max_chars = 200);

// The body decoded as UTF-8 with every invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The first n Unicode scalar values of UTF-8 text (all of it when shorter).
std::string_view first_chars(std::string_view text, std::size_t n) noexcept;

}  // namespace avrel::common::http
