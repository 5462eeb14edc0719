/*
 * Reads the settings file into an in-memory store at start and writes single changes back into the
 * file's text. Loading tolerates failure: load_from picks a value for every known key whatever
 * state the file is in, and may call save itself to upgrade an older file. Saving is strict: save
 * rereads the file under the lock, runs it through edited_text and replaces it, or returns an
 * error. The store's mutex covers its values only, while the file is guarded by its own lock.
 */
#include "avrel/core/link/config.hpp"

#include <avrel/common/log.hpp>
#include <avrel/common/paths.hpp>
#include <avrel/common/settings_file.hpp>
#include <avrel/common/path_text.hpp>
#include <avrel/platform/environment.hpp>

#include <fmt/format.h>

#include <cstdlib>
#include <system_error>

namespace avrel::core::settings {
namespace {

namespace schema = ipc::settings;
namespace files = common::files;
namespace logging = common::logging;
namespace settings_file = common::settings_file;

constexpr std::string_view TARGET = "AvrelCore::config";

// The file's bytes; none when it does not exist; an error for any other failure.
std::expected<std::optional<std::string>, files::FileError> read_file(const std::filesystem::path& path) {
  auto text = files::read_whole_file(path);
  if (!text) {
    const std::error_code code = text.error();
    // A path whose parent is a plain file counts as a missing file too, so callers see an empty
    // optional, not an error.
    if (code == std::errc::no_such_file_or_directory || code == std::errc::not_a_directory) {
      return std::optional<std::string>{};
    }
    return std::unexpected(files::FileError{code, fmt::format("could not read {}: {}.", common::text::path_text(path), code.message())});
  }
  return std::optional<std::string>(std::move(*text));
}

std::optional<std::string> env_value(SettingKey key) {
  auto value = platform::environment::variable(schema::env_var(key));
  if (!value || !schema::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

}  // namespace

// Returns a copy made under the mutex, so a later set_value on another thread cannot change the
// string the caller holds.
std::string SettingsStore::value(SettingKey key) const {
  std::lock_guard lock(mutex_);
  if (auto it = values_.find(key); it != values_.end()) return it->second;
  return std::string(schema::default_value(key));
}

void SettingsStore::set_value(SettingKey key, std::string value) {
  std::lock_guard lock(mutex_);
  values_[key] = std::move(value);
}

std::string get_value(const SettingsStore& store, SettingKey key) { return store.value(key); }

std::map<std::string, std::string, std::less<>> read_pairs(std::string_view text) {
  std::map<std::string, std::string, std::less<>> pairs;
  for (const std::string_view line : settings_file::split_lines(text)) {
    if (const auto name = settings_file::line_key(line)) {
      // Overwriting, not inserting, lets a later line win: "a=1" followed by "a=2" yields "2".
      pairs.insert_or_assign(std::string(*name), std::string(settings_file::line_value(line)));
    }
  }
  return pairs;
}

std::string edited_text(std::string_view text, std::span<const Change> changes) {
  std::vector<std::string> lines;
  // A text of nothing but white space is replaced by the header, so its blank lines are not kept.
  if (schema::trim_white_space(text).empty()) {
    for (const std::string_view line : settings_file::split_lines(FILE_HEADER)) lines.emplace_back(line);
  } else {
    for (const std::string_view line : settings_file::split_lines(text)) lines.emplace_back(line);
  }
  // The same place the setup program gives a missing marker: the last line,
  // so that both writers turn one file into the same bytes.
  settings_file::append_marker_if_missing(lines);
  for (const Change& change : changes) settings_file::put_line(lines, schema::key_name(change.key), change.value);
  return settings_file::join_lines(lines);
}

std::expected<void, files::FileError> save(const std::filesystem::path& file, std::span<const Change> changes) {
  // All values are checked before the lock is taken, so one bad value rejects the whole batch and
  // leaves the file untouched.
  for (const Change& change : changes) {
    if (change.value.find_first_of("\r\n") != std::string::npos) {
      return std::unexpected(files::FileError{std::make_error_code(std::errc::invalid_argument),
                                              fmt::format("the value for {} holds a line break and cannot be saved.",
                                                          schema::key_name(change.key))});
    }
  }
  // Must come before the read and last until the write is done; otherwise another writer's edit
  // made in between would be overwritten.
  auto lock = files::lock_exclusive(file);
  if (!lock) return std::unexpected(std::move(lock.error()));
  auto text = read_file(file);
  if (!text) return std::unexpected(std::move(text.error()));
  const std::string current = text->value_or(std::string{});
  if (!schema::is_valid_utf8(current)) {
    // Rewriting bytes we cannot read as text could lose what the pilot wrote.
    return std::unexpected(files::FileError{std::make_error_code(std::errc::illegal_byte_sequence),
                                            fmt::format("{} is not UTF-8 text and was left as it is.", common::text::path_text(file))});
  }
  return files::write_atomically(file, edited_text(current, changes));
}

std::shared_ptr<SettingsStore> load() { return load_from(common::paths::settings_file()); }

std::shared_ptr<SettingsStore> load_from(const std::filesystem::path& file) {
  std::optional<std::string> text;
  // An unreadable, missing or non-UTF-8 file leaves text empty, which also keeps earlier_format
  // false, so such a file is not written to here.
  if (auto read = read_file(file); read && *read && schema::is_valid_utf8(**read)) text = std::move(*read);
  const bool earlier_format = text && !schema::has_format_marker(*text);
  const auto pairs = text ? read_pairs(*text) : std::map<std::string, std::string, std::less<>>{};

  std::map<SettingKey, std::string> values;
  std::vector<Change> migrated;
  for (const schema::KeyInfo& info : schema::all_keys()) {
    std::optional<std::string> candidate;
    if (auto it = pairs.find(info.name); it != pairs.end()) {
      candidate = it->second;
      if (earlier_format) {
        if (auto replacement = schema::migrated_value(info.key, it->second)) {
          logging::info(TARGET, "settings file from an earlier build: migrated to the new default",
                        {{"channel", "session"}, {"setting", info.name}, {"from", it->second}, {"to", *replacement}});
          migrated.push_back(Change{info.key, *replacement});
          candidate = std::move(replacement);
        }
      }
    } else {
      // The environment counts only when the file has no line for the key; a line with a rejected
      // value falls to the default instead.
      candidate = env_value(info.key);
    }
    std::string value = candidate && schema::value_is_accepted(info.key, *candidate)
                            ? std::move(*candidate)
                            : std::string(info.default_value);
    // Runs after the choice above, so "off" becomes "stats" from any source. It is not added to
    // migrated, so the file keeps its "off".
    if (info.key == SettingKey::efb_sync && value == "off") value = "stats";
    values.emplace(info.key, std::move(value));
  }

  if (earlier_format) {
    // Saves even when migrated is empty, because edited_text also adds the format marker. If this
    // fails, the file stays unmarked and the next start migrates again.
    if (auto saved = save(file, migrated); !saved) {
      logging::warn(TARGET, "could not save the migrated settings — they apply to this session only",
                    {{"channel", "session"}, {"error", saved.error().text}, {"path", common::text::path_text(file)}});
    }
  }
  return std::make_shared<SettingsStore>(file, std::move(values));
}

}  // namespace avrel::core::settings
