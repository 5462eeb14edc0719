#pragma once
// The proactive controller: one synchronous step per simulator sample that
// follows instructions up, makes the controller's own calls (circuit, runway,
// transponder, QNH, traffic, hand-off) and says those whose station the
// pilot's COM1 reaches. Every delay runs on the simulator's clock, read as
// one running clock across midnight. Nothing here waits: the speech runs in
// tasks the voice road starts.

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <avrel/atc/common.hpp>
#include <avrel/atc/response.hpp>
#include <avrel/atc/simulated_traffic.hpp>
#include <avrel/atc/traffic_info.hpp>
#include <avrel/atc/watcher.hpp>
#include <avrel/core/ambient/real_traffic.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/core/voice/standby.hpp>
#include <avrel/core/voice/unprompted_voice.hpp>
#include <avrel/ipc/simstate.hpp>
#include <avrel/navdata/apt.hpp>
#include <avrel/navdata/position.hpp>
#include <avrel/world/density.hpp>
#include <avrel/world/livetraffic.hpp>
#include <avrel/world/terrain.hpp>

namespace avrel::core::ambient {

inline constexpr double LEG_DEBOUNCE_S = 3.0;
inline constexpr double TRANSIT_CACHE_S = 2.0;
inline constexpr double GO_AROUND_BELOW_FT = 400.0;
inline constexpr double FEET_PER_METRE = 3.280839895;

// What the loop keeps of the aerodrome it watches, rebuilt when it changes.
struct AerodromeWatch {
  navdata::AptAirport aerodrome;
  std::optional<atc::RunwayGeometry> geometry;  // of the runway in use
  // The tower's own calls round the circuit, on and off the runway, for the
  // transponder and for controlled airspace.
  atc::clearance::ClearanceWatcher watcher;
  // The watcher's runway status is not yet worked out from this sample's
  // traffic (steps::watcher_runway_status does it when it is first read).
  bool runway_status_due = false;
  // The sample's traffic the status can count, its room kept from one
  // sample to the next.
  std::vector<atc::TrafficTarget> runway_traffic;
  // What the status reads of the runway alone, made afresh when the geometry changes.
  std::optional<atc::traffic_info::RunwayReach> runway_reach;
  // The vertical events (controlled airspace entered, transition altitude).
  atc::clearance::AirspaceWatch airspace;
  // The simulated traffic of this aerodrome, started from the session seed.
  atc::traffic::SimulatedTraffic traffic;
  // The fetch instant of the real-traffic snapshot the generator's list was
  // made from.
  std::optional<common::Instant> real_traffic_stamp;
  // The chatter level last logged ("off" with the traffic set off); none yet.
  std::optional<std::string_view> logged_level;
};

// The loop's part of the proactive state, under the state's lock.
struct LoopState {
  std::optional<AerodromeWatch> watch;
  atc::traffic_info::SquawkWatch transponder;
  std::optional<double> terrain_elevation_ft;  // the last terrain reading, for the vertical events
  std::string aerodrome;
  std::string runway;
  std::shared_ptr<world::terrain::TerrainCell> terrain = std::make_shared<world::terrain::TerrainCell>();
  navdata::position::PositionTracker location;
  double transit_checked_at = -std::numeric_limits<double>::infinity();
  bool transit_armed = false;
  bool transit_open = false;
  std::optional<atc::CircuitLeg> candidate;
  double candidate_since = 0.0;
  atc::CircuitLeg leg = atc::CircuitLeg::NotInCircuit;
  double chatter_hold = 0.0;
  // The hold whose keeping the chatter off was last logged.
  double logged_hold = 0.0;
  // The running clock's set_s when the deadlines last moved with it.
  double clock_set_s = 0.0;
};

// What the start gives the loop.
struct AmbientParts {
  std::string region = "auto";
  std::shared_ptr<responder::AtcResponder> responder;
  // The turn context's proactive state, shared with every turn; a fresh one when none.
  std::shared_ptr<ProactiveState> state;
  std::shared_ptr<UnpromptedVoice> voice;  // none: the calls are decided but not said
  std::shared_ptr<real_traffic::RealTraffic> real_traffic;
  std::function<bool()> real_traffic_on;  // the `real_traffic` setting is "on"
  std::uint64_t seed = 0;
  bool spanish = false;
  // Started when the watched aerodrome changes: the field's terrain
  // elevation into the cell, and the airspace around it. May be empty.
  std::function<void(const std::string& ident, double lat, double lon, std::shared_ptr<world::terrain::TerrainCell>)>
      fetch_terrain;
  std::function<void(const std::string& ident, double lat, double lon)> fetch_airspace;
  // The chatter: the `traffic` setting as it reads now (none: no chatter),
  // the live-traffic client (none without its key), its density cell (a
  // fresh one when none) and where its fetch runs.
  std::function<std::string()> traffic_setting;
  std::shared_ptr<const world::livetraffic::LiveTrafficClient> live_traffic;
  std::shared_ptr<world::DensityCell> density;
  asio::any_io_executor executor;
};

class Ambient {
 public:
  explicit Ambient(AmbientParts parts);
  Ambient(const Ambient&) = delete;
  Ambient& operator=(const Ambient&) = delete;

  const AmbientParts& parts() const noexcept { return parts_; }
  ProactiveState& state() noexcept { return *parts_.state; }
  const std::shared_ptr<ProactiveState>& shared_state() const noexcept { return parts_.state; }
  // The simulator's clock as the loop runs it; advanced only by `tick`.
  atc::proactive::ContinuousClock& clock() noexcept { return clock_; }
  // The words the chatter's exchanges say again and again, made once; used
  // after the state lock, by `tick` or by the voice that says the exchange.
  struct ExchangeWords {
    std::mutex lock;
    atc::traffic::TrafficWordCache cache;
  };
  const std::shared_ptr<ExchangeWords>& exchange_words() const noexcept { return exchange_words_; }

 private:
  AmbientParts parts_;
  atc::proactive::ContinuousClock clock_;
  std::shared_ptr<ExchangeWords> exchange_words_ = std::make_shared<ExchangeWords>();
};

// The region the phrases follow: the setting, or the aerodrome's own when "auto".
std::string region_for(const Ambient& ambient, std::string_view ident);

// One simulator sample, on the sample worker, after the responder took it in.
void tick(Ambient& ambient, const ipc::SimState& state);

// The instructor's own radio transmission at zulu `t`: no chatter for 20 s.
void hold_chatter(Ambient& ambient, double t);

// The field elevation the terrain task found, in feet (none yet).
std::optional<double> read_terrain_cell(const world::terrain::TerrainCell& cell);

void push_call(std::vector<atc::ControllerResponse>& calls, std::optional<atc::ControllerResponse> call);

// The quiet rule's first step applied to the loop's own calls: an emergency
// it acknowledges itself keeps the chatter quiet as one answered to the pilot.
// Only a call the pilot hears (`heard`: COM1 reaches its station) changes
// the quiet; one that is never said leaves it.
void quiet_for_own_calls(ProactiveCore& core, const std::vector<atc::ControllerResponse>& calls,
                         const std::function<bool(const atc::ControllerResponse& call)>& heard);

// One sample's follow-up check (the tick's first step), exposed for tests:
// the response to say again, when one is due.
std::optional<atc::ControllerResponse> check_follow_up(ProactiveState& state, const atc::FollowUpSample& sample);

}  // namespace avrel::core::ambient
