/*
 * Reads the instructor's settings and gets callouts and phrases out of a CoachState by key.
 * Callouts are rendered with slots and may fail, while phrases are plain look-ups.
 */
#include "avrel/copilot/state.hpp"

#include <utility>

#include <avrel/common/log.hpp>

namespace avrel::copilot::coach {
namespace {

constexpr std::string_view kInstructorTarget = "AvrelCore::instructor";

}  // namespace

// The match is exact, so "Off" or an unknown word gives on, not off.
InstructorMode instructor_mode(std::string_view setting) noexcept {
  if (setting == "off") return InstructorMode::off;
  if (setting == "quiet") return InstructorMode::quiet;
  if (setting == "proactive") return InstructorMode::proactive;
  return InstructorMode::on;
}

CoachingStyle coaching_style(std::string_view setting) noexcept {
  if (setting == "full") return CoachingStyle::full;
  if (setting == "off") return CoachingStyle::off;
  return CoachingStyle::subtle;
}

// A failed render costs only this callout: the key and the error are logged and the caller gets
// nullopt.
std::optional<CoachLine> render_callout(const CoachState& state, std::string_view key, const SlotMap& slots,
                                        Severity severity) {
  auto text = render_entry(state.tables.callouts, key, slots);
  if (!text) {
    common::logging::warn(kInstructorTarget, "instructor callout dropped",
                          {{"channel", "atc"}, {"id", key}, {"error", text.error().describe()}});
    return std::nullopt;
  }
  return CoachLine{std::string(key), std::move(*text), severity};
}

std::optional<std::string_view> phrase(const CoachState& state, std::string_view key) {
  return state.tables.phrase(key);
}

// A missing phrase and an empty one look the same here, so use phrase() where the difference
// matters.
std::string phrase_or_empty(const CoachState& state, std::string_view key) {
  return std::string(phrase(state, key).value_or(std::string_view()));
}

// Works on its own copy of the state, so only the returned one carries the knowledge.
CoachState install_manoeuvres(CoachState state, ManoeuvreKnowledge knowledge) {
  state.manoeuvres = std::move(knowledge);
  return state;
}

}  // namespace avrel::copilot::coach
