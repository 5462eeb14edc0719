/*
 * Holds built-in notes on a few aircraft types and finds them by designator. builtin_type_notes
 * copies the matching row into a TypeNotes, landing_stall_speed_kt falls back on those notes when
 * it is given no usable speed, and tier_phrase_key names the phrase for a tier.
 */
#include "avrel/copilot/type_notes.hpp"

#include <array>

#include <avrel/common/text.hpp>

namespace avrel::copilot::facts {
namespace {

struct TypeRow {
  std::string_view code;
  std::string_view name;
  // Empty in the rows of the basic tier, so it has to be tested before use.
  std::optional<GenericSpeeds> speeds;
  TypeKnowledgeTier tier;
  std::array<std::string_view, 4> vocabulary;
};

const std::array<TypeRow, 6>& type_rows() {
  static const std::array<TypeRow, 6> rows = {{
      {"C172", "Cessna 172", GenericSpeeds{163, 129, 85, 40}, TypeKnowledgeTier::deep,
       {"carb heat", "65 knots over the fence", "flaps 10, 20, full", "mixture rich"}},
      {"C182", "Cessna 182", GenericSpeeds{175, 140, 100, 41}, TypeKnowledgeTier::deep,
       {"cowl flaps", "manifold pressure", "prop full forward", "flaps 10, 20, full"}},
      {"PA28", "Piper Cherokee", GenericSpeeds{154, 125, 102, 45}, TypeKnowledgeTier::deep,
       {"fuel selector left or right", "carb heat", "flaps 10, 25, 40", "two notches"}},
      {"SR22", "Cirrus SR22", GenericSpeeds{201, 178, 104, 60}, TypeKnowledgeTier::deep,
       {"CAPS", "flaps 50 percent, 100 percent", "power lever", "sidestick"}},
      {"B738", "Boeing 737-800", std::nullopt, TypeKnowledgeTier::basic,
       {"flaps 5", "V1, rotate, V2", "autobrake", "speedbrake armed"}},
      {"A320", "Airbus A320", std::nullopt, TypeKnowledgeTier::basic,
       {"flaps 1, 2, 3, full", "managed speed", "flex temp", "sidestick"}},
  }};
  return rows;
}

}  // namespace

std::string_view tier_phrase_key(TypeKnowledgeTier tier) noexcept {
  switch (tier) {
    case TypeKnowledgeTier::deep: return "tier-deep";
    case TypeKnowledgeTier::basic: return "tier-basic";
    case TypeKnowledgeTier::user_supplied: return "tier-user-supplied";
    // Leaves for the return below, which also catches a value outside the enumerators. Without a
    // default label, compilers can warn about a tier that is not handled.
    case TypeKnowledgeTier::unknown: break;
  }
  return "tier-unknown";
}

// " c172 " is trimmed to four bytes, raised to "C172" and found. A text of another length, such as
// "Cessna 172", or an unknown code gives a default TypeNotes.
TypeNotes builtin_type_notes(std::string_view designator) {
  const std::string_view trimmed = common::text::trim_white_space(designator);
  if (trimmed.size() != 4) return {};
  std::string code(trimmed);
  for (char& c : code) {
    // Raises ASCII letters only, 'c' (99) to 'C' (67), whatever the locale.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  for (const TypeRow& row : type_rows()) {
    if (row.code != code) continue;
    TypeNotes notes;
    notes.generic_speeds = row.speeds;
    notes.code = std::string(row.code);
    notes.name = std::string(row.name);
    notes.vocabulary.assign(row.vocabulary.begin(), row.vocabulary.end());
    notes.tier = row.tier;
    return notes;
  }
  return {};
}

// A given speed wins over the table. Zero, a negative value or NaN counts as not given; B738,
// which has no generic speeds, then yields nullopt.
std::optional<double> landing_stall_speed_kt(double vso_kt, std::string_view designator) {
  if (vso_kt > 0.0) return vso_kt;
  if (const auto generic = builtin_type_notes(designator).generic_speeds; generic && generic->vso_kt > 0.0) {
    return generic->vso_kt;
  }
  return std::nullopt;
}

}  // namespace avrel::copilot::facts
