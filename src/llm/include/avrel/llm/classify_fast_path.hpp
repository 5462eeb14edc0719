#pragma once
// Understanding a pilot transmission without a language model: the ordered
// keyword rules of the fast path, and the classification from the kinds the
// controller expects next. None means "no rule applies": the caller goes on
// with its slower paths.

#include <avrel/llm/intent.hpp>
#include <avrel/llm/tokens_transmission.hpp>

#include <optional>
#include <span>
#include <string_view>

namespace avrel::llm::rules {

// `transcript`: the normalised transcript; `spanish`: the session language is
// Spanish; `callsign`: the aircraft's callsign when known (copied into every
// Intent at confidence 0.9).
std::optional<Intent> classify_fast_path(std::string_view transcript, bool spanish,
                                         std::optional<std::string_view> callsign);

// Scores only the expected kinds (kind names such as "request_taxi") by their
// key words; an Intent when exactly one of them scores best.
std::optional<Intent> classify_from_expected(std::string_view transcript, bool spanish,
                                             std::optional<std::string_view> callsign,
                                             std::span<const std::string_view> expected_kinds);

// The confidence of the callsign slot that the expected-call classification
// fills: the single-precision product 0.9 x 0.9.
inline constexpr float kExpectedCallsignConfidence = 0.9F * 0.9F;

// Tests used only by the fast path.
bool says_not_ready(const TokenList& tokens) noexcept;
bool asks_landing(const TokenList& tokens) noexcept;
std::optional<std::string_view> circuit_position(const TokenList& tokens) noexcept;

}  // namespace avrel::llm::rules
