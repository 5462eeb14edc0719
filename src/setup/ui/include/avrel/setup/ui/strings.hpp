#pragma once
// Every word the setup window shows, looked up by key in the built-in English
// or Spanish table. Texts handed out live until the program ends.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace avrel::setup::ui {

enum class UiLanguage : std::uint8_t { En = 0, Es = 1 };

// "en" or "es".
std::string_view language_code(UiLanguage language) noexcept;

}  // namespace avrel::setup::ui

namespace avrel::setup::ui::strings {

// Key (a view into the table's text) to its text.
using Table = std::unordered_map<std::string_view, std::string>;

// Adds the KEY=text lines of one table to the map; a later key wins.
void parse_table(std::string_view table_text, Table& table);

// The text of the key in the language, else in English, else the key itself.
std::string_view text(UiLanguage language, std::string_view key);

// Whether the English table holds the key (the language is not consulted).
bool has_text(UiLanguage language, std::string_view key);

// The template with each "{}" replaced by the next argument; "{}" stays when
// the arguments run out, and extra arguments are dropped.
std::string fill(std::string_view text, std::span<const std::string_view> arguments);
std::string fill(std::string_view text, std::initializer_list<std::string_view> arguments);

// The parsed table of a language, as built in (for checks of the key set).
const Table& table(UiLanguage language);

// The embedded text of a language's table.
std::string_view embedded_text(UiLanguage language) noexcept;

}  // namespace avrel::setup::ui::strings
