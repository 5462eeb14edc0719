/*
 * Installs the plug-in by copying the payload into a staging folder and then swapping it in with
 * renames, so that a failed swap can be undone. A version.json that parses marks a folder as the
 * plug-in's: install_plugin demands it of the payload before touching anything, and
 * uninstall_everywhere deletes only folders that have it. File errors travel up as values naming
 * the step, path and system cause, which describe_install_error turns into text. Nothing here
 * looks for a running simulator; install_plugin and uninstall_plugin rely on the caller's flag.
 */
#include "avrel/setup/installer.hpp"

#include <avrel/common/files.hpp>
#include <avrel/common/json/reader.hpp>
#include <avrel/common/paths.hpp>
#include <avrel/ipc/settings.hpp>
#include <avrel/platform/desktop.hpp>
#include <avrel/platform/environment.hpp>
#include <avrel/platform/file_io.hpp>
#include <avrel/setup/overload.hpp>
#include <avrel/setup/path_text.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

namespace avrel::setup::installer {
namespace {

namespace fs = std::filesystem;

// The step is set into "could not <step> <path>: <cause>", so it has to be a bare verb phrase such
// as "move aside".
std::unexpected<InstallError> failure(std::string_view step, const fs::path& path, std::error_code cause) {
  return std::unexpected(InstallError{FileFailure{std::string(step), path, cause}});
}

// An empty file gives an empty string rather than none.
std::optional<std::string> read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

// Follows links and is false for a missing path, which is how install_plugin tells a first install
// from an update.
bool metadata_readable(const fs::path& p) {
  std::error_code ec;
  (void)fs::status(p, ec);
  return !ec;
}

// open_folders holds the resolved paths from the top folder down to the one being copied, not
// every folder seen. A failure leaves its entries behind, so the list must not be reused after
// one.
std::expected<void, InstallError> copy_tree(const fs::path& source, const fs::path& destination,
                                            std::vector<fs::path>& open_folders) {
  std::error_code ec;
  const fs::path here = fs::canonical(source, ec);
  if (ec) return failure("read", source, ec);
  // With a/loop linking back to a, the link resolves to a, which is still open, so the copy stops
  // here instead of nesting without end.
  if (std::find(open_folders.begin(), open_folders.end(), here) != open_folders.end()) {
    return failure("read", source, std::make_error_code(std::errc::too_many_symbolic_link_levels));
  }
  open_folders.push_back(here);
  fs::create_directories(destination, ec);
  if (ec) return failure("create", destination, ec);
  fs::directory_iterator it(source, ec);
  if (ec) return failure("read", source, ec);
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return failure("read", source, ec);
    const fs::path from = it->path();
    const fs::path to = destination / from.filename();
    std::error_code st_ec;
    // An entry whose status cannot be read, such as a dangling link, goes on to copy_file, whose
    // error then ends the whole copy.
    const auto st = fs::status(from, st_ec);  // links followed
    if (!st_ec && st.type() == fs::file_type::directory) {
      if (auto sub = copy_tree(from, to, open_folders); !sub) return sub;
    } else {
      fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
      if (ec) return failure("copy", from, ec);
    }
  }
  // A failed increment can leave the iterator at its end, which skips the check inside the loop;
  // without this one a partly listed folder would pass as copied.
  if (ec) return failure("read", source, ec);
  // Closing the folder lets two sibling links to the same folder both be copied; only nesting is
  // refused.
  open_folders.pop_back();
  return {};
}

bool valid_utf8(std::string_view text) { return ipc::settings::is_valid_utf8(text); }

}  // namespace

std::string describe_install_error(const InstallError& error) {
  return std::visit(Overload{
                        [](const XPlaneRunning&) { return std::string("X-Plane is running"); },
                        [](const PayloadMissing& e) {
                          return "the installation files are missing or incomplete at " + path_text(e.payload);
                        },
                        [](const FileFailure& e) {
                          return fmt::format("could not {} {}: {}", e.step, path_text(e.path), e.cause.message());
                        },
                    },
                    error);
}

std::error_code system_rename(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  return ec;
}

fs::path plugins_folder(const fs::path& root) { return root / "Resources" / "plugins"; }
fs::path plugin_folder(const fs::path& root) { return plugins_folder(root) / PLUGIN_FOLDER_NAME; }
// Staging and previous sit beside the target so that the swap is a rename within one folder, not a
// copy between file systems.
fs::path staging_folder(const fs::path& root) { return plugins_folder(root) / STAGING_FOLDER_NAME; }
fs::path previous_folder(const fs::path& root) { return plugins_folder(root) / PREVIOUS_FOLDER_NAME; }

fs::path payload_folder() {
  if (const auto value = platform::environment::path_variable("AVREL_SETUP_PAYLOAD")) {
    const fs::path& given = *value;
    std::error_code ec;
    // The variable may name the plug-in folder or its parent: /tmp/p gives /tmp/p/AvrelATC when
    // that is a folder, otherwise /tmp/p itself, even if missing. install_plugin rejects a folder
    // without a marker.
    if (fs::is_directory(given / PLUGIN_FOLDER_NAME, ec)) return given / PLUGIN_FOLDER_NAME;
    return given;
  }
  if (const auto program = own_executable_path()) return program->parent_path() / "payload" / PLUGIN_FOLDER_NAME;
  // Relative, so it depends on the working folder.
  return fs::path("payload") / PLUGIN_FOLDER_NAME;
}

std::optional<fs::path> own_executable_path() { return platform::desktop::own_program(); }

