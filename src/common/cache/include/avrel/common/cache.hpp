#pragma once
// Disk caches of service answers: one small JSON file per answer, wrapped
// with the time it was stored (or fetched). The caches never judge freshness
// (each caller compares the time with its own limit) and never fail towards
// the caller: a failure is a miss or a false store, reported once per handle.
//
// The world cache files entries by namespace and key under the data folder's
// "cache" and keeps within a byte and entry budget by an occasional sweep;
// the EFB cache is one flat folder "efb-cache" without a sweep.
//
//   WorldCache cache;
//   cache.store<json::ListOf<volume_table>>(cache::ns::AIRSPACE, key, volumes, now_s);
//   if (auto hit = cache.load<json::ListOf<volume_table>>(cache::ns::AIRSPACE, key)) ...

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "avrel/common/json/reader.hpp"
#include "avrel/common/json/writer.hpp"
#include "avrel/common/log.hpp"

namespace avrel::common::cache {

// Namespaces of the world cache.
namespace ns {
inline constexpr std::string_view AIRSPACE = "airspace";
inline constexpr std::string_view REFERENCE = "reference";
inline constexpr std::string_view WINDS_ALOFT = "winds-aloft";
inline constexpr std::string_view LIVE_TRAFFIC = "live-traffic";
inline constexpr std::string_view TERRAIN = "terrain";
inline constexpr std::string_view METAR = "metar";
inline constexpr std::string_view TAF = "taf";
}  // namespace ns
// Keys of the EFB cache (a knowledge card's key is the prefix and the ident).
namespace efb_key {
inline constexpr std::string_view FLIGHT_PLANS = "flight-plans";
inline constexpr std::string_view AIRCRAFT = "aircraft";
inline constexpr std::string_view KNOWLEDGE_PREFIX = "knowledge-";
}  // namespace efb_key

inline constexpr std::string_view WORLD_TIME_KEY = "stored_at_unix_s";
inline constexpr std::string_view EFB_TIME_KEY = "fetched_at_unix_s";
inline constexpr std::uint64_t DEFAULT_MAX_BYTES = 209'715'200;
inline constexpr std::uint64_t DEFAULT_MAX_ENTRIES = 20'000;
inline constexpr std::int64_t STALE_TEMP_AGE_S = 3600;
// Longest safe component; a longer one is cut and given a hash of the whole
// text, so it fits a file name and two long keys keep two files.
inline constexpr std::size_t MAX_COMPONENT_BYTES = 200;

template <class T>
struct Stored {
  std::uint64_t at_unix_s = 0;
  T value{};
};

// A file-name-safe text: ASCII letters, digits, '-' and '_' kept, every
// other character (one per code point) "_"; empty gives "_". A result that
// a Windows system would take for a device ("CON", "lpt1") gets a leading
// "_"; an overlong one is cut and suffixed "-<16 hex digits>".
std::string safe_component(std::string_view text);

// The file name of `key`'s entry in `folder` without ".json": its safe
// component, cut as safe_component cuts it further when the whole path of the
// entry's temporary file (".<name>.<pid>-<n>.tmp") would pass the longest path
// the system takes (Windows' 260 characters, whatever the key's own length).
std::string entry_name(const std::filesystem::path& folder, std::string_view key);

// Caller's age of an entry: now minus the stored time, floored at 0.
inline std::uint64_t age_s(std::uint64_t now_s, std::uint64_t stored_s) noexcept {
  return now_s > stored_s ? now_s - stored_s : 0;
}

// Wall-clock Unix seconds (0 before 1970).
std::uint64_t now_unix_s() noexcept;

namespace detail {

struct ReadOutcome {
  enum class Kind : std::uint8_t { found, missing, failed } kind = Kind::missing;
  std::string bytes;  // found: the content; failed: the error's text
};
ReadOutcome read_whole(const std::filesystem::path& path);

// Writes bytes into a fresh temporary file beside the entry and renames it
// into place; the error text on failure (the temporary file removed).
std::optional<std::string> write_entry(const std::filesystem::path& entry, std::string_view safe_key,
                                       std::string_view bytes);

// The wrapper: both keys required in any order, others skipped, nothing but
// white space after the object.
template <class Rule>
json::Result<Stored<typename Rule::type>> parse_wrapper(std::string_view text, std::string_view time_key) {
  json::Reader r(text);
  Stored<typename Rule::type> out;
  if (r.peek() != '{') return std::unexpected(r.invalid_type_here("struct Stored"));
  if (auto s = r.begin_object(); !s) return std::unexpected(s.error());
  bool have_time = false, have_value = false;
  std::string key;
  for (;;) {
    auto more = r.next_key(key);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    if (key == time_key) {
      if (have_time) return std::unexpected(r.error_at(json::duplicate_field(time_key), r.offset()));
      have_time = true;
      const char c = r.peek();
      if (c != '-' && (c < '0' || c > '9')) return std::unexpected(r.invalid_type_here("u64"));
      auto n = r.number();
      if (!n) return std::unexpected(n.error());
      if (n->form != json::Number::Form::u64) {
        return std::unexpected(r.error(json::invalid_value(json::Reader::describe(*n), "u64")));
      }
      out.at_unix_s = n->u;
    } else if (key == "value") {
      if (have_value) return std::unexpected(r.error_at(json::duplicate_field("value"), r.offset()));
      have_value = true;
      if (auto s = Rule::text(r, out.value); !s) return std::unexpected(s.error());
    } else if (auto s = r.skip(); !s) {
      return std::unexpected(s.error());
    }
  }
  if (auto s = r.finish(); !s) return std::unexpected(s.error());
  if (!have_time) return json::fail(json::missing_field(time_key));
  if (!have_value) return json::fail(json::missing_field("value"));
  return out;
}

template <class Rule>
std::string wrapper_text(std::string_view time_key, std::uint64_t at, const typename Rule::type& value) {
  json::Writer w;
  w.begin_object();
  w.key(time_key);
  w.u64(at);
  w.key("value");
  Rule::write(w, value);
  w.end_object();
  return w.take();
}

void log_unparsed(std::string_view message, const std::filesystem::path& file, const json::Error& error);

}  // namespace detail

// Sets the file's modification time to now; failures are ignored.
void touch_entry(const std::filesystem::path& path) noexcept;

class WorldCache {
 public:
  WorldCache();  // the data folder's "cache"
  explicit WorldCache(std::filesystem::path root);
  WorldCache(const WorldCache&) = delete;
  WorldCache& operator=(const WorldCache&) = delete;

