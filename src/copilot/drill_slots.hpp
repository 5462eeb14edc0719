#pragma once
// How the drill's lines write their numbers: counts whole (halves away from
// zero), headings with three digits and 360 for north, miles with one decimal.

#include <string>

namespace avrel::copilot::coach::drill_slots {

std::string count(double value);
std::string heading(double degrees);
std::string miles(double nm);

// The signed difference a − b of two angles, in −180 (included) to 180 (excluded).
double turn_between(double a, double b) noexcept;
// Its size, 0 to 180.
double angle_off(double a, double b) noexcept;

}  // namespace avrel::copilot::coach::drill_slots
