#pragma once
// What the instructor knows by heart of six common aircraft types: the full
// name, a few words of type vocabulary and, for the light singles, generic
// limiting speeds for when the simulator reports none.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::copilot::facts {

// How much the instructor knows of the type; its fact words are the phrases
// "tier-deep", "tier-basic", "tier-user-supplied", "tier-unknown".
enum class TypeKnowledgeTier : std::uint8_t { deep = 0, basic = 1, user_supplied = 2, unknown = 3 };

// The phrase key of the tier's fact word.
std::string_view tier_phrase_key(TypeKnowledgeTier tier) noexcept;

struct GenericSpeeds {
  double vne_kt = 0.0;
  double vno_kt = 0.0;
  double vfe_kt = 0.0;
  double vso_kt = 0.0;

  friend bool operator==(const GenericSpeeds&, const GenericSpeeds&) = default;
};

struct TypeNotes {
  std::optional<GenericSpeeds> generic_speeds;
  std::string code;  // empty for an unknown type
  std::string name;  // empty for an unknown type
  std::vector<std::string> vocabulary;
  TypeKnowledgeTier tier = TypeKnowledgeTier::unknown;

  friend bool operator==(const TypeNotes&, const TypeNotes&) = default;
};

// The notes of an ICAO type designator (trimmed, ASCII upper-cased, exactly
// four bytes), or the unknown notes. The texts are English in both languages.
TypeNotes builtin_type_notes(std::string_view designator);

// The stall speed in the landing configuration: the aircraft's own when it
// gives one above 0, else the type's generic one; none when neither is known.
std::optional<double> landing_stall_speed_kt(double vso_kt, std::string_view designator);

}  // namespace avrel::copilot::facts
