/*
 * Holds the table of settings and decides which texts each setting accepts. Lookups by SettingKey
 * index straight into KEYS, which works because the table order is checked at compile time.
 * value_is_accepted sends a key to a fixed word list, a number check or a character check, and the
 * character checks share next_char as their strict UTF-8 decoder. The remaining functions trim
 * text, look for the format marker and replace an outdated value. Nothing here changes after
 * start-up.
 */
#include "avrel/ipc/settings.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <span>

namespace avrel::ipc::settings {
namespace {

using K = SettingKey;

// Each row gives the key, its name, its default text and its environment variable. Nothing here
// checks that a default passes value_is_accepted, so change a default and its rule together.
constexpr std::array<KeyInfo, SETTING_COUNT> KEYS{{
    {K::language, "language", "en", "AVREL_LANGUAGE"},
    {K::region, "region", "auto", "AVREL_REGION"},
    {K::voice, "voice", "marin", "OPENAI_TTS_VOICE"},
    {K::speech_rate, "speech_rate", "1.15", "AVREL_SPEECH_RATE"},
    {K::radio_effect, "radio_effect", "on", "AVREL_RADIO_EFFECT"},
    {K::atis_source, "atis_source", "sim", "AVREL_ATIS_SOURCE"},
    {K::llm_provider, "llm_provider", "openai", "AVREL_LLM_PROVIDER"},
    {K::ollama_model, "ollama_model", "llama3.1", "OLLAMA_MODEL"},
    {K::llm_model, "llm_model", "auto", "AVREL_LLM_MODEL"},
    {K::instructor_model, "instructor_model", "auto", "AVREL_INSTRUCTOR_MODEL"},
    {K::instructor, "instructor", "on", "AVREL_INSTRUCTOR"},
    {K::instructor_voice, "instructor_voice", "cedar", "AVREL_INSTRUCTOR_VOICE"},
    {K::traffic, "traffic", "quiet", "AVREL_TRAFFIC"},
    {K::network_weather, "network_weather", "on", "AVREL_NETWORK_WEATHER"},
    {K::visual_debug, "visual_debug", "off", "AVREL_VISUAL_DEBUG"},
    {K::wait_tone, "wait_tone", "on", "AVREL_WAIT_TONE"},
    {K::data_source, "data_source", "both", "AVREL_DATA_SOURCE"},
    {K::efb_sync, "efb_sync", "stats", "AVREL_EFB_SYNC"},
    {K::efb_live, "efb_live", "off", "AVREL_EFB_LIVE"},
    {K::pilot_name, "pilot_name", "", "AVREL_PILOT_NAME"},
    {K::instructor_radio, "instructor_radio", "on", "AVREL_INSTRUCTOR_RADIO"},
    {K::real_traffic, "real_traffic", "on", "AVREL_REAL_TRAFFIC"},
    {K::efb_messages, "efb_messages", "on", "AVREL_EFB_MESSAGES"},
    {K::operator_, "operator", "auto", "AVREL_OPERATOR"},
    {K::callsign, "callsign", "", "AVREL_CALLSIGN"},
    {K::instructor_coaching, "instructor_coaching", "subtle", "AVREL_INSTRUCTOR_COACHING"},
}};

// Evaluated only at compile time: a row inserted out of order stops the build instead of giving a
// key its neighbour's name and default.
constexpr bool keys_in_index_order() {
  for (std::size_t i = 0; i < KEYS.size(); ++i) {
    if (static_cast<std::size_t>(KEYS[i].key) != i) return false;
  }
  return true;
}
static_assert(keys_in_index_order(), "the key table follows the SettingKey numbering");

using List = std::span<const std::string_view>;

// The lists below hold the exact spellings accepted. A word added to one takes effect in
// value_is_accepted at once.
constexpr std::string_view ON_OFF[] = {"on", "off"};
constexpr std::string_view LANGUAGES[] = {"en", "es"};
constexpr std::string_view REGIONS[] = {"auto", "_base", "ar", "cl", "uy", "py", "bo",
                                        "pe",   "ec",    "co", "ve", "mx", "es", "us"};
constexpr std::string_view VOICES[] = {"ash",  "onyx", "nova",  "shimmer", "alloy", "echo", "fable",
                                       "sage", "coral", "ballad", "verse", "marin", "cedar"};
constexpr std::string_view ATIS_SOURCES[] = {"sim", "real"};
constexpr std::string_view PROVIDERS[] = {"openai", "anthropic", "xai", "openrouter", "ollama"};
constexpr std::string_view INSTRUCTOR[] = {"off", "quiet", "on", "proactive"};
constexpr std::string_view TRAFFIC[] = {"off", "quiet", "normal", "busy"};
constexpr std::string_view DATA_SOURCES[] = {"sim", "both", "efb"};
constexpr std::string_view EFB_SYNC[] = {"stats", "full", "off"};  // "off" from an earlier build, stored as "stats"
constexpr std::string_view OPERATORS[] = {"auto", "ga", "airline", "military"};
constexpr std::string_view COACHING[] = {"subtle", "full", "off"};

// Compares bytes exactly, so "On" or " on" does not match "on".
bool in(List list, std::string_view value) { return std::find(list.begin(), list.end(), value) != list.end(); }

// One character of UTF-8 at `i`; none when the bytes there are not well-formed.
std::optional<char32_t> next_char(std::string_view s, std::size_t& i) noexcept {
  // i must be inside s. It moves past the character only on success, so after a failure it still
  // marks the bad byte.
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  std::size_t need = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // Leads 0xc0 and 0xc1 could only start overlong forms and those above 0xf4 only values past
  // U+10FFFF, so they fall to the refusal along with stray continuation bytes.
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    need = 1, cp = b0 & 0x1fU, min = 0x80;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    need = 2, cp = b0 & 0x0fU, min = 0x800;
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    need = 3, cp = b0 & 0x07U, min = 0x10000;
  } else {
    return std::nullopt;
  }
  // The last byte needed sits at i + need. 0xe2 0x80 at the end of a text needs index 2 of a size
  // of 2 and is refused before any read.
  if (i + need >= s.size()) return std::nullopt;
  for (std::size_t k = 1; k <= need; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xc0U) != 0x80U) return std::nullopt;
    // Each continuation byte adds six bits: 0xc3 0xa9 starts with 3 and becomes (3 << 6) | 0x29 =
    // 0xe9.
    cp = (cp << 6) | (b & 0x3fU);
  }
  // Refuses what has the right byte pattern but no valid meaning: overlong forms such as 0xe0 0x80
  // 0x80, values past the Unicode range, and surrogates.
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return std::nullopt;
  i += need + 1;
  return cp;
}

