#pragma once
// The plug-in's file and folder calls: the per-user folder its run files live
// in, and the few file operations the host helpers need. Paths are UTF-8 here;
// the Windows side converts each to UTF-16 before it calls the system.

#include <cstdio>
#include <ctime>
#include <string>

namespace avrel::plugin::platform {

#ifdef _WIN32
inline constexpr char PATH_SEPARATOR = '\\';
#else
inline constexpr char PATH_SEPARATOR = '/';
#endif

// The user's application-data folder, the run folder's parent (trailing
// separators possible); never empty.
std::string user_data_folder();

// Creates the folder and its missing parents; true too when it, or a file of
// that name, exists already. False for an empty path.
bool ensure_folder(const std::string& path);
// Exists and is not a folder.
bool is_file(const std::string& path);
void delete_file(const std::string& path);
// The bytes up to the first line feed (or the end); empty when unreadable.
std::string read_first_line(const std::string& path);
// Opens the file for appending in text mode; nullptr when it cannot be.
std::FILE* open_for_append(const std::string& path);
// The calendar time of t in UTC.
std::tm utc_time(std::time_t t);

}  // namespace avrel::plugin::platform

namespace avrel::plugin::platform {

// The environment variable's value (UTF-8); nothing when it is not set.
bool environment_variable(const char* name, std::string& value);

}  // namespace avrel::plugin::platform
