#pragma once
// Callsigns and operators: airline and military telephony, spoken callsigns,
// their classification and abbreviation, and spoken aircraft types.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "avrel/phraseology/language.hpp"

namespace avrel::phraseology::operators {

enum class CallsignKind : std::uint8_t { Airline, Military, Other };

// A split callsign: the three-letter designator and the flight number with its suffix.
struct SplitCallsign {
  std::string designator;
  std::string rest;
  friend bool operator==(const SplitCallsign&, const SplitCallsign&) = default;
};

// A callsign read as telephony words and a flight-number word.
struct ParsedCallsign {
  std::string telephony;
  std::string number;
  friend bool operator==(const ParsedCallsign&, const ParsedCallsign&) = default;
};

std::optional<std::string_view> airline_telephony(std::string_view code);
std::optional<SplitCallsign> split_airline_callsign(std::string_view text);
std::optional<SplitCallsign> split_compact_callsign(std::string_view text);
std::optional<ParsedCallsign> parse_callsign(std::string_view text);
// "Speedbird" and "12AB" give "Speedbird one two Alfa Bravo".
std::string telephony_with_number(std::string_view telephony, std::string_view number, Language language);
std::optional<std::string> spoken_airline_callsign(std::string_view text, Language language);
std::string spoken_callsign(std::string_view text, Language language);
// `spoken_callsign` for a callsign said again and again (the controller's
// unprompted calls, each on a sample of its own): the words kept with the
// callsign and language they were made from, made again when either differs.
class KeptSpokenCallsign {
 public:
  const std::string& words(std::string_view text, Language language);
  // How many times the words were made (for the tests).
  std::size_t made() const noexcept { return made_; }

 private:
  std::string text_;
  Language language_ = Language::English;
  std::string words_;
  std::size_t made_ = 0;
};
CallsignKind classify_callsign(std::string_view text);
bool is_airline_type(std::string_view designator);
std::string spoken_aircraft_type(std::string_view designator, Language language);
std::optional<std::string> abbreviated_callsign(std::string_view registration, Language language);

std::string_view kind_name(CallsignKind kind) noexcept;

}  // namespace avrel::phraseology::operators
