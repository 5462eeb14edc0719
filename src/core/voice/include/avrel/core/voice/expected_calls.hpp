#pragma once
// The radio calls the instructor may make for the pilot that fit the moment
// of the flight: the two expected next for each flight stage. Beside it, the
// frequency text the tune-to phrases use.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::core {

enum class FlightStage : std::uint8_t {
  Unknown = 0,
  Cold,
  Stopped,
  Taxiing,
  OnRunway,
  Departing,
  Circuit,
  Arriving,
  Enroute,
};

enum class RelayedCall : std::uint8_t {
  RadioCheck = 0,
  Startup,
  Taxi,
  Ready,
  Inbound,
  Downwind,
  Final,
  Traffic,
  Qnh,
  Wind,
  Clearance,
  TouchAndGo,
  Level,
  Vacated,
  Crossing,
  ZoneTransit,
  Position,
  ClosePlan,
  Approach,
  Pushback,
  Deicing,
  Squawk,
  FrequencyChange,
  Entry,
  Cancel,
  SayAgain,
  Roger,
};

inline constexpr std::array<std::string_view, 9> kFlightStageNames = {
    "stage-unknown", "stage-cold",     "stage-stopped",  "stage-taxiing", "stage-on-runway",
    "stage-departing", "stage-circuit", "stage-arriving", "stage-enroute"};

inline constexpr std::array<std::string_view, 27> kRelayedCallNames = {
    "call-radio-check", "call-startup",   "call-taxi",         "call-ready",        "call-inbound",
    "call-downwind",    "call-final",     "call-traffic",      "call-qnh",          "call-wind",
    "call-clearance",   "call-touch-and-go", "call-level",     "call-vacated",      "call-crossing",
    "call-zone-transit", "call-position", "call-close-plan",   "call-approach",     "call-pushback",
    "call-deicing",     "call-squawk",    "call-frequency-change", "call-entry",    "call-cancel",
    "call-say-again",   "call-roger"};

std::string_view flight_stage_name(FlightStage stage) noexcept;
std::string_view relayed_call_name(RelayedCall call) noexcept;

// What the instructor's situation tells about the flight.
struct RelayedCallSituation {
  FlightStage stage = FlightStage::Unknown;
  bool aerodrome_known = false;
  double distance_to_aerodrome = 0.0;  // in the situation's own unit
};

namespace pipeline {

// The two calls expected next, first the likelier; none for an unknown stage.
std::vector<RelayedCall> expected_next_intents(const RelayedCallSituation& situation);

}  // namespace pipeline

namespace format {

// Thousandths as "<whole>.<three digits>": 118100 kHz reads "118.100" MHz.
std::string seconds_and_millis(std::uint32_t thousandths);

}  // namespace format
}  // namespace avrel::core
