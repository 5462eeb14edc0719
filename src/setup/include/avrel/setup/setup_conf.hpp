#pragma once
// The setup program's own choices, kept in setup.conf in the per-user data
// folder and never read by the core: the window's language, the chosen
// X-Plane folder, whether to close on launch, and the update put off.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace avrel::setup::setup_conf {

struct UpdateLater {
  std::string version;  // as written, a leading "v" included
  std::uint64_t day = 0;

  friend bool operator==(const UpdateLater&, const UpdateLater&) = default;
};

struct SetupConf {
  std::optional<std::string> ui_language;  // "en" or "es"
  std::optional<std::filesystem::path> xplane_root;
  bool close_on_launch = false;
  std::optional<UpdateLater> update_later;

  friend bool operator==(const SetupConf&, const SetupConf&) = default;
};

std::filesystem::path path();
SetupConf parse(std::string_view text);
// Any read failure gives the absent values.
SetupConf load(const std::filesystem::path& file);
std::string render(const SetupConf& conf);
// Creates the folder, then writes the whole text over the file.
std::expected<void, std::error_code> save(const SetupConf& conf, const std::filesystem::path& file);

// Whole days since 1970-01-01 UTC; 0 before that.
std::uint64_t day_number(std::chrono::system_clock::time_point now);

}  // namespace avrel::setup::setup_conf
