#pragma once
// Loading the plug-in file into the fake host: dlopen on Linux, LoadLibraryW
// (the path as UTF-16) on Windows.

#include <string>

namespace avrel::fake_xplane {

// The loaded module, or nullptr with the system's reason in `error`.
void* open_module(const std::string& path, std::string& error);
void* module_symbol(void* module, const char* name);
void close_module(void* module);

}  // namespace avrel::fake_xplane
