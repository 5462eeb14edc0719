#pragma once
// The number forms of the FACTS block, shared by the fact sheet and the
// manoeuvre numbers. Whole forms go through an integer, so no "-0".

#include <cstdint>
#include <string>

namespace avrel::copilot::facts::forms {

std::int64_t rounded(double v) noexcept;  // nearest, halves away from zero
std::string whole(double v);
std::string one_decimal(double v);
std::string two_decimals(double v);
std::string angle3(double v);  // rounded, into 0..359, three digits
std::string distance(double v);
std::string signed_whole(double v);
std::string integer(std::int64_t v);
std::string integer3(std::uint64_t v);
std::string padded_whole(double v);  // halves to even, not wrapped
std::string code4(std::int64_t v);
std::string frequency(std::uint32_t khz);  // 118300 gives 118.300
std::string plain(double v);               // shortest text that reads back the same

}  // namespace avrel::copilot::facts::forms
