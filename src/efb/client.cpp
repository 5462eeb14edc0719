/*
 * Builds the HTTP client for the EFB and carries its calls, from the choice of base URL to the
 * decoded answer. new_client settles the base with check_base_url, then build_http_client tests
 * the key and creates the HTTP layer. Requests travel as a Call through send_checked and send; a
 * status outside 200 to 299 becomes an EfbError there, otherwise the body is left for the caller
 * to read. These coroutines hold the client by reference, so it must outlive them. An atomic count
 * of answers is shared by all clients in the process.
 */
#include "avrel/efb/client.hpp"

#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "avrel/common/json/reader.hpp"
#include "avrel/common/log.hpp"
#include "avrel/common/paths.hpp"
#include "avrel/common/text.hpp"
#include "avrel/efb/records_flight_plan.hpp"
#include "avrel/efb/session_build.hpp"

#include <avrel/platform/environment.hpp>

namespace avrel::efb::client {

namespace logging = avrel::common::logging;

namespace {

constexpr std::string_view LOG_TARGET = "avrel_efb::client";

// Only A to Z change, whatever the locale; other bytes, such as those of UTF-8 text, pass through
// as they are.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The host of an authority: up to its first ":", in small letters.
std::string host_of(std::string_view authority) { return ascii_lower(authority.substr(0, authority.find(':'))); }

// Taken from the built-in URL rather than written out again, so the host test in check_base_url
// follows that constant.
std::string product_host() {
  const auto parts = split_http_url(BUILT_IN_BASE_URL);
  return parts ? host_of(parts->authority) : std::string();
}

// send joins base and path by plain concatenation, and paths begin with a slash; a base that kept
// its own would give "host//v1".
std::string strip_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// Counts the answers of every client in the process. Relaxed access is enough, as no other data is
// ordered by this number.
std::atomic<std::uint64_t> answers{0};

// Gives an error without a message some text, so that an EfbError never ends up with a blank
// reason.
std::string describe_http(const http::Error& e) {
  return e.message.empty() ? std::string("the request failed") : e.message;
}

http::Method method_of(Verb verb) {
  switch (verb) {
    case Verb::Get: return http::Method::Get;
    case Verb::Post: return http::Method::Post;
    case Verb::Put: return http::Method::Put;
  }
  // Reached only by a value outside the three verbs; the switch has no default, so a compiler can
  // point out a verb added later.
  return http::Method::Get;
}

// Bodies without a cap of their own are still bounded, so that a stuck or
// hostile server cannot fill memory within the request's time.
constexpr std::size_t WHOLE_BODY_GUARD = 64U * 1024U * 1024U;

// A whole body as the caller read it (`read_all(WHOLE_BODY_GUARD)`), in the
// client's terms; the caller reads it itself, as a coroutine between would
// cost a frame per answer.
std::expected<std::string, EfbError> whole(std::expected<std::string, http::Error> body) {
  // A body that breaks off or passes the guard becomes an unreadable answer, not an unreachable
  // server, since a status had already arrived.
  if (!body) return std::unexpected(EfbError::unreadable(describe_http(body.error())));
  return std::move(*body);
}

}  // namespace

std::string user_agent() { return fmt::format("AvrelATC/{} (+{})", CORE_VERSION_TEXT, MAKER_SITE); }

// Takes over everything it is given and tests nothing; build_http_client checks the key before it
// gets here.
EfbClient::EfbClient(SecretString key, std::string base_url, std::filesystem::path cache_root,
                     std::shared_ptr<http::Client> http)
    : key_(std::move(key)),
      base_url_(std::move(base_url)),
      cache_(std::make_unique<common::cache::EfbCache>(std::move(cache_root))),
      http_(std::move(http)) {}

// ---- building -------------------------------------------------------------

std::optional<UrlParts> split_http_url(std::string_view text) {
  const std::size_t sep = text.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  const std::string_view scheme = text.substr(0, sep);
  if (scheme != "http" && scheme != "https") return std::nullopt;
  const std::string_view after = text.substr(sep + 3);
  const std::size_t end = after.find_first_of("/?#");
  const std::string_view authority = after.substr(0, end);
  if (authority.empty()) return std::nullopt;
  const std::string_view rest = end == std::string_view::npos ? std::string_view() : after.substr(end);
  return UrlParts{std::string(scheme), std::string(authority), std::string(rest)};
}

// Decides on the override without logging or changing anything; new_client acts on the outcome. An
// unset or blank value gives the default result, with neither URL nor text.
BaseUrlCheck check_base_url(std::optional<std::string_view> value) {
  const std::string_view name = BASE_URL_VARIABLE;
  if (!value) return {};
  const std::string_view trimmed = trim_unicode_space(*value);
  if (trimmed.empty()) return {};
  std::string url(trimmed);
  while (!url.empty() && url.back() == '/') url.pop_back();
  const auto parts = split_http_url(url);
  if (!parts) {
    return {BaseUrlCheck::Outcome::Refuse, {}, fmt::format("{} is not an http or https URL", name)};
  }
  if (parts->authority.find('@') != std::string::npos) {
    return {BaseUrlCheck::Outcome::Refuse, {},
            fmt::format("{} carries user information before an @, which hides the real host", name)};
  }
  const std::string host = host_of(parts->authority);
  if (host != product_host()) {
    // Exact names only, after the port is cut off. A bracketed address such as "[::1]" is cut at
    // its first colon to "[" and so is refused. The URL handed back keeps its port and path.
    if (host == "localhost" || host == "127.0.0.1") {
      return {BaseUrlCheck::Outcome::Accept, url,
              fmt::format("{} points the Orvane EFB client at a local server; nothing will reach the pilot's real "
                          "account",
                          name)};
    }
    return {BaseUrlCheck::Outcome::Refuse, {}, fmt::format("{} names {}, which is not the Orvane EFB", name, host)};
  }
  // Every request carries the key in a header, and over plain http it would cross the network
  // unencrypted.
  if (parts->scheme == "http") {
    return {BaseUrlCheck::Outcome::Refuse, {},
            fmt::format("{} names the product host over {}, not https", name, parts->scheme)};
  }
  // Call paths already begin with /v1, so a base ending in "/v1" would ask for
  // "/v1/v1/plugin/sessions/...".
  if (!parts->rest.empty()) {
    return {BaseUrlCheck::Outcome::Refuse, {},
            fmt::format("{} adds a path to the product host; the API is rooted at /v1", name)};
  }
  // The override names the product itself, so no URL is handed on and new_client stays with the
  // built-in base.
  return {};
}

// A refused override does not stop the client from being made: it is logged and the built-in base
// is used. An error can only come from build_http_client.
std::expected<std::shared_ptr<EfbClient>, EfbError> new_client(SecretString key) {
  std::optional<std::string_view> value;
  const auto raw = platform::environment::variable(BASE_URL_VARIABLE);
  // A value that is not UTF-8 counts as unset. The view borrows from raw, which has to live until
  // check_base_url returns.
  if (raw && common::text::is_valid_utf8(*raw)) value = std::string_view(*raw);
  const BaseUrlCheck check = check_base_url(value);
  std::string base(BUILT_IN_BASE_URL);
  switch (check.outcome) {
    case BaseUrlCheck::Outcome::Accept:
      // Logged as a warning although accepted, so that a run against a local server stands out in
      // the log.
      logging::warn(LOG_TARGET, check.text, {{"channel", "net"}, {"url", check.url}});
      base = check.url;
      break;
    case BaseUrlCheck::Outcome::Refuse:
      logging::warn(LOG_TARGET, fmt::format("{}; using the Orvane EFB's own host instead", check.text),
                    {{"channel", "net"}});
      break;
    case BaseUrlCheck::Outcome::UseBuiltIn: break;
  }
  return build_http_client(std::move(key), strip_trailing_slashes(std::move(base)),
                           common::paths::data_dir() / "efb-cache");
}

std::expected<std::shared_ptr<EfbClient>, EfbError> build_http_client(SecretString key, std::string base_url,
                                                                      std::filesystem::path cache_root) {
  // The key goes into every Authorization header; the HTTP layer would refuse
  // it on each request, so a key it cannot carry never makes a client.
  if (!http::usable_key(key.view())) {
    // The key is cleared on both failure paths; on success it moves into the client, so this
    // function leaves no filled copy of its own.
    key.clear();
    return std::unexpected(EfbError::client_not_built("the key holds characters a header cannot carry"));
  }
  // The test is on the lower-case scheme, the only spelling split_http_url lets through for an
  // override.
  const bool local = base_url.starts_with("http://");
  http::Settings settings;
  settings.connect_timeout = CONNECT_TIMEOUT;
  settings.read_timeout = REQUEST_TIMEOUT;
  settings.idle_connection_kept = IDLE_CONNECTION_KEPT;
  // A 3xx answer comes back as it is and send_checked turns it into an error, so a request and its
  // key are not repeated at an address the server names.
  settings.follow_redirects = false;
  // Only an accepted local override can be plain http, and a local server
  // must never be reached through a proxy.
  settings.allow_plain_http_to_loopback = local;
  // Wider than the flag above: an https override on a local host is not plain http, but it must
  // skip the proxy as well.
  settings.no_proxy = !base_url.starts_with(BUILT_IN_BASE_URL);
  settings.default_headers = {{"User-Agent", user_agent()}};
  // The EFB's calls are many and small, made from one lane: each answer goes
  // from the network straight to the waiting coroutine, not through a thread.
  settings.drive_on_caller_executor = true;
  auto built = http::Client::create(std::move(settings));
  if (!built) {
    key.clear();
    return std::unexpected(EfbError::client_not_built(describe_http(built.error())));
  }
  // The HTTP layer is moved in last, once its creation has succeeded, so an EfbClient made here
  // has one to send through.
  return std::make_shared<EfbClient>(std::move(key), std::move(base_url), std::move(cache_root), std::move(*built));
}

// ---- small shared routines --------------------------------------------------

// Record ids go into paths unencoded, so they obey the session-id rule.
bool is_record_id(std::string_view id) noexcept { return session::is_session_id(id); }

// Hands back an owned copy that can be joined to a path. The refusal repeats the id, so the log or
// user sees which one was wrong.
std::expected<std::string, EfbError> check_record_id(std::string_view id) {
  if (!is_record_id(id)) return std::unexpected(EfbError::request_refused(fmt::format("{} is not a record id", id)));
  return std::string(id);
}

// Appends to out rather than replacing it, which lets query_string build one string. It works byte
// by byte: a space becomes "%20", not "+", and the two UTF-8 bytes of "é" become "%C3%A9".
void percent_encode(std::string_view text, std::string& out) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  for (const char ch : text) {
    // char may be signed; without this cast a byte above 0x7F could turn negative and index
    // outside HEX.
    const auto b = static_cast<unsigned char>(ch);
    const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                       b == '.' || b == '_' || b == '~';
    if (plain) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(HEX[b >> 4]);
      out.push_back(HEX[b & 0x0F]);
    }
  }
}

