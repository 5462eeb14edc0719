#pragma once
// The word and phrase tables that several keyword rule sets read. Words are
// lower case and without accents; order matters wherever a rule takes the
// first entry found.

#include <avrel/llm/tokens_transmission.hpp>

#include <array>
#include <optional>
#include <string_view>

namespace avrel::llm::rules {

inline constexpr std::array<std::string_view, 28> PHONETIC_ALPHABET_WORDS = {
    "alfa",    "alpha",  "bravo",   "charlie", "delta",   "echo",     "foxtrot", "golf", "hotel",  "india",
    "juliett", "juliet", "kilo",    "lima",    "mike",    "november", "oscar",   "papa", "quebec", "romeo",
    "sierra",  "tango",  "uniform", "victor",  "whiskey", "xray",     "yankee",  "zulu"};

inline constexpr std::array<std::string_view, 22> REQUEST_WORDS = {
    "request",     "requesting",  "requests",  "requiero", "requerimos", "requiere",   "solicito", "solicita",
    "solicitamos", "solicitando", "solicitud", "ready",    "listo",      "listos",     "lista",    "listas",
    "pido",        "pedimos",     "quiero",    "queremos", "quisiera",   "quisieramos"};

// The transponder word in the forms in which the recogniser writes it.
inline constexpr std::array<std::string_view, 24> SQUAWK_WORDS = {
    "squawk",        "squak",        "squawck",     "squack",      "squac",      "squok",       "skwak",  "skuak",
    "scuak",         "escuac",       "escuak",      "escuack",     "escuaq",     "escuok",      "escuoc", "transponder",
    "transpondedor", "transponedor", "transpondor", "transpondre", "transponer", "respondedor", "xpdr",   "xpndr"};

inline constexpr std::array<std::string_view, 22> QUESTION_WORDS = {
    "what", "which",  "where",   "when",  "how",   "why",    "que",   "cual", "cuales", "donde", "cuando",
    "como", "podria", "podrias", "podes", "puede", "pueden", "pasas", "pasa", "das",    "can",   "could"};

struct DigitWord {
  std::string_view word;
  char digit;
};
// Looked up in this order: the English words, then the Spanish ones.
inline constexpr std::array<DigitWord, 22> DIGIT_WORDS = {{
    {"zero", '0'}, {"one", '1'},   {"two", '2'},   {"three", '3'}, {"four", '4'},   {"five", '5'},
    {"six", '6'},  {"seven", '7'}, {"eight", '8'}, {"nine", '9'},  {"niner", '9'},  {"cero", '0'},
    {"uno", '1'},  {"una", '1'},   {"dos", '2'},   {"tres", '3'},  {"cuatro", '4'}, {"cinco", '5'},
    {"seis", '6'}, {"siete", '7'}, {"ocho", '8'},  {"nueve", '9'},
}};

// The digit a word of DIGIT_WORDS stands for.
constexpr std::optional<char> digit_of_word(std::string_view token) noexcept {
  for (const DigitWord& row : DIGIT_WORDS) {
    if (row.word == token) {
      return row.digit;
    }
  }
  return std::nullopt;
}

inline constexpr std::array<Phrase, 12> ARRIVAL_INTENTION_PHRASES = {
    "intenciones de arribo", "intencion de arribo", "intenciones de aterrizar", "intenciones de arribar",
    "para arribar",          "para arribo",         "arribo al suyo",           "arribando al suyo",
    "solicito arribo",       "solicito aterrizaje", "inbound to land",          "intentions to land"};

// The leg by which the pilot asks to join the circuit.
inline constexpr std::array<LabelledPhrase, 12> CIRCUIT_ENTRY_PHRASES = {{
    {"directa a base", "base"},
    {"directa a basica", "base"},
    {"directo a base", "base"},
    {"directo a basica", "base"},
    {"incorporacion a base", "base"},
    {"incorporacion a basica", "base"},
    {"direct base", "base"},
    {"left base", "base"},
    {"right base", "base"},
    {"final directa", "straight_in"},
    {"directo a final", "straight_in"},
    {"straight in", "straight_in"},
}};

}  // namespace avrel::llm::rules
