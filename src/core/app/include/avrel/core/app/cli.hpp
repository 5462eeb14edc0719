#pragma once
// AvrelCore's command line and whole process life: logging, the panic hook,
// the arguments and the token file, the runtime, the main run and the exit code.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <avrel/core/app/main_run.hpp>

namespace avrel::core::cli {

inline constexpr std::string_view USAGE = "usage: AvrelCore --socket <path> --token-file <path>";

struct CommandLine {
  bool version = false;
  std::optional<std::string> socket;
  std::optional<std::string> token_file;
  std::vector<std::string> unrecognised;
};

// Reads the arguments after the program path: a value is the next argument
// taken verbatim (even when it starts with two dashes), a repeated option
// replaces the earlier value, "--version" wins from anywhere.
CommandLine parse(std::span<const std::string_view> args);

// "AvrelCore 2.41.0-beta (protocol v24)".
std::string version_line();

// The token file's whole content as UTF-8, trimmed of Unicode white space.
std::expected<std::string, StartupError> read_token(const std::filesystem::path& path);

// The process: 0 after --version or an orderly end, 1 when the runtime or the
// listener fails, 2 for a bad command line or token file. The arguments are
// the whole command line as UTF-8, the program first
// (platform::environment::arguments).
int process_main(std::span<const std::string> arguments);

}  // namespace avrel::core::cli
