#pragma once
// METARs and TAFs from the aviation weather service's data API: one request
// per kind for all idents, answers turned into decoded METARs and `Taf`
// records, every report received written into the world disk cache.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "avrel/common/cache.hpp"
#include "avrel/common/http/client.hpp"
#include "avrel/common/json/value.hpp"
#include "avrel/navdata/metar.hpp"
#include "avrel/world/records.hpp"

namespace avrel::world {

// The error of every world-data client.
struct WorldError {
  enum class Kind : std::uint8_t { NoData, ReadFailed, Rejected, RateLimited, ClientBuild };
  Kind kind = Kind::ReadFailed;
  std::string detail;       // NoData: the subject; ReadFailed, ClientBuild: the detail
  std::string source;       // Rejected, RateLimited
  std::uint16_t status = 0;  // Rejected (429 for RateLimited)

  static WorldError no_data(std::string subject);
  static WorldError read_failed(std::string detail);
  static WorldError rejected(std::string source, std::uint16_t status);
  static WorldError rate_limited(std::string source);
  static WorldError client_build(std::string detail);

  // What the store logs and keeps.
  std::string text() const;
  bool operator==(const WorldError&) const = default;
};

using MetarPair = std::pair<std::string, navdata::DecodedMetar>;
using MetarResult = std::expected<std::vector<MetarPair>, WorldError>;
using TafResult = std::expected<std::vector<Taf>, WorldError>;

// Trimmed, ASCII upper-cased, 3 or 4 ASCII letters or digits, first of each
// text kept, in input order.
std::vector<std::string> normalise_idents(const std::vector<std::string>& idents);

// A time in Unix seconds from a number or a date-time text (read as UTC).
std::optional<std::uint64_t> json_unix_seconds(const common::json::Value& value);

// The answer readers (no cache writes). `host` names the service in the debug
// event of a body that is not a JSON array.
std::vector<MetarPair> parse_metars(std::string_view body, std::string_view host = "");
std::vector<Taf> parse_tafs(std::string_view body, std::string_view host = "");

// The rules that file the records in the world cache.
struct StoredMetarRule {
  using type = StoredMetar;
  static common::json::Status text(common::json::Reader& r, type& out);
  static void write(common::json::Writer& w, const type& v) { write_stored_metar(w, v); }
};
struct TafRule {
  using type = Taf;
  static common::json::Status text(common::json::Reader& r, type& out);
  static void write(common::json::Writer& w, const type& v) { write_taf(w, v); }
};

// What the weather store needs of a METAR/TAF source; the client below is
// the real one.
class MetarTafSource {
 public:
  virtual ~MetarTafSource() = default;
  virtual asio::awaitable<MetarResult> fetch_metars(std::vector<std::string> idents, std::uint64_t now_unix_s) = 0;
  virtual asio::awaitable<TafResult> fetch_tafs(std::vector<std::string> idents, std::uint64_t now_unix_s) = 0;
};

struct MetarTafOptions {
  std::string base;  // empty: the production address
  std::chrono::milliseconds timeout{10'000};
  // Plain http to 127.0.0.1 for the stand-in.
  bool allow_plain_http_to_loopback = false;
};

class MetarTafClient final : public MetarTafSource {
 public:
  MetarTafClient(std::shared_ptr<common::http::Client> http, std::shared_ptr<common::cache::WorldCache> cache,
                 std::string base, std::chrono::milliseconds timeout);

  const std::string& base() const noexcept { return base_; }

  asio::awaitable<MetarResult> fetch_metars(std::vector<std::string> idents, std::uint64_t now_unix_s) override;
  asio::awaitable<TafResult> fetch_tafs(std::vector<std::string> idents, std::uint64_t now_unix_s) override;

 private:
  // The body of a 2xx answer, or the error its status or transport gave.
  asio::awaitable<std::expected<std::string, WorldError>> request(std::string_view kind,
                                                                 const std::vector<std::string>& idents);

  std::shared_ptr<common::http::Client> http_;
  std::shared_ptr<common::cache::WorldCache> cache_;
  std::string base_;
  std::string host_;
  std::chrono::milliseconds timeout_;
};

// The HTTP settings of every world-data client: the User-Agent, 10 s for a
// whole request, idle connections kept for 300 s.
common::http::Settings world_http_settings(bool allow_plain_http_to_loopback = false);

std::expected<std::shared_ptr<MetarTafClient>, WorldError> new_client(std::shared_ptr<common::cache::WorldCache> cache,
                                                                      MetarTafOptions options = {});

// The cache's typed operations for the two namespaces, beside the other
// world-cache operations.
namespace world_cache {
std::optional<common::cache::Stored<StoredMetar>> read_metar(common::cache::WorldCache& cache, std::string_view station);
bool write_metar(common::cache::WorldCache& cache, const StoredMetar& metar, std::uint64_t now_unix_s);
std::optional<common::cache::Stored<Taf>> read_taf(common::cache::WorldCache& cache, std::string_view station);
bool write_taf(common::cache::WorldCache& cache, const Taf& taf, std::uint64_t now_unix_s);
}  // namespace world_cache

}  // namespace avrel::world
