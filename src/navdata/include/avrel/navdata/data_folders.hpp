#pragma once

// Turns the simulator's root folder into file paths: which copy of a
// navigation data file to read (Custom Data before the default data), the
// procedure file of an aerodrome, and the apt.dat files in scenery order.

#include <avrel/navdata/io.hpp>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::navdata {

inline constexpr std::string_view GLOBAL_AIRPORTS_LABEL = "*GLOBAL_AIRPORTS*";

struct ResolvedFile {
  std::filesystem::path path;
  bool from_default = false;  // false: under Custom Data; true: under Resources/default data
};

struct SceneryEntry {
  std::string label;
  std::optional<std::filesystem::path> apt_dat;
  bool is_global = false;
  bool disabled = false;
};

// Existing and a file (links followed); any error while asking counts as no.
bool regular_file_exists(const std::filesystem::path& path) noexcept;

// `relative` is given from a data folder, such as "earth_nav.dat" or "airspaces/airspace.txt".
std::optional<ResolvedFile> resolve_data_file(const std::filesystem::path& root, std::string_view relative);

// "CIFP/<IDENT>.dat". The ident comes from third-party scenery, so anything
// but ASCII letters and digits means no procedures rather than a path.
std::optional<ResolvedFile> resolve_cifp_file(const std::filesystem::path& root, std::string_view ident);

// The global airports file (and the older default location used when it is absent).
std::optional<std::filesystem::path> global_airports_file(const std::filesystem::path& root);

// The scenery list in ini order, highest priority first; the global entry is
// appended when the ini has none. A missing ini gives the global entry alone,
// and so does one that cannot be taken (larger than 16 MiB, a folder, a FIFO,
// unreadable), after a warning that says why: a damaged list costs only itself.
std::expected<std::vector<SceneryEntry>, IoError> apt_dat_files(const std::filesystem::path& root);

}  // namespace avrel::navdata
