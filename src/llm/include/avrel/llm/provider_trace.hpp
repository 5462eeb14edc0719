#pragma once
// The switchable exchange trace: AVREL_TRACE names the trace categories that
// are on (read once per process, default "llm,sim,net"); each language-model
// exchange that produced an answer text is logged as one line.

#include <string>
#include <string_view>

namespace avrel::llm::trace {

inline constexpr std::string_view kDefaultSwitch = "llm,sim,net";

// The process's switch text.
const std::string& switch_text();
// Whether `switch_value` turns `category` on: "off" and "all" only as the
// whole value; otherwise comma-separated items, trimmed, compared exactly.
bool category_in(std::string_view switch_value, std::string_view category);
bool category_enabled(std::string_view category);
// Each line feed and carriage return becomes " ⏎ ".
std::string flatten_lines(std::string_view text);
void log_exchange(std::string_view kind, std::string_view model, std::string_view asked, std::string_view answered);

}  // namespace avrel::llm::trace
