#pragma once
// Puts the plug-in's files into an X-Plane installation as
// Resources/plugins/AvrelATC, updates, repairs and removes that folder, and
// records where the setup program lives (setup-path) so the plug-in can open
// it. An install never leaves X-Plane without a plug-in folder when it can
// avoid it: the new files are assembled beside it, the old folder is moved
// aside and moved back when the new one cannot take its place.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

namespace avrel::setup::installer {

inline constexpr std::string_view PLUGIN_FOLDER_NAME = "AvrelATC";
inline constexpr std::string_view STAGING_FOLDER_NAME = ".avrelatc-setup-staging";
inline constexpr std::string_view PREVIOUS_FOLDER_NAME = ".avrelatc-setup-previous";
inline constexpr std::string_view MARKER_FILE_NAME = "version.json";
inline constexpr std::string_view SETUP_PATH_FILE_NAME = "setup-path";

struct VersionMarker {
  std::string version;
  std::optional<std::string> display;

  friend bool operator==(const VersionMarker&, const VersionMarker&) = default;
};

struct NotInstalled {
  friend bool operator==(const NotInstalled&, const NotInstalled&) = default;
};
struct UnknownContent {
  friend bool operator==(const UnknownContent&, const UnknownContent&) = default;
};
using PluginState = std::variant<NotInstalled, UnknownContent, VersionMarker>;

struct XPlaneRunning {};
struct PayloadMissing {
  std::filesystem::path payload;
};
struct FileFailure {
  std::string step;  // "create", "write", "remove", "move aside", "move into place", "copy", "read"
  std::filesystem::path path;
  std::error_code cause;
};
using InstallError = std::variant<XPlaneRunning, PayloadMissing, FileFailure>;

std::string describe_install_error(const InstallError& error);

struct UninstallReport {
  std::vector<std::filesystem::path> removed;
  std::vector<std::pair<std::filesystem::path, std::string>> failed;  // folder, the error's text
};

// The one file-system step an install may want replaced in a test.
using RenameFn = std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>;
std::error_code system_rename(const std::filesystem::path& from, const std::filesystem::path& to);

std::filesystem::path plugins_folder(const std::filesystem::path& root);
std::filesystem::path plugin_folder(const std::filesystem::path& root);
std::filesystem::path staging_folder(const std::filesystem::path& root);
std::filesystem::path previous_folder(const std::filesystem::path& root);

// AVREL_SETUP_PAYLOAD (joined with AvrelATC when that folder exists), else
// payload/AvrelATC beside the program.
std::filesystem::path payload_folder();
// This program's resolved path; none when the system cannot tell.
std::optional<std::filesystem::path> own_executable_path();
std::expected<void, InstallError> write_setup_path(const std::filesystem::path& data_folder,
                                                   const std::filesystem::path& program);

// The marker of a version.json text: an object with a text `version` and an
// optional text `display`; other members ignored; a member named twice, bad
// UTF-8 or any other shape gives none.
std::optional<VersionMarker> parse_version_marker(std::string_view text);
std::optional<VersionMarker> read_version_marker(const std::filesystem::path& folder);
PluginState installed_plugin_state(const std::filesystem::path& root);

std::expected<void, InstallError> install_plugin(const std::filesystem::path& root,
                                                 const std::filesystem::path& payload, bool xplane_running,
                                                 const RenameFn& rename = system_rename);
// Copies a tree, following links (a link to a folder becomes a folder). A
// link back into a folder being copied fails rather than recursing forever.
std::expected<void, InstallError> copy_folder(const std::filesystem::path& source,
                                              const std::filesystem::path& destination);
// Removes a folder tree or a single entry; links are removed as links, never
// followed. A path that is not there is success.
std::expected<void, InstallError> remove_path(const std::filesystem::path& path);
std::expected<void, InstallError> uninstall_plugin(const std::filesystem::path& root, bool xplane_running);
std::expected<void, InstallError> remove_data_folder();
using RemoveFn = std::function<std::expected<void, InstallError>(const std::filesystem::path&)>;
UninstallReport uninstall_everywhere(const std::vector<std::filesystem::path>& roots, const RemoveFn& remove = remove_path);

}  // namespace avrel::setup::installer
