#pragma once
// Time between two readings of the simulator's zulu time of day. The clock
// drops from 86,399 s back to 0 at midnight UTC, so every timed rule measures
// through this one helper instead of subtracting.

namespace avrel::common {

inline constexpr double SECONDS_PER_DAY = 86400.0;

// (now - then) modulo one day, in [0, 86400): 23:59:50 to 00:00:10 is 20 s.
// A time that jumped back (a new flight) reads as most of a day. Not a number
// in, 0 out.
double elapsed_s(double now, double then) noexcept;

}  // namespace avrel::common
