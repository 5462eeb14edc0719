#pragma once
// Where the core's environment values come from: the process's own variables
// and path, or a table a test gives. Every room reads its variables through it.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace avrel::core::main {

// Where the values come from; tests give their own. A variable whose value is
// not valid UTF-8 counts as unset everywhere.
struct Environment {
  // The raw value of a variable; none when unset.
  std::function<std::optional<std::string>(std::string_view)> lookup;
  // The running program's own path; none when it cannot be told.
  std::optional<std::filesystem::path> program_path;
  // The data folder's "sessions" folder.
  std::filesystem::path default_sessions_dir;

  // The process's own environment, /proc/self/exe and paths::sessions_dir().
  static Environment process();
  // The variable's value when set and valid UTF-8.
  std::optional<std::string> text(std::string_view name) const;
};

}  // namespace avrel::core::main
