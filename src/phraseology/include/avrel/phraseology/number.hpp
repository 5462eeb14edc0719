#pragma once
// Numbers as a controller says them: digit by digit in radio style, or
// grouped into thousands and hundreds, in English or Spanish.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "avrel/phraseology/language.hpp"

namespace avrel::phraseology::number {

// The word of every ASCII digit of the text, joined by single spaces.
std::string digit_words(std::string_view text, Language language);
// Values above 9 count as 9.
std::string_view digit_word(std::uint8_t digit, Language language);
std::string squawk(std::uint16_t code, Language language);
std::string heading(std::uint16_t degrees, Language language);
std::string time_hhmm(std::uint16_t hhmm, Language language);
std::string flight_level(std::uint16_t level, Language language);
// English words whatever the language: there is no Spanish form.
std::string altimeter_inhg(std::uint16_t setting);
std::string qnh(std::uint16_t hectopascals, Language language);
std::string distance_miles(std::uint32_t miles, Language language);
// A multiple of 100 in groups: in English the thousands' digits and the
// hundreds ("one zero thousand five hundred"), in Spanish the whole number
// below ten thousand ("mil quinientos", "mil cien", "dos mil") and from ten
// thousand the thousands' digits, as for an altitude ("uno cero mil
// quinientos", "dos uno mil"); any other number digit by digit.
std::string grouped_words(std::uint32_t value, Language language);
std::string feet(std::uint32_t value, Language language);
std::string visibility(std::uint32_t metres, Language language);
// In statute miles, as a North American ATIS says it: rounded down to a
// quarter below one mile, a half below three, else a whole mile; from ten
// miles "visibility one zero".
std::string visibility_statute(std::uint32_t metres);
std::string wind(std::uint16_t direction, std::uint16_t speed, std::optional<std::uint16_t> gust, Language language);
// `point` says "point" instead of "decimal" in English.
std::string frequency(std::uint32_t khz, bool point, Language language);
std::string runway_designator(std::string_view designator, Language language);
// Whole Spanish numbers for all-digit texts below 1000 in region "ar".
std::string designator_words(std::string_view text, std::string_view region, Language language);
// 0 counts as 1 and anything above 12 as 12.
std::string_view clock_hour_word(std::uint8_t hour, Language language);
// 0 to 999; none from 1000.
std::optional<std::string> spanish_cardinal(std::uint32_t value);
// Spanish in region "ar": "dos cientos" becomes "doscientos" and so on.
std::string argentine_hundreds(std::string_view text, std::string_view region, Language language);
// A slot's numbers as the region says them: the Argentine hundreds, and in
// English in region "us" frequencies with "point" ("one two one point six five").
std::string regional_forms(std::string_view text, std::string_view region, Language language);

}  // namespace avrel::phraseology::number
