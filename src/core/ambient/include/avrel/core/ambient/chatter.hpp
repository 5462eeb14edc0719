#pragma once
// The chatter on the frequency as the proactive loop drives the simulated
// traffic each sample: how busy it sounds (the `traffic` setting, replaced by
// the live density or the real traffic around the field), the real aircraft
// that lend their callsigns, and the situation the generator is told about.
// These rules read the world's and the picture's types, which the traffic
// generator does not know; the generator itself only decides the exchanges.
// Every time here is the loop's running simulator clock.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <avrel/atc/simulated_traffic.hpp>
#include <avrel/core/ambient/ambient.hpp>
#include <avrel/core/ambient/real_traffic.hpp>
#include <avrel/core/voice/unprompted_voice.hpp>
#include <avrel/ipc/simstate.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/world/density.hpp>

namespace avrel::core::ambient {

using world::ChatterLevel;
// What the generator is told of the pilot's situation and the weather.
using ChatterSituation = atc::traffic::TrafficConditions;

inline constexpr double DENSITY_REFRESH_S = 900.0;
inline constexpr double LEVEL_RADIUS_NM = 30.0;
inline constexpr double CHATTER_HOLD_S = 20.0;

// "quiet", "normal", "busy"; anything else (the setting's "off") none.
std::optional<ChatterLevel> setting_level(std::string_view traffic) noexcept;

// The density cell's level still counts: stamped less than 900 s ago. A stamp
// after now (a fetch started before the simulator's clock was set back)
// counts as old.
bool density_fresh(const world::Density& cell, double now) noexcept;

// The level the world gives in place of the setting's: with a live-traffic
// client the cell's level while fresh, else the real aircraft within 30 NM
// when the picture is fresh; the setting's otherwise. None stays none.
std::optional<ChatterLevel> world_level(std::optional<ChatterLevel> setting, bool live_client,
                                        const world::Density& cell, const real_traffic::CountWithin& count,
                                        double now) noexcept;

// The simulator's cloud layers as the generator reads them (feet, saturated;
// layers without coverage or with a base that is not a number left out);
// none when the simulator reports no layer list.
std::optional<std::vector<atc::traffic::TrafficCloudLayer>> cloud_summary(
    const std::optional<std::vector<ipc::CloudLayer>>& layers);

// Where the aircraft is and what holds the frequency, beside the sample.
struct SituationPlace {
  double now = 0.0;  // the running clock
  double quiet_until = 0.0;
  bool transit_armed = false;
  bool transit_open = false;
  bool on_runway = false;  // the ground location is on a runway
  std::optional<navdata::LatLon> reference;  // the aerodrome's reference point
};
ChatterSituation chatter_situation(const ipc::SimState& state, const SituationPlace& place);

// An exchange as the voice road says it, its texts moved over.
std::vector<PhantomLine> phantom_lines(std::vector<atc::traffic::TrafficTransmission> exchange);

// An exchange the generator decided under the state lock, with the level it was decided at.
struct ChatterExchange {
  atc::traffic::ExchangePlan plan;
  ChatterLevel level = ChatterLevel::Normal;
};

// After the state lock: the decided exchange is put into words and started
// when COM1 is on the aerodrome's frequency, else dropped. Its words are made
// only when someone hears or logs them.
void chatter_hand_over(Ambient& ambient, ChatterExchange&& exchange);

// A new watch's generator from the session seed, and its callsigns told to
// the controller.
void chatter_new_aerodrome(Ambient& ambient, LoopState& loop);

// The instructor's own transmission: the generator's next exchange waits
// until at least `until` (running clock).
void chatter_hold_generator(LoopState& loop, double until);

}  // namespace avrel::core::ambient
