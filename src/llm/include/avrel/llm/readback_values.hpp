#pragma once
// Values that pilots read back or ask for, picked out of the tokens at a given
// position: runway designators, squawk codes and QNH values, each with the
// number of tokens it used, and the read-back elements of a whole transmission.

#include <avrel/llm/intent.hpp>
#include <avrel/llm/tokens_transmission.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::llm::rules {

struct RunwayRead {
  std::string designator;  // one or two digits as heard, then L, R or C
  std::size_t used;        // 1 to 3 tokens
  bool operator==(const RunwayRead&) const = default;
};
struct CodeRead {
  std::uint16_t value;
  std::size_t used;
  bool operator==(const CodeRead&) const = default;
};

// With `spanish` set, the Spanish number words (diez ... treinta) also name runways.
std::optional<RunwayRead> read_runway(const TokenList& tokens, std::size_t index, bool spanish);
// Four octal digits, as one token or four digit words; the code read as decimal.
std::optional<CodeRead> read_squawk_code(const TokenList& tokens, std::size_t index) noexcept;
// A QNH of 900 to 1100 hPa, as one token of digits or up to four digit words.
std::optional<CodeRead> read_qnh_value(const TokenList& tokens, std::size_t index) noexcept;
// A QNH value followed by "qnh", or by "el qnh" / "de qnh".
std::optional<CodeRead> read_value_before_qnh(const TokenList& tokens, std::size_t index) noexcept;

// The runway, hold-short, squawk and QNH values of a read-back, in the order
// said; none when the transmission holds an instruction word or no value, or a
// figure of 500 or more that none of those takes (a level, say) unless it is
// the flight number of `callsign` ("Aerolineas 1234" for ARG1234).
std::optional<std::vector<ReadbackElement>> readback_elements(const TokenList& tokens, bool spanish,
                                                              std::string_view callsign = {});

inline constexpr std::array<std::string_view, 21> SPANISH_RUNWAY_NUMBERS = {
    "diez",         "once",        "doce",       "trece",       "catorce",    "quince",      "dieciseis",
    "diecisiete",   "dieciocho",   "diecinueve", "veinte",      "veintiuno",  "veintidos",   "veintitres",
    "veinticuatro", "veinticinco", "veintiseis", "veintisiete", "veintiocho", "veintinueve", "treinta"};

struct SideWord {
  std::string_view word;
  char letter;
};
inline constexpr std::array<SideWord, 8> RUNWAY_SIDE_WORDS = {{
    {"left", 'L'},
    {"right", 'R'},
    {"center", 'C'},
    {"centre", 'C'},
    {"izquierda", 'L'},
    {"derecha", 'R'},
    {"centro", 'C'},
    {"central", 'C'},
}};

// Any of these keeps a transmission out of the read-back extraction: the pilot
// is giving or repeating an instruction the rules do not read.
inline constexpr std::array<std::string_view, 18> INSTRUCTION_WORDS = {
    "altimeter", "altimetro", "heading", "rumbo", "feet",      "pies",    "altitude", "altitud",   "level",
    "nivel",     "climb",     "descend", "suba",  "descienda", "contact", "contacte", "comunique", "comuniquese"};

}  // namespace avrel::llm::rules
