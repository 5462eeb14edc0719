#pragma once
// The instructor's handling of the pilot's name (what it may say aloud and
// show, from a setting or an account name that anyone could have typed) and
// the system prompt of its language model.

#include <optional>
#include <string>
#include <string_view>

#include <avrel/copilot/type_notes.hpp>

namespace avrel::copilot::coach {

struct CoachState;

// The words joined by single spaces; none when that is empty, longer than 32
// characters, holds anything but letters (ASCII, or alphabetic from U+00AA),
// spaces, ' - . and U+2019, or holds no letter. Nothing is stripped: a name
// with a refused character is refused whole.
std::optional<std::string> sanitise_name(std::string_view text);

// The first word (split on Unicode white space), none when it holds "@",
// without non-letters at its ends, sanitised; a word without any upper-case
// letter gets its first letter upper-cased.
std::optional<std::string> first_name(std::string_view name);

// The configured name when it sanitises, else the first name of the fallback
// (the EFB account's name) when there is one.
std::optional<std::string> pilot_name(std::string_view configured, std::optional<std::string_view> fallback);

// The instructor model's system prompt; `spanish` changes only its LANGUAGE
// paragraph. A pilot name that does not sanitise gives no THE PILOT paragraph.
std::string system_prompt(bool spanish, std::string_view aircraft_type, facts::TypeKnowledgeTier tier,
                          std::optional<std::string_view> pilot);

// The same in the language of the state's loaded texts.
std::string system_prompt_in_language(const CoachState& state, std::string_view aircraft_type,
                                      facts::TypeKnowledgeTier tier, std::optional<std::string_view> pilot);

}  // namespace avrel::copilot::coach
