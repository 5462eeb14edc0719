#pragma once
// The words the instructor uses for a radio call it may make for the pilot:
// the phrase of the call's id ("call-…") in its phrase table. The kinds are
// the delegated-request kinds by number; Wilco and Roger share "call-roger".

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "avrel/copilot/state.hpp"

namespace avrel::copilot::instructor {

inline constexpr std::array<std::string_view, 28> kExpectedCallPhraseIds = {
    "call-radio-check",  "call-startup",   "call-taxi",      "call-ready",           "call-inbound",
    "call-downwind",     "call-final",     "call-traffic",   "call-qnh",             "call-wind",
    "call-clearance",    "call-touch-and-go", "call-level",  "call-vacated",         "call-crossing",
    "call-zone-transit", "call-position",  "call-close-plan", "call-approach",       "call-pushback",
    "call-deicing",      "call-squawk",    "call-frequency-change", "call-entry",    "call-cancel",
    "call-say-again",    "call-roger",     "call-roger"};

// The phrase id of a kind; empty for a number outside the 28 kinds.
constexpr std::string_view expected_call_phrase_id(std::uint8_t kind) noexcept {
  return kind < kExpectedCallPhraseIds.size() ? kExpectedCallPhraseIds[kind] : std::string_view{};
}

// A copy of the stored phrase, unchanged; none when the table lacks it.
std::optional<std::string> expected_call_phrase(const coach::CoachState& coach, std::uint8_t kind);

// What the instructor asks back when the pilot's words do not say which
// call: "delegated-what" without a text, "delegated-which-one" with one,
// "delegated-which" with the first two otherwise. `kinds` are the kinds
// whose texts were kept, in order: the pilot's choice is one of them.
struct WhichCall {
  std::string_view key;
  std::optional<std::string> first;
  std::optional<std::string> second;
  std::vector<std::uint8_t> kinds;
  bool operator==(const WhichCall&) const = default;
};
template <class Kinds>
WhichCall which_call_question(const coach::CoachState& coach, const Kinds& kinds) {
  WhichCall out{"delegated-what", std::nullopt, std::nullopt, {}};
  for (const auto kind : kinds) {
    auto text = expected_call_phrase(coach, static_cast<std::uint8_t>(kind));
    if (!text) continue;
    out.kinds.push_back(static_cast<std::uint8_t>(kind));
    if (!out.first) {
      out.first = std::move(text);
      out.key = "delegated-which-one";
    } else {
      out.second = std::move(text);
      out.key = "delegated-which";
      break;
    }
  }
  return out;
}

}  // namespace avrel::copilot::instructor
