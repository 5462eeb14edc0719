#include "quiet_stderr.hpp"

// The Windows plug-in starts its core without handing on the host's standard
// handles, so there is nothing to keep out of the way.
int quiet_stderr(const std::filesystem::path&) { return -1; }

void restore_stderr(int) {}
