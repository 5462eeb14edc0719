#pragma once
// Single yes-or-no questions on one transcript: for the turn pipeline (did the
// pilot ask for a repeat, for the QNH alone?) and for the manoeuvre drills (is
// the manoeuvre abandoned, which step is reported, is the pilot ready, is the
// next manoeuvre asked for?).

#include <avrel/llm/tokens_transmission.hpp>

#include <optional>
#include <string_view>

namespace avrel::llm::rules {

bool asks_say_again(std::string_view transcript);
bool asks_repeat_words(const TokenList& tokens) noexcept;
bool asks_qnh_only(std::string_view transcript);
// "information" / "informacion" not followed by an ATIS letter.
bool names_atis_information(const TokenList& tokens) noexcept;
bool says_plain_ready(std::string_view transcript);
// "holdEntered", "lapsComplete", "complete", "established" or "level".
std::optional<std::string_view> manoeuvre_report_in(std::string_view transcript);
std::optional<std::string_view> manoeuvre_report(const TokenList& tokens, std::string_view transcript) noexcept;
bool says_abandon_manoeuvre(std::string_view transcript);
bool asks_next_manoeuvre(std::string_view transcript);

}  // namespace avrel::llm::rules
