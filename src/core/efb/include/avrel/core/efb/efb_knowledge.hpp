#pragma once
// The text rules the instructor, the responder and ATIS apply to what the
// pilot's Orvane EFB knows about aerodromes: cleaning and cutting texts,
// dates at the head of time stamps, identifier candidates in a question, the
// kind of a frequency named by its service text, the frequencies of one card
// and the fact summary the instructor's fact sheet is built from.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "avrel/efb/knowledge.hpp"

namespace avrel::core::text {

// White space runs become single spaces, ends trimmed; « and » become ".
std::string clean_text(std::string_view text);
// At most `max` characters; a longer text keeps its first max - 1, cut back to
// its last space past the middle, and ends with "…".
std::string truncate_with_ellipsis(std::string_view text, std::size_t max);
// The first ten characters when they read DDDD-DD-DD.
std::optional<std::string> iso_date_prefix(std::string_view text);

}  // namespace avrel::core::text

namespace avrel::core::efb_knowledge {

enum class FrequencyKind : std::uint8_t { atis, unicom, delivery, ground, tower, approach, departure };

std::optional<FrequencyKind> frequency_kind_of(std::string_view text);
// Appends unless an equal text is there.
void push_unique(std::vector<std::string>& list, std::string_view text);
// Aerodrome identifier candidates of a question, in the order they appear.
std::vector<std::string> codes_in_text(std::string_view text);
// The wanted identifier against an aerodrome's ident and ICAO code, ignoring
// ASCII case and surrounding white space.
bool ident_matches(std::string_view wanted, std::string_view ident, const std::optional<std::string>& icao);

// Trimmed, ASCII letters upper-cased (no length test).
std::string identifier_form(std::string_view text);
// 3 or 4 ASCII letters or digits once in identifier form.
bool is_aerodrome_identifier(std::string_view ident) noexcept;

struct EfbFrequency {
  std::uint32_t khz = 0;
  FrequencyKind kind = FrequencyKind::atis;
  bool from_reference = false;  // from the reference block, not the pilot's card
  bool operator==(const EfbFrequency&) const = default;
};

// The card's tower, ground and ATIS, then the reference frequencies with a
// kind; one entry per kind and kHz.
std::vector<EfbFrequency> frequency_list(const avrel::efb::Aerodrome* card,
                                         const avrel::efb::ReferenceBlock* reference);

enum class FactSource : std::uint8_t { card, madhel, reference };
enum class FactStatus : std::uint8_t { present, none, unknown, other };

// What the simulator's scenery knows of the same aerodrome.
struct SimAerodromeView {
  std::optional<std::uint32_t> tower_khz;
  std::optional<std::uint32_t> ground_khz;
  std::optional<std::uint32_t> atis_khz;
  std::set<std::string> taxiway_names;
};

struct UseFact {
  std::string name;  // "public", "private" or "military"
  FactSource source = FactSource::card;
  std::optional<std::string> as_of;
  bool operator==(const UseFact&) const = default;
};
struct ControlFact {
  bool controlled = false;
  FactSource source = FactSource::card;
  std::optional<std::string> as_of;
  bool operator==(const ControlFact&) const = default;
};

struct FrequencyDisagreement {
  std::string service;  // "TWR", "GND" or "ATIS"
  std::string efb;      // MHz with three decimals
  std::string sim;
  bool operator==(const FrequencyDisagreement&) const = default;
};
struct TaxiwayDisagreement {
  std::vector<std::string> designators;
  bool operator==(const TaxiwayDisagreement&) const = default;
};
using Disagreement = std::variant<FrequencyDisagreement, TaxiwayDisagreement>;

// One card as the instructor's fact sheet reads it. Dates are YYYY-MM-DD.
struct AerodromeFacts {
  std::string ident;
  std::string name;
  bool has_card = false;
  std::optional<std::string> card_date;
  std::vector<std::string> frequencies;
  std::vector<std::string> taxiways;
  std::optional<std::string> note;
  std::optional<std::string> fuel;
  std::optional<std::string> fuel_checked;
  std::optional<UseFact> use;
  std::optional<ControlFact> controlled;
  FactStatus madhel_kind = FactStatus::other;
  std::optional<std::string> madhel_fetched;
  std::optional<std::string> madhel_revised;
  std::string madhel_text;
  std::optional<std::string> madhel_status;
  FactStatus notams_kind = FactStatus::other;
  std::optional<std::string> notams_fetched;
  std::uint32_t notams_total = 0;
  std::optional<std::uint32_t> notams_shown;
  std::string notams_items;
  std::vector<Disagreement> disagreements;
  bool operator==(const AerodromeFacts&) const = default;
};

AerodromeFacts aerodrome_facts(const avrel::efb::AerodromeKnowledge& card, const SimAerodromeView* view);

}  // namespace avrel::core::efb_knowledge
