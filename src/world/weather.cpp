/*
 * Holds the latest METAR and TAF per station in memory and refreshes them from an online source.
 * Reports come in by three ways: seed_from_cache, adopt_simulator_metar and refresh, which asks
 * only for stations that stale_locked finds missing or old. m_ guards the maps and the retry state
 * and is released before disk reads and network waits. refresh_gate_ lets one refresh run at a
 * time.
 */
#include "avrel/world/weather.hpp"

#include <limits>

#include "avrel/common/log.hpp"
#include "world_text.hpp"
#include "world_log.hpp"

namespace avrel::world {
namespace {

namespace logging = common::logging;

// A stamp ahead of the clock counts as age 0 instead of wrapping to a huge number: now 100 and
// stored 160 give 0.
std::uint64_t age(std::uint64_t now, std::uint64_t stored) noexcept { return now > stored ? now - stored : 0; }

// Keeps the order of first appearance and stops two spellings with the same key from being
// requested twice.
void add_once(std::vector<std::string>& list, const std::string& key) {
  for (const auto& k : list) {
    if (k == key) return;
  }
  list.push_back(key);
}

}  // namespace

// Either pointer may be null: without a cache seed_from_cache does nothing, and without a client
// refresh returns zero counts.
WeatherStore::WeatherStore(std::shared_ptr<common::cache::WorldCache> cache, std::shared_ptr<MetarTafSource> client)
    : cache_(std::move(cache)), client_(std::move(client)) {}

std::optional<navdata::DecodedMetar> WeatherStore::metar_for(std::string_view ident) const {
  const std::string key = text::key_of(ident);
  std::lock_guard lock(m_);
  const auto it = metars_.find(key);
  if (it == metars_.end()) return std::nullopt;
  return it->second.report;
}

// Counts from the time the report was stored, not from the observation time in the report.
std::optional<std::uint64_t> WeatherStore::metar_age_s(std::string_view ident, std::uint64_t now_unix_s) const {
  const std::string key = text::key_of(ident);
  std::lock_guard lock(m_);
  const auto it = metars_.find(key);
  if (it == metars_.end()) return std::nullopt;
  return age(now_unix_s, it->second.stored_at_unix_s);
}

std::optional<Taf> WeatherStore::taf_for(std::string_view ident) const {
  const std::string key = text::key_of(ident);
  std::lock_guard lock(m_);
  const auto it = tafs_.find(key);
  if (it == tafs_.end()) return std::nullopt;
  return it->second.report;
}

// Empty means that no METAR is held, which differs from false, a report from the cache or the
// online source.
std::optional<bool> WeatherStore::metar_from_simulator(std::string_view ident) const {
  const std::string key = text::key_of(ident);
  std::lock_guard lock(m_);
  const auto it = metars_.find(key);
  if (it == metars_.end()) return std::nullopt;
  return it->second.from_simulator;
}

bool WeatherStore::unreachable() const {
  std::lock_guard lock(m_);
  return unreachable_;
}

// Replaces whatever is held. The true flag makes refresh leave this report alone while it is
// fresh.
void WeatherStore::adopt_simulator_metar(std::string_view ident, navdata::DecodedMetar metar,
                                         std::uint64_t now_unix_s) {
  std::string key = text::key_of(ident);
  if (key.empty()) return;
  std::lock_guard lock(m_);
  metars_.insert_or_assign(std::move(key), HeldReport<navdata::DecodedMetar>{std::move(metar), now_unix_s, true});
}

// emplace never replaces, so a report already in memory wins over the disk. The stored time is
// kept, so an old cached report still counts as stale at the next refresh.
void WeatherStore::seed_from_cache(const std::vector<std::string>& stations) {
  if (!cache_) return;
  std::size_t loaded = 0;
  for (const auto& station : stations) {
    const std::string key = text::key_of(station);
    if (key.empty()) continue;
    // File reads happen outside the lock; only the insert takes it.
    if (auto stored = world_cache::read_metar(*cache_, key)) {
      if (auto decoded = navdata::decode_metar(stored->value.raw)) {
        std::lock_guard lock(m_);
        if (metars_.emplace(key, HeldReport<navdata::DecodedMetar>{std::move(*decoded), stored->at_unix_s, false})
                .second) {
          ++loaded;
        }
      }
    }
    if (auto stored = world_cache::read_taf(*cache_, key)) {
      std::lock_guard lock(m_);
      if (tafs_.emplace(key, HeldReport<Taf>{std::move(stored->value), stored->at_unix_s, false}).second) ++loaded;
    }
  }
  if (loaded > 0) {
    logging::debug(LOG_TARGET, "weather reports loaded from the disk cache", {{"channel", "net"}, {"loaded", loaded}});
  }
}

// The caller must hold m_, as stale_idents and refresh do; no lock is taken here.
StaleIdents WeatherStore::stale_locked(const std::vector<std::string>& stations, std::uint64_t now_unix_s) const {
  StaleIdents out;
  for (const auto& station : stations) {
    const std::string key = text::key_of(station);
    if (key.empty()) continue;
    const auto m = metars_.find(key);
    // The two limits differ at the edge: a METAR exactly METAR_STALE_AFTER_S old is still fresh,
    // while a TAF exactly TAF_STALE_FROM_S old is already stale.
    if (m == metars_.end() || age(now_unix_s, m->second.stored_at_unix_s) > METAR_STALE_AFTER_S) {
      add_once(out.metars, key);
    }
    const auto t = tafs_.find(key);
    if (t == tafs_.end() || age(now_unix_s, t->second.stored_at_unix_s) >= TAF_STALE_FROM_S) add_once(out.tafs, key);
  }
  return out;
}

StaleIdents WeatherStore::stale_idents(const std::vector<std::string>& stations, std::uint64_t now_unix_s) const {
  std::lock_guard lock(m_);
  return stale_locked(stations, now_unix_s);
}

asio::awaitable<std::expected<RefreshCounts, WorldError>> WeatherStore::refresh(std::vector<std::string> stations,
                                                                               std::uint64_t now_unix_s) {
  // The permit lives until the coroutine ends, so an overlapping refresh returns zero counts
  // instead of waiting.
  TryGate::Permit permit = refresh_gate_.try_take();
  if (!permit || !client_) co_return RefreshCounts{};
  StaleIdents stale;
  {
    std::lock_guard lock(m_);
    if (last_attempt_unix_s_ && age(now_unix_s, *last_attempt_unix_s_) < REFRESH_SPACING_S) co_return RefreshCounts{};
    if (backoff_until_unix_s_ && now_unix_s < *backoff_until_unix_s_) co_return RefreshCounts{};
    stale = stale_locked(stations, now_unix_s);
    if (stale.empty()) co_return RefreshCounts{};
    // Set before the requests go out, so a failed attempt is spaced like a successful one. A call
    // that finds nothing stale does not use up the interval.
    last_attempt_unix_s_ = now_unix_s;
  }

  // Starts as a successful empty list, so that a request that was not needed does not count as a
  // failure below.
  MetarResult metars = std::vector<MetarPair>{};
  if (!stale.metars.empty()) {
    auto fetched = co_await client_->fetch_metars(stale.metars, now_unix_s);
    metars = std::move(fetched);
  }
  TafResult tafs = std::vector<Taf>{};
  if (!stale.tafs.empty()) {
    auto fetched = co_await client_->fetch_tafs(stale.tafs, now_unix_s);
    tafs = std::move(fetched);
  }

  RefreshCounts counts;
  {
    std::lock_guard lock(m_);
    if (metars) {
      for (auto& [station, metar] : *metars) {
        const std::string key = text::key_of(station);
        // Looked up only now because adopt_simulator_metar may have stored a report while the
        // requests were under way.
        const auto held = metars_.find(key);
        if (held != metars_.end() && held->second.from_simulator &&
            age(now_unix_s, held->second.stored_at_unix_s) <= SIMULATOR_REPORT_FRESH_S) {
          continue;
        }
        metars_.insert_or_assign(key, HeldReport<navdata::DecodedMetar>{std::move(metar), now_unix_s, false});
        ++counts.metars;
      }
    }
    // Handled apart from the METARs: what one request brought is kept even if the other failed and
    // the call returns an error.
    if (tafs) {
      for (auto& taf : *tafs) {
        // The key is taken before taf is moved into the map.
        std::string key = text::key_of(taf.station);
        tafs_.insert_or_assign(std::move(key), HeldReport<Taf>{std::move(taf), now_unix_s, false});
        ++counts.tafs;
      }
    }
  }

  std::optional<WorldError> failure;
  if (!metars) {
    failure = std::move(metars.error());
  } else if (!tafs) {
    failure = std::move(tafs.error());
  }
  if (!failure) {
    note_reachability(true, nullptr);
    co_return counts;
  }
  if (failure->kind == WorldError::Kind::RateLimited) {
    std::lock_guard lock(m_);
    // Caps the sum at the largest value; a wrapped sum would lie in the past and end the back-off
    // at once.
    backoff_until_unix_s_ = now_unix_s > std::numeric_limits<std::uint64_t>::max() - RATE_LIMIT_BACKOFF_S
                                ? std::numeric_limits<std::uint64_t>::max()
                                : now_unix_s + RATE_LIMIT_BACKOFF_S;
  }
  // Called with m_ released, because note_reachability locks it itself.
  note_reachability(false, &*failure);
  co_return std::unexpected(std::move(*failure));
}

// Logs and returns true only when the state changes, so a long outage gives one warning, not one
// per refresh.
bool WeatherStore::note_reachability(bool ok, const WorldError* error) {
  std::lock_guard lock(m_);
  if (ok && unreachable_) {
    unreachable_ = false;
    logging::info(LOG_TARGET, "weather source reachable again", {{"channel", "net"}});
    return true;
  }
  if (!ok && !unreachable_) {
    unreachable_ = true;
    const char* message = "weather source unreachable; keeping what is known and retrying quietly";
    if (error != nullptr) {
      const std::string text = error->text();
      logging::warn(LOG_TARGET, message, {{"channel", "net"}, {"error", text}});
    } else {
      logging::warn(LOG_TARGET, message, {{"channel", "net"}});
    }
    return true;
  }
  return false;
}

// Any setting other than exactly "on" means no client. The store is returned in all cases and can
// still serve cached and simulator reports.
std::shared_ptr<WeatherStore> open_store(std::shared_ptr<common::cache::WorldCache> cache,
                                         std::string_view network_weather, MetarTafOptions options) {
  if (network_weather != "on") {
    logging::info(LOG_TARGET, "online weather is off — the sidecar makes no weather requests",
                  {{"channel", "net"}});
    return std::make_shared<WeatherStore>(std::move(cache), nullptr);
  }
  auto client = new_client(cache, std::move(options));
  if (!client) {
    const std::string error = client.error().text();
    logging::warn(LOG_TARGET, "online weather unavailable — using what is cached",
                  {{"channel", "net"}, {"error", error}});
    return std::make_shared<WeatherStore>(std::move(cache), nullptr);
  }
  return std::make_shared<WeatherStore>(std::move(cache), std::move(*client));
}

}  // namespace avrel::world
