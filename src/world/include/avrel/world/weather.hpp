#pragma once
// The core's one in-memory holder of METARs and TAFs by aerodrome. Filled
// from the world disk cache, from the METAR/TAF service when what is held has
// gone stale, and from the simulator's own download for the current
// aerodrome; read by the controller, the instructor and the status line.
//
// Times are Unix seconds given by the caller, so every rule runs in virtual
// time in tests.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "avrel/common/cache.hpp"
#include "avrel/navdata/metar.hpp"
#include "avrel/world/aviationweather.hpp"
#include "avrel/world/records.hpp"

namespace avrel::world {

inline constexpr std::uint64_t METAR_STALE_AFTER_S = 600;  // stale above this age
inline constexpr std::uint64_t TAF_STALE_FROM_S = 3601;    // stale at this age
inline constexpr std::uint64_t REFRESH_SPACING_S = 60;
inline constexpr std::uint64_t RATE_LIMIT_BACKOFF_S = 600;
inline constexpr std::uint64_t SIMULATOR_REPORT_FRESH_S = 600;

template <class T>
struct HeldReport {
  T report;
  std::uint64_t stored_at_unix_s = 0;
  bool from_simulator = false;
};

struct StaleIdents {
  std::vector<std::string> metars;
  std::vector<std::string> tafs;
  bool empty() const noexcept { return metars.empty() && tafs.empty(); }
};

struct RefreshCounts {
  std::size_t metars = 0;
  std::size_t tafs = 0;
  bool operator==(const RefreshCounts&) const = default;
};

// A one-permit gate that is only ever tried, never waited on: a coroutine
// holding it may suspend without blocking anyone.
class TryGate {
 public:
  class Permit {
   public:
    Permit() = default;
    explicit Permit(TryGate* gate) noexcept : gate_(gate) {}
    Permit(Permit&& o) noexcept : gate_(o.gate_) { o.gate_ = nullptr; }
    Permit& operator=(Permit&&) = delete;
    Permit(const Permit&) = delete;
    ~Permit() {
      if (gate_ != nullptr) gate_->taken_.clear(std::memory_order_release);
    }
    explicit operator bool() const noexcept { return gate_ != nullptr; }

   private:
    TryGate* gate_ = nullptr;
  };
  Permit try_take() noexcept {
    return taken_.test_and_set(std::memory_order_acquire) ? Permit() : Permit(this);
  }

 private:
  std::atomic_flag taken_;
};

class WeatherStore {
 public:
  WeatherStore(std::shared_ptr<common::cache::WorldCache> cache, std::shared_ptr<MetarTafSource> client);
  WeatherStore(const WeatherStore&) = delete;
  WeatherStore& operator=(const WeatherStore&) = delete;

  bool has_client() const noexcept { return client_ != nullptr; }

  std::optional<navdata::DecodedMetar> metar_for(std::string_view ident) const;
  std::optional<std::uint64_t> metar_age_s(std::string_view ident, std::uint64_t now_unix_s) const;
  std::optional<Taf> taf_for(std::string_view ident) const;
  // Whether the held METAR was adopted from the simulator (for the status line).
  std::optional<bool> metar_from_simulator(std::string_view ident) const;
  bool unreachable() const;

  void adopt_simulator_metar(std::string_view ident, navdata::DecodedMetar metar, std::uint64_t now_unix_s);
  void seed_from_cache(const std::vector<std::string>& stations);
  StaleIdents stale_idents(const std::vector<std::string>& stations, std::uint64_t now_unix_s) const;
  asio::awaitable<std::expected<RefreshCounts, WorldError>> refresh(std::vector<std::string> stations,
                                                                   std::uint64_t now_unix_s);
  // True when the reachable/unreachable state changed.
  bool note_reachability(bool ok, const WorldError* error);

 private:
  StaleIdents stale_locked(const std::vector<std::string>& stations, std::uint64_t now_unix_s) const;

  std::shared_ptr<common::cache::WorldCache> cache_;
  std::shared_ptr<MetarTafSource> client_;

  mutable std::mutex m_;
  std::optional<std::uint64_t> last_attempt_unix_s_;
  std::optional<std::uint64_t> backoff_until_unix_s_;
  std::map<std::string, HeldReport<navdata::DecodedMetar>, std::less<>> metars_;
  std::map<std::string, HeldReport<Taf>, std::less<>> tafs_;
  bool unreachable_ = false;

  TryGate refresh_gate_;
};

// The run's store: with a METAR/TAF client only when `network_weather` is
// exactly "on" and the client can be built; either other way it logs why and
// holds only what the cache and the simulator give.
std::shared_ptr<WeatherStore> open_store(std::shared_ptr<common::cache::WorldCache> cache,
                                         std::string_view network_weather, MetarTafOptions options = {});

}  // namespace avrel::world
