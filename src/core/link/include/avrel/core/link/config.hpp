#pragma once
// The core's one settings store and the in-place editor of settings.conf. The
// store is read once at start (file line, else environment variable, else
// default; a value the key does not accept gives the default); every change
// is written back at once under the lock shared with the setup program,
// keeping the pilot's comments, unknown lines and layout.

#include <avrel/common/files.hpp>
#include <avrel/ipc/settings.hpp>

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::core::settings {

using ipc::settings::SettingKey;

// The four comment lines the core writes into a new or blank file.
inline constexpr std::string_view FILE_HEADER =
    "# Avrel ATC AI settings. Written by the product; safe to edit by hand.\n"
    "# A value this file does not accept is ignored and the default used instead.\n"
    "# No key is here. Your Orvane EFB key is in the system credential store\n"
    "# (service ai.avrelatc); every provider key comes from your Orvane EFB.\n";

class SettingsStore {
 public:
  SettingsStore(std::filesystem::path path, std::map<SettingKey, std::string> values)
      : path_(std::move(path)), values_(std::move(values)) {}

  const std::filesystem::path& path() const noexcept { return path_; }

  // A copy of the current value; the key's default when none is held.
  std::string value(SettingKey key) const;

  // Replaces one value in memory. Only a setting change from the plug-in
  // calls it, after checking the value; it does not write the file.
  void set_value(SettingKey key, std::string value);

 private:
  std::filesystem::path path_;
  mutable std::mutex mutex_;
  std::map<SettingKey, std::string> values_;
};

struct Change {
  SettingKey key;
  std::string value;
};

// Reads paths::settings_file() into a new store. Never fails.
std::shared_ptr<SettingsStore> load();
// The same for a given file (tests and tools).
std::shared_ptr<SettingsStore> load_from(const std::filesystem::path& file);

std::string get_value(const SettingsStore& store, SettingKey key);

// Writes the changes, in order, into the file under its lock. Does not touch
// any store. A value holding a line break is refused: it would add lines.
std::expected<void, common::files::FileError> save(const std::filesystem::path& file, std::span<const Change> changes);

// ---- the text rules behind load and save, for tests and tools ----

// Key-value pairs of a file text: trimmed, comments and lines without "="
// skipped, the last line of a key winning.
std::map<std::string, std::string, std::less<>> read_pairs(std::string_view text);

// The text save writes: the header for a blank text, the format marker after
// the leading comments when it is missing, then each change in place.
std::string edited_text(std::string_view text, std::span<const Change> changes);

}  // namespace avrel::core::settings
