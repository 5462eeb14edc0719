#pragma once
// Programs started for the desktop, never through a shell: every argument
// reaches the program as given. Linux forks and execs; Windows builds one
// command line that the program's own start-up splits back into the same
// arguments.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace avrel::platform::desktop {

// How a detached program is started on Windows; Linux starts each the same way
// (a session of its own, left to init).
enum class Launch {
  plain,           // default creation flags (a program with a window of its own)
  no_window,       // CREATE_NO_WINDOW: a helper that must not flash a console
  detached_group,  // DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, standard handles inherited
};

// Starts a program without waiting for it, the arguments given one by one (UTF-8
// on Windows); an empty working folder keeps ours. A program given as a bare
// name is looked up the system's way (PATH here, the system folders there).
// Handles are released at once. The error is the one of the start itself.
std::expected<void, std::error_code> start_detached(const std::filesystem::path& program,
                                                    std::span<const std::string> args,
                                                    const std::filesystem::path& working_folder = {},
                                                    Launch how = Launch::plain);

// Runs a program without a window, waits for it and gives what it wrote to its
// standard output, at most `limit` bytes (the rest is read and dropped). The
// exit status is not looked at; a program that cannot be started is an error.
std::expected<std::string, std::error_code> output_of(const std::filesystem::path& program,
                                                      std::span<const std::string> args, std::size_t limit);

// A program of the system's own, by its whole path, so that a file of that
// name beside this program or in the folder it was started from never runs in
// its place: on Windows in the system folder (GetSystemDirectoryW: tasklist,
// rundll32), or with `windows_folder` in the Windows folder itself
// (GetWindowsDirectoryW: explorer). Linux: the bare name, found on PATH.
std::filesystem::path system_program(std::string_view name, bool windows_folder = false);

// The Windows command line for a program and its arguments, each quoted so
// that the usual splitting gives it back whole (backslashes before a quote
// doubled, a quote escaped, an empty argument as "").
std::string command_line(const std::string& program, std::span<const std::string> args);

// The running program's own file, links resolved; none when the system will not say.
std::optional<std::filesystem::path> own_program();

// The user's first preferred UI language as the system writes it ("es-AR",
// "es_AR.UTF-8"), or none.
std::optional<std::string> preferred_ui_language();

// Lets the user pick a folder with the desktop's dialog; none when cancelled
// or when there is no dialog to show.
std::optional<std::filesystem::path> pick_folder();

// A window program on Windows has no console of its own: when its standard
// output is not redirected and it was started from a console, its lines go to
// that console. Nothing to do on Linux.
void use_parent_console();

}  // namespace avrel::platform::desktop
