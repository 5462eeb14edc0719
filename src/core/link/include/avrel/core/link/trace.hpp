#pragma once
// Trace categories switched on by AVREL_TRACE: "all" enables every category,
// "off" none, any other value is a comma-separated list of category names.

#include <string_view>

namespace avrel::core::trace {

// Whether the value of AVREL_TRACE enables the category; names are compared
// after trimming white space.
bool enables(std::string_view value, std::string_view category);

// The same for the process's AVREL_TRACE, read once at the first use; unset
// enables nothing.
bool category_enabled(std::string_view category);

}  // namespace avrel::core::trace
