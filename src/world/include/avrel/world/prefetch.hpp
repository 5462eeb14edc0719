#pragma once
// The weather prefetch: every 30 seconds while the simulator reports a
// position, work out which aerodromes matter now (the one the aircraft is at,
// the nearest, those ahead on the track), have their aerodrome data read
// ahead, adopt the simulator's own METAR for the current aerodrome and, with
// network weather on, seed and refresh the weather store for them.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "avrel/common/clock.hpp"
#include "avrel/navdata/airport_index.hpp"
#include "avrel/navdata/metar.hpp"
#include "avrel/world/weather.hpp"

namespace avrel::world {

inline constexpr double NEAREST_RADIUS_NM = 50.0;
inline constexpr std::size_t NEAREST_COUNT = 5;
inline constexpr double AHEAD_RADIUS_NM = 150.0;
inline constexpr double AHEAD_CONE_DEG = 30.0;
inline constexpr std::size_t AHEAD_COUNT = 10;
inline constexpr double MOVING_ABOVE_KT = 40.0;
inline constexpr double NEARBY_SEARCH_NM = 150.0;
inline constexpr std::size_t NEARBY_SEARCH_COUNT = 40;
inline constexpr std::uint64_t PREFETCH_PAUSE_S = 30;

// An aerodrome as seen from the aircraft.
struct NearbyView {
  std::string ident;
  double distance_nm = 0.0;
  double bearing_deg = 0.0;  // initial great-circle bearing, true
};

// Current aerodrome first, then up to 5 neighbours within 50 NM, then, above
// 40 kt, up to 10 aerodromes within 150 NM and 30 degrees of the track.
std::vector<std::string> plan_stations(std::optional<std::string_view> current, const std::vector<NearbyView>& nearby,
                                       bool moving, double track_true_deg, double groundspeed_kt);

// The index's aerodromes within 150 NM, nearest first, at most 40, with
// distance and bearing from the position.
std::vector<NearbyView> nearby_view(const navdata::AirportIndex& index, double lat, double lon);

struct FlightSnapshot {
  double lat = 0.0;
  double lon = 0.0;
  double groundspeed_kt = 0.0;
  double track_true_deg = 0.0;
};

// What a cycle asks of the rest of the core (the responder, the settings and
// the activity line).
class PrefetchHost {
 public:
  virtual ~PrefetchHost() = default;
  // None while the simulator reports no position.
  virtual std::optional<FlightSnapshot> flight_snapshot() = 0;
  virtual std::optional<std::string> current_aerodrome() = 0;
  virtual std::optional<navdata::DecodedMetar> simulator_report(std::string_view ident) = 0;
  virtual std::vector<NearbyView> nearby(const FlightSnapshot& at) = 0;
  // True when the aerodrome was read now; false when held already or unknown.
  virtual bool read_ahead_aerodrome(std::string_view ident) = 0;
  virtual std::vector<std::string> read_ahead_idents() = 0;
  virtual std::string network_weather() = 0;
  virtual void post_activity(std::string_view kind, std::string text) = 0;
};

// One cycle; the task below repeats it.
asio::awaitable<void> prefetch_cycle(PrefetchHost& host, WeatherStore& store, common::Clock& clock);
// Runs a cycle at once, then another `pause` (30 seconds) after each one
// ends; never ends.
asio::awaitable<void> run_prefetch(std::shared_ptr<PrefetchHost> host, std::shared_ptr<WeatherStore> store,
                                   common::Clock& clock,
                                   std::chrono::seconds pause = std::chrono::seconds(PREFETCH_PAUSE_S));
void spawn_prefetch(const asio::any_io_executor& executor, std::shared_ptr<PrefetchHost> host,
                    std::shared_ptr<WeatherStore> store, common::Clock& clock = common::system_clock(),
                    std::chrono::seconds pause = std::chrono::seconds(PREFETCH_PAUSE_S));

}  // namespace avrel::world
