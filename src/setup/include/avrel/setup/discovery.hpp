#pragma once
// Finding X-Plane 12 installations without asking, telling whether a folder is
// one, whether the simulator runs, and starting it. Discovery never fails:
// unreadable files and folders only make candidates drop out.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace avrel::setup::discovery {

// USERPROFILE, else HOME (each when set and not empty); none otherwise.
std::optional<std::filesystem::path> home_folder();

// The folders of an install-list text: lines trimmed, empty lines skipped,
// trailing separators dropped (a drive root keeps its own; a line of
// separators only stays whole), repeats of an earlier folder skipped.
std::vector<std::filesystem::path> split_install_list(std::string_view text);

// X-Plane's own list of installations: ~/.x-plane/x-plane_install_12.txt
// here; LOCALAPPDATA/x-plane_install_12.txt on Windows. None without a home.
std::optional<std::filesystem::path> install_list_file();

// Every place an installation may be, in the order they are tried: the
// install list's lines, then the fixed places under the home folder and the
// Steam library.
std::vector<std::filesystem::path> candidate_roots();

// `Resources` is a folder (through links) and one of X-Plane.app, X-Plane.exe,
// X-Plane-x86_64 exists.
bool is_xplane_root(const std::filesystem::path& folder);

// The candidates that are roots, in order, each folder once (compared by
// their resolved form, kept as first written).
std::vector<std::filesystem::path> find_xplane_roots();
std::vector<std::filesystem::path> keep_roots(const std::vector<std::filesystem::path>& candidates);

// Whether a simulator process runs: from /proc here; on Windows from
// `tasklist /FI "IMAGENAME eq X-Plane.exe" /FO CSV /NH`, run without a console
// window. A process list that cannot be had answers true, so nothing is
// replaced under a simulator that might be running. tasklist is the system
// folder's (platform::desktop::system_program); a test names its own.
bool is_xplane_running();
bool is_xplane_running(const std::filesystem::path& task_list);

// The Linux answer from the process table under proc_root.
bool running_in_process_table(const std::filesystem::path& proc_root);

// Whether tasklist's CSV output names X-Plane.exe as a whole field, in any
// letter case; only that much of its output is read.
bool task_list_shows_xplane(std::string_view output);
inline constexpr std::size_t TASK_LIST_LIMIT = 1 << 20;

// The simulator's program inside a root on this platform.
std::filesystem::path xplane_program(const std::filesystem::path& root);

// Starts the simulator with the root as its working folder; does not wait.
std::expected<void, std::error_code> start_xplane(const std::filesystem::path& root);

}  // namespace avrel::setup::discovery
