#pragma once
// Constants of this build of the setup program: its own version (what
// --version prints and what the release check compares against), its name as
// people see it, and the platform name under which the release manifest lists
// its download.

#include <string_view>

namespace avrel::setup {

inline constexpr std::string_view OWN_VERSION = "2.41.0-beta";
inline constexpr std::string_view PROGRAM_NAME = "AvrelATC Setup";
inline constexpr std::string_view USER_AGENT = "AvrelATC-Setup/2.41.0-beta";

inline constexpr std::string_view PLATFORM_NAME_WINDOWS = "windows";
inline constexpr std::string_view PLATFORM_NAME_LINUX = "linux";
#ifdef _WIN32
inline constexpr std::string_view PLATFORM_NAME = PLATFORM_NAME_WINDOWS;
#else
inline constexpr std::string_view PLATFORM_NAME = PLATFORM_NAME_LINUX;
#endif

}  // namespace avrel::setup
