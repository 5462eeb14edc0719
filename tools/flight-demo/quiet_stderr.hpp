#pragma once
// The core inherits the host's standard error and writes its log there too;
// the flight prints the core's log file instead, so the stream goes to a file
// while the plug-in runs.

#include <filesystem>

// Sends standard error to `file`; what restore_stderr needs to put it back.
int quiet_stderr(const std::filesystem::path& file);
void restore_stderr(int saved);
