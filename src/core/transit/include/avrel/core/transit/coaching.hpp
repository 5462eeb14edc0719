#pragma once
// Coaching lines of a transit step: phrases of the instructor's coaching
// table with their slots. Pure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <avrel/efb/transit_plan.hpp>

namespace avrel::core::transit {

// A slot's value: a text, another phrase rendered behind a lead text, or nothing.
struct CoachSlotValue {
  enum class Kind : std::uint8_t { Text, Phrase, Empty };
  Kind kind = Kind::Empty;
  std::string text;  // Text: the value; Phrase: the phrase id
  std::vector<std::pair<std::string, std::string>> slots;
  std::string lead;
  static CoachSlotValue text_of(std::string t) { return {Kind::Text, std::move(t), {}, {}}; }
  static CoachSlotValue phrase(std::string id, std::vector<std::pair<std::string, std::string>> own, std::string lead) {
    return {Kind::Phrase, std::move(id), std::move(own), std::move(lead)};
  }
  static CoachSlotValue empty() { return {}; }
};

struct CoachSlot {
  std::string name;
  CoachSlotValue value;
};

struct CoachingLine {
  std::string phrase;
  std::vector<CoachSlot> slots;
};

struct CoachingFacts {
  std::optional<double> altitude_ft;
  std::optional<double> bearing_to_navaid_deg;
  std::uint8_t ident_kind = 0;
  std::optional<std::uint8_t> approach_category;
};

std::optional<std::string> upper_code(std::string_view text, std::size_t min, std::size_t max);
std::optional<std::string> course_text(double degrees);
std::optional<std::string> reciprocal_course_text(double degrees);
std::optional<std::string> distance_text(double nm);

std::vector<CoachingLine> coaching_slots(const ::avrel::efb::transit_plan::PlanStep& step,
                                         const std::optional<std::string>& fallback_runway, const CoachingFacts& facts);

}  // namespace avrel::core::transit
