#pragma once
// The one HTTP client of the Orvane EFB: built once from the pilot's EFB key,
// immutable afterwards and shared by every EFB task. It holds the base URL,
// the key (a zeroing secret), the answer cache and a pool of connections.
//
//   auto client = client::new_client(SecretString::take(key_text));
//   auto me = co_await client::get_whole_body(**client, "/v1/me");
//
// Every call returns its result or an `EfbError`; nothing throws. Requests go
// out with the key as bearer credential, their paths exactly as built (an id
// "." is never folded away), redirects are never followed, and each answer
// that arrives counts once in the process-wide answer counter.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "avrel/common/cache.hpp"
#include "avrel/common/http/client.hpp"
#include "avrel/common/json/envelope.hpp"
#include "avrel/common/json/value.hpp"
#include "avrel/common/secret.hpp"
#include "avrel/efb/efb_error.hpp"
#include "avrel/efb/envelope.hpp"
#include "avrel/efb/session_snapshot.hpp"
#include "avrel/ipc/messages.hpp"

namespace avrel::efb::client {

namespace http = avrel::common::http;
namespace json = avrel::common::json;
using avrel::common::secret::SecretString;

// The core's version text as the User-Agent names it.
inline constexpr std::string_view CORE_VERSION_TEXT = avrel::ipc::CORE_VERSION;
// Settings of the build: the service's API host and the maker's web site.
inline constexpr std::string_view BUILT_IN_BASE_URL = "https://api.orvane-efb.app";
inline constexpr std::string_view MAKER_SITE = "avrelatc.app";
inline constexpr std::string_view BASE_URL_VARIABLE = "AVREL_EFB_API_URL";

inline constexpr std::chrono::milliseconds CONNECT_TIMEOUT{5'000};
inline constexpr std::chrono::milliseconds REQUEST_TIMEOUT{10'000};
inline constexpr std::chrono::milliseconds UPLOAD_TIMEOUT{5'000};
inline constexpr std::chrono::seconds IDLE_CONNECTION_KEPT{300};

inline constexpr std::size_t JSON_ANSWER_CAP = 1'000'000;
inline constexpr std::size_t SESSION_BODY_CAP = 512'000;
inline constexpr std::size_t PAGE_SIZE = 200;
inline constexpr std::size_t MAX_PAGES = 10;
inline constexpr std::uint64_t DEFAULT_RETRY_AFTER_S = 60;
// Error bodies are only read for their texts; past this they count as empty.
inline constexpr std::size_t ERROR_BODY_CAP = 1'000'000;

// "AvrelATC/<version> (+<site>)".
std::string user_agent();

class EfbClient {
 public:
  EfbClient(SecretString key, std::string base_url, std::filesystem::path cache_root,
            std::shared_ptr<http::Client> http);
  EfbClient(const EfbClient&) = delete;
  EfbClient& operator=(const EfbClient&) = delete;

  const std::string& base_url() const noexcept { return base_url_; }
  // The answer cache; its writers keep their own atomics, so it is usable
  // through a shared const client.
  common::cache::EfbCache& cache() const noexcept { return *cache_; }
  http::Client& http() const noexcept { return *http_; }
  // For composing the bearer header of one request only.
  const SecretString& key() const noexcept { return key_; }

 private:
  SecretString key_;
  std::string base_url_;
  std::unique_ptr<common::cache::EfbCache> cache_;
  std::shared_ptr<http::Client> http_;
};

using SharedClient = std::shared_ptr<const EfbClient>;

// ---- building -------------------------------------------------------------

struct BaseUrlCheck {
  enum class Outcome : std::uint8_t { UseBuiltIn, Accept, Refuse };
  Outcome outcome = Outcome::UseBuiltIn;
  std::string url;   // Accept: the URL to use
  std::string text;  // Accept: the warning; Refuse: the reason
  bool operator==(const BaseUrlCheck&) const = default;
};

struct UrlParts {
  std::string scheme;
  std::string authority;
  std::string rest;
  bool operator==(const UrlParts&) const = default;
};

// Scheme ("http" or "https", lower case), authority (not empty) and the rest
// of an http or https URL; none otherwise.
std::optional<UrlParts> split_http_url(std::string_view text);

// The value of AVREL_EFB_API_URL (none when unset) against the override
// rules: only the exact hosts 127.0.0.1 and localhost are accepted.
BaseUrlCheck check_base_url(std::optional<std::string_view> value);

// Reads the variable, checks and logs the outcome, and builds the client on
// the chosen base URL with the answer cache under the data folder.
std::expected<std::shared_ptr<EfbClient>, EfbError> new_client(SecretString key);

// Builds the HTTP client with the EFB settings; the key is wiped on failure.
std::expected<std::shared_ptr<EfbClient>, EfbError> build_http_client(SecretString key, std::string base_url,
                                                                      std::filesystem::path cache_root);

// ---- small shared routines --------------------------------------------------

// 3 to 128 characters of [A-Za-z0-9._-], the first a letter or a digit.
bool is_record_id(std::string_view id) noexcept;
// The id unchanged, or RequestRefused "<id> is not a record id".
std::expected<std::string, EfbError> check_record_id(std::string_view id);

using QueryPairs = std::vector<std::pair<std::string, std::string>>;
// "" for no pairs, else "?k=v&k=v" with keys and values percent-encoded.
std::string query_string(const QueryPairs& pairs);
// Appends the UTF-8 bytes of the text, every byte but A-Z a-z 0-9 - . _ ~ as %XX.
void percent_encode(std::string_view text, std::string& out);

// The texts of an error answer's body (see envelope.hpp for the reading).
std::optional<std::string> api_error_message(std::string_view body);
std::optional<std::string> api_error_detail(std::string_view body);

// ---- answers ----------------------------------------------------------------

// HTTP answers that have arrived from the service, process-wide.
std::uint64_t answer_count() noexcept;

// A Retry-After value as whole seconds: visible ASCII (tab allowed), trimmed,
// decimal digits with an optional leading "+"; none for any other form.
std::optional<std::uint64_t> parse_retry_after(std::optional<std::string_view> value) noexcept;

// The standard reason phrase of a status, or none.
std::optional<std::string_view> reason_phrase(std::uint16_t status) noexcept;

// The error for an answer outside 200-299 from its parts; size and limit are
// the request body's size and cap (0 and 0 for GETs).
EfbError error_for_answer(std::uint16_t status, std::optional<std::string_view> retry_after, std::string_view body,
                          std::uint64_t size, std::uint64_t limit);

// The same on an answer that has arrived: reads its Retry-After and body.
asio::awaitable<EfbError> check_answer(http::Response& answer, std::uint64_t size, std::uint64_t limit);

// Appends a piece to the buffer unless the total would pass the cap.
std::expected<void, EfbError> append_capped(std::string& buffer, std::string_view piece, std::size_t cap);

// ---- requests ---------------------------------------------------------------

enum class Verb : std::uint8_t { Get, Post, Put };

struct Call {
  Verb verb = Verb::Get;
  std::string path;  // begins with "/v1/"
  QueryPairs query;
  std::optional<std::string> json_body;
  std::optional<std::chrono::milliseconds> timeout;  // the client's 10 s when none
};

// Sends one request; the answer whatever its status (counted), or
// Unreachable when none arrives.
asio::awaitable<std::expected<http::Response, EfbError>> send(const EfbClient& client, Call call);

// Sends and hands any status outside 200-299 to check_answer; the answer of a
// success, its body unread.
asio::awaitable<std::expected<http::Response, EfbError>> send_checked(const EfbClient& client, Call call,
                                                                      std::uint64_t size = 0,
                                                                      std::uint64_t limit = 0);

// GET of path + query; the whole body of a successful answer, uncapped.
asio::awaitable<std::expected<std::string, EfbError>> get_whole_body(const EfbClient& client, std::string path,
                                                                     QueryPairs query = {});

// POST without a body; success or the error (the mark-read call).
asio::awaitable<std::expected<void, EfbError>> post_empty(const EfbClient& client, std::string path);

// GET of path, the body read piece by piece within 1,000,000 bytes; the
// envelope's "data" (required).
asio::awaitable<std::expected<json::Value, EfbError>> get_json(const EfbClient& client, std::string path);

using ValuePage = json::Envelope<json::ValueList>;
// GET of path + query; the envelope with a list of values as data.
asio::awaitable<std::expected<ValuePage, EfbError>> get_paged(const EfbClient& client, std::string path,
                                                              QueryPairs query);

// Reads one item of a listing, taking it over; its failure text when it cannot.
using ItemSink = std::function<std::optional<std::string>(json::Value&& item)>;
// Pages through a listing (limit=200, then cursor; at most 10 pages) and
// hands every item to the sink in the service's order; items the sink refuses
// are skipped with a warning. An error on any page ends the listing.
asio::awaitable<std::expected<void, EfbError>> list_all_items(const EfbClient& client, std::string path,
                                                              const ItemSink& sink);

// The records the reader could read, in the service's order.
template <class T>
asio::awaitable<std::expected<std::vector<T>, EfbError>> list_all(
    const EfbClient& client, std::string path, std::function<json::Result<T>(json::Value&&)> reader) {
  std::vector<T> out;
  const ItemSink sink = [&](json::Value&& item) -> std::optional<std::string> {
    auto got = reader(std::move(item));
    if (!got) return got.error().text();
    out.push_back(std::move(*got));
    return std::nullopt;
  };
  auto listed = co_await list_all_items(client, std::move(path), sink);
  if (!listed) co_return std::unexpected(std::move(listed.error()));
  co_return out;
}

// PUT of the snapshot under /v1/plugin/sessions/<id> (512,000 bytes, 5 s).
asio::awaitable<std::expected<Accepted, EfbError>> upload_session(const EfbClient& client,
                                                                  const session::SessionSnapshot& snapshot);

}  // namespace avrel::efb::client
