#pragma once
// The vocabulary of the instructor's coaching during a transit run: which
// phrase key coaches a step, which slots each coaching key takes, which key
// briefs a training manoeuvre or coaches a takeoff or landing technique, and
// the filling of a phrase's {name} placeholders. Types, kinds, manoeuvres and
// techniques are the camel-case texts of the EFB's transit-plan records; every
// comparison is exact and on the whole text.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace avrel::copilot::transit {

// The key that coaches a step's instruction of this type and kind ("approach", "ils").
std::optional<std::string_view> coach_phrase_for_step(std::string_view type, std::string_view kind) noexcept;

// The slot names of a coaching key, in order; none for a key not in the table.
std::optional<std::span<const std::string_view>> coach_phrase_by_key(std::string_view key) noexcept;

// The key that briefs a manoeuvre kind ("steepTurn").
std::optional<std::string_view> manoeuvre_brief_phrase(std::string_view kind) noexcept;

// The key that coaches a technique ("shortField") on takeoff or on landing.
std::optional<std::string_view> technique_phrase(std::string_view technique, bool takeoff) noexcept;

// The slots of a run's own line ("transit-started") or of a piece other
// lines are made of ("transit-left"); none for any other key.
std::optional<std::span<const std::string_view>> run_line_slots(std::string_view key) noexcept;

// Every coaching key, in table order.
std::vector<std::string_view> coaching_keys();
// Every phrase key of this vocabulary: coaching, run lines, manoeuvre briefs, techniques.
std::vector<std::string_view> phrase_keys();

// Each {name} whose name is among the pairs (the first such pair) is replaced
// by its value; another name, and a brace without its closing brace, stay as
// written. Inserted values are not scanned again.
std::string fill_placeholders(std::string_view text,
                              std::span<const std::pair<std::string_view, std::string_view>> values);

}  // namespace avrel::copilot::transit