// Keeps the order of the pairs and any repeated names. {limit, 50} and {cursor, a/b} give
// "?limit=50&cursor=a%2Fb"; no pairs give an empty string, without a lone "?".
std::string query_string(const QueryPairs& pairs) {
  std::string out;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    out.push_back(i == 0 ? '?' : '&');
    percent_encode(pairs[i].first, out);
    out.push_back('=');
    percent_encode(pairs[i].second, out);
  }
  return out;
}

namespace {

// The array form of the error record: ["code", "message"], up to two texts.
std::optional<ApiError> positional_api_error(std::string_view body) {
  auto parsed = json::parse(body);
  if (!parsed) return std::nullopt;
  const json::Value* error = parsed->find("error");
  // More than two items is not this form, so nothing is taken from it. An empty array passes with
  // both texts blank, and the callers then drop those through non_blank.
  if (error == nullptr || !error->is_array() || error->as_array().size() > 2) return std::nullopt;
  ApiError out;
  const auto& items = error->as_array();
  for (std::size_t i = 0; i < items.size(); ++i) {
    // One item that is not a string discards the whole record, even if the code before it was
    // readable.
    if (!items[i].is_string()) return std::nullopt;
    (i == 0 ? out.code : out.message) = items[i].as_string();
  }
  return out;
}

// The text that comes back is the trimmed one, not the original.
std::optional<std::string> non_blank(std::string_view s) {
  const std::string_view t = trim_unicode_space(s);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

}  // namespace

// Looks for words to show a person: the record form first, then the array form, where the message
// is preferred and the code stands in when it is blank.
std::optional<std::string> api_error_message(std::string_view body) {
  if (auto m = refusal_message(body)) return m;
  const auto e = positional_api_error(body);
  if (!e) return std::nullopt;
  if (auto m = non_blank(e->message)) return m;
  return non_blank(e->code);
}

// The mirror of api_error_message: in the array form the code is preferred and the message stands
// in. For ["E1", "No access"] this gives "E1" and the other gives "No access".
std::optional<std::string> api_error_detail(std::string_view body) {
  if (auto d = refusal_detail(body)) return d;
  const auto e = positional_api_error(body);
  if (!e) return std::nullopt;
  if (auto c = non_blank(e->code)) return c;
  return non_blank(e->message);
}

// ---- answers ----------------------------------------------------------------

std::uint64_t answer_count() noexcept { return answers.load(std::memory_order_relaxed); }

// Reads a wait in whole seconds. " +30 " gives 30; the date form of the header, a fraction or a
// minus sign gives none, and error_for_answer then uses its default for a 429.
std::optional<std::uint64_t> parse_retry_after(std::optional<std::string_view> value) noexcept {
  if (!value) return std::nullopt;
  for (const char c : *value) {
    const auto b = static_cast<unsigned char>(c);
    // Tab is the one control character let through; any other, or a byte outside ASCII, voids the
    // whole value wherever it stands.
    if (b != '\t' && (b < 0x20 || b > 0x7E)) return std::nullopt;
  }
  std::string_view v = *value;
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  // One plus sign is dropped; in "++5" the second one fails the digit test. A plus with nothing
  // after it is caught by the empty test.
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, as afterwards the value would already have wrapped. With n at
    // 1844674407370955161, a digit of 5 lands exactly on the largest 64-bit value and passes,
    // while 6 lowers the bound to ...160 and is refused.
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

// The views point at string literals, so they stay valid for the whole run. A number not listed,
// such as 306 or 599, gives none and the caller supplies its own words.
std::optional<std::string_view> reason_phrase(std::uint16_t status) noexcept {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return std::nullopt;
  }
}

// Maps a failed status to an EfbError without touching the network. The wait matters only for 429,
// and size and limit only for 413, where they describe what was sent.
EfbError error_for_answer(std::uint16_t status, std::optional<std::string_view> retry_after, std::string_view body,
                          std::uint64_t size, std::uint64_t limit) {
  const std::optional<std::uint64_t> wait = parse_retry_after(retry_after);
  // A lambda, so that the body is parsed only for the statuses that show its text. If the body
  // says nothing usable, the status line takes over, such as "400 Bad Request".
  const auto message = [&]() -> std::string {
    if (auto m = api_error_message(body)) return std::move(*m);
    const auto phrase = reason_phrase(status);
    return fmt::format("{} {}", status, phrase ? *phrase : std::string_view("<unknown status code>"));
  };
  EfbError e;
  switch (status) {
    case 400: e = EfbError::request_refused(message()); break;
    case 401: e = EfbError::key_rejected(); break;
    case 403: {
      // For a 403 the machine-readable detail comes before the message, the reverse of the 400
      // case.
      auto detail = api_error_detail(body);
      e = EfbError::account_refused(detail ? std::move(*detail) : message());
      break;
    }
    case 404: e = EfbError::not_found(); break;
    case 410: e = EfbError::gone(); break;
    case 413: e = EfbError::too_large(size, limit); break;
    case 415: e = EfbError::unsupported_media_type(); break;
    case 429: e = EfbError::rate_limited(wait.value_or(DEFAULT_RETRY_AFTER_S)); break;
    default: e = EfbError::http(status); break;
  }
  // Set after the switch so that every kind of error carries the number, including those whose
  // constructor was not given it.
  e.http_status = status;
  return e;
}

// Reads a failed answer and leaves the judgement to error_for_answer. A body that cannot be read
// within its cap counts as empty, so the status still decides the error.
asio::awaitable<EfbError> check_answer(http::Response& answer, std::uint64_t size, std::uint64_t limit) {
  const std::uint16_t status = answer.status();
  const std::optional<std::string> retry_after = answer.header("Retry-After");
  auto body = co_await answer.read_all(ERROR_BODY_CAP);
  const std::string text = body ? std::move(*body) : std::string();
  // A view into retry_after, which lives in this coroutine's frame until the error is built.
  std::optional<std::string_view> wait;
  if (retry_after) wait = *retry_after;
  co_return error_for_answer(status, wait, text, size, limit);
}

std::expected<void, EfbError> append_capped(std::string& buffer, std::string_view piece, std::size_t cap) {
  // The first test keeps the subtraction from wrapping below zero. With a cap of 10 and 7 bytes
  // held, a piece of 3 fits exactly, and a piece of 4 is refused with the buffer unchanged.
  if (piece.size() > cap || buffer.size() > cap - piece.size()) {
    return std::unexpected(EfbError::unreadable(fmt::format("the answer is larger than {} bytes", cap)));
  }
  buffer.append(piece);
  return {};
}

// ---- requests ---------------------------------------------------------------

asio::awaitable<std::expected<http::Response, EfbError>> send(const EfbClient& client, Call call) {
  http::Request request;
  request.method = method_of(call.verb);
  // The path is joined without encoding, so a caller must put only checked ids into it; the query
  // pairs are encoded by query_string.
  request.url = client.base_url() + call.path + query_string(call.query);
  // Cloned because the client is const here and needs its key again for the next request.
  request.bearer = client.key().clone();
  request.path_as_is = true;
  request.timeout = call.timeout.value_or(REQUEST_TIMEOUT);
  if (call.json_body) {
    request.body = std::move(*call.json_body);
    request.content_type = "application/json";
  }
  auto sent = co_await client.http().send(std::move(request));
  // No status was received, so this is an unreachable server and does not add to the answer count.
  if (!sent) co_return std::unexpected(EfbError::unreachable(describe_http(sent.error())));
  // Counts any answer, a 500 as much as a 200, since the status is not looked at until
  // send_checked.
  answers.fetch_add(1, std::memory_order_relaxed);
  co_return std::move(*sent);
}

// The gate for all typed calls: a caller that gets a Response knows its status is 2xx and its body
// has not been read yet.
asio::awaitable<std::expected<http::Response, EfbError>> send_checked(const EfbClient& client, Call call,
                                                                      std::uint64_t size, std::uint64_t limit) {
  auto answer = co_await send(client, std::move(call));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  const std::uint16_t status = answer->status();
  if (status < 200 || status > 299) {
    EfbError e = co_await check_answer(*answer, size, limit);
    co_return std::unexpected(std::move(e));
  }
  co_return std::move(*answer);
}

// For answers wanted as raw text: no envelope is looked for. path and query are taken by value, so
// they live in the coroutine frame and the caller's strings may go.
asio::awaitable<std::expected<std::string, EfbError>> get_whole_body(const EfbClient& client, std::string path,
                                                                     QueryPairs query) {
  Call call;
  call.path = std::move(path);
  call.query = std::move(query);
  auto answer = co_await send_checked(client, std::move(call));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  auto body = whole(co_await answer->read_all(WHOLE_BODY_GUARD));
  co_return body;
}

// Success rests on the status alone; a body in the answer is not read.
asio::awaitable<std::expected<void, EfbError>> post_empty(const EfbClient& client, std::string path) {
  Call call;
  call.verb = Verb::Post;
  call.path = std::move(path);
  auto answer = co_await send_checked(client, std::move(call));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return std::expected<void, EfbError>{};
}

// Reads the body piece by piece, so that an answer over JSON_ANSWER_CAP is dropped at the piece
// that crosses it instead of after the whole has been stored.
asio::awaitable<std::expected<json::Value, EfbError>> get_json(const EfbClient& client, std::string path) {
  Call call;
  call.path = std::move(path);
  auto answer = co_await send_checked(client, std::move(call));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  std::string buffer;
  for (;;) {
    auto piece = co_await answer->next_piece();
    if (!piece) co_return std::unexpected(EfbError::unreachable(describe_http(piece.error())));
    // An empty piece, as opposed to an error, marks the end of the body.
    if (!*piece) break;
    if (auto kept = append_capped(buffer, **piece, JSON_ANSWER_CAP); !kept) {
      co_return std::unexpected(std::move(kept.error()));
    }
  }
  auto envelope = json::read_envelope<json::AnyValue>(buffer);
  if (!envelope) co_return std::unexpected(EfbError::unreadable(envelope.error().text()));
  // A missing data member and an explicit null are treated alike, so a caller never gets null as a
  // result.
  if (!envelope->data || envelope->data->is_null()) {
    co_return std::unexpected(EfbError::unreadable("the response carried no data"));
  }
  co_return std::move(*envelope->data);
}

// Fetches one page. Unlike get_json it accepts an envelope without data and hands on the page
// details, which list_all_items needs to go further.
asio::awaitable<std::expected<ValuePage, EfbError>> get_paged(const EfbClient& client, std::string path,
                                                              QueryPairs query) {
  Call call;
  call.path = std::move(path);
  call.query = std::move(query);
  auto answer = co_await send_checked(client, std::move(call));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  auto body = whole(co_await answer->read_all(WHOLE_BODY_GUARD));
  if (!body) co_return std::unexpected(std::move(body.error()));
  auto envelope = json::read_envelope<json::ValueList>(*body);
  if (!envelope) co_return std::unexpected(EfbError::unreadable(envelope.error().text()));
  co_return std::move(*envelope);
}

// Follows cursors from page to page and gives each item to sink as it arrives. If a later page
// fails, the items already given stay with the sink, so a caller must not take an error to mean
// that nothing came. The sink is held by reference and must outlive the call.
asio::awaitable<std::expected<void, EfbError>> list_all_items(const EfbClient& client, std::string path,
                                                              const ItemSink& sink) {
  std::optional<std::string> cursor;
  for (std::size_t page = 1; page <= MAX_PAGES; ++page) {
    QueryPairs query{{"limit", std::to_string(PAGE_SIZE)}};
    // The first request has no cursor; each later one repeats the cursor taken from the page
    // before.
    if (cursor) query.emplace_back("cursor", *cursor);
    auto got = co_await get_paged(client, path, std::move(query));
    if (!got) co_return std::unexpected(std::move(got.error()));
    if (got->data) {
      for (std::size_t i = 0; i < got->data->size(); ++i) {
        // The sink answers with a reason when it refuses an item. That item is logged and skipped,
        // and the rest of the list goes on; the logged index counts within its page.
        if (auto refused = sink(std::move((*got->data)[i]))) {
          logging::warn(LOG_TARGET, "skipped one record of an Orvane EFB list that could not be read",
                        {{"channel", "net"}, {"path", path}, {"index", i}, {"error", *refused}});
        }
      }
    }
    cursor = json::next_cursor(got->page);
    if (!cursor) co_return std::expected<void, EfbError>{};
    // Another cursor on the last allowed page ends the walk with a warning, and the shortened list
    // still counts as success. Without this bound a server that keeps sending cursors would hold
    // the loop forever.
    if (page == MAX_PAGES) {
      logging::warn(LOG_TARGET, "the Orvane EFB is still paging; taking what has arrived",
                    {{"channel", "net"}, {"path", path}, {"pages", MAX_PAGES}});
    }
  }
  co_return std::expected<void, EfbError>{};
}

// Checks id and size before anything is sent, then stores the snapshot under its own id. The
// snapshot is held by reference and read again for the log after the awaits, so it must stay alive
// until the end.
asio::awaitable<std::expected<Accepted, EfbError>> upload_session(const EfbClient& client,
                                                                  const session::SessionSnapshot& snapshot) {
  if (!session::is_session_id(snapshot.session_id)) {
    co_return std::unexpected(EfbError::bad_session_id(snapshot.session_id));
  }
  std::string json_text = session::encode_snapshot(snapshot);
  // Measured before json_text is moved into the call; the error for a 413 and the log line both
  // need it later.
  const std::uint64_t size = json_text.size();
  if (size > SESSION_BODY_CAP) co_return std::unexpected(EfbError::too_large(size, SESSION_BODY_CAP));
  Call call;
  call.verb = Verb::Put;
  call.path = "/v1/plugin/sessions/" + snapshot.session_id;
  call.json_body = std::move(json_text);
  call.timeout = UPLOAD_TIMEOUT;
  auto answer = co_await send_checked(client, std::move(call), size, SESSION_BODY_CAP);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  auto body = whole(co_await answer->read_all(WHOLE_BODY_GUARD));
  if (!body) co_return std::unexpected(std::move(body.error()));
  auto envelope = read_envelope(*body);
  if (!envelope) co_return std::unexpected(EfbError::unreadable(envelope.error().text()));
  // A 2xx answer without data is still an error, because the stored and dropped counts are the
  // result of this call.
  if (!envelope->data) co_return std::unexpected(EfbError::unreadable("the response carried no data"));
  logging::info(LOG_TARGET, "session snapshot stored in the Orvane EFB",
                {{"channel", "net"},
                 {"session", snapshot.session_id},
                 {"bytes", size},
                 {"events_stored", envelope->data->events_stored},
                 {"events_dropped", envelope->data->events_dropped}});
  co_return std::move(*envelope->data);
}

}  // namespace avrel::efb::client
