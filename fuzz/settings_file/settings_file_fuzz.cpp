// Any bytes as a settings file: reading it never crashes, every value the
// reader yields is trimmed, and the text a save would write reads back with
// the changed value, keeps the marker and reads the same when saved again.

#include <avrel/core/link/config.hpp>
#include <avrel/ipc/settings.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace settings = avrel::core::settings;
  namespace schema = avrel::ipc::settings;
  if (size == 0) return 0;
  // The first byte picks a key; the rest is the file.
  const auto key = static_cast<schema::SettingKey>(data[0] % schema::SETTING_COUNT);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  const auto pairs = settings::read_pairs(text);
  for (const auto& [name, value] : pairs) {
    if (schema::trim_white_space(name) != name || schema::trim_white_space(value) != value) std::abort();
    if (auto k = schema::key_index(name)) (void)schema::value_is_accepted(*k, value);
  }
  (void)schema::has_format_marker(text);
  if (!schema::is_valid_utf8(text)) return 0;  // a save leaves such a file alone

  const std::string value(schema::default_value(key));
  const std::vector<settings::Change> changes = {{key, value}};
  const std::string edited = settings::edited_text(text, changes);
  if (!schema::has_format_marker(edited)) std::abort();
  const auto reread = settings::read_pairs(edited);
  const auto it = reread.find(schema::key_name(key));
  if (it == reread.end() || it->second != value) std::abort();
  // Saving again keeps every line and every pair (it may only shed stray
  // carriage returns at line ends, which the reader ignores anyway).
  const std::string again = settings::edited_text(edited, changes);
  if (settings::read_pairs(again) != reread) std::abort();
  if (std::count(again.begin(), again.end(), '\n') != std::count(edited.begin(), edited.end(), '\n')) std::abort();
  return 0;
}