bool is_white_space(char32_t c) noexcept { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }
bool is_alphabetic(char32_t c) noexcept { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0; }
// Wider than the decimal digits: letter numbers such as Roman numerals and other numbers such as
// fractions count too.
bool is_numeric(char32_t c) noexcept {
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Optional sign, digits with an optional point (a digit on at least one side),
// optional exponent; nothing else. Then the nearest 32-bit float in [0.8, 2.0].
bool speech_rate_is_accepted(std::string_view v) noexcept {
  // i walks the grammar and must end exactly at the end of the text. "1.15" passes with three
  // digits, while "1.15x", "." and "1e" are refused.
  std::size_t i = 0;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
  const std::size_t number_start = i;
  std::size_t digits = 0;
  while (i < v.size() && is_ascii_digit(v[i])) ++i, ++digits;
  if (i < v.size() && v[i] == '.') {
    ++i;
    while (i < v.size() && is_ascii_digit(v[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
    ++i;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < v.size() && is_ascii_digit(v[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  if (i != v.size()) return false;
  // from_chars takes no leading "+"; the grammar above already excluded hex, inf and nan.
  const std::string_view number = v.substr(number_start);
  // Read as a float so that the bounds compare exactly: "0.8" gives 0.8f, whereas a double 0.8
  // lies slightly below 0.8f and would fail.
  float x = 0.0f;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), x, std::chars_format::general);
  if (ec != std::errc{} || end != number.data() + number.size()) return false;  // out of range too
  // The sign was cut off before parsing, so it is put back here. At least one digit was found, so
  // v[0] exists.
  if (v[0] == '-') x = -x;
  return x >= 0.8f && x <= 2.0f;
}

// Takes 1 to 96 ASCII characters. Spaces are refused, and so is every byte of a non-ASCII
// character.
bool model_name_is_accepted(std::string_view v) noexcept {
  if (v.empty() || v.size() > 96) return false;
  return std::all_of(v.begin(), v.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_ascii_digit(c) || c == '-' || c == '.' ||
           c == '/' || c == ':' || c == '_';
  });
}

}  // namespace

const std::array<KeyInfo, SETTING_COUNT>& all_keys() noexcept { return KEYS; }

// Maps a setting's name to its key by exact match, and gives none for an unknown name.
std::optional<SettingKey> key_index(std::string_view name) noexcept {
  for (const KeyInfo& k : KEYS) {
    if (k.name == name) return k.key;
  }
  return std::nullopt;
}

std::size_t index_of(SettingKey key) noexcept { return static_cast<std::size_t>(key); }
// The modulo keeps the index inside the table: a key numbered SETTING_COUNT would yield the first
// row instead of reading past the end.
std::string_view key_name(SettingKey key) noexcept { return KEYS[index_of(key) % SETTING_COUNT].name; }
std::string_view default_value(SettingKey key) noexcept { return KEYS[index_of(key) % SETTING_COUNT].default_value; }
std::string_view env_var(SettingKey key) noexcept { return KEYS[index_of(key) % SETTING_COUNT].env_var; }

// Checks the text as given, with no trimming or change of case. The switch has no default label,
// so a compiler that warns about unhandled enumerators can point at a key that lacks a rule.
bool value_is_accepted(SettingKey key, std::string_view value) noexcept {
  switch (key) {
    case K::language: return in(LANGUAGES, value);
    case K::region: return in(REGIONS, value);
    case K::voice:
    case K::instructor_voice: return in(VOICES, value);
    case K::speech_rate: return speech_rate_is_accepted(value);
    case K::radio_effect:
    case K::network_weather:
    case K::visual_debug:
    case K::wait_tone:
    case K::efb_live:
    case K::instructor_radio:
    case K::real_traffic:
    case K::efb_messages: return in(ON_OFF, value);
    case K::atis_source: return in(ATIS_SOURCES, value);
    case K::llm_provider: return in(PROVIDERS, value);
    case K::ollama_model:
    case K::llm_model:
    case K::instructor_model: return model_name_is_accepted(value);
    case K::instructor: return in(INSTRUCTOR, value);
    case K::traffic: return in(TRAFFIC, value);
    case K::data_source: return in(DATA_SOURCES, value);
    case K::efb_sync: return in(EFB_SYNC, value);
    case K::pilot_name: return pilot_name_is_accepted(value);
    case K::operator_: return in(OPERATORS, value);
    case K::callsign: return callsign_is_accepted(value);
    case K::instructor_coaching: return in(COACHING, value);
  }
  // Reached only by a number that matches no enumerator; such a key accepts nothing.
  return false;
}

bool callsign_is_accepted(std::string_view value) noexcept {
  // Accepted up front, because the final test would refuse a text without a letter or number.
  if (value.empty()) return true;
  std::size_t i = 0;
  std::size_t count = 0;
  bool any_alphanumeric = false;
  while (i < value.size()) {
    const auto c = next_char(value, i);
    // The limit counts code points, not bytes, so 24 two-byte letters still pass. Ill-formed UTF-8
    // is refused here as well.
    if (!c || ++count > 24) return false;
    const bool alphanumeric = is_alphabetic(*c) || is_numeric(*c);
    if (!alphanumeric && *c != '-' && *c != ' ') return false;
    any_alphanumeric = any_alphanumeric || alphanumeric;
  }
  // Separators alone are not enough: "- -" passes the character test but is refused here.
  return any_alphanumeric;
}

// Works like callsign_is_accepted with a limit of 32, but allows no digits.
bool pilot_name_is_accepted(std::string_view value) noexcept {
  if (value.empty()) return true;
  std::size_t i = 0;
  std::size_t count = 0;
  bool any_letter = false;
  while (i < value.size()) {
    const auto c = next_char(value, i);
    if (!c || ++count > 32) return false;
    const bool letter = is_alphabetic(*c);
    // U+2019 is the typographic apostrophe, accepted next to the plain one so that both spellings
    // of a name like O'Neil pass.
    if (!letter && *c != ' ' && *c != '\'' && *c != '-' && *c != '.' && *c != U'\u2019') return false;
    any_letter = any_letter || letter;
  }
  return any_letter;
}

// Returns a view into text, so the caller's buffer must outlive the result. Bytes that are not
// well-formed count as content and stop the trimming on either side.
std::string_view trim_white_space(std::string_view text) noexcept {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t i = start;
    const auto c = next_char(text, i);
    // next_char works on the copy i, so start moves only once the character is known to be white
    // space.
    if (!c || !is_white_space(*c)) break;
    start = i;
  }
  std::size_t end = text.size();
  while (end > start) {
    // Step back to the lead byte of the last character.
    std::size_t lead = end - 1;
    while (lead > start && end - lead < 4 && (static_cast<unsigned char>(text[lead]) & 0xc0U) == 0x80U) --lead;
    std::size_t i = lead;
    const auto c = next_char(text, i);
    // The character must end exactly at end. For "a" followed by a stray 0x80 the step back lands
    // on "a", which ends one byte early, so the trimming stops.
    if (!c || i != end || !is_white_space(*c)) break;
    end = lead;
  }
  return text.substr(start, end - start);
}

// Succeeds for an empty text, and otherwise only when next_char can walk from the first byte to
// the last.
bool is_valid_utf8(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size()) {
    if (!next_char(text, i)) return false;
  }
  return true;
}

// Looks for the marker on any line, not just the first. It must fill the line apart from
// surrounding white space.
bool has_format_marker(std::string_view file_text) noexcept {
  while (true) {
    const std::size_t lf = file_text.find('\n');
    std::string_view line = file_text.substr(0, lf);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (trim_white_space(line) == FORMAT_MARKER) return true;
    // The last line needs no line feed, so it is compared before the search gives up.
    if (lf == std::string_view::npos) return false;
    file_text.remove_prefix(lf + 1);
  }
}

std::optional<std::string> migrated_value(SettingKey key, std::string_view value) {
  // The only replacement made: "sim" for data_source becomes "both", also with white space around
  // it. None means that the value has no replacement.
  if (key == K::data_source && trim_white_space(value) == "sim") return std::string("both");
  return std::nullopt;
}

}  // namespace avrel::ipc::settings
