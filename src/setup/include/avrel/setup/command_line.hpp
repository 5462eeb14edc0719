#pragma once
// The entry of avrelatc-setup: prints its version, removes the plug-in from
// every X-Plane found (for scripts), or opens the window.

#include <avrel/setup/installer.hpp>

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

namespace avrel::setup::command_line {

// What the arguments ask for. Each argument is compared whole and exactly;
// unknown arguments are ignored.
struct Request {
  bool version = false;
  bool uninstall = false;
  bool post_update = false;
  bool update = false;

  friend bool operator==(const Request&, const Request&) = default;
};

Request parse(std::span<const std::string> args);

// What the command line reaches of the system; tests replace parts of it.
struct Services {
  std::function<std::vector<std::filesystem::path>()> find_roots;
  installer::RemoveFn remove;
  // Opens the window (post_update, update) and gives the exit code; the
  // program's main supplies it, since the window lives in another library.
  std::function<int(bool, bool)> open_window;
};
Services system_services();

// Runs the program for the arguments (without the program name) and gives the
// exit code.
int run(std::span<const std::string> args, std::ostream& out, std::ostream& err,
        const Services& services = system_services());

}  // namespace avrel::setup::command_line
