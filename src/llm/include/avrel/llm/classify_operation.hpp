#pragma once
// Keyword rules for the operational calls made less often than the basic taxi,
// take-off and landing requests: traffic, zone, pushback, de-icing, flight
// plan, approach, weather item, activity, hazard, deviation and level calls.

#include <avrel/llm/intent.hpp>
#include <avrel/llm/tokens_transmission.hpp>

#include <optional>
#include <utility>
#include <string_view>

namespace avrel::llm::rules {

// `transcript`: the raw text, used only for the question mark test; every
// Intent returned carries a copy of `callsign_slot`.
std::optional<Intent> classify_operation(const TokenList& tokens, std::string_view transcript, bool spanish,
                                         const OptText& callsign_slot);

// What the operation-call rules make of a transmission: an Intent; nothing, so
// the fast path goes on with its later rules; or a decline, where the words a
// rule keys on stand beside another kind's signal (a pushback approval read
// back, a hazard reported on final), so that the fast path stops and the
// language model decides.
struct OperationVerdict {
  OperationVerdict() = default;
  OperationVerdict(Intent found) : intent(std::move(found)) {}  // NOLINT: every rule returns its Intent
  static OperationVerdict decline() {
    OperationVerdict verdict;
    verdict.declined = true;
    return verdict;
  }

  std::optional<Intent> intent;
  bool declined = false;
};
OperationVerdict judge_operation(const TokenList& tokens, std::string_view transcript, bool spanish,
                                 const OptText& callsign_slot);

// A phrase of the hazard table (birds, wind shear, turbulence, icing), or "pájaros".
bool names_hazard(const TokenList& tokens) noexcept;
// A phrase of the de-icing table.
bool names_deicing(const TokenList& tokens) noexcept;

// "right" (derecha) wins over "left" (izquierda) when both are named.
OptText direction_slot(const TokenList& tokens);
// The first "at" / "las" followed by a whole number 1 to 12.
OptU8 clock_position_slot(const TokenList& tokens);
bool has_qnh_value(const TokenList& tokens) noexcept;
TextSlot flight_plan_action_or_file(OptText action);

}  // namespace avrel::llm::rules
