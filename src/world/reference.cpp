/*
 * Looks up a question on a web search service and keeps only short passages from the sites in
 * reference_sites. new_client assembles the client, or returns null when the key is unusable or no
 * HTTP client can be built, so a caller must check for null before using search. search goes from
 * the disk cache to the client's gate to the network, then filters the results through domain_of
 * and excerpt. A failed send or a refusing status holds the gate back, while a parsed answer
 * clears it and goes to the cache.
 */
#include "avrel/world/reference.hpp"

#include <utility>

#include <fmt/format.h>

#include "avrel/common/log.hpp"
#include "avrel/common/text.hpp"
#include "avrel/usage/usage.hpp"
#include "avrel/world/addresses.hpp"
#include "avrel/world/world_cache.hpp"
#include "world_text.hpp"
#include "world_log.hpp"

namespace avrel::world::reference {
namespace {

namespace http = common::http;
namespace logging = common::logging;
namespace secret = common::secret;

constexpr std::string_view ELLIPSIS = "\xe2\x80\xa6";

using common::text::is_white_space;

// Length of the character at i and its code point; a byte that does not start
// a well-formed sequence counts as one character of its own (U+FFFD).
std::size_t char_at(std::string_view s, std::size_t i, std::uint32_t& cp) noexcept {
  std::size_t next = i;
  cp = static_cast<std::uint32_t>(common::text::next_code_point(s, next));
  return next - i;
}

char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Default for options.count_request: new_client installs it when the caller brings no counter of
// its own.
void count_in_usage_table() {
  usage::UsageCounters one;
  one.requests = 1;
  usage::record(usage::UsageKind::search, "tavily", "basic", one);
}

}  // namespace

// The clock is kept as a pointer, not owned, so it must outlive the client.
ReferenceClient::ReferenceClient(std::shared_ptr<common::cache::WorldCache> cache, std::shared_ptr<http::Client> http,
                                 secret::SecretString key, std::string base, const common::Clock& clock,
                                 std::function<void()> count_request)
    : cache_(std::move(cache)),
      http_(std::move(http)),
      key_(std::move(key)),
      base_(std::move(base)),
      clock_(&clock),
      count_request_(std::move(count_request)) {}

std::shared_ptr<ReferenceClient> new_client(secret::SecretString key, std::filesystem::path cache_root,
                                            ClientOptions options) {
  if (!http::usable_key(key.view())) return nullptr;
  HttpFactory make = options.make_http ? std::move(options.make_http) : HttpFactory([](http::Settings s) {
    return http::Client::create(std::move(s));
  });
  http::Settings configured;
  configured.allow_plain_http_to_loopback = options.allow_plain_http_to_loopback;
  configured.read_timeout = TIMEOUT;
  configured.default_headers = {{"Accept", "application/json"}};
  auto built = make(std::move(configured));
  // The second attempt keeps only the loopback permission and drops the read timeout and Accept
  // header; search still sets a timeout on its own request.
  if (!built) {
    http::Settings fallback;
    fallback.allow_plain_http_to_loopback = options.allow_plain_http_to_loopback;
    built = make(std::move(fallback));
  }
  if (!built) {
    // The instructor carries on without sources rather than the core stopping.
    logging::warn(LOG_TARGET, "the reference search client could not be built — questions go without reference search",
                  {{"channel", "net"}, {"error", built.error().message}});
    return nullptr;
  }
  auto cache = std::make_shared<common::cache::WorldCache>(std::move(cache_root));
  cache->max_bytes = common::cache::DEFAULT_MAX_BYTES;
  cache->max_entries = common::cache::DEFAULT_MAX_ENTRIES;
  std::string base = trim_base(options.base.empty() ? ServiceAddresses::production().tavily : options.base);
  const common::Clock& clock = options.clock != nullptr ? *options.clock : common::system_clock();
  std::function<void()> count =
      options.count_request ? std::move(options.count_request) : std::function<void()>(count_in_usage_table);
  return std::make_shared<ReferenceClient>(std::move(cache), std::move(*built), std::move(key), std::move(base), clock,
                                           std::move(count));
}

// The result is both the text sent and the cache key. "stall speed" with context "C172" gives
// "stall speed (C172)"; a blank question gives an empty string, which search answers with no
// passages.
std::string search_query(std::string_view question, std::string_view context) {
  const std::string_view q = text::trim(question);
  if (q.empty()) return {};
  const std::string_view c = text::trim(context);
  if (c.empty()) return std::string(q);
  return fmt::format("{} ({})", q, c);
}

// The returned view points at the entry in reference_sites, not into url, so it stays usable after
// url is gone. The scheme must be in lower case; the host may be in either case.
std::optional<std::string_view> domain_of(std::string_view url) {
  std::string_view rest;
  if (url.starts_with("https://")) {
    rest = url.substr(8);
  } else if (url.starts_with("http://")) {
    rest = url.substr(7);
  } else {
    return std::nullopt;
  }
  // The order of the cuts matters: the path goes first so that an '@' in it is not taken for the
  // end of the user name, and the port goes last because the user part may hold a colon.
  // "user@host:443/a@b" becomes "user@host:443", then "host:443", then "host".
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  rest = rest.substr(0, rest.find(':'));
  while (!rest.empty() && rest.back() == '.') rest.remove_suffix(1);
  std::string host(rest);
  for (char& c : host) c = ascii_lower(c);
  for (const std::string_view domain : reference_sites) {
    if (host == domain) return domain;
    // The dot in front of the suffix keeps lookalikes out: for the entry "a.b", host "x.a.b"
    // matches and "xa.b" does not.
    if (host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.') {
      return domain;
    }
  }
  return std::nullopt;
}

// The limit counts characters, while cut is a byte offset, so no character is split. With a limit
// of 7, "ab  cd ef" squeezes to 8 characters, is cut to "ab cd e", and comes back as "ab cd" plus
// the ellipsis.
std::string excerpt(std::string_view content) {
  // Squeeze every run of white space into one space, counting characters.
  std::string squeezed;
  squeezed.reserve(content.size());
  std::size_t chars = 0;
  std::size_t cut = std::string::npos;  // byte length of the first EXCERPT_CHARS characters
  bool pending_space = false;
  for (std::size_t i = 0; i < content.size();) {
    std::uint32_t cp = 0;
    const std::size_t n = char_at(content, i, cp);
    if (is_white_space(cp)) {
      // Leading white space is dropped because nothing has been written yet; trailing white space
      // stays pending and is never written.
      pending_space = !squeezed.empty();
    } else {
      if (pending_space) {
        if (chars == EXCERPT_CHARS) cut = squeezed.size();
        squeezed += ' ';
        ++chars;
        pending_space = false;
      }
      if (chars == EXCERPT_CHARS) cut = squeezed.size();
      squeezed.append(content.substr(i, n));
      ++chars;
    }
    i += n;
  }
  if (chars <= EXCERPT_CHARS) return squeezed;
  std::string_view head = std::string_view(squeezed).substr(0, cut);
  // Backs up to the last space so that no word is left half cut; a text with no space is cut at
  // the limit itself.
  if (const auto space = head.rfind(' '); space != std::string_view::npos) head = head.substr(0, space);
  std::string out(head);
  out += ELLIPSIS;
  return out;
}

// A result from another site, or one whose content is blank, yields nothing; a blank title is
// accepted.
std::optional<Passage> passage_from_result(const SearchResult& result) {
  const auto domain = domain_of(result.url);
  if (!domain) return std::nullopt;
  std::string text = excerpt(result.content);
  if (text.empty()) return std::nullopt;
  return Passage{std::string(text::trim(result.title)), std::string(*domain), result.url, std::move(text)};
}

// The texts are taken by value because the coroutine suspends, but client is a reference and must
// stay alive until it finishes.
asio::awaitable<std::expected<std::vector<Passage>, WorldError>> search(ReferenceClient& client, std::string question,
                                                                       std::string context,
                                                                       std::uint64_t now_unix_s) {
  const std::string query = search_query(question, context);
  if (query.empty()) co_return std::vector<Passage>{};
  // An entry that has reached CACHE_LIFETIME_S counts as a miss, and a successful answer below is
  // written under the same key.
  if (auto hit = world_cache::read_reference(client.cache(), query);
      hit && common::cache::age_s(now_unix_s, hit->at_unix_s) < CACHE_LIFETIME_S) {
    co_return std::move(hit->value);
  }
  if (!gate::admit(client.gate(), client.clock().now())) {
    co_return std::unexpected(WorldError::rate_limited(client.base()));
  }
  http::Request req;
  req.method = http::Method::Post;
  req.url = client.base() + "/search";
  req.bearer = client.key().clone();
  req.content_type = "application/json";
  SearchRequest body;
  body.query = query;
  req.body = write_search_request(body);
  req.timeout = TIMEOUT;
  req.drain_when_dropped = true;
  auto sent = co_await client.http().send(std::move(req));
  if (!sent) {
    gate::pause(client.gate(), client.clock().now());
    co_return std::unexpected(WorldError::read_failed(sent.error().message));
  }
  const std::uint16_t status = sent->status();
  // Tested ahead of the general status check, which would otherwise catch 429 too and pause the
  // gate instead of backing off.
  if (status == 429) {
    const std::uint64_t delay = gate::back_off(client.gate(), client.clock().now());
    logging::warn(LOG_TARGET, "reference search refused (429) — backing off",
                  {{"channel", "net"}, {"retry_after_s", delay}});
    co_return std::unexpected(WorldError::rate_limited(client.base()));
  }
  if (status < 200 || status > 299) {
    gate::pause(client.gate(), client.clock().now());
    co_return std::unexpected(WorldError::rejected(client.base(), status));
  }
  // Counted once a 2xx status is in and before the body is read, so refused requests are not
  // counted but an unreadable answer is.
  client.count_request();
  auto text = co_await sent->read_all();
  if (!text) co_return std::unexpected(WorldError::read_failed(text.error().message));
  auto answer = read_search_response(*text);
  if (!answer) co_return std::unexpected(WorldError::read_failed(std::string(answer.error().text())));
  std::vector<Passage> passages;
  for (const SearchResult& result : answer->results) {
    if (auto p = passage_from_result(result)) passages.push_back(std::move(*p));
  }
  gate::clear(client.gate());
  // An empty list is passed on as well: a valid answer without usable passages is still an answer.
  world_cache::write_reference(client.cache(), query, passages, now_unix_s);
  co_return passages;
}

}  // namespace avrel::world::reference
