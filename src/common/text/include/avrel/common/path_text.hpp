#pragma once
// A path as UTF-8 text, for error messages and log lines. path::string() is
// the wrong tool on Windows: it converts the UTF-16 name and throws for one it
// cannot convert (an unpaired surrogate, which NTFS allows; with other C++
// libraries, any name the ANSI code page cannot spell), so quoting a path
// could turn an error into a crash.

#include <filesystem>
#include <string>
#include <string_view>

namespace avrel::common::text {

// Linux: the name's bytes as they are. Windows: the UTF-16 name as UTF-8, each
// unpaired surrogate (which NTFS allows) as U+FFFD. Never throws but for
// running out of memory.
std::string path_text(const std::filesystem::path& path);

// UTF-8 text (an environment value, a line of a file, an argument) as a path:
// made from char8_t, so Windows converts it as UTF-8 and never through the
// ANSI code page, which spells a folder named Дмитрий as ???????. Linux: the
// bytes as they are. The inverse of path_text.
std::filesystem::path path_of_text(std::string_view text);

}  // namespace avrel::common::text
