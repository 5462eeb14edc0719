#pragma once
// settings.conf as its lines, so comments, unknown lines and hand edits
// survive an edit; only the keys a program changed are written; the save
// re-reads the file under the lock file beside it (the lock every writer of
// the file takes), so a change another process made meanwhile to other keys
// survives. Text is UTF-8, read with LF or CRLF, written with LF.

#include <avrel/ipc/settings.hpp>

#include <bitset>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

namespace avrel::common::settings_file {

using ipc::settings::SettingKey;

// A line kept exactly as read (without its line end): comments, blanks,
// unknown keys, lines without "=".
struct RawLine {
  std::string text;
  friend bool operator==(const RawLine&, const RawLine&) = default;
};
// A line of one of the schema's keys with its trimmed value.
struct KeyLine {
  SettingKey key;
  std::string value;
  friend bool operator==(const KeyLine&, const KeyLine&) = default;
};
using SettingsLine = std::variant<RawLine, KeyLine>;

struct SettingsDocument {
  std::vector<SettingsLine> lines;
  // Every key set since the document was parsed or last saved.
  std::bitset<ipc::settings::SETTING_COUNT> changed;
};

inline constexpr std::string_view LOCK_TIMED_OUT_TEXT = "AvrelATC is saving its settings; try again";

struct SaveError {
  enum class Kind { write, read, lock };
  Kind kind;
  std::filesystem::path path;  // the settings file, or the lock file for a lock error
  std::error_code cause;       // std::errc::timed_out when another holder kept the lock
};

SettingsDocument parse(std::string_view text);
// Any read failure (missing, no access, not UTF-8) gives the empty document.
SettingsDocument load(const std::filesystem::path& path);
std::string render(const SettingsDocument& document);

// The trimmed value to store, or none when the key refuses it.
std::optional<std::string> normalise_value(SettingKey key, std::string_view value);
// The last line of the key decides; refused or absent gives the default.
std::string value_or_default(const SettingsDocument& document, SettingKey key);
bool has_accepted_value(const SettingsDocument& document, SettingKey key);
// False (document untouched) when the key refuses the value.
bool set_value(SettingsDocument& document, SettingKey key, std::string_view value);

// Saves the changed keys under the lock. On success the document becomes the
// file's current lines with its changes applied; on failure it is untouched.
std::expected<void, SaveError> save(SettingsDocument& document, const std::filesystem::path& path);
std::string describe_save_error(const SaveError& error);

// ---- the line rules every writer of the file follows ----
// (The core's own editor keeps its values as given and writes only the keys
// it changes; it shares these rules so that both programs split, match and
// mark the file the same way.)

// The file's lines without their line ends: split at LF, a CR before the LF
// and one more trailing CR dropped; a final LF starts no further line.
std::vector<std::string_view> split_lines(std::string_view text);
// The trimmed name of a line "name=value"; none for blank lines, comments
// (first visible character "#") and lines without "=".
std::optional<std::string_view> line_key(std::string_view line);
// The trimmed value after the first "=" of such a line.
std::string_view line_value(std::string_view line);
// Whether a line, trimmed, is the format marker.
bool is_marker_line(std::string_view line);
// Sets "name=value" on the first line of `name` and drops its later lines;
// appends the line when there is none.
void put_line(std::vector<std::string>& lines, std::string_view name, std::string_view value);
// A file without the format marker gets it as its last line.
void append_marker_if_missing(std::vector<std::string>& lines);
// The lines, each ended by LF.
std::string join_lines(const std::vector<std::string>& lines);

}  // namespace avrel::common::settings_file
