#pragma once
// The text rules the instructor, the responder and ATIS apply to what the
// pilot's Orvane EFB knows about aerodromes: cleaning and cutting texts,
// dates at the head of time stamps, identifier candidates in a question and
// the kind of a frequency named by its service text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace avrel::core::efb_knowledge