std::expected<void, InstallError> write_setup_path(const fs::path& data_folder, const fs::path& program) {
  if (const std::error_code ec = common::files::create_private_folders(data_folder)) {
    return failure("create", data_folder, ec);
  }
  const fs::path file = data_folder / SETUP_PATH_FILE_NAME;
  if (auto written = common::files::write_atomically(file, path_text(program)); !written) {
    return failure("write", file, written.error().code);
  }
  return {};
}

std::optional<VersionMarker> parse_version_marker(std::string_view text) {
  if (!valid_utf8(text)) return std::nullopt;
  common::json::Reader r(text);
  if (!r.begin_object()) return std::nullopt;
  VersionMarker marker;
  // Kept apart from the text because an empty version string is accepted, while a missing one is
  // not.
  bool has_version = false;
  std::set<std::string, std::less<>> names;
  std::string key;
  while (true) {
    const auto more = r.next_key(key);
    if (!more) return std::nullopt;
    if (!*more) break;
    // Skipped members count too: {"version":"1","a":1,"a":2} gives none.
    if (!names.insert(key).second) return std::nullopt;
    if (key == "version" || key == "display") {
      auto value = r.string();
      if (!value) return std::nullopt;
      if (key == "version") {
        marker.version = std::move(*value);
        has_version = true;
      } else {
        marker.display = std::move(*value);
      }
    } else if (!r.skip()) {
      return std::nullopt;
    }
  }
  if (!r.finish() || !has_version) return std::nullopt;
  return marker;
}

std::optional<VersionMarker> read_version_marker(const fs::path& folder) {
  const auto text = read_file(folder / MARKER_FILE_NAME);
  if (!text) return std::nullopt;
  return parse_version_marker(*text);
}

PluginState installed_plugin_state(const fs::path& root) {
  const fs::path folder = plugin_folder(root);
  std::error_code ec;
  const auto st = fs::status(folder, ec);
  // A plain file in the folder's place, or a status that cannot be read, also counts as not
  // installed.
  if (ec || st.type() != fs::file_type::directory) return NotInstalled{};
  if (auto marker = read_version_marker(folder)) return *marker;
  return UnknownContent{};
}

// Merges into an existing destination: files of the same name are overwritten, others stay. A
// failure leaves what was copied so far.
std::expected<void, InstallError> copy_folder(const fs::path& source, const fs::path& destination) {
  std::vector<fs::path> open_folders;
  return copy_tree(source, destination, open_folders);
}

// A plug-in folder the pilot linked from elsewhere goes as the link: the
// files of its target stay.
std::expected<void, InstallError> remove_path(const fs::path& path) {
  if (auto err = platform::file_io::remove_tree(path)) return failure("remove", path, err);
  return {};
}

std::expected<void, InstallError> install_plugin(const fs::path& root, const fs::path& payload, bool xplane_running,
                                                 const RenameFn& rename) {
  if (xplane_running) return std::unexpected(InstallError{XPlaneRunning{}});
  if (!read_version_marker(payload)) return std::unexpected(InstallError{PayloadMissing{payload}});
  std::error_code ec;
  fs::create_directories(plugins_folder(root), ec);
  if (ec) return failure("create", plugins_folder(root), ec);
  const fs::path staging = staging_folder(root);
  const fs::path previous = previous_folder(root);
  const fs::path target = plugin_folder(root);
  // Files left by an interrupted install would otherwise mix with the new ones and be moved into
  // place with them.
  if (auto removed = remove_path(staging); !removed) return removed;
  if (auto copied = copy_folder(payload, staging); !copied) return copied;
  // A rename cannot replace a folder that has content, so the name must be free. Clearing it only
  // after the copy succeeded matters when an earlier run stopped between its two renames: previous
  // may then be the sole old copy.
  if (auto removed = remove_path(previous); !removed) return removed;
  bool moved_aside = false;
  if (metadata_readable(target)) {
    if (auto err = rename(target, previous)) return failure("move aside", target, err);
    moved_aside = true;
  }
  if (auto err = rename(staging, target)) {
    // The outcome of moving back is dropped, and the caller gets the error that stopped the
    // install. Staging stays until the next install clears it.
    if (moved_aside) (void)rename(previous, target);
    return failure("move into place", target, err);
  }
  // A leftover previous folder is cleared by the next install.
  if (moved_aside) (void)remove_path(previous);
  return {};
}

// Needs no marker, unlike uninstall_everywhere: whatever has the plug-in folder's name is removed.
std::expected<void, InstallError> uninstall_plugin(const fs::path& root, bool xplane_running) {
  if (xplane_running) return std::unexpected(InstallError{XPlaneRunning{}});
  return remove_path(plugin_folder(root));
}

std::expected<void, InstallError> remove_data_folder() { return remove_path(common::paths::data_dir()); }

// One failure does not stop the remaining roots. `remove` is given the plug-in folder, not the
// root.
UninstallReport uninstall_everywhere(const std::vector<fs::path>& roots, const RemoveFn& remove) {
  UninstallReport report;
  for (const fs::path& root : roots) {
    const fs::path folder = plugin_folder(root);
    // Skipped folders appear in neither list of the report.
    if (!read_version_marker(folder)) continue;
    if (auto removed = remove(folder); removed) {
      report.removed.push_back(folder);
    } else {
      const auto& error = removed.error();
      const auto* file = std::get_if<FileFailure>(&error);
      // The folder is already beside the text, so a file failure contributes just the system's
      // message.
      report.failed.emplace_back(folder, file ? file->cause.message() : describe_install_error(error));
    }
  }
  return report;
}

}  // namespace avrel::setup::installer
