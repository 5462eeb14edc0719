#pragma once
// The instructor's reference search: the pilot's question becomes a query to
// the web-search service restricted to a closed list of aviation authorities'
// and reference sites; only answers on one of those sites are kept, each cut
// to a short excerpt, and the passages are cached for a week per query. A
// request gate spaces the requests and backs off after refusals.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "avrel/common/cache.hpp"
#include "avrel/common/clock.hpp"
#include "avrel/common/http/client.hpp"
#include "avrel/common/secret.hpp"
#include "avrel/world/aviationweather.hpp"
#include "avrel/world/gate.hpp"
#include "avrel/world/records_search.hpp"

namespace avrel::world::reference {

inline constexpr std::uint64_t CACHE_LIFETIME_S = 604'800;
inline constexpr std::size_t EXCERPT_CHARS = 220;
inline constexpr std::chrono::seconds SPACING{5};
inline constexpr std::chrono::milliseconds TIMEOUT{8'000};

using HttpFactory = std::function<std::expected<std::shared_ptr<common::http::Client>, common::http::Error>(
    common::http::Settings settings)>;

struct ClientOptions {
  std::string base;  // empty: the production address
  bool allow_plain_http_to_loopback = false;
  // Monotonic time for the gate; the process clock when none.
  const common::Clock* clock = nullptr;
  // Called once per answered request; the process's usage table when empty.
  std::function<void()> count_request;
  // Builds the HTTP clients; common::http::Client::create when empty.
  HttpFactory make_http;
};

class ReferenceClient {
 public:
  ReferenceClient(std::shared_ptr<common::cache::WorldCache> cache, std::shared_ptr<common::http::Client> http,
                  common::secret::SecretString key, std::string base, const common::Clock& clock,
                  std::function<void()> count_request);

  gate::RequestGate& gate() noexcept { return gate_; }
  common::cache::WorldCache& cache() noexcept { return *cache_; }
  common::http::Client& http() noexcept { return *http_; }
  const common::secret::SecretString& key() const noexcept { return key_; }
  const std::string& base() const noexcept { return base_; }
  const common::Clock& clock() const noexcept { return *clock_; }
  void count_request() const {
    if (count_request_) count_request_();
  }

 private:
  std::shared_ptr<common::cache::WorldCache> cache_;
  std::shared_ptr<common::http::Client> http_;
  common::secret::SecretString key_;
  std::string base_;
  const common::Clock* clock_;
  std::function<void()> count_request_;
  gate::RequestGate gate_{SPACING};
};

// The client with its own world-cache handle under `cache_root`. When the
// configured HTTP client cannot be built a default one is tried; when neither
// can be built there is no client (one warning), and questions go without
// reference search. A blank key, or one that cannot go into a header, gives
// no client either. The key is wiped whenever it is not kept.
std::shared_ptr<ReferenceClient> new_client(common::secret::SecretString key, std::filesystem::path cache_root,
                                            ClientOptions options = {});

// The trimmed question, followed by " (<trimmed context>)" when there is one.
std::string search_query(std::string_view question, std::string_view context);

// The allowed site an http(s) address lies on, first match in list order.
std::optional<std::string_view> domain_of(std::string_view url);

// White space squeezed to single spaces; past 220 characters cut at the last
// space and ended with "…".
std::string excerpt(std::string_view content);

std::optional<Passage> passage_from_result(const SearchResult& result);

// The passages for a question (possibly none), from the cache when asked in
// the last week, else through the gate from the service.
asio::awaitable<std::expected<std::vector<Passage>, WorldError>> search(ReferenceClient& client,
                                                                       std::string question,
                                                                       std::string context,
                                                                       std::uint64_t now_unix_s);

}  // namespace avrel::world::reference
