/*
 * Looks up the words for an expected call by its kind, giving nullopt both for a kind without an
 * id and for an id without a phrase.
 */
#include "avrel/copilot/expected_calls.hpp"

namespace avrel::copilot::instructor {

std::optional<std::string> expected_call_phrase(const coach::CoachState& coach, std::uint8_t kind) {
  const std::string_view id = expected_call_phrase_id(kind);
  if (id.empty()) return std::nullopt;
  auto text = coach::phrase(coach, id);
  if (!text) return std::nullopt;
  return std::string(*text);
}

}  // namespace avrel::copilot::instructor
