#pragma once
// UTF-8, the plug-in's own text, to and from UTF-16, Windows' text. Every path
// handed to Windows goes through to_wide first. Windows only: Linux hands its
// UTF-8 paths to the system as they are.

#ifdef _WIN32
#include <string>
#include <string_view>

namespace avrel::plugin::platform {

// Empty input, input too long for the system's counts, or a failed conversion: empty.
std::wstring to_wide(std::string_view text);
std::string to_utf8(std::wstring_view text);

}  // namespace avrel::plugin::platform
#endif
