#pragma once
// The log target every world-data module writes under.

#include <string_view>

namespace avrel::world {

inline constexpr std::string_view LOG_TARGET = "avrel::world";

}  // namespace avrel::world
