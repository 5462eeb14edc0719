#pragma once
// Numbers as text, by two rules:
// - record text: what records, lenient text fields and cache writers put out
//   (1500.0, 0.00001, 1e-6, 1e+21, -0.0);
// - log text: the form of a value in a log field (1.0, 1e16, 2.5e-5, NaN, inf).
// Both use the shortest decimal digits that read back to the same float.

#include <cstdint>
#include <string>

#include "avrel/common/json/value.hpp"

namespace avrel::common::json {

// The shortest digits d1..dn (no trailing zeros) and exponent E with
// |v| = d1.d2...dn x 10^E. `v` must be finite and non-zero.
struct ShortestDigits {
  char digits[24];
  int count = 0;
  int exponent = 0;
};
ShortestDigits shortest_digits(double v) noexcept;
ShortestDigits shortest_digits(float v) noexcept;

std::string record_text(double v);
std::string record_text(const Number& n);
void append_record_text(std::string& out, double v);

std::string log_text(double v);
std::string log_text(float v);

}  // namespace avrel::common::json
