#pragma once
// The flight monitor: the remarks an instructor in the right-hand seat makes
// unprompted while watching the panel (taxi speed, parking brake, overspeed,
// stall, bank, pitch, sink rate, gear, fuel, altimeter, weather, wind,
// controlled airspace, the aerodrome ahead). A function of the sample, the
// context and the monitor's memory in the state; it speaks nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <avrel/copilot/facts.hpp>
#include <avrel/copilot/sample.hpp>
#include <avrel/copilot/state.hpp>

namespace avrel::copilot::coach {

// The callouts this sample queues, in rule order. Only callouts of at least
// `lowest` severity are queued and remembered by the repeat guard; none
// queues nothing while the memory of airspaces and aerodromes still follows
// the flight. A paused sample gives nothing and changes nothing.
std::vector<Callout> flight_monitor(CoachState& state, const CoachSample& sample, const facts::CoachContext& context,
                                    std::optional<Severity> lowest = Severity::information);

// The repeat guard: drops the callout when its id was queued less than
// `repeat_s` before `now`, else remembers `now` for the id and appends it.
bool push_callout(CoachState& state, std::vector<Callout>& list, double now, std::string_view id, Severity severity,
                  std::string_view key, SlotMap slots, double repeat_s);

// The flag slot "left" or "right" with the value "1".
void add_side_slot(SlotMap& slots, bool left);

enum class WindSide : std::uint8_t { none, left, right };

// The side the crosswind comes from, none below 3 kt of crosswind or without
// a runway heading, a wind direction or a known wind.
WindSide crosswind_side(std::optional<double> runway_heading_deg, std::optional<double> wind_from_deg,
                        bool wind_known, double wind_kt);

struct OnHeading {
  std::uint8_t kind = 0;
  friend bool operator==(const OnHeading&, const OnHeading&) = default;
};
struct TurnToHeading {
  std::string label;
  double heading_deg = 0.0;  // 0 .. 360, a multiple of 5
  bool right = false;
  std::uint8_t kind = 0;
  friend bool operator==(const TurnToHeading&, const TurnToHeading&) = default;
};
using HeadingAdvice = std::variant<OnHeading, TurnToHeading>;

// On heading within 15 degrees either way, else the turn toward the target.
HeadingAdvice heading_advice(double current_deg, double target_deg, std::string_view label, std::uint8_t kind);

}  // namespace avrel::copilot::coach
