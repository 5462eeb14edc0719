#pragma once
// Pure helpers that turn the free texts of the EFB's aerodrome, flight-plan
// and knowledge records into clean codes, numbers and classes. None of them
// fails: a text that cannot be used gives no value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "avrel/efb/knowledge.hpp"
#include "avrel/efb/records_aerodrome.hpp"
#include "avrel/efb/records_flight_plan.hpp"

namespace avrel::efb::model {

enum class AerodromeUse : std::uint8_t { public_, private_, military };
enum class KnowledgeStatus : std::uint8_t { present, none, unknown, other };

// Where a use class or a controlled flag was taken from.
struct FromCard {
  std::optional<std::string> updated_at;
  bool operator==(const FromCard&) const = default;
};
struct FromMadhel {
  std::optional<std::string> fetched_at;
  bool operator==(const FromMadhel&) const = default;
};
struct FromReference {
  std::optional<std::string> classification_source;
  std::optional<std::string> classification_as_of;
  bool operator==(const FromReference&) const = default;
};
using ClassificationSource = std::variant<FromCard, FromMadhel, FromReference>;

struct UseAndControl {
  std::optional<std::pair<AerodromeUse, ClassificationSource>> use;
  std::optional<std::pair<bool, ClassificationSource>> controlled;
  bool operator==(const UseAndControl&) const = default;
};

// One route token: the text before any '/', trimmed and upper-cased; none
// for an empty token, "DCT" and a speed/level group (N0120F050).
std::optional<std::string> route_point_code(std::string_view token);
// The route override's tokens when it is not blank, else each element's
// airway and designator.
std::vector<std::string> route_points(const FlightPlan& plan);
// The identification as an airline flight number (ARG1234, AAL12B), or none.
std::optional<std::string> airline_callsign(const FlightPlan& plan);
// The trimmed, upper-cased text; none when absent or blank.
std::optional<std::string> upper_code(const std::optional<std::string>& text);
// The first and second alternates that give a code.
std::vector<std::string> alternate_codes(const FlightPlan& plan);
std::vector<std::string> taxiway_designators(const Aerodrome& aerodrome);
// Whether a fuel record holds nothing but blanks ("checkedOn" aside).
bool fuel_is_blank(const AirfieldFuel& fuel);
// "118,3" and "121.5 MHz" in kHz, within 108 to 137 MHz; none otherwise.
std::optional<std::uint32_t> frequency_text_to_khz(std::string_view text);
// The TMA list, or the legacy "tma1" to "tma5" texts as entries.
std::vector<TmaFrequency> tma_frequencies(const Frequencies& f);
std::optional<TmaFrequency> legacy_tma_frequency(unsigned n, const std::optional<std::string>& text);
KnowledgeStatus knowledge_status_kind(std::string_view status) noexcept;
// The text equals the ident, the ICAO code or the local code, ignoring ASCII
// letter case.
bool knowledge_matches_code(const AerodromeKnowledge& k, std::string_view text);
// "Público", "PRIVADO", "mil", ... in Spanish or English.
std::optional<AerodromeUse> aerodrome_use_from_text(std::string_view text);
// "CONTROLLED" true, "NON-CONTROLLED" false (any letter case, trimmed).
std::optional<bool> controlled_from_text(std::string_view text);
// Each value from the first source that yields it: the card, the MADHEL
// record, the reference classification.
UseAndControl aerodrome_use_and_control(const AerodromeKnowledge& k);
// Appends the character folded (à á â ä to a, ..., ñ to n, U+2019 to ').
void push_folded_char(std::string& out, char32_t c);

}  // namespace avrel::efb::model