  const std::filesystem::path& root() const noexcept { return root_; }
  std::uint64_t max_bytes = DEFAULT_MAX_BYTES;
  std::uint64_t max_entries = DEFAULT_MAX_ENTRIES;
  std::uint64_t writes() const noexcept { return writes_.load(); }

  std::filesystem::path namespaced_entry_path(std::string_view nspace, std::string_view key) const;

  // A hit makes the entry the youngest for the sweep.
  template <class Rule>
  std::optional<Stored<typename Rule::type>> load(std::string_view nspace, std::string_view key) {
    const auto path = namespaced_entry_path(nspace, key);
    auto got = detail::read_whole(path);
    if (got.kind == detail::ReadOutcome::Kind::missing) return std::nullopt;
    if (got.kind == detail::ReadOutcome::Kind::failed) {
      report_failure_once(nspace, key, got.bytes);
      return std::nullopt;
    }
    auto parsed = detail::parse_wrapper<Rule>(got.bytes, WORLD_TIME_KEY);
    if (!parsed) {
      detail::log_unparsed("cache file did not parse and is treated as a miss", path, parsed.error());
      return std::nullopt;
    }
    touch_entry(path);
    return std::move(*parsed);
  }

  // True when the entry now holds the value. The handle's 1st, 257th, 513th
  // ... successful store sweeps the cache before returning.
  template <class Rule>
  bool store(std::string_view nspace, std::string_view key, const typename Rule::type& value,
             std::uint64_t stored_at_unix_s) {
    std::string bytes;
    try {
      bytes = detail::wrapper_text<Rule>(WORLD_TIME_KEY, stored_at_unix_s, value);
    } catch (const std::exception& e) {
      report_failure_once(nspace, key, e.what());
      return false;
    }
    return store_bytes(nspace, key, bytes);
  }

