#pragma once
// Tests that look at every token: a bare initial call-up, a request for a
// transponder code and a plain acknowledgement. Each accepts the transmission
// only when nothing in it points to another kind.

#include <avrel/llm/intent.hpp>
#include <avrel/llm/tokens_transmission.hpp>

#include <optional>
#include <string_view>

namespace avrel::llm::rules {

// `callsign`: the caller's callsign text (its tokens count as callsign parts);
// `callsign_slot`: the slot the result carries.
std::optional<Intent> initial_contact(const TokenList& tokens, std::optional<std::string_view> callsign,
                                      const OptText& callsign_slot);
bool is_acknowledgement(const TokenList& tokens, std::optional<std::string_view> callsign);
bool asks_squawk(const TokenList& tokens, std::string_view transcript) noexcept;

}  // namespace avrel::llm::rules
