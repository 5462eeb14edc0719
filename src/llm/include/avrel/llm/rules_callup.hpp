#pragma once
// Tests that look at every token: a bare initial call-up, a request for a
// transponder code and a plain acknowledgement. Each accepts the transmission
// only when nothing in it points to another kind.

#include <avrel/llm/intent.hpp>
#include <avrel/llm/tokens_transmission.hpp>

#include <cstddef>
#include <optional>
#include <string_view>

namespace avrel::llm::rules {

// `callsign`: the caller's callsign text (its tokens count as callsign parts);
// `callsign_slot`: the slot the result carries.
std::optional<Intent> initial_contact(const TokenList& tokens, std::optional<std::string_view> callsign,
                                      const OptText& callsign_slot);
// The index past the station named at the head of a request ("San Fernando
// Rodaje, LV-ABC, solicito ...", "Paine Clearance, N172SP, request ..."): past
// its last station word ahead of the first request word. 0 when no station
// leads or nothing is asked.
std::size_t station_lead_end(const TokenList& tokens) noexcept;
bool is_acknowledgement(const TokenList& tokens, std::optional<std::string_view> callsign);
bool asks_squawk(const TokenList& tokens, std::string_view transcript) noexcept;

}  // namespace avrel::llm::rules
