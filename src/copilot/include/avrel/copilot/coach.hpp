#pragma once
// The instructor's handling of the pilot's name: what it may say aloud and
// show, cleaned from a setting or an account name that anyone could have typed.

#include <optional>
#include <string>
#include <string_view>

namespace avrel::copilot::coach {

// Keeps letters (Unicode Alphabetic), spaces, apostrophes, hyphens, points and
// the right single quotation mark, at most 32 characters, without white space
// at either end. None when no letter remains.
std::optional<std::string> sanitise_name(std::string_view text);

// The first word (split on Unicode white space), cleaned as above, or none.
std::optional<std::string> first_name(std::string_view name);

}  // namespace avrel::copilot::coach
