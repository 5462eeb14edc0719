#pragma once
// What the fake host's log holds: the plug-in's lines compared whole.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::plugin::testing {

inline int count_lines(const std::vector<std::string>& lines, std::string_view text) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}
inline bool has_line(const std::vector<std::string>& lines, std::string_view text) { return count_lines(lines, text) > 0; }

}  // namespace avrel::plugin::testing
