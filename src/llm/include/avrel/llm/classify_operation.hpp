#pragma once
// Keyword rules for the operational calls made less often than the basic taxi,
// take-off and landing requests: traffic, zone, pushback, de-icing, flight
// plan, approach, weather item, activity, hazard, deviation and level calls.

#include <avrel/llm/intent.hpp>
#include <avrel/llm/tokens_transmission.hpp>

#include <optional>
#include <string_view>

namespace avrel::llm::rules {

// `transcript`: the raw text, used only for the question mark test; every
// Intent returned carries a copy of `callsign_slot`.
std::optional<Intent> classify_operation(const TokenList& tokens, std::string_view transcript, bool spanish,
                                         const OptText& callsign_slot);

// "right" (derecha) wins over "left" (izquierda) when both are named.
OptText direction_slot(const TokenList& tokens);
// The first "at" / "las" followed by a whole number 1 to 12.
OptU8 clock_position_slot(const TokenList& tokens);
bool has_qnh_value(const TokenList& tokens) noexcept;
TextSlot flight_plan_action_or_file(OptText action);

}  // namespace avrel::llm::rules
