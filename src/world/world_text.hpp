#pragma once
// Small text rules shared by the world-data modules.

#include <string>
#include <string_view>

namespace avrel::world::text {

// Without leading and trailing Unicode white space (UTF-8).
std::string_view trim(std::string_view s) noexcept;
std::string ascii_upper(std::string_view s);
std::string ascii_lower(std::string_view s);
// Trimmed and ASCII upper-cased: the form an ident is filed under.
inline std::string key_of(std::string_view ident) { return ascii_upper(trim(ident)); }
bool is_ascii_alnum(char c) noexcept;
bool is_ascii_space(char c) noexcept;

}  // namespace avrel::world::text