  // Evicts least recently used entries once a limit is passed, down to 90 %
  // of both; removes temporary files older than an hour. The number evicted.
  std::uint64_t sweep();

  void report_failure_once(std::string_view nspace, std::string_view key, std::string_view error);

 private:
  bool store_bytes(std::string_view nspace, std::string_view key, std::string_view bytes);

  std::filesystem::path root_;
  std::atomic<std::uint64_t> writes_{0};
  std::atomic<bool> failure_reported_{false};
};

class EfbCache {
 public:
  EfbCache();  // the data folder's "efb-cache"
  explicit EfbCache(std::filesystem::path root);
  EfbCache(const EfbCache&) = delete;
  EfbCache& operator=(const EfbCache&) = delete;

  const std::filesystem::path& root() const noexcept { return root_; }
  std::filesystem::path entry_path(std::string_view key) const;

  template <class Rule>
  std::optional<Stored<typename Rule::type>> load(std::string_view key) {
    const auto path = entry_path(key);
    auto got = detail::read_whole(path);
    if (got.kind == detail::ReadOutcome::Kind::missing) return std::nullopt;
    if (got.kind == detail::ReadOutcome::Kind::failed) {
      report_failure_once(key, got.bytes);
      return std::nullopt;
    }
    auto parsed = detail::parse_wrapper<Rule>(got.bytes, EFB_TIME_KEY);
    if (!parsed) {
      detail::log_unparsed("EFB cache file did not parse and is treated as a miss", path, parsed.error());
      return std::nullopt;
    }
    return std::move(*parsed);
  }

  template <class Rule>
  bool store(std::string_view key, const typename Rule::type& value, std::uint64_t fetched_at_unix_s) {
    std::string bytes;
    try {
      bytes = detail::wrapper_text<Rule>(EFB_TIME_KEY, fetched_at_unix_s, value);
    } catch (const std::exception& e) {
      report_failure_once(key, e.what());
      return false;
    }
    return store_bytes(key, bytes);
  }

  void report_failure_once(std::string_view key, std::string_view error);

 private:
  bool store_bytes(std::string_view key, std::string_view bytes);

  std::filesystem::path root_;
  std::atomic<bool> failure_reported_{false};
};

// What the EFB link hands on: the value, and when it came from the cache,
// the time it was fetched.
template <class T>
struct Served {
  T value{};
  std::optional<std::uint64_t> cached_fetched_at;
};

// The EFB read-through step. A fresh answer is stored and served; a failure
// that `falls_back` accepts (unreachable, rate-limited, unexpected status,
// unreadable answer) serves the cached entry whatever its age; every other
// failure, and a miss, is handed on unchanged. `describe` gives the failure's
// text for the log; `log_target` is the log's target of the caller's module.
template <class Rule, class E, class FallsBack, class Describe>
std::expected<Served<typename Rule::type>, E> read_through(EfbCache& cache, std::string_view key,
                                                           std::uint64_t now_s,
                                                           std::expected<typename Rule::type, E> fetched,
                                                           FallsBack falls_back, Describe describe,
                                                           std::string_view log_target = "avrel_efb::cache") {
  if (fetched) {
    cache.store<Rule>(key, *fetched, now_s);
    return Served<typename Rule::type>{std::move(*fetched), std::nullopt};
  }
  if (!falls_back(fetched.error())) return std::unexpected(std::move(fetched.error()));
  auto hit = cache.load<Rule>(key);
  if (!hit) return std::unexpected(std::move(fetched.error()));
  const std::string error_text = describe(fetched.error());
  logging::debug(log_target, "the Orvane EFB is unreachable; serving what was read last",
                 {{"channel", "net"}, {"key", key}, {"age_s", age_s(now_s, hit->at_unix_s)}, {"error", error_text}});
  return Served<typename Rule::type>{std::move(hit->value), hit->at_unix_s};
}

}  // namespace avrel::common::cache
