#pragma once
// The vocabulary of settings.conf, shared by the core and the setup program:
// the 26 keys in their fixed order, each key's default, the values it accepts
// and its environment variable, the marker of the current file format and the
// one rule that carries a value over from the earlier format. Pure checks over
// UTF-8 texts; callable from any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace avrel::ipc::settings {

// Numbered 0-25; the order is the order in which values are chosen at start
// and listed to the plug-in.
enum class SettingKey : std::uint8_t {
  language,
  region,
  voice,
  speech_rate,
  radio_effect,
  atis_source,
  llm_provider,
  ollama_model,
  llm_model,
  instructor_model,
  instructor,
  instructor_voice,
  traffic,
  network_weather,
  visual_debug,
  wait_tone,
  data_source,
  efb_sync,
  efb_live,
  pilot_name,
  instructor_radio,
  real_traffic,
  efb_messages,
  operator_,  // "operator"
  callsign,
  instructor_coaching,
};

inline constexpr std::size_t SETTING_COUNT = 26;

struct KeyInfo {
  SettingKey key;
  std::string_view name;
  std::string_view default_value;
  std::string_view env_var;
};

// Every key in index order.
const std::array<KeyInfo, SETTING_COUNT>& all_keys() noexcept;

inline constexpr std::string_view FORMAT_MARKER = "# settings-format: 2";

// The key of that exact name (byte for byte, case-sensitive); none otherwise.
std::optional<SettingKey> key_index(std::string_view name) noexcept;

std::size_t index_of(SettingKey key) noexcept;
std::string_view key_name(SettingKey key) noexcept;
std::string_view default_value(SettingKey key) noexcept;
std::string_view env_var(SettingKey key) noexcept;

// Whether the key accepts the value exactly as given (no trimming).
bool value_is_accepted(SettingKey key, std::string_view value) noexcept;
bool callsign_is_accepted(std::string_view value) noexcept;
bool pilot_name_is_accepted(std::string_view value) noexcept;

// Whether any line of the file text, trimmed of Unicode white space, is the marker.
bool has_format_marker(std::string_view file_text) noexcept;

// The replacement for a value read from an earlier-format file, or none.
std::optional<std::string> migrated_value(SettingKey key, std::string_view value);

// The text without Unicode White_Space at either end.
std::string_view trim_white_space(std::string_view text) noexcept;

// Whether the text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text) noexcept;

}  // namespace avrel::ipc::settings
