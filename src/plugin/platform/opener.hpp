#pragma once
// Opening the setup program from inside X-Plane, detached from the simulator.

#include <optional>
#include <string>

namespace avrel::plugin::platform {

// Opens the program at `path`, with the one argument --update when asked.
// Nothing on success; else the call and its result for the log, e.g.
// "ShellExecute 2". Runs on the opener's own thread.
std::optional<std::string> open_program(const std::string& path, bool update);
// Collects programs opened earlier that have ended (where the system asks for it).
void reap_opened();

}  // namespace avrel::plugin::platform
