/*
 * Runs the script's drill and guide commands against the instructor's state and returns what would
 * be printed. drill() starts or stops a manoeuvre, while guide() turns its text into one change
 * and passes it to change_hold. Text that fits no command gives back a line of usage help and
 * leaves the state alone. Spoken lines go through coach_line_text, so they look the same wherever
 * they come from.
 */
#include "drill_step.hpp"
#include "script.hpp"

#include <fmt/format.h>

#include <charconv>

namespace avrel::tools::replay {
namespace {

namespace coach = copilot::coach;

// A call that yields no line prints nothing: the result is an empty list, not an empty line.
std::vector<std::string> said(const std::optional<coach::CoachLine>& line) {
  if (!line) return {};
  return {coach_line_text(*line)};
}

std::string_view outcome_name(coach::GuidanceOutcome::Kind kind) {
  using Kind = coach::GuidanceOutcome::Kind;
  switch (kind) {
    case Kind::applied: return "applied";
    case Kind::changed: return "changed";
    case Kind::no_drill: return "no drill";
    case Kind::already_so: return "already so";
    case Kind::refused: return "refused";
  }
  // Reached only for a value outside the listed kinds. The switch has no default, so compilers can
  // warn when a new kind is not handled.
  return "refused";
}

// "leg=45 laps=3 side=left", each optional, at least one.
std::optional<coach::HoldChange> hold_change(std::string_view text) {
  coach::HoldChange change;
  bool any = false;
  while (!text.empty()) {
    const auto space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    // After the last word the text becomes an empty view, which ends the loop; extra spaces only
    // give empty words.
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    if (word.empty()) continue;
    const auto eq = word.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string_view key = word.substr(0, eq);
    const std::string_view value = word.substr(eq + 1);
    if (key == "leg") {
      // Any number that parses is taken here; a refusal for its range can still come back from
      // change_hold.
      change.leg_seconds = finite_number(value);
      if (!change.leg_seconds) return std::nullopt;
    } else if (key == "laps") {
      const auto laps = finite_number(value);
      // The range is tested before the cast to int, since casting a double that does not fit is
      // undefined. The last test wants a whole number: 3.5 is cut to 3, differs and is refused.
      // What passes fits in 8 bits.
      if (!laps || *laps < 0.0 || *laps > 255.0 || *laps != static_cast<double>(static_cast<int>(*laps))) {
        return std::nullopt;
      }
      change.laps = static_cast<std::uint8_t>(*laps);
    } else if (key == "side" && (value == "left" || value == "right")) {
      change.side = value == "left" ? coach::HoldSide::left : coach::HoldSide::right;
    } else {
      return std::nullopt;
    }
    any = true;
  }
  // An empty text or one of spaces alone asks for no change, so it is refused and guide() prints
  // its help line.
  if (!any) return std::nullopt;
  return change;
}

}  // namespace

std::string coach_line_text(const coach::CoachLine& line) {
  // The severity is printed as its number, so changing the order of that enum's values changes the
  // replay's output.
  return fmt::format("COACH {} | {} | {}", line.key, static_cast<int>(line.severity), line.text);
}

std::vector<std::string> DrillStep::drill(std::string_view text, const coach::CoachSample& sample) {
  if (text == "stop") return said(coach::stop_drill(state_));
  if (!text.starts_with("start:")) return {"drill takes start:<manoeuvre id> or stop."};
  // "start:" is 6 characters long; what follows is the id, and an unknown id is reported without
  // touching the state.
  const std::string_view id = text.substr(6);
  const auto choice = coach::drill_kind_of(id);
  if (!choice) return {fmt::format("DRILL {} is not a drill", id)};
  return said(coach::begin_drill_default(state_, *choice, sample));
}

std::vector<std::string> DrillStep::guide(std::string_view text) {
  coach::GuidanceChange change;
  if (text == "pause") {
    change = coach::PauseGuidance{};
  } else if (text == "resume") {
    change = coach::ResumeGuidance{};
  } else if (text == "deviations") {
    change = coach::DeviationsOnly{};
  } else if (text == "everything") {
    change = coach::EverythingGuidance{};
  } else if (const auto hold = hold_change(text)) {
    change = *hold;
  } else {
    return {"guide takes pause, resume, deviations, everything or leg=<s> laps=<n> side=<left|right>."};
  }
  const auto outcome = coach::change_hold(state_, change);
  // The reason in brackets appears only for the two named refusals, as in "GUIDE refused (out of
  // range)".
  std::vector<std::string> lines{fmt::format("GUIDE {}{}", outcome_name(outcome.kind),
                                             outcome.refusal == coach::GuidanceOutcome::Refusal::not_a_holding
                                                 ? " (not a holding)"
                                             : outcome.refusal == coach::GuidanceOutcome::Refusal::out_of_range
                                                 ? " (out of range)"
                                                 : "")};
  // Only an applied change is announced. The announcement may still be empty, and then the GUIDE
  // line stands alone.
  if (outcome.kind == coach::GuidanceOutcome::Kind::applied) {
    if (auto announced = coach::announce_hold_change(state_, outcome.hold)) {
      lines.push_back(coach_line_text({"guidance-hold-changed", std::move(*announced), coach::Severity::information}));
    }
  }
  return lines;
}

}  // namespace avrel::tools::replay
