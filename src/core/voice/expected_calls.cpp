/*
 * Gives names for flight stages and relayed calls, the calls to expect next at each stage, and a
 * text form for thousandths.
 */
#include "avrel/core/voice/expected_calls.hpp"

#include <fmt/format.h>

namespace avrel::core {

// A value outside the table gets the first name, whereas relayed_call_name below gives an empty
// one.
std::string_view flight_stage_name(FlightStage stage) noexcept {
  const auto i = static_cast<std::size_t>(stage);
  return i < kFlightStageNames.size() ? kFlightStageNames[i] : kFlightStageNames[0];
}

std::string_view relayed_call_name(RelayedCall call) noexcept {
  const auto i = static_cast<std::size_t>(call);
  return i < kRelayedCallNames.size() ? kRelayedCallNames[i] : std::string_view{};
}

namespace pipeline {

std::vector<RelayedCall> expected_next_intents(const RelayedCallSituation& situation) {
  using enum RelayedCall;
  switch (situation.stage) {
    case FlightStage::Unknown: return {};
    case FlightStage::Cold: return {Startup, RadioCheck};
    case FlightStage::Stopped: return {Taxi, Startup};
    case FlightStage::Taxiing: return {Ready, Taxi};
    case FlightStage::OnRunway: return {Ready, Vacated};
    case FlightStage::Departing: return {Position, Level};
    case FlightStage::Circuit: return {Downwind, Final};
    case FlightStage::Arriving:
      // Close in, the circuit calls come next (a distance that is not a number is not close).
      if (situation.aerodrome_known && situation.distance_to_aerodrome <= 5.0) return {Final, Downwind};
      return {Inbound, Position};
    case FlightStage::Enroute: return {Position, Inbound};
  }
  return {};
}

}  // namespace pipeline

namespace format {

// The remainder is padded to three digits: 1234 gives "1.234" and 5 gives "0.005".
std::string seconds_and_millis(std::uint32_t thousandths) {
  return fmt::format("{}.{:03}", thousandths / 1000U, thousandths % 1000U);
}

}  // namespace format
}  // namespace avrel::core
