#pragma once
// The process environment and the system's temporary folder. Linux hands out
// bytes; Windows wide strings, read here with _wgetenv so that a profile
// folder outside the ANSI code page still names the right folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::platform::environment {

// The variable's value (UTF-8 on Windows, the bytes as they are on Linux), or
// none when it is not set. An empty value is given as it is.
std::optional<std::string> variable(std::string_view name);

// The variable's value as a path, taken as the system gives it (no
// requirement that it be valid Unicode), or none when it is not set or empty.
std::optional<std::filesystem::path> path_variable(std::string_view name);

// The system's temporary folder: GetTempPath2W where Windows offers it, else
// GetTempPathW; TMPDIR and its kin on Linux, /tmp when they name nothing.
std::filesystem::path temporary_folder();

// The process's command line, the program first, each argument as UTF-8: on
// Windows read wide (GetCommandLineW, CommandLineToArgvW), since main's argv
// is in the ANSI code page and loses every letter outside it (a profile named
// Дмитрий becomes ???????); on Linux the bytes as the program was given them.
// Empty only when the system cannot give it.
std::vector<std::string> arguments();

// Sets the variable for this process and the programs it starts from now on
// (UTF-8 on Windows); false when the system refuses it.
bool set_variable(std::string_view name, std::string_view value);

// Removes the variable for this process and the programs it starts.
void unset_variable(std::string_view name);

}  // namespace avrel::platform::environment
