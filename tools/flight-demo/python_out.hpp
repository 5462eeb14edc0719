#pragma once
// The flights that ask their stand-ins over HTTP do it through short python3
// scripts (python3 is the pilot's voice and the stand-ins' language already).

#include <optional>
#include <string>
#include <vector>

// Whether this build can start python3: the Windows one runs under Wine,
// where a Windows program cannot start a Linux one.
bool can_run_python();

// A short python3 script run with its arguments; what it printed, or nothing
// when it failed. Neither the script nor the arguments hold a single quote:
// they are the demo's own.
std::optional<std::string> python_out(const std::string& script, const std::vector<std::string>& args);
